// Scene nodes: the tick table and key times, the keyframe step (loops, reset, reversed range, same clock,
// blend), hierarchy flags, modifiers, name-driven billboards and the three ways of facing the camera.
#include "scene_test_util.h"

#include "engine/scene/Camera.h"
#include "engine/scene/Object.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <memory>

using namespace scenetest;
using scenefixture::Translation;

namespace {

std::vector<std::pair<int, scenefixture::Matrix16>> MovingFrames(const std::vector<int>& times) {
  std::vector<std::pair<int, scenefixture::Matrix16>> frames;
  for (size_t i = 0; i < times.size(); ++i) frames.push_back({times[i], Translation(10.0f * i, 0, 0)});
  return frames;
}

TEST(ObjectKeysTest, TickTableAndKeyTimesFollowTheCountingStep) {
  struct Case {
    std::vector<int> times;
    int animEnd;
    float tickLength;
    size_t ticks;
    std::vector<float> keyTimes;
  } cases[] = {
      {{0, 33, 66, 100, 133}, 133, 33.333332f, 5, {0, 0.033f, 0.067f, 0.1f, 0.133f}},
      {{0, 100, 200, 300}, 300, 100.0f, 4, {0, 0.1f, 0.2f, 0.3f}},
      {{0, 54766}, 54766, 54766.0f, 2, {0, 54.766f}},
      // Smallest gap 32: counted in thirtieths, tick length from the end.
      {{0, 32, 100}, 99, 33.0f, 4, {0, 0.033f, 0.099f}},
      // Frames not after their predecessor are dropped.
      {{0, 100, 100, 50, 200}, 200, 100.0f, 3, {0, 0.1f, 0.2f}},
  };
  for (const Case& c : cases) {
    Object node(Node("n", MovingFrames(c.times), c.animEnd));
    SCOPED_TRACE(c.times.size());
    EXPECT_FLOAT_EQ(node.GetTickLength(), c.tickLength);
    EXPECT_EQ(node.GetTickTable().size(), c.ticks);
    ASSERT_EQ(node.GetKeyCount(), c.keyTimes.size());
    for (size_t k = 0; k < c.keyTimes.size(); ++k) EXPECT_NEAR((*node.GetKeyTimes())[k], c.keyTimes[k], 1e-5f) << k;
  }
}

TEST(ObjectKeysTest, BrokenFrameListsLeaveAStillNodeAndALogLine) {
  // Far-apart times would need billions of ticks: the node keeps key 0.
  Object far(Node("FarApart", {{0, Translation(1, 0, 0)}, {1, Translation(2, 0, 0)}, {2000000000, Translation(3, 0, 0)}},
                  2000000000));
  EXPECT_EQ(far.GetKeyCount(), 1u);
  EXPECT_EQ(far.GetLocalMatrix()._41, 1.0f);
  EXPECT_NE(LogText().find("Object FarApart: matrix frame times too far apart"), std::string::npos);
  far.StartMatrixAnimation(0, 1000, 0, 1, -1, false, false);
  EXPECT_FALSE(far.IsMatrixAnimationStarted(false));

  ScenePack::ObjectProperties bare;
  bare.set_name("Bare");
  Object none(bare);
  EXPECT_EQ(none.GetKeyCount(), 0u);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_EQ(none.GetLocalMatrix(), identity);

  // Short matrices take the identity's entries.
  ScenePack::ObjectProperties shortMatrix = Node("Short");
  shortMatrix.mutable_matrixframe(0)->mutable_matrix()->clear_values();
  shortMatrix.mutable_matrixframe(0)->mutable_matrix()->add_values(2.0f);
  Object s(shortMatrix);
  EXPECT_EQ(s.GetLocalMatrix()._11, 2.0f);
  EXPECT_EQ(s.GetLocalMatrix()._44, 1.0f);

  ScenePack::ObjectProperties badJson = Node("BadJson");
  badJson.set_metadata("{not json");
  Object j(badJson);
  EXPECT_TRUE(j.GetMetadata().is_null());
  EXPECT_NE(LogText().find("Object BadJson: metadata is not valid JSON"), std::string::npos);
}

class ObjectStepTest : public ::testing::Test {
protected:
  // Keys at 0, 1 and 2 s moving x by 10 per second.
  ObjectStepTest() : node_(Node("n", MovingFrames({0, 1000, 2000}), 2000)) {}
  float StepAt(float t) {
    node_.GetAnimationState().m_Clock.SetTime(t);
    node_.UpdateMatrixAnimation();
    return node_.GetLocalMatrix()._41;
  }
  Object node_;
};

TEST_F(ObjectStepTest, LoopsResetAndEndings) {
  struct Case {
    int loops;
    bool reset;
    float t;
    float x;
    bool playing;
  } cases[] = {
      {2, false, 0.5f, 5.0f, true},   {2, false, 4.5f, 20.0f, false}, {2, true, 4.6f, 0.0f, false},
      {-1, false, 7.5f, 15.0f, true}, {1, false, 2.5f, 20.0f, false},
  };
  for (const Case& c : cases) {
    node_.StartMatrixAnimation(0, 2000, 0, 1, c.loops, false, c.reset);
    // The first step must see a moved clock.
    EXPECT_NEAR(StepAt(c.t), c.x, 1e-4f) << c.loops << " " << c.t;
    EXPECT_EQ(node_.IsMatrixAnimationStarted(false), c.playing);
  }
}

TEST_F(ObjectStepTest, ReversedRangeSameClockBlendAndReversal) {
  // startMs > endMs: span = last key time - (start - end) = 2 - 1.2 = 0.8 from 1.6 s.
  node_.StartMatrixAnimation(1600, 400, 0, 1, -1, false, false);
  EXPECT_NEAR(StepAt(0.2f), 18.0f, 1e-3f);
  EXPECT_NEAR(StepAt(0.5f), 20.0f, 1e-3f);  // past the end: last key

  // The same clock twice changes nothing the second time.
  node_.StartMatrixAnimation(0, 2000, 0, 1, -1, false, false);
  StepAt(0.5f);
  node_.GetLocalMatrix()._41 = 99.0f;
  EXPECT_EQ(StepAt(0.5f), 99.0f);

  // A blend shorter than 5 ms is a plain start.
  node_.StartMatrixAnimationBlended(0, 2000, 0, 1, 0.004f, -1, false, false);
  EXPECT_FALSE(node_.GetAnimationState().m_bBlending);
  EXPECT_NEAR(StepAt(0.25f), 2.5f, 1e-4f);

  // A real blend runs from the captured pose to the key after the start, then plays the range.
  node_.GetLocalMatrix()._41 = -10.0f;
  node_.StartMatrixAnimationBlended(0, 2000, 0, 1, 0.5f, -1, false, false);
  EXPECT_NEAR(StepAt(0.3f), 2.0f, 1e-4f);  // 60 % of the way from -10 to key 1 (10)
  EXPECT_NEAR(StepAt(0.75f), 2.5f, 1e-4f);  // blend over: clock moved back by 0.5

  node_.SetReversed(true);
  EXPECT_EQ(node_.GetKeyMatrix(0)->matrix._41, 20.0f);
  EXPECT_NEAR(node_.GetKeyMatrix(2)->time, 2.0f, 1e-6f);
  EXPECT_EQ(node_.GetKeyMatrix(7)->time, 0.0f);
}

TEST(ObjectStepEdgeTest, PositionPastTheTableShowsTheLastKey) {
  // Animation end after the last key at a fixed thirtieth tick: the tick index leaves the table.
  Object node(Node("n", MovingFrames({0, 33}), 5000));
  node.StartMatrixAnimation(0, 5000, 0, 1, -1, false, false);
  node.GetAnimationState().m_Clock.SetTime(4.0f);
  node.UpdateMatrixAnimation();
  EXPECT_EQ(node.GetLocalMatrix()._41, 10.0f);
  EXPECT_EQ(node.GetTickTable().size(), 2u);
  // Zero tick length (no animation end): every position is past the end.
  Object still(Node("s", MovingFrames({0, 100}), 0));
  still.StartMatrixAnimation(0, 100, 0, 1, -1, false, false);
  still.GetAnimationState().m_Clock.SetTime(0.05f);
  still.UpdateMatrixAnimation();
  EXPECT_EQ(still.GetLocalMatrix()._41, 10.0f);
}

struct NamedModifier : ObjectModifier {
  explicit NamedModifier(std::string n) : name(std::move(n)) {}
  void Apply(Object*) override { ++applied; }
  std::string GetName() override { return name; }
  std::string name;
  int applied = 0;
};

TEST(ObjectTreeTest, ChildrenModifiersAndRecursiveQueries) {
  Object root("root"), child("child"), grandchild(Node("gc", MovingFrames({0, 100}), 100));
  root.AddChild(&child);
  EXPECT_TRUE(root.HasChildren());
  root.RemoveChild(&child);
  EXPECT_FALSE(root.HasChildren());
  root.AddChild(&child);
  child.AddChild(&grandchild);
  EXPECT_EQ(child.GetParentName(), "root");
  grandchild.StartMatrixAnimation(0, 100, 0, 1, -1, false, false);
  EXPECT_FALSE(root.IsMatrixAnimationStarted(false));
  EXPECT_TRUE(root.IsMatrixAnimationStarted(true));

  NamedModifier a("Noise"), b("Other"), c("Noise");
  child.AddModifier(&a);
  child.AddModifier(&b);
  child.AddModifier(&c);
  EXPECT_EQ(child.FindModifier("Noise", 1), &c);
  EXPECT_EQ(child.FindModifier("Noise", 2), nullptr);
  EXPECT_EQ(child.GetModifier(3), nullptr);
  EXPECT_EQ(child.GetModifier(-1), nullptr);
  NamedModifier late("Late");
  child.AddModifierDeferred(&late);
  root.UpdateHierarchy();
  EXPECT_EQ(a.applied, 1);
  EXPECT_EQ(late.applied, 0);  // from the next frame on
  root.UpdateHierarchy();
  EXPECT_EQ(late.applied, 1);

  // A name constructor makes nothing a billboard; "bb3" at the start of scene data does.
  struct NameCase {
    const char* name;
    bool billboard;
  } names[] = {{"bb3", true}, {"bb3Grass", true}, {"bb", false}, {"Bb3x", false}, {"xbb3", false}};
  for (const NameCase& n : names) EXPECT_EQ(Object(Node(n.name)).IsBillboardAlongView(), n.billboard) << n.name;
}

TEST(ObjectBillboardTest, EachModeTurnsItsAxisToTheCamera) {
  Camera camera("cam");
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 10.0f, 0.0f, 0.0f);
  camera.SetWorldMatrix(world);
  camera.UpdateViewMatrix();
  Object::SetBillboardCamera(&camera);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);

  // Around Z: local +Y points at the camera.
  Object aroundZ(Node("bb_x"));
  aroundZ.SetBillboard();
  aroundZ.UpdateWorldMatrix(identity);
  EXPECT_NEAR(aroundZ.GetWorldMatrix()._21, 1.0f, 1e-5f);
  EXPECT_NEAR(aroundZ.GetWorldMatrix()._33, 1.0f, 1e-5f);

  // Full: local +Y along the direction to the camera, position kept.
  Object full(Node("bb2_x"));
  full.SetBillboard();
  full.DisableBillboardAroundZ();
  full.GetLocalMatrix()._11 = 2.0f;
  full.UpdateWorldMatrix(identity);
  const D3DXMATRIX& f = full.GetWorldMatrix();
  // Rows r, d, v scaled by the lengths of the node's columns (2, 1, 1).
  EXPECT_NEAR(f._21, 2.0f, 1e-5f);
  EXPECT_NEAR(f._22, 0.0f, 1e-5f);
  EXPECT_NEAR(f._23, 0.0f, 1e-5f);
  EXPECT_NEAR(f._41, 0.0f, 1e-5f);

  // Along the view: local +Y against the projection of the camera's up column.
  Object along(Node("bb3x"));
  along.UpdateWorldMatrix(identity);
  const D3DXMATRIX& v = camera.m_matView;
  D3DXVECTOR3 c(v._12, v._22, 0);
  D3DXVec3Normalize(&c, &c);
  EXPECT_NEAR(along.GetWorldMatrix()._21, -c.x, 1e-5f);
  EXPECT_NEAR(along.GetWorldMatrix()._22, -c.y, 1e-5f);

  // A camera straight above a Z billboard gives nothing to turn to: the node keeps its pose.
  D3DXMatrixTranslation(&world, 0.0f, 0.0f, 10.0f);
  camera.SetWorldMatrix(world);
  aroundZ.UpdateWorldMatrix(identity);
  EXPECT_EQ(aroundZ.GetWorldMatrix(), identity);
  Object::SetBillboardCamera(nullptr);
}

}  // namespace
