// The noise modifiers on real meshes: displacement against the noise formula, the default strength,
// camera fade, falloff of a collapsed mesh; the generator's limits and ramp; the controllers; the
// wobble's walk; DisplaceByNoise and NoiseRecord.
#include "engine/scene/NoiseModifiers.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/scene/GeomObject.h"
#include "engine/scene/PerlinNoise.h"
#include "engine/scene/Scene.h"
#include "scene_test_util.h"

namespace {

namespace sf = scenefixture;

class NoiseModifierTest : public ::testing::Test {
protected:
  void SetUp() override { device_.Create(); }
  void TearDown() override { device_.Destroy(); }

  std::unique_ptr<GeomObject> Make(const std::string& name, const sf::MeshSpec& spec) {
    ScenePack::Scene scene;
    return std::make_unique<GeomObject>(*sf::AddGeom(scene, name, "", {spec}), nullptr);
  }
  static std::vector<D3DXVECTOR3> Positions(GeomObject& object) {
    Mesh* mesh = object.GetMesh(0);
    const uint8_t* data = static_cast<const uint8_t*>(mesh->GetVertexBuffer()->GetData(false));
    std::vector<D3DXVECTOR3> out(mesh->m_nVertices);
    for (uint32_t v = 0; v < mesh->m_nVertices; ++v) std::memcpy(&out[v].x, data + v * mesh->m_nStride, 12);
    return out;
  }
  static void Advance(float seconds) {
    CTimer* clock = GetGlobalTimer();
    clock->SetTime(static_cast<float>(clock->GetTime()) + seconds);
  }

  scenetest::NullDevice device_;
};

TEST_F(NoiseModifierTest, DisplacesVerticesByTheNoiseFormula) {
  auto object = Make("Noisy", sf::Box(2.0f, "m"));
  const std::vector<D3DXVECTOR3> rest = Positions(*object);
  MaxNoiseModifier modifier;
  EXPECT_EQ(modifier.GetStrength(), D3DXVECTOR3(0, 0, 0));
  Advance(0.1f);
  modifier.Apply(object.get());
  EXPECT_EQ(Positions(*object), rest);  // no strength yet: nothing moves
  EXPECT_TRUE(object->GetMesh(0)->GetVertexBuffer()->GetUsage() & D3DUSAGE_DYNAMIC);

  modifier.SetParameters(0.7f, 2.0f, 0.25f, D3DXVECTOR3(1.0f, 2.0f, 3.0f), false);
  Advance(0.1f);
  modifier.Apply(object.get());
  const float T = modifier.GetAccumulatedPhase() + 0.25f;
  const std::vector<D3DXVECTOR3> moved = Positions(*object);
  for (size_t v = 0; v < rest.size(); ++v) {
    const D3DXVECTOR3& R = rest[v];
    const float A = 0.7f * R.y, B = 0.7f * R.z, C = 0.7f * R.x;
    EXPECT_NEAR(moved[v].x, R.x + 1.0f * PerlinNoise(A, B, T), 1e-5f);
    EXPECT_NEAR(moved[v].y, R.y + 2.0f * PerlinNoise(C, B, T), 1e-5f);
    EXPECT_NEAR(moved[v].z, R.z + 3.0f * PerlinNoise(C, A, T), 1e-5f);
  }
  // A clock that has not moved leaves everything as it is.
  const float phase = modifier.GetAccumulatedPhase();
  modifier.Apply(object.get());
  EXPECT_EQ(modifier.GetAccumulatedPhase(), phase);

  // Falloff on a mesh collapsed onto its origin: weight 0, not a division by zero.
  auto point = Make("Point", sf::MeshSpec{0x112, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2}, "m", {}});
  MaxNoiseModifier falloff;
  falloff.SetParameters(1.0f, 1.0f, 0.5f, D3DXVECTOR3(5, 5, 5), true);
  Advance(0.1f);
  falloff.Apply(point.get());
  for (const D3DXVECTOR3& p : Positions(*point)) EXPECT_EQ(p, D3DXVECTOR3(0, 0, 0));

  // Only geometry objects are touched.
  Object plain("Plain");
  falloff.Apply(&plain);
}

TEST_F(NoiseModifierTest, CameraFadeStopsBeyondItsEnd) {
  auto object = Make("Far", sf::Box(2.0f, "m"));
  D3DXMATRIX W;
  D3DXMatrixTranslation(&W, 150.0f, 0.0f, 0.0f);
  object->SetWorldMatrix(W);
  Camera camera("Eye");
  Scene scene(device_.Device());
  scene.SetCurrentCamera(&camera);
  scene.Render();  // publishes the camera at the origin
  ASSERT_EQ(Scene::GetPublishedCamera(), &camera);

  MaxNoiseModifier modifier;
  modifier.SetParameters(1.0f, 1.0f, 0.0f, D3DXVECTOR3(3, 3, 3), false);
  Advance(0.1f);
  modifier.Apply(object.get());  // no fade yet: moves
  const std::vector<D3DXVECTOR3> last = Positions(*object);
  modifier.SetCameraFade(true, 50.0f, 100.0f);
  for (int i = 0; i < 3; ++i) {
    Advance(0.1f);
    modifier.Apply(object.get());
    EXPECT_EQ(Positions(*object), last);
  }
  // Inside the band the displacement is scaled down; without a camera nothing moves.
  D3DXMatrixTranslation(&W, 75.0f, 0.0f, 0.0f);
  object->SetWorldMatrix(W);
  Advance(0.1f);
  modifier.Apply(object.get());
  EXPECT_NE(Positions(*object), last);
  scene.SetCurrentCamera(nullptr);
}

TEST(NoiseGeneratorTest, LimitsStrengthAndRamp) {
  NoiseGenerator limited;
  limited.SetLimits(D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 0, 0));
  limited.SetPosition(D3DXVECTOR3(0.3f, 0.6f, 0.9f));
  limited.SetScale(1.0f);
  limited.SetFrequency(3.0f);
  NoiseGenerator signedNoise;
  signedNoise.SetStrength(0.0f, 4.0f, 0.0f);
  signedNoise.SetPosition(D3DXVECTOR3(0.3f, 0.6f, 0.9f));
  signedNoise.SetScale(1.0f);
  signedNoise.SetSeed(0.5f);
  CTimer* clock = GetGlobalTimer();
  float lowest = 10, highest = -10, signedLowest = 10;
  for (int i = 0; i < 200; ++i) {
    clock->SetTime(static_cast<float>(clock->GetTime()) + 0.037f);
    const float* v = limited.Evaluate();
    EXPECT_GE(v[0], 0.0f);
    EXPECT_LE(v[0], 2.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.0f);
    lowest = std::min(lowest, v[0]);
    highest = std::max(highest, v[0]);
    const float* s = signedNoise.Evaluate();
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_LE(std::fabs(s[1]), 4.0f);
    signedLowest = std::min(signedLowest, s[1]);
  }
  EXPECT_LT(lowest, 0.8f);
  EXPECT_GT(highest, 1.2f);
  EXPECT_LT(signedLowest, 0.0f);  // signed noise keeps its sign

  // A ramp of 0.5 s from 1 to 3 is at 2 after 0.25 s and stays at 3 once done.
  NoiseGenerator ramp;
  ramp.SetStrength(1.0f);
  ramp.SetOverallScale(3.0f, 0.5f);
  clock->SetTime(static_cast<float>(clock->GetTime()) + 0.25f);
  ramp.Evaluate();
  EXPECT_NEAR(ramp.GetOverallScale(), 2.0f, 1e-4f);
  clock->SetTime(static_cast<float>(clock->GetTime()) + 1.0f);
  ramp.Evaluate();
  EXPECT_EQ(ramp.GetOverallScale(), 3.0f);
  ramp.SetOverallScale(0.5f, 0.0f);
  EXPECT_EQ(ramp.GetOverallScale(), 0.5f);
}

TEST(NoiseGeneratorTest, ControllersMoveTheWorldMatrixAndUnfreeze) {
  CTimer* clock = GetGlobalTimer();
  clock->SetTime(static_cast<float>(clock->GetTime()) + 0.31f);
  Object node("Node");
  node.SetStatic(true);
  D3DXMATRIX W;
  D3DXMatrixTranslation(&W, 1, 2, 3);
  node.SetWorldMatrix(W);
  node.SetStatic(true);

  NoisePositionController position;
  position.GetGenerator().SetStrength(D3DXVECTOR3(10, 0, 0));
  position.GetGenerator().SetPosition(D3DXVECTOR3(0.2f, 0.4f, 0.6f));
  position.GetGenerator().SetScale(1.0f);
  position.Apply(&node);
  const float* last = position.GetGenerator().Evaluate();
  const float moved = last[0];
  EXPECT_NEAR(node.GetWorldMatrix()._41, 1.0f + moved, 1e-5f);
  EXPECT_EQ(node.GetWorldMatrix()._42, 2.0f);
  EXPECT_FALSE(node.IsStatic());

  // A generator with no axis switched on leaves a rotation as the identity.
  NoiseRotationController still;
  const D3DXMATRIX before = node.GetWorldMatrix();
  still.Apply(&node);
  EXPECT_EQ(std::memcmp(&before, &node.GetWorldMatrix(), sizeof before), 0);

  NoiseScaleController scale;
  scale.GetGenerator().SetLimits(D3DXVECTOR3(2, 2, 2), D3DXVECTOR3(2, 2, 2));
  scale.Apply(&node);
  EXPECT_NEAR(node.GetWorldMatrix()._11, 2.0f, 1e-5f);
  EXPECT_NEAR(node.GetWorldMatrix()._41, before._41, 1e-5f);  // scaling in front keeps the translation
}

TEST_F(NoiseModifierTest, WobbleWalksWithinItsAmplitudeAndTheCentreStays) {
  // A fan around the origin: the centre vertex has weight 0, the far ones weight 1.
  auto object = Make("Wobbly", sf::MeshSpec{0x112, {0, 0, 0, 10, 0, 0, 0, 10, 0, -10, 0, 0}, {0, 1, 2, 0, 2, 3}, "m", {}});
  const std::vector<D3DXVECTOR3> rest = Positions(*object);
  const VertexWobbleSettings settings = VertexWobble::InitSettings(0.5f, 0.0f, 1.0f, 0.001f, 0.002f);
  EXPECT_TRUE(settings.axis[0]);
  EXPECT_FALSE(settings.axis[1]);
  EXPECT_EQ(settings.maxAmplitude[2], 1.0f);
  EXPECT_EQ(settings.minSpeed[1], 0.001f);
  VertexWobble wobble(settings);
  srand(4);
  bool movedX = false;
  for (int i = 0; i < 300; ++i) {
    Advance(0.05f);
    wobble.Apply(object.get());
    const std::vector<D3DXVECTOR3> p = Positions(*object);
    EXPECT_EQ(p[0], rest[0]);
    for (size_t v = 1; v < p.size(); ++v) {
      EXPECT_LE(std::fabs(p[v].x - rest[v].x), 0.5f + 1e-4f);
      EXPECT_EQ(p[v].y, rest[v].y);
      EXPECT_LE(std::fabs(p[v].z - rest[v].z), 1.0f + 1e-4f);
      if (std::fabs(p[v].x - rest[v].x) > 0.05f) movedX = true;
    }
  }
  EXPECT_TRUE(movedX);
}

TEST(DisplaceByNoiseTest, EachAxisLeavesOutItsOwnCoordinate) {
  const NoiseDisplacementParams params = {2.0f, 0.5f, 1.0f, -2.0f, 3.0f};
  const D3DXVECTOR3 p(1.3f, -0.7f, 2.2f);
  const D3DXVECTOR3 out = DisplaceByNoise(p, 0.4f, params);
  EXPECT_FLOAT_EQ(out.x, p.x + 1.0f * PerlinNoise(p.y * 0.5f, p.z * 0.5f, 0.8f));
  EXPECT_FLOAT_EQ(out.y, p.y - 2.0f * PerlinNoise(p.x * 0.5f, p.z * 0.5f, 0.8f));
  EXPECT_FLOAT_EQ(out.z, p.z + 3.0f * PerlinNoise(p.x * 0.5f, p.y * 0.5f, 0.8f));
  const NoiseRecord record;
  const float expected[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
  EXPECT_EQ(std::memcmp(record.values, expected, sizeof expected), 0);
}

}  // namespace
