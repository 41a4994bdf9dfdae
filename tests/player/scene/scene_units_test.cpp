// The figures' hook-up on the null device: the controller made while loading, the head modifiers and
// their targets, the "Units.Enable" switch over the figures' trees and the scripts' frame steps, look
// targets hidden by skinning, and a second load.
#include "tests/player/scene/scene_test_util.h"

#include "player/scene/HeadRotationModifier.h"

#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitController.h"
#include "engine/scripting/UnitManager.h"

#include <lua5.2/lua.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace scenetest;

namespace {

// A figure as the content has it: a root dummy holding the mesh and the neck bone, the view-direction
// dummy below the neck. The neck stands 1.5 m above the dummy; turned, the figure faces -X.
void AddFigure(ScenePack::Scene& scene, const std::string& name, float x, bool turned) {
  Matrix16 place = Translation(x, 0, 0);
  if (turned) place[0] = place[5] = -1.0f;
  ScenePack::GeomObject* dummy = AddGeom(scene, name + "_dummy", "", {});
  dummy->mutable_object()->clear_matrixframe();
  SetNode(dummy->mutable_object(), name + "_dummy", "", {{0, place}});
  AddGeom(scene, name, name + "_dummy", {Box(1, "Skin")});
  const std::string neck = name + "_armature#CC_Base_NeckTwist02";
  ScenePack::GeomObject* bone = AddGeom(scene, neck, name + "_dummy", {});
  bone->mutable_object()->clear_matrixframe();
  SetNode(bone->mutable_object(), neck, name + "_dummy", {{0, Translation(0, 0, 1.5f)}});
  AddGeom(scene, name + "_viewdirection_dummy", neck, {});
}

// Two figures 5 m apart facing each other; without the son only the daughter.
ScenePack::Scene UnitsScene(bool withSon = true) {
  ScenePack::Scene scene;
  AddMaterial(scene, "Skin");
  AddFigure(scene, "Daughter", 0.0f, false);
  if (withSon) AddFigure(scene, "Son", 5.0f, true);
  return scene;
}

// A script that counts the units' coroutine steps and the proxy's renders.
const char kUnitsScript[] =
    "Steps = 0\n"
    "Renders = 0\n"
    "function lua_Proxy:Init() end\n"
    "function lua_Proxy:Render() Renders = Renders + 1 end\n"
    "function UnitManager:Init()\n"
    "  for _, name in ipairs(People) do self:AddUnit(name .. '_dummy', name, '_' .. name, 'Count') end\n"
    "end\n"
    "function Unit:Count()\n"
    "  while true do Steps = Steps + 1; coroutine.yield() end\n"
    "end\n";

class UnitsHookUp : public ::testing::Test {
protected:
  void SetUp() override {
    UseTestClock();
    folder_.reset(new InputFolder());
    folder_->WriteScene("Lumivale.SSS", ProductScene());
    folder_->WriteScene("units.SSS", UnitsScene());
    folder_->WriteText("UnitUtil.lua", "People = {'Daughter', 'Son'}\n");
    folder_->WriteText("Units.lua", kUnitsScript);
  }
  void TearDown() override {
    if (app_) {
      app_->DestroyDeviceObjects();
      app_.reset();
    }
    folder_.reset();
  }

  // Loaded with the figures and "Units.Enable" at the given value. The unit names count per process, so
  // that a second unit of one name is a clone: each application here starts the count again.
  TestLumivale& Load(float unitsEnable = 1.0f) {
    if (app_) app_->DestroyDeviceObjects();
    UnitManager::ForgetNameCounts();
    app_.reset(new TestLumivale());
    AttachDevice(*app_, 320, 240, true);
    UseFeatureTestSettings(*app_);
    app_->SetIntSetting("ShowPeople", 1);
    *app_->m_Tuning.Get("Units.Enable", unitsEnable) = unitsEnable;
    app_->LoadScene();
    return *app_;
  }

  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      StepClock(0.04f);
      app_->RenderScene();
    }
  }

  double LuaNumber(const char* name) {
    lua_State* L = app_->m_pUnitController->GetLuaState();
    lua_getglobal(L, name);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
  }

  // Whether every geometry node of the figure is shown (or every one hidden).
  bool FigureShown(const std::string& name, bool shown) {
    Scene& scene = *app_->m_pMainScene;
    for (const std::string& node : {name + "_dummy", name, name + "_armature#CC_Base_NeckTwist02",
                                    name + "_viewdirection_dummy"}) {
      GeomObject* object = scene.GetGeomObject(node);
      if (!object || object->m_bVisible != shown) return false;
    }
    return true;
  }

  std::unique_ptr<InputFolder> folder_;
  std::unique_ptr<TestLumivale> app_;
};

TEST_F(UnitsHookUp, ControllerHeadModifiersAndTheirTargets) {
  const struct {
    bool withSon;
    std::vector<std::string> heads;
  } cases[] = {{true, {"Daughter", "Son"}}, {false, {"Daughter"}}};
  for (const auto& c : cases) {
    folder_->WriteScene("units.SSS", UnitsScene(c.withSon));
    folder_->WriteText("UnitUtil.lua", c.withSon ? "People = {'Daughter', 'Son'}\n" : "People = {'Daughter'}\n");
    TestLumivale& app = Load();
    ASSERT_NE(app.m_pUnitController, nullptr);
    EXPECT_TRUE(app.m_pUnitController->IsReady());
    ASSERT_NE(app.m_pUnitController->GetManager(), nullptr);
    EXPECT_EQ(app.m_pUnitController->GetManager()->GetUnitsCount(), int(c.heads.size()));
    ASSERT_EQ(app.m_HeadModifiers.size(), c.heads.size());
    Scene& scene = *app.m_pMainScene;
    for (size_t m = 0; m < c.heads.size(); ++m) {
      CameraAwareTargetedHeadRotationModifier* modifier = app.m_HeadModifiers[m];
      Object* head = scene.GetObject(c.heads[m] + "_armature#CC_Base_NeckTwist02", OBJECT_PLAIN);
      ASSERT_NE(head, nullptr);
      EXPECT_TRUE(head->HasModifier(modifier)) << c.heads[m];
      EXPECT_EQ(modifier->m_pReference, scene.GetObject(c.heads[m] + "_viewdirection_dummy", OBJECT_PLAIN));
      EXPECT_TRUE(modifier->m_bHasReference);
      EXPECT_EQ(modifier->m_pCamera, nullptr) << "nothing gives the modifiers a camera";
      EXPECT_EQ(modifier->m_Groups[0].GetCount() + modifier->m_Groups[2].GetCount(), 0u);
      const CRandomSelector<Object*>& group = modifier->m_Groups[1];
      ASSERT_EQ(group.GetCount(), c.heads.size());
      EXPECT_EQ(group.GetCurrentIndex(), -1);
      for (size_t t = 0; t < c.heads.size(); ++t) {
        EXPECT_EQ(group.GetItem(t), scene.GetObject(c.heads[t] + "_armature#CC_Base_NeckTwist02", OBJECT_PLAIN));
        EXPECT_EQ(group.GetUseCount(t), 0);
        EXPECT_EQ(modifier->m_StandIns[1][t], scene.GetObject(c.heads[t] + "_viewdirection_dummy", OBJECT_PLAIN));
      }
    }
    // One shared set of "HeadRotation." values.
    Change(app.m_Tuning, "HeadRotation.TargetMaxDistance", 7.0f);
    for (CameraAwareTargetedHeadRotationModifier* modifier : app.m_HeadModifiers)
      EXPECT_EQ(modifier->m_fTargetMaxDistance, 7.0f);
  }
}

TEST_F(UnitsHookUp, UnitsEnableHidesTheFiguresAndHoldsTheirScripts) {
  // 0 at the start: loaded and initialised, but hidden and without a frame step.
  TestLumivale& app = Load(0.0f);
  ASSERT_NE(app.m_pUnitController, nullptr);
  EXPECT_TRUE(app.m_pUnitController->IsReady());
  EXPECT_FALSE(app.m_bShowUnits);
  EXPECT_TRUE(FigureShown("Daughter", false));
  EXPECT_TRUE(FigureShown("Son", false));
  Frames(3);
  EXPECT_EQ(LuaNumber("Steps"), 0.0);
  EXPECT_EQ(LuaNumber("Renders"), 0.0);

  // Each value in turn; the scripts go on from where they stopped.
  const struct {
    float value;
    bool on;
  } cases[] = {{1.0f, true}, {0.0f, false}, {0.5f, true}, {-1.0f, false}, {NAN, false}, {1.0f, true}};
  double steps = 0.0, renders = 0.0;
  for (const auto& c : cases) {
    Change(app.m_Tuning, "Units.Enable", c.value);
    EXPECT_EQ(app.m_bShowUnits, c.on) << c.value;
    EXPECT_TRUE(FigureShown("Daughter", c.on)) << c.value;
    EXPECT_TRUE(FigureShown("Son", c.on)) << c.value;
    Frames(2);
    steps += c.on ? 4 : 0;  // two units, two frames
    renders += c.on ? 2 : 0;
    EXPECT_EQ(LuaNumber("Steps"), steps) << c.value;
    EXPECT_EQ(LuaNumber("Renders"), renders) << c.value;
  }
}

TEST_F(UnitsHookUp, WithoutFiguresTheSwitchHasNoUnitsToSwitch) {
  TestLumivale& app = Load();
  app.SetIntSetting("ShowPeople", 0);
  app.LoadScene();
  EXPECT_EQ(app.m_pUnitController, nullptr);
  EXPECT_TRUE(app.m_HeadModifiers.empty());
  Change(app.m_Tuning, "Units.Enable", 1.0f);
  EXPECT_FALSE(app.m_bShowUnits);
  Frames(1);
}

TEST_F(UnitsHookUp, HeadsHiddenBySkinningPickEachOtherUntilTheFiguresAreHidden) {
  TestLumivale& app = Load();
  Scene& scene = *app.m_pMainScene;
  Object* heads[2] = {scene.GetObject("Daughter_armature#CC_Base_NeckTwist02", OBJECT_PLAIN),
                      scene.GetObject("Son_armature#CC_Base_NeckTwist02", OBJECT_PLAIN)};
  ASSERT_TRUE(heads[0] && heads[1]);
  ASSERT_EQ(app.m_HeadModifiers.size(), 2u);
  const struct {
    float unitsEnable;
    bool picked;
  } cases[] = {{1.0f, true}, {0.0f, false}};
  for (const auto& c : cases) {
    Change(app.m_Tuning, "Units.Enable", c.unitsEnable);
    // What skinning does to the bones; the dummies below them stay as the switch left them.
    for (Object* head : heads) static_cast<GeomObject*>(head)->m_bVisible = false;
    srand(1);
    for (int i = 0; i < 2; ++i) {
      CameraAwareTargetedHeadRotationModifier* modifier = app.m_HeadModifiers[size_t(i)];
      modifier->PickNewLook(modifier->GetReferenceObject(heads[i]));
      EXPECT_EQ(modifier->m_pCurrentTarget, c.picked ? heads[1 - i] : nullptr)
          << "figure " << i << " with Units.Enable " << c.unitsEnable;
    }
  }
}

TEST_F(UnitsHookUp, ASecondLoadKeepsTheFirstControllerAndDropsItsHandlers) {
  TestLumivale& app = Load();
  Frames(2);
  UnitController* first = app.m_pUnitController;
  app.LoadScene();
  ASSERT_NE(app.m_pUnitController, nullptr);
  EXPECT_NE(app.m_pUnitController, first);
  ASSERT_EQ(app.m_HeadModifiers.size(), 2u);
  // The first load's modifiers and switch handler are gone with their links.
  Change(app.m_Tuning, "HeadRotation.TargetMaxDistance", 9.0f);
  Change(app.m_Tuning, "Units.Enable", 0.0f);
  Change(app.m_Tuning, "Units.Enable", 1.0f);
  for (CameraAwareTargetedHeadRotationModifier* modifier : app.m_HeadModifiers)
    EXPECT_EQ(modifier->m_fTargetMaxDistance, 9.0f);
  Frames(2);
  EXPECT_EQ(LuaNumber("Steps"), 4.0);
}

}  // namespace
