// The animation controller: whole-range starts, lengths and their guards, unknown names, stop and
// resume, first-match lookup, mesh entries, start records, skeletal bindings, and the four script
// entry points over a Lua 5.2 state (bad arguments, popping, the stack-height check).
#include "scene_test_util.h"
#include "skin_mesh_util.h"

#include "engine/scene/AnimationController.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SkeletalAnimation.h"

#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>

#include <cmath>
#include <functional>

using namespace scenetest;
namespace sf = scenefixture;

namespace {

// The log text without the "hh:mm:ss:mmmm - " stamp that opens each line.
std::string Plain(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    const bool stamped = line.size() >= 16 && line[2] == ':' && line[5] == ':' && line.compare(13, 3, " - ") == 0;
    out += stamped ? line.substr(16) : line;
    at = end;
  }
  return out;
}

class AnimationTest : public skintest::SceneOnDevice {
protected:
  void TearDown() override {
    controller_.reset();
    SceneOnDevice::TearDown();
  }
  // A node keyed at 0 and 1000 ms (frames 0 and 30), animation end 1000 ms.
  Object* Keyed(const std::string& name) {
    ScenePack::GeomObject data;
    sf::SetNode(data.mutable_object(), name, "", {{0, sf::Identity()}, {1000, sf::Translation(1, 0, 0)}}, 1000);
    return Add(data);
  }
  std::unique_ptr<AnimationController> controller_ = std::make_unique<AnimationController>();
};

TEST_F(AnimationTest, WholeRangeLengthsAndMillisecondGuards) {
  Object* walker = Keyed("Walker");
  AnimationController& c = *controller_;
  c.AddAnimation("whole", walker, AnimationEntry::kAnimationStart, AnimationEntry::kAnimationEnd);
  c.AddAnimation("second", walker, 0, 30);
  c.AddAnimation("far", walker, 0, 2000000000);
  EXPECT_FALSE(c.IsAnimationStarted("second"));  // nothing ever started
  EXPECT_TRUE(c.Start("whole", -1, 0.0f, false, false));
  EXPECT_FLOAT_EQ(walker->GetAnimationState().m_fSpan, 1.0f);
  EXPECT_TRUE(c.IsAnimationStarted("second"));  // about the object, not the entry
  EXPECT_NEAR(c.GetAnimationLength("second"), 1.0f, 1e-5f);

  // Frames past what uint32 milliseconds hold are clamped.
  EXPECT_TRUE(c.Start("far", -1, 0.0f, false, false));
  EXPECT_FLOAT_EQ(walker->GetAnimationState().m_fSpan, 4294967295u * 0.001f);

  // Speed 0 and a zero span give 0, never a division by zero.
  c.SetAnimationSpeed("second", 0.0f);
  EXPECT_EQ(c.GetAnimationLength("second"), 0.0f);
  c.AddAnimation("empty", walker, 5, 5);
  EXPECT_EQ(c.GetAnimationLength("empty"), 0.0f);
  walker->GetAnimationState().m_fSpan = 0.0f;
  EXPECT_EQ(c.GetAnimationProgress("second"), 0.0f);
}

TEST_F(AnimationTest, UnknownNamesLogTheirLines) {
  AnimationController& c = *controller_;
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { EXPECT_FALSE(c.Start("nope", 1, 0, false, false)); },
       "Error at function AnimationController::Start no animation with given name \"nope\".\n"},
      {[&] { EXPECT_FALSE(c.StartBlended("nope", 1, 0.5f, 0, false, false)); },
       "Error at function AnimationController::StartBlended no animation with given name \"nope\".\n"},
      {[&] { c.Stop("nope"); }, "Error at function AnimationController::Stop no animation with given name \"nope\".\n"},
      {[&] { c.SetAnimationSpeed("nope", 2); },
       "Error at function AnimationController::SetAnimationSpeed no animation with given name \"nope\".\n"},
      {[&] { EXPECT_EQ(c.GetAnimationLength("nope"), 0.0f); },
       "Error at function AnimationController::GetAnimationLength no animation with name \"nope\".\n"},
      {[&] { EXPECT_FALSE(c.IsAnimationStarted("nope")); },
       "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown animation \"nope\".\n"},
      {[&] {
         AnimationParameters empty;
         EXPECT_FALSE(c.StartWithParameters(empty));
       },
       "Error at function AnimationController::Start wrong animation parameters.\n"},
  };
  for (const auto& entry : cases) {
    const testlog::LogMark mark;
    entry.first();
    EXPECT_EQ(Plain(mark.Since()), entry.second);
  }
  EXPECT_EQ(c.GetAnimationProgress("nope"), 0.0f);
  EXPECT_FALSE(c.IsAnyAnimationStarted());
}

TEST_F(AnimationTest, StopFreezesAndSpeedResumesAndTheFirstEntryWins) {
  Object* walker = Keyed("Walker");
  Object* other = Keyed("Other");
  AnimationController& c = *controller_;
  c.AddAnimation("step", walker, 0, 30);
  c.AddAnimation("step", other, 0, 30);
  EXPECT_EQ(c.FindAnimation("step")->object, walker);
  ASSERT_TRUE(c.Start("step", -1, 0.0f, false, false));
  EXPECT_FALSE(other->IsMatrixAnimationStarted(false));
  c.Stop("step");
  EXPECT_EQ(walker->GetMatrixAnimationSpeed(), 0.0f);
  EXPECT_TRUE(c.IsAnimationStarted("step"));
  EXPECT_TRUE(c.IsAnyAnimationStarted());
  c.SetAnimationSpeed("step", 2.0f);
  EXPECT_EQ(walker->GetMatrixAnimationSpeed(), 2.0f);

  AnimationParameters blended("step", 3, 0.25f, true, false);
  EXPECT_EQ(blended.offset, 0.0f);
  EXPECT_TRUE(c.StartWithParameters(blended));
  EXPECT_TRUE(walker->GetAnimationState().m_bBlending);
  EXPECT_EQ(blended.startTime, c.GetTime());
  const AnimationParameters defaults;
  EXPECT_EQ(defaults.loops, -1);
  EXPECT_TRUE(defaults.recursive);
  EXPECT_EQ(AnimationParameters("x", 1.5f).loops, 1);
}

TEST_F(AnimationTest, MeshEntriesStartWithoutBlending) {
  GeomObject* morph = static_cast<GeomObject*>(Keyed("Morph"));
  AnimationController& c = *controller_;
  c.AddMeshAnimation("morph", morph, 0, 2);
  EXPECT_TRUE(c.Start("morph", 1, 0, false, false));  // one vertex frame: nothing plays
  EXPECT_FALSE(c.IsAnimationStarted("morph"));
  const testlog::LogMark mark;
  EXPECT_FALSE(c.StartBlended("morph", 1, 0.5f, 0, false, false));
  EXPECT_EQ(Plain(mark.Since()),
            "Error at function AnimationController::StartBlended impossible to start mesh animation with blending.\n");
}

TEST_F(AnimationTest, MeshEntriesDriveTheObjectsVertexFrames) {
  GeomObject* morph = static_cast<GeomObject*>(Keyed("Morph"));
  morph->GetMeshAnimation().m_frameTimes = {0.0f, 0.5f, 1.0f};
  AnimationController& c = *controller_;
  c.AddMeshAnimation("frames", morph, 0, 30);  // 0 .. 1000 ms
  ASSERT_TRUE(c.Start("frames", 1, 0, false, false));
  EXPECT_TRUE(c.IsAnimationStarted("frames"));
  EXPECT_FALSE(morph->IsStatic());
  for (int step = 0; step < 25; ++step) GetGlobalTimer()->Update();  // 0.25 s at 0.01 s a step
  EXPECT_NEAR(c.GetAnimationProgress("frames"), 0.25f, 1e-3f);
  c.SetAnimationSpeed("frames", 2.0f);  // the current entry plays: its frames' clock takes the speed
  EXPECT_EQ(morph->GetMeshAnimation().m_timer.GetSpeed(), 2.0f);
  for (int step = 0; step < 50; ++step) GetGlobalTimer()->Update();  // 0.25 + 2 x 0.5 s: past its one pass
  EXPECT_EQ(c.GetAnimationProgress("frames"), 1.0f);                 // ends the playback, as read
  EXPECT_FALSE(c.IsAnimationStarted("frames"));
}

TEST_F(AnimationTest, SkeletalBindingsAttachOnceAndDetachAtDestruction) {
  GeomObject* body = new GeomObject(skintest::MeshObject("Body", skintest::kSkinned, skintest::Quad(),
                                                         skintest::kQuadIndices, {{"Hip", 0}}),
                                    scene_.get());
  scene_->AddObject(body);
  D3DXMATRIX placed;
  D3DXMatrixTranslation(&placed, 4, 0, 0);
  body->SetWorldMatrix(placed);
  Keyed("Hip");
  AnimationController& c = *controller_;
  c.AddSkeletalAnimation("walk", 0, 30, scene_.get(), "Hip", "Body");
  c.AddSkeletalAnimation("run", 0, 15, scene_.get(), "Hip", "Body");
  ASSERT_EQ(c.GetSkeletalBindings().size(), 1u);
  EXPECT_EQ(body->GetModifierCount(), 1u);
  EXPECT_TRUE(c.GetSkeletalBindings()[0]->modifier->IsSetUp());
  EXPECT_EQ(body->GetWorldMatrix(), placed);
  EXPECT_FALSE(body->GetMesh(0)->m_bFrustumTest);
  EXPECT_EQ(c.FindAnimation("run")->kind, AnimationEntry::Skeletal);

  const testlog::LogMark mark;
  c.AddSkeletalAnimation("limp", 0, 30, scene_.get(), "NoRoot", "Body");
  c.AddSkeletalAnimation("limp", 0, 30, scene_.get(), "Hip", "NoBody");
  EXPECT_EQ(Plain(mark.Since()),
            "Error while adding animation no object with name \"NoRoot\"\n"
            "Error while adding animation no GeomObject with name \"NoBody\"\n");
  EXPECT_EQ(c.FindAnimation("limp"), nullptr);
  c.SetSkinningEnabled(false);
  EXPECT_FALSE(c.GetSkeletalBindings()[0]->modifier->m_bEnabled);

  controller_.reset();
  EXPECT_EQ(body->GetModifierCount(), 0u);
  EXPECT_TRUE(body->GetMesh(0)->m_bFrustumTest);
}

// ---- script entry points ----

class LuaAnimationTest : public AnimationTest {
protected:
  void SetUp() override {
    SceneOnDevice::SetUp();
    L_ = luaL_newstate();
    walker_ = Keyed("Walker");
  }
  void TearDown() override {
    lua_close(L_);
    AnimationTest::TearDown();
  }
  // Pushes Lua values written as a chunk's results, e.g. "'walk', 2.7, true, false".
  void Push(const std::string& values) {
    lua_settop(L_, 0);
    ASSERT_EQ(luaL_dostring(L_, ("return " + values).c_str()), 0) << lua_tostring(L_, -1);
  }
  lua_State* L_ = nullptr;
  Object* walker_ = nullptr;
};

TEST_F(LuaAnimationTest, GoodCallsPopTheirArguments) {
  AnimationController& c = *controller_;
  Push("'walk', 0, 30");
  EXPECT_EQ(c.LuaAddAnimation(L_, walker_), 0);
  EXPECT_EQ(lua_gettop(L_), 0);
  ASSERT_NE(c.FindAnimation("walk"), nullptr);
  Push("'walk', 2.7, false, true");
  c.LuaStart(L_);
  EXPECT_EQ(lua_gettop(L_), 0);
  EXPECT_EQ(walker_->GetAnimationState().m_nLoops, 2);
  EXPECT_TRUE(walker_->GetAnimationState().m_bResetAtEnd);
  Push("'walk'");
  EXPECT_EQ(c.LuaGetAnimationLength(L_), 1);
  ASSERT_EQ(lua_gettop(L_), 1);
  EXPECT_NEAR(lua_tonumber(L_, 1), 1.0, 1e-5);
  Push("'walk', true");
  c.LuaStop(L_);
  EXPECT_EQ(lua_gettop(L_), 0);
  EXPECT_EQ(walker_->GetMatrixAnimationSpeed(), 0.0f);
}

TEST_F(LuaAnimationTest, BadArgumentsLogAndLeaveTheReadOnesPopped) {
  AnimationController& c = *controller_;
  c.AddAnimation("walk", walker_, 0, 30);
  struct Case {
    const char* values;
    std::function<int(lua_State*)> call;
    const char* function;
    int left;  // stack height after the call
  };
  auto add = [&](lua_State* L) { return c.LuaAddAnimation(L, walker_); };
  auto start = [&](lua_State* L) { return c.LuaStart(L); };
  auto stop = [&](lua_State* L) { return c.LuaStop(L); };
  const std::vector<Case> cases = {
      {"'a', 0, 'x'", add, "AddAnimation", 3},
      {"'a', 0/0, 30", add, "AddAnimation", 2},
      {"'a', 1/0, 30", add, "AddAnimation", 2},
      {"'a', 0, 1e12", add, "AddAnimation", 3},
      {"{}, 0, 30", add, "AddAnimation", 1},
      {"0, 30", add, "AddAnimation", 0},
      {"'walk', 1, true, 1", start, "Start", 4},
      {"'walk', 1, 'yes', false", start, "Start", 3},
      {"'walk', -1/0, true, false", start, "Start", 2},
      {"nil, 1, true, false", start, "Start", 1},
      {"'walk', 'true'", stop, "Stop", 2},
      {"{}, true", stop, "Stop", 1},
      {"", stop, "Stop", 0},
  };
  for (const Case& k : cases) {
    if (*k.values) {
      Push(k.values);
    } else {
      lua_settop(L_, 0);
    }
    const testlog::LogMark mark;
    k.call(L_);
    EXPECT_EQ(Plain(mark.Since()), std::string("Units Error: bad parameters at function AnimationController::") + k.function +
                                "\n")
        << k.values;
    EXPECT_EQ(lua_gettop(L_), k.left) << k.values;
  }
  EXPECT_EQ(c.FindAnimation("a"), nullptr);
  EXPECT_FALSE(walker_->IsMatrixAnimationStarted(false));

  for (const char* values : {"{}", "", "true"}) {
    lua_settop(L_, 0);
    if (*values) Push(values);
    const testlog::LogMark mark;
    EXPECT_EQ(c.LuaGetAnimationLength(L_), 1);
    EXPECT_EQ(lua_tonumber(L_, -1), 0.0) << values;
    EXPECT_EQ(Plain(mark.Since()), "Units Error: bad parameters at function AnimationController::GetAnimationLength\n");
  }
}

lua_State* g_hookState = nullptr;

TEST_F(LuaAnimationTest, AStackLeftDifferentLogsBothLines) {
  // A mesh-frame start that leaves a value on the script's stack.
  MeshAnimationHooks hooks;
  hooks.start = [](GeomObject*, uint32_t, uint32_t, uint32_t, float, int32_t, bool) { lua_pushnil(g_hookState); };
  SetMeshAnimationHooks(hooks);
  g_hookState = L_;
  AnimationController& c = *controller_;
  c.AddMeshAnimation("morph", walker_, 0, 2);
  lua_pushinteger(L_, 7);  // the caller's own value below the arguments
  lua_pushstring(L_, "morph");
  lua_pushnumber(L_, 1);
  lua_pushboolean(L_, 0);
  lua_pushboolean(L_, 0);
  const testlog::LogMark mark;
  c.LuaStart(L_);
  SetMeshAnimationHooks(MeshAnimationHooks());
  EXPECT_EQ(Plain(mark.Since()),
            "ERROR: Function AnimationController:Start stack size error. \n"
            "       Stack size before 1 after 2\n");
}

}  // namespace
