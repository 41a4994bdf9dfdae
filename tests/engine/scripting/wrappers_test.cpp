// The scene wrapper (lookups, name lists, unit model clones) and the object wrappers.
#include "scripting_test_util.h"

#include "engine/debug/DebugInfo.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Mesh.h"
#include "engine/scripting/lua_Object.h"
#include "engine/scripting/lua_Proxy.h"
#include "engine/scripting/lua_Scene.h"
#include "support/log_mark.h"

#include <chrono>

using namespace scripttest;
using testlog::CountOf;
using testlog::LogMark;

namespace {

// Every test starts with the controller running and the global S holding the scene wrapper.
class WrappersTest : public ScriptingTest {
protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    ASSERT_TRUE(Start());
    ASSERT_EQ(Run("S = Proxy:GetScene()"), "");
  }
};

TEST_F(WrappersTest, SceneLookupsAndNameLists) {
  // Each code string must run without a Lua error. When logged is not empty, that line must show
  // up in the log. Name lists come back in string order, so Instance10 sits before Instance2. Bad
  // patterns (an open parenthesis, a back-reference, 50000 nested groups) give 0 and leave the
  // table as it was.
  struct Case {
    const char* code;  // runs without error
    const char* logged;  // a line it logs, or ""
  } cases[] = {
      {"local a = S:GetObject('Lamp') assert(a == Lamp and S:GetObject('Lamp') == a and a:GetName() == 'Lamp')", ""},
      {"assert(S:GetObject('none') == nil)", "Error in function Scene:GetObject() no object with name \"none\"\n"},
      {"assert(S:GetGeomObject('Lamp') == nil)", "Error in function Scene:GetGeomObject() no object with name \"Lamp\"\n"},
      {"local o = S:GetObject('Tree01') local g = S:GetGeomObject('Tree01')\n"
       "assert(getmetatable(o) == lua_Object and getmetatable(g) == lua_GeomObject and Tree01 == g)",
       "Warning. There is object and GeomObject in scene with name \"Tree01\"\n"},
      {"local t = {} assert(S:FillTableWithObjectNames(t, 'nomatch') == 0 and next(t) == nil)", ""},
      {"local t = {} assert(S:FillTableWithObjectNames(t, 'Instance[0-9]+#Dummy_Son_path') == 3)\n"
       "assert(t[1] == 'Instance1#Dummy_Son_path' and t[2] == 'Instance10#Dummy_Son_path'"
       " and t[3] == 'Instance2#Dummy_Son_path')",
       ""},
      {"local t = {} assert(S:FillTableWithGeomObjectNames(t, '.*') == 3 and t[1] == 'Man')", ""},
      {"assert(select('#', S:FillTableWithObjectNames('x')) == 0)",
       "Error at function CUnit::FillTableWithObjects invalid parameter count.\n"},
      {"local t = {5} assert(S:FillTableWithObjectNames(t, '(') == 0 and t[1] == 5)", "Invalid object name pattern"},
      {"local t = {} assert(S:FillTableWithObjectNames(t, '(a)\\\\1') == 0)", "Invalid object name pattern"},
      {"local t = {} assert(S:FillTableWithObjectNames(t, ('('):rep(50000) .. (')'):rep(50000)) == 0)",
       "Invalid object name pattern"},
      {"assert(S:HasObject() == false and S:HasObject(true) == false)",
       "Error in function Scene:GetObject bad parameters\n"},
      {"assert(S:HasObject('Lamp') and not S:HasObject(7))", ""},
  };
  for (const Case& c : cases) {
    // A fresh mark per case, so a found line can only come from that case's code.
    LogMark mark;
    EXPECT_EQ(Run(c.code), "") << c.code;
    if (*c.logged) {
      EXPECT_NE(mark.Since().find(c.logged), std::string::npos) << c.code << "\n" << mark.Since();
    }
  }
}

TEST_F(WrappersTest, BacktrackingPatternsReturnAtOnce) {
  // Against 40 'a's, the pattern '(.|.)*Z' can never match but gives a backtracking matcher two
  // choices per character. The 5 s bound requires both the name filter and SetEffectNameTemplate
  // to give up well before trying them all.
  const std::string name(40, 'a');
  AddNode(name, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run("local t = {} assert(S:FillTableWithObjectNames(t, '(.|.)*Z') == 0)\n"
                "UnitScene:GetGeomObject('Tree01'):GetMesh(0):GetMaterial():SetEffectNameTemplate('(.|.)*Z')"),
            "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(WrappersTest, CloneUnitObjectRenamesTheModel) {
  Object* model = AddNode("DeerModel", nullptr);
  GeomObject* bip = AddGeom("DeerModel_Bip01", model, {sf::Box(1.0f, "Skin")});
  AddGeom("DeerModel_Bip01 Spine", bip, {sf::Box(1.0f, "Skin")});
  AddGeom("Deer", model, {sf::Box(1.0f, "Skin")});
  // The clone gets the suffix: the model's copy is named DeerModel_2_Bip01, its spine
  // DeerModel_Bip01 Spine_2. Deer_2 hangs under the original model, and the material is copied as
  // Skin_2.
  EXPECT_EQ(Eval("S:CloneUnitObject('Deer', '_2')"), "Deer_2");
  for (const char* name : {"DeerModel_2_Bip01", "DeerModel_Bip01 Spine_2", "Deer_2"})
    EXPECT_NE(scene_->GetGeomObject(name), nullptr) << name;
  EXPECT_EQ(scene_->GetGeomObject("DeerModel_Bip01 Spine_2")->GetParent(), scene_->GetGeomObject("DeerModel_2_Bip01"));
  EXPECT_EQ(scene_->GetGeomObject("Deer_2")->GetParent(), model);
  EXPECT_NE(scene_->GetMaterial("Skin_2"), nullptr);
  // Refusals: a unit object right below the root, a missing one, bad arguments.
  LogMark mark;
  // Tree01 hangs right below the root, so it has no model node and is refused. A missing name and
  // a table suffix give nil.
  EXPECT_EQ(Run("assert(S:CloneUnitObject('Tree01', '_2') == nil and S:CloneUnitObject('None', '_2') == nil)\n"
                "assert(S:CloneUnitObject('Deer', {}, false) == nil)"),
            "");
  EXPECT_NE(mark.Since().find("Error at function Scene::CloneUnitObject. Unit object Tree01 has no model node.\n"),
            std::string::npos);
  EXPECT_NE(mark.Since().find("Failed to find unit object None in scene.\n"), std::string::npos);
}

TEST_F(WrappersTest, ObjectMethods) {
  Object* gate = AddNode("Gate", nullptr);
  Object* b = AddNode("B", gate);
  AddNode("C", gate);
  AddNode("D", b);
  // The translation goes into the local matrix's fourth row (_41 to _43) before UpdateWorld.
  gate->GetLocalMatrix()._41 = 1.0f;
  gate->GetLocalMatrix()._42 = 2.0f;
  gate->GetLocalMatrix()._43 = 3.0f;
  UpdateWorld();
  // Vector is defined as an empty table so the test can check that GetPosition's result carries it
  // as metatable. RotateX 90 and then -90 leaves the turn undone, and SetPosition then replaces
  // the translation.
  EXPECT_EQ(Run("Vector = {} local g = S:GetObject('Gate') local p = g:GetPosition()\n"
                "assert(p[1] == 1 and p[2] == 2 and p[3] == 3 and getmetatable(p) == Vector)\n"
                "g:RotateX(90) g:RotateX(-90) g:SetPosition(4, 5, 6)\n"
                "p = g:GetPosition() assert(p[1] == 4 and p[3] == 6)"),
            "");
  LogMark mark;
  // Two arguments to SetPosition log the error and the object's name, and the matrix keeps x = 4.
  EXPECT_EQ(Run("S:GetObject('Gate'):SetPosition(1, 2)"), "");
  EXPECT_NE(mark.Since().find("Object Error: bad parameters at function Object::SetPosition\n"), std::string::npos);
  EXPECT_NE(mark.Since().find("\tObject name: \"Gate\"\n"), std::string::npos);
  EXPECT_EQ(gate->GetLocalMatrix()._41, 4.0f);

  LogMark hierarchy;
  EXPECT_EQ(Run("Gate:PrintHierarchyToLog()"), "");
  const std::string log = hierarchy.Since();
  // The expected order is Gate, B, C, then D, with one dash per level below Gate.
  const size_t a = log.find("\"Gate\"\n"), bb = log.find("-\"B\"\n"), c = log.find("-\"C\"\n"), d = log.find("--\"D\"\n");
  // npos is the largest size_t, so with d found, the chain a < bb < c < d proves every line was
  // found.
  EXPECT_TRUE(a < bb && bb < c && c < d && d != std::string::npos) << log;

  // Link keeps the world position; the parent name follows.
  EXPECT_EQ(Run("local l = S:GetObject('Lamp') local w = S:GetObject('D')\n"
                "l:Link(w) assert(D:GetParentName() == 'Lamp')\n"
                "local ok, e = pcall(l.Link, l, Tree01 or S:GetGeomObject('Tree01')) assert(not ok and e:find('lua_Object'))"),
            "");
  // Clone with a suffix gives a plain object named Gate_copy.
  EXPECT_EQ(Run("Gate:Clone('_copy') assert(S:HasObject('Gate_copy'))"), "");
  EXPECT_EQ(scene_->GetObject("Gate_copy", OBJECT_PLAIN)->GetType(), OBJECT_PLAIN);
  // A wrapper a script made has no node: one line, no crash.
  LogMark orphan;
  // A wrapper with no node logs one line for SetPosition, and its camera distance reads 0.
  EXPECT_EQ(Run("local o = lua_Object() o:SetPosition(1, 2, 3) o:RotateZ(5) assert(o:GetDistanceToCamera() == 0)"), "");
  EXPECT_NE(orphan.Since().find("lua_Object::SetPosition lua_Object does not have attached Object\n"),
            std::string::npos);
  // A number in place of a unit does not raise: the call succeeds with distance 0.
  EXPECT_EQ(Run("local ok, d = pcall(Gate.GetDistanceToUnit, Gate, 5) assert(ok and d == 0)"), "");
}

TEST_F(WrappersTest, GeomObjectMethods) {
  GeomObject* tree = scene_->GetGeomObject("Tree01");
  LogMark mark;
  // Mesh numbers 3 and -1 are out of range. 1.7 lands on mesh 1, since only two errors are counted
  // and mesh 1 ends up with Skin. Mesh 9 has no name, and a string index returns nothing.
  EXPECT_EQ(Run("local t = S:GetGeomObject('Tree01')\n"
                "t:SetMaterial('Skin', 3) t:SetMaterial('Skin', -1) t:SetMaterial('Skin', 1.7)\n"
                "assert(t:GetMaterialName(1) == 'Skin' and t:GetMaterialName(9) == '')\n"
                "assert(select('#', t:GetMaterialName('x')) == 0)\n"
                "t:SetVisible(false) assert(t:IsVisible() == false)"),
            "");
  EXPECT_EQ(CountOf(mark.Since(), "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [0, 1].\n"),
            2);
  EXPECT_EQ(tree->GetMesh(1)->GetMaterial()->GetName(), "Skin");
  EXPECT_FALSE(tree->IsVisible());
  // Clone's second argument names the new parent: the copy hangs below Lamp.
  EXPECT_EQ(Run("S:GetGeomObject('Tree01'):Clone('_c', 'Lamp')"), "");
  ASSERT_NE(scene_->GetGeomObject("Tree01_c"), nullptr);
  EXPECT_EQ(scene_->GetGeomObject("Tree01_c")->GetParent(), scene_->GetObject("Lamp", OBJECT_PLAIN));
}

// Script numbers that become integers (mesh numbers, animation frames) saturate, NaN as 0; then every
// method of the wrappers with hostile values in every position, as the units' test does for a unit's
// methods: nothing may crash or reach undefined behaviour (the sanitizer twin checks), the script goes on.
TEST_F(WrappersTest, EveryMethodWithHostileValues) {
  GeomObject* tree = scene_->GetGeomObject("Tree01");
  LogMark mark;
  // NaN selects mesh 0. Each of the six out-of-range values logs once: the count is 6 and mesh 1
  // keeps Bark.
  EXPECT_EQ(Run("T = S:GetGeomObject('Tree01') L = S:GetObject('Lamp')\n"
                "T:SetMaterial('Skin', 0/0)\n"
                "assert(T:GetMaterialName(0/0) == 'Skin')\n"
                "for _, v in ipairs({1/0, -1/0, 1e30, -1e30, 2^63, -2^63}) do\n"
                "  T:SetMaterial('Skin', v) T:GetMaterialName(v)\n"
                "  T:AddMeshAnimation('m', v, -v) T:AddSkeletalAnimation('s', 'Lamp', v, -v)\n"
                "end"),
            "");
  EXPECT_EQ(tree->GetMesh(0)->GetMaterial()->GetName(), "Skin") << "NaN names mesh 0";
  EXPECT_EQ(tree->GetMesh(1)->GetMaterial()->GetName(), "Bark");
  EXPECT_EQ(CountOf(mark.Since(), "Error at function lua_GeomObject::SetMaterial, mesh number must be in range"), 6);

  // The pool mixes non-finite and huge numbers, strings, booleans, nil, a table and both wrappers.
  // The seed makes the calls repeat from run to run.
  EXPECT_EQ(Run("values = {0/0, 1/0, -1/0, 1e30, -1e30, 2^63, 'Skin', 'Lamp', '5', true, false, nil, {}, L, T, 2.5, -1}\n"
                "math.randomseed(11) calls = 0"),
            "");
  // entries is a table ended by a null name. Each method gets 200 pcall calls with 0 to 5 random
  // arguments. After each method a controller Update runs the frame's work on whatever state the
  // calls left.
  auto callAll = [&](const char* self, auto* entries) {
    for (; entries->name; ++entries) {
      EXPECT_EQ(Run(std::string("for k = 1, 200 do\n"
                                "  local args, count = {}, math.random(0, 5)\n"
                                "  for a = 1, count do args[a] = values[math.random(#values)] end\n"
                                "  pcall(") + self + "." + entries->name + ", " + self +
                        ", table.unpack(args, 1, count)) calls = calls + 1\n"
                        "end"),
                "")
          << self << ":" << entries->name;
      controller_->Update();
    }
  };
  callAll("T", lua_GeomObject::LuaMethods());
  callAll("L", lua_Object::LuaMethods());
  callAll("S", lua_Scene::LuaMethods());
  // 200 calls per method, so more than 10000 calls means more than 50 methods across the three
  // tables.
  EXPECT_GT(Number("calls"), 10000.0);
  // A node linked below its own child is refused: the two would hang below each other, cut off from
  // the scene, and any walk up the hierarchy would go round them for good.
  mark = LogMark();
  // L:Link(D) makes Dummy_Man a child of Lamp. D:Link(L) would hang Lamp below its own child, and
  // L:Link(L) below itself. Both are refused, which gives the two log lines.
  EXPECT_EQ(Run("D = S:GetObject('Dummy_Man') L:Link(D) D:Link(L) L:Link(L)"), "");
  EXPECT_EQ(CountOf(mark.Since(), "lua_Object::Link wrong argument passed\n"), 2);
  Object* lamp = scene_->GetObject("Lamp", OBJECT_PLAIN);
  EXPECT_EQ(scene_->GetObject("Dummy_Man", OBJECT_PLAIN)->GetParent(), lamp);
  EXPECT_NE(lamp->GetParent(), nullptr);
  EXPECT_NE(lamp->GetParent()->GetParent(), lamp);
  // The wrappers still answer after the whole run.
  EXPECT_EQ(Eval("S:GetGeomObject('Tree01'):GetName()"), "Tree01");
}

TEST_F(WrappersTest, DebugOutputQueuesTheNameAndACube) {
  EXPECT_EQ(Run("S:GetObject('Lamp'):OutputDebugInfo(true) S:GetObject('Lamp'):SetBoundingBoxSize(2)"), "");
  CDebugInfo* debug = CDebugInfo::GetInstance();
  const size_t lines = debug->GetWorldLines().m_vertices.size();
  controller_->Update();
  // 24 vertices are the 12 edges of a cube, two vertices each, added by one Update.
  EXPECT_EQ(debug->GetWorldLines().m_vertices.size() - lines, 24u);
  LogMark mark;
  // Destroying the controller deletes the wrappers, and the Lamp's deletion is logged.
  controller_.reset();
  EXPECT_NE(mark.Since().find("\tLuaObject \"Lamp\" deleted.\n"), std::string::npos);
}

// The name is queued as text at the node's place in the viewport when the node is in view, and not
// when it is behind the camera.
TEST_F(WrappersTest, DebugOutputQueuesTheNameInView) {
  CDeviceStateManager* state = CDeviceStateManager::Instance();
  // The current view and projection are kept so the test can put them back at the end.
  const D3DXMATRIX view = state->GetTransform(D3DTS_VIEW), projection = state->GetTransform(D3DTS_PROJECTION);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  state->SetTransform(D3DTS_VIEW, &identity);
  state->SetTransform(D3DTS_PROJECTION, &identity);
  D3DVIEWPORT9 viewport = {};
  // Without a device the viewport stays zeroed, and the width check fails.
  if (IDirect3DDevice9* device = state->GetDevice()) device->GetViewport(&viewport);
  EXPECT_GT(viewport.Width, 0u);
  Object* lamp = scene_->GetObject("Lamp", OBJECT_PLAIN);
  CDebugInfo* debug = CDebugInfo::GetInstance();
  EXPECT_EQ(Run("S:GetObject('Lamp'):OutputDebugInfo(true)"), "");
  // z 2 lies in front of the identity camera, z -2 behind it.
  for (float z : {2.0f, -2.0f}) {
    lamp->GetLocalMatrix()._41 = 0.5f;
    lamp->GetLocalMatrix()._42 = -0.5f;
    lamp->GetLocalMatrix()._43 = z;
    UpdateWorld();
    const size_t texts = debug->GetQueuedText().GetQueued().size();
    controller_->Update();
    const auto& queued = debug->GetQueuedText().GetQueued();
    if (z < 0.0f) {
      EXPECT_EQ(queued.size(), texts);
      continue;
    }
    ASSERT_EQ(queued.size(), texts + 1);
    EXPECT_EQ(queued.back().text, "Lamp");
    // The clip x 0.5 maps to X + (0.5 + 1) / 2 * Width, and the clip y -0.5 to Y + (1 + 0.5) / 2 *
    // Height, giving 1.5 times half the size on both axes.
    EXPECT_NEAR(queued.back().x, float(viewport.X) + 1.5f * float(viewport.Width) / 2.0f, 1.0f);
    EXPECT_NEAR(queued.back().y, float(viewport.Y) + 1.5f * float(viewport.Height) / 2.0f, 1.0f);
  }
  // Restoring the transforms keeps them from leaking into later tests.
  state->SetTransform(D3DTS_VIEW, &view);
  state->SetTransform(D3DTS_PROJECTION, &projection);
}

TEST_F(WrappersTest, WrappersSurviveTheirGlobals) {
  // The listed wrapper stays alive though its global is gone; the frame's drawing still reaches it.
  EXPECT_EQ(Run("S:GetObject('Lamp'):OutputDebugInfo(true) Lamp = nil MainScene = nil collectgarbage()"), "");
  controller_->Update();
  // With MainScene cleared, Proxy:GetScene() answers nil.
  EXPECT_EQ(Run("assert(Proxy:GetScene() == nil)"), "");
  // The last scene wrapper is dropped as well, and the next frame must still run.
  EXPECT_EQ(Run("S = nil collectgarbage() collectgarbage()"), "");
  controller_->Update();
}

}  // namespace
