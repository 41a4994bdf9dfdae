// Lights and the light system's slots, and the render queue's order over mock parts.
#include "scene_test_util.h"

#include "engine/scene/Light.h"
#include "engine/scene/RenderQueue.h"

#include <lumivale/d3d9_test.h>

#include <cmath>
#include <limits>

using namespace scenetest;

namespace {

class LightTest : public ::testing::Test {
protected:
  void SetUp() override { device_.Create(); }
  void TearDown() override {
    for (Light* light : lights_) delete light;
    platform::d3d9test::ClearScripts();
    device_.Destroy();
  }
  Light* Make(const std::string& name, ScenePack::Light::Type type = ScenePack::Light::POINT) {
    ScenePack::Scene scene;
    scenefixture::AddLight(scene, name, type, 25.0f);
    lights_.push_back(new Light(scene.light(0)));
    lights_.back()->Enable();
    return lights_.back();
  }
  NullDevice device_;
  std::vector<Light*> lights_;
};

TEST_F(LightTest, TheFirstEightEnabledLightsTakeTheSlots) {
  LightSystem system;
  for (int i = 0; i < 10; ++i) system.AddLight(Make("L" + std::to_string(i)), false);
  lights_[2]->Disable();
  system.Update();
  EXPECT_EQ(system.GetActiveLightCount(), 8u);
  EXPECT_EQ(system.GetActiveLight(2), lights_[3]);  // moved up past the disabled one
  EXPECT_EQ(lights_[3]->GetSlot(), 2);
  EXPECT_EQ(lights_[8]->GetSlot(), 7);
  // The ninth enabled light gets no slot rather than a stale one another light holds.
  EXPECT_EQ(lights_[9]->GetSlot(), -1);
  lights_[2]->Enable();
  system.Update();
  EXPECT_EQ(lights_[8]->GetSlot(), -1);
  EXPECT_EQ(lights_[9]->GetSlot(), -1);
  EXPECT_EQ(system.GetActiveLight(7), lights_[7]);
  EXPECT_EQ(system.GetActiveLight(8), nullptr);
  EXPECT_EQ(CDeviceStateManager::Instance()->GetLightSystem(), &system);
  EXPECT_EQ(CDeviceStateManager::Instance()->GetEnabledLightCount(), 8);
}

TEST_F(LightTest, ConstructionUpdateAndAFailedSetLight) {
  Light* sun = Make("Sun", ScenePack::Light::DIRECTIONAL);
  EXPECT_EQ(sun->GetLight().Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(sun->GetLight().Range, 0.0f);
  EXPECT_EQ(sun->GetEffectRange(), 0.0f);
  Light* spot = Make("Spot", ScenePack::Light::SPOT);
  EXPECT_EQ(spot->GetLight().Type, D3DLIGHT_SPOT);
  EXPECT_EQ(spot->GetEffectRange(), 25.0f);

  // Direction follows the world matrix's -Z row; a disabled light stands still.
  D3DXMATRIX parent;
  D3DXMatrixRotationX(&parent, static_cast<float>(D3DX_PI) / 2);
  spot->UpdateWorldMatrix(parent);
  EXPECT_NEAR(spot->GetDirection().y, 1.0f, 1e-5f);
  spot->Disable();
  D3DXMATRIX moved;
  D3DXMatrixTranslation(&moved, 5, 0, 0);
  spot->UpdateWorldMatrix(moved);
  EXPECT_EQ(spot->GetWorldMatrix()._41, 0.0f);
  spot->Enable();

  LightSystem system;
  system.AddLight(sun, true);
  system.AddLight(spot, true);
  system.Update();
  const D3DLIGHT9 cached = CDeviceStateManager::Instance()->GetLight(1).light;
  platform::d3d9test::CallScript script;
  script.call = "SetLight";
  script.count = 0;
  platform::d3d9test::ScriptCall(script);
  spot->SetRange(99.0f);
  system.Update();
  EXPECT_EQ(std::memcmp(&CDeviceStateManager::Instance()->GetLight(1).light, &cached, sizeof cached), 0);
  EXPECT_EQ(system.GetActiveLightCount(), 2u);  // still listed
}

struct MockPart : RenderQueueObjectPart {
  MockPart(int group, float key, std::vector<int>* order, int id) : g(group), k(key), log(order), n(id) {}
  void Render() override { log->push_back(n); }
  void UpdateSortKey() override {
    m_nSortGroup = g;
    m_fSortKey = k;
    ++updates;
  }
  int g;
  float k;
  std::vector<int>* log;
  int n;
  int updates = 0;
};

struct MockObject : RenderQueueObject {
  unsigned GetPartCount() override { return static_cast<unsigned>(parts.size()); }
  RenderQueueObjectPart* GetPart(unsigned i) override { return i < parts.size() ? parts[i] : nullptr; }
  std::vector<RenderQueueObjectPart*> parts;
};

TEST(RenderQueueTest, OrderTwiceAddedPartsRemovalAndNaN) {
  std::vector<int> order;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Opaque by buffer group, near to far; transparent (negated keys) far to near; NaN counts as 0.
  MockPart far0(100001, 50.0f, &order, 1), near0(100001, 5.0f, &order, 2), otherBuffer(100000, 90.0f, &order, 3),
      transNear(200000, -5.0f, &order, 4), transFar(200000, -50.0f, &order, 5), weird(100001, nan, &order, 6);
  MockObject a, b;
  a.parts = {&far0, &transNear, &near0};
  b.parts = {&transFar, &otherBuffer, &weird};
  RenderQueue queue;
  queue.Render();
  EXPECT_TRUE(order.empty());
  queue.Add(&a);
  queue.Add(&b);
  queue.Render();
  EXPECT_EQ(order, (std::vector<int>{3, 6, 2, 1, 5, 4}));

  order.clear();
  queue.Add(&a);
  queue.Render();
  EXPECT_EQ(order.size(), 9u);
  EXPECT_EQ(far0.updates, 3);
  queue.Remove(&a);
  EXPECT_EQ(queue.GetSize(), 6u);
  queue.Remove(&a);
  queue.Remove(&a);  // nothing left of a: unchanged
  EXPECT_EQ(queue.GetSize(), 3u);
}

}  // namespace
