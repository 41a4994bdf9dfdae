// The units tests' fixture: the scripting scene with a keyed walker and two more figures, units added
// on node pairs with an idling coroutine, one frame at a time, and netted grounds.
#pragma once

#include "scripting_test_util.h"
#include "walk_surface_fixtures.h"

#include "engine/core/Timer.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitManager.h"
#include "engine/scripting/WalkSurface.h"

#include <functional>
#include <string>
#include <vector>

namespace scripttest {

class UnitsTest : public ScriptingTest {
protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    UnitManager::ForgetNameCounts();
    // A root keyed over 1 s (frames 0 to 30) carrying its own box: the animated figure.
    ScenePack::GeomObject data;
    sf::SetNode(data.mutable_object(), "Dummy_Walker", "",
                {{0, sf::Identity()}, {1000, sf::Translation(1, 0, 0)}}, 1000);
    walker_ = new GeomObject(data, scene_.get());
    scene_->AddObject(walker_);
    AddGeom("Walker", walker_, {sf::Box(1.0f, "Skin")});
    for (const char* pair : {"Woman", "Kid"}) AddGeom(pair, AddNode(std::string("Dummy_") + pair, nullptr),
                                                      {sf::Box(1.0f, "Skin")});
    UpdateWorld();
    GetGlobalTimer()->SetSpeed(1.0f / 30.0f);
  }
  void TearDown() override {
    GetGlobalTimer()->SetSpeed(0.01f);
    ScriptingTest::TearDown();
  }
  bool StartUnits() { return Start() && Run("S = Proxy:GetScene()").empty(); }
  UnitManager* Manager() { return controller_->GetManager(); }
  // A unit of the manager on that node pair, its coroutine idling.
  CUnit* Add(const std::string& dummy, const std::string& mesh, const std::string& name) {
    EXPECT_EQ(Run("function Unit:Idle() while true do coroutine.yield() end end\n"
                  "Manager:AddUnit('" + dummy + "', '" + mesh + "', '" + name + "', 'Idle')"),
              "");
    return Manager()->FindUnit(name);
  }
  // Units A, B and C on the man, the woman and the kid, each of that radius.
  std::vector<CUnit*> ThreeUnits(float radius) {
    std::vector<CUnit*> units = {Add("Dummy_Man", "Man", "A"), Add("Dummy_Woman", "Woman", "B"),
                                 Add("Dummy_Kid", "Kid", "C")};
    for (CUnit* u : units) u->m_fRadius = radius;
    Manager()->RadiusChanged();
    return units;
  }
  void Frame() {
    GetGlobalTimer()->Update();
    controller_->Update();
  }
  // A ground of 10 x 10 unit quads from the origin at height h(x, y), netted one node per metre.
  WalkSurface& Ground(const std::function<float(float, float)>& height) {
    GeomObject* object = AddGeom("Ground" + std::to_string(grounds_++), nullptr,
                                 {walkfixture::HeightField(10, 10, 1.0f, height)});
    UpdateWorld();
    EXPECT_TRUE(surface_net_.Generate(object, 10, 10));
    return surface_net_;
  }
  GeomObject* walker_ = nullptr;
  WalkSurface surface_net_;
  int grounds_ = 0;
};

}  // namespace scripttest
