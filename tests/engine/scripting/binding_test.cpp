// The script class binding, the sandbox of the units' state, the proxy and the luabind engine classes.
#include "scripting_test_util.h"

#include "engine/core/Log.h"
#include "engine/effects/EffectLuaState.h"
#include "engine/scripting/LuaClassBinder.h"
#include "engine/scripting/lua_Proxy.h"
#include "support/log_mark.h"

using namespace scripttest;
using testlog::CountOf;
using testlog::LogMark;

namespace {

// Adds nothing to ScriptingTest; the tests treat an empty string from Run as success and search a
// non-empty result for the error text.
class BindingTest : public ScriptingTest {};

// Instances made by calling the class or its new carry their own fields, their metatable is the
// class table, and methods added to the class later reach existing instances.
TEST_F(BindingTest, InstancesTablesTextFormsAndTypeChecks) {
  ASSERT_TRUE(Start());
  const std::string proxy = Eval("Proxy");
  // A bound object prints as its class name followed by its pointer in parentheses, which matches
  // the C++ object the controller hands out.
  EXPECT_EQ(proxy, "lua_Proxy (" + FormatPointer(controller_->GetProxy()) + ")");
  EXPECT_EQ(Eval("Manager"), "UnitManager (" + FormatPointer(controller_->GetManager()) + ")");
  EXPECT_EQ(Run("a = lua_Object() b = lua_Object:new() a.Speed = 3 a.GetName = 5\n"
                "assert(a.Speed == 3 and b.Speed == nil)\n"
                "assert(type(a.GetName) == 'function')\n"
                "assert(getmetatable(a) == lua_Object and getmetatable(Manager) == UnitManager)\n"
                "function lua_Object:Extra() return 7 end assert(a:Extra() == 7)\n"
                "assert(tostring(a):match('^lua_Object %(%x+%)$'))"),
            "");
  // "new" without any argument creates an instance too.
  EXPECT_EQ(Run("c = lua_Scene.new() assert(getmetatable(c) == lua_Scene)"), "");
  // The dot syntax and an instance of another class are refused by the type check naming the class.
  EXPECT_NE(Run("Proxy.GetTime()").find("lua_Proxy expected"), std::string::npos);
  // Passing the proxy where a lua_Object is wanted fails the argument check, so a method cannot
  // run on an object of the wrong class.
  EXPECT_NE(Run("lua_Object.GetName(Proxy)").find("lua_Object expected"), std::string::npos);
  // A geometry wrapper has its own flat table: no RotateX.
  EXPECT_NE(Run("g = lua_GeomObject() g:RotateX(1)").find("attempt to call method 'RotateX'"), std::string::npos);
  // The class table is read through the instance's own reference, not the global.
  EXPECT_EQ(Run("lua_Proxy = nil t = Proxy:GetTime() assert(type(t) == 'number')"), "");
}

// An expected size of 3 against the empty stack left after Start makes LuaStackCheck log two
// lines, the second indented to sit under "Error:".
TEST_F(BindingTest, StackCheckLinesAsWritten) {
  ASSERT_TRUE(Start());
  LogMark mark;
  LuaStackCheck(L(), "lua_Proxy::GetTime", 3);
  const std::string log = mark.Since();
  EXPECT_NE(log.find(" - Error: Stack size error at function \"lua_Proxy::GetTime\".\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" -        Correct stack size: 3, current size: 0.\n"), std::string::npos) << log;
}

// Everything a script must not reach, in both sandboxed states of the process (units and effects).
TEST_F(BindingTest, SandboxRefusesTheOutsideWorld) {
  ASSERT_TRUE(Start());
  // Each entry must fail in the units' state, and also in the effects' state when effects is true.
  struct Case {
    const char* code;
    bool effects;  // refused by the effects' state too (its require loads its own libraries)
  } cases[] = {
      {"os.execute('true')", true},
      {"io.open('/etc/passwd')", true},
      {"dofile('x')", true},
      {"debug.sethook()", true},
      {"assert(load(string.dump(function() end)))", true},
      {"assert(os.time())", true},
      {"collectgarbage('stop')", true},
      {"require('os')", false},
  };
  // A second sandboxed state, built apart from the controller, so both sandboxes are checked with
  // the same code.
  EffectLuaState effects(nullptr);
  // Loads the code in text-only mode, so precompiled chunks are refused at load, runs it
  // protected, and restores the stack top so a failure leaves nothing behind.
  auto runIn = [](lua_State* state, const std::string& code) {
    const int top = lua_gettop(state);
    int status = luaL_loadbufferx(state, code.data(), code.size(), "test", "t");
    if (status == LUA_OK) status = lua_pcall(state, 0, 0, 0);
    lua_settop(state, top);
    return status;
  };
  // Every case must give error text from Run; the effects' state is checked only for the flagged
  // cases.
  for (const Case& c : cases) {
    EXPECT_NE(Run(c.code), "") << c.code;
    if (c.effects) {
      EXPECT_NE(runIn(effects.GetState(), c.code), LUA_OK) << c.code;
    }
  }
  // What stays open in the units' state: coroutines, loading text chunks, and
  // collectgarbage('count').
  EXPECT_EQ(Run("assert(coroutine.create and load('return 1')() == 1 and collectgarbage('count') > 0)"), "");
  // The effects' state has no coroutine library but still loads text chunks.
  EXPECT_EQ(runIn(effects.GetState(), "assert(coroutine == nil and load('return 1')() == 1)"), LUA_OK);
  // Called without arguments, os.setlocale only reports the current locale, which must be "C".
  EXPECT_EQ(Eval("os.setlocale()"), "C");
}

TEST_F(BindingTest, ProxyMethodsAndTheirChecks) {
  // Creates the tuning value with 4 before Start, so the script reads 4 through the proxy.
  tuning_.Get("LuaVariables.Units.Speed", 4.0f);
  ASSERT_TRUE(Start());
  LogMark mark;
  EXPECT_EQ(Run("s = Proxy:GetScene() assert(s == MainScene and Proxy:GetScene() == s)"), "");
  // With false the variable is set without calling the handler; with true the handler runs at once
  // with the current value, and the handler gets its own coroutine global.
  EXPECT_EQ(Run("function OnSpeed(v) seen = v end\n"
                "Proxy:RegisterInCtrl('Speed', 'Units.Speed', false, 'OnSpeed') assert(Speed == 4 and seen == nil)\n"
                "Proxy:RegisterInCtrl('Speed2', 'Units.Speed', true, 'OnSpeed') assert(seen == 4)\n"
                "assert(type(OnSpeed_coroutine) == 'thread')"),
            "");
  // A non-string handler name raises nothing in the script; it only logs the parameter error once.
  EXPECT_EQ(Run("Proxy:RegisterInCtrl('A', 'B', true, false)"), "");
  EXPECT_EQ(CountOf(mark.Since(), "Error: Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string\n"),
            1);
  EXPECT_EQ(Run("assert(Proxy:ValueChanged('x') == false and Proxy:GetSceneByName('none') == nil)\n"
                "assert(Proxy:GetCtrlValue('LuaVariables.Units.Speed') == 4)\n"
                "Proxy:SendMessage('hello') assert(Proxy:GetTime() >= 0)"),
            "");
  // None of these proxy calls may leave the stack unbalanced.
  EXPECT_EQ(mark.Since().find("Stack size error"), std::string::npos) << mark.Since();
}

TEST_F(BindingTest, ProxyWithoutTuningControl) {
  // Started without the tuning control, so Ctrl is nil and the proxy's tuning methods only log.
  ASSERT_TRUE(Start(kQuietUnits, false));
  LogMark mark;
  EXPECT_EQ(Run("assert(Proxy:GetCtrlValue('x') == nil and Ctrl == nil)"), "");
  EXPECT_EQ(CountOf(mark.Since(), "Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n"), 1);
  EXPECT_EQ(Run("Proxy:RegisterInCtrl('A', 'B', false, 'F')"), "");
  EXPECT_EQ(CountOf(mark.Since(), "Error at function lua_Proxy::RegisterInCtrl TunningControl is not set.\n"), 1);
}

// Three failing frames log one line; a good frame resets this, so the next failure logs again.
TEST_F(BindingTest, RenderFailuresAreLoggedOnceUntilASuccess) {
  ASSERT_TRUE(Start("function lua_Proxy:Init() end\r\n"
                    "function UnitManager:Init() end\r\n"
                    "frames = 0\r\n"
                    "function lua_Proxy:Render() frames = frames + 1 if fail then error('boom') end end\r\n"));
  LogMark mark;
  Run("fail = true");
  for (int i = 0; i < 3; ++i) controller_->Update();
  EXPECT_EQ(CountOf(mark.Since(), "Proxy:Render() failed : "), 1) << mark.Since();
  Run("fail = false");
  controller_->Update();
  Run("fail = true");
  controller_->Update();
  EXPECT_EQ(CountOf(mark.Since(), "Proxy:Render() failed : "), 2);
  // Five Render calls: three failing, one good, one failing again.
  EXPECT_EQ(Number("frames"), 5);
  // No CameraChanged: quiet, the stack unchanged.
  controller_->OnCameraChanged();
  EXPECT_EQ(lua_gettop(L()), 0);
  EXPECT_EQ(mark.Since().find("stack size"), std::string::npos);
}

// Init methods that yield let Start succeed, and the error after the yield never runs.
TEST_F(BindingTest, InitThatYieldsOrFails) {
  EXPECT_TRUE(Start("function lua_Proxy:Init() coroutine.yield() error('never') end\r\n"
                    "function UnitManager:Init() coroutine.yield() error('never') end\r\n"));
  LogMark mark;
  // An Init that raises makes Start fail, with the message logged after the "LUA: " prefix.
  EXPECT_FALSE(Start("function lua_Proxy:Init() error('bad init') end\r\nfunction UnitManager:Init() end\r\n"));
  EXPECT_NE(mark.Since().find("LUA: "), std::string::npos);
  EXPECT_NE(mark.Since().find("bad init"), std::string::npos);
  // The units script failed before Proxy:Init: a camera change stays quiet.
  EXPECT_FALSE(Start("error('at the top')\r\n"));
  LogMark quiet;
  controller_->OnCameraChanged();
  controller_->Update();
  // After a failed start, neither a camera change nor an update logs anything.
  EXPECT_EQ(quiet.Since(), "");
}

TEST_F(BindingTest, LuabindClassesAndTextForms) {
  ASSERT_TRUE(Start());
  GeomObject* tree = scene_->GetGeomObject("Tree01");
  // The luabind classes print as Name(0x pointer), unlike the proxy's "Name (pointer)" form.
  EXPECT_EQ(Eval("UnitScene"), "Scene(0x" + FormatPointer(scene_.get()) + ")");
  EXPECT_EQ(Eval("UnitScene:GetGeomObject('Tree01')"), "GeomObject(Tree01, 0x" + FormatPointer(tree) + ")");
  EXPECT_EQ(Eval("UnitScene:GetGeomObject('Tree01'):GetMesh(0):GetMaterial()"),
            "Object(Leaves, 0x" + FormatPointer(tree->GetMesh(0)->GetMaterial()) + ")");
  EXPECT_EQ(Eval("UnitScene:GetGeomObject('Tree01'):GetMesh(0)"), "Mesh(0x" + FormatPointer(tree->GetMesh(0)) + ")");
  // Mesh indexes run from 0 to GetNumMeshes() - 1, so index 2 of two meshes gives nil; an unknown
  // name gives nil too.
  EXPECT_EQ(Run("local t = UnitScene:GetGeomObject('Tree01')\n"
                "assert(t:GetNumMeshes() == 2 and t:GetMesh(2) == nil and t:GetName() == 'Tree01')\n"
                "assert(UnitScene:GetGeomObject('Lamp') == nil and UnitScene:GetGeomObject('none') == nil)\n"
                "t:SetVisible(false, true) t:GetMesh(1):GetMaterial():SetEffectNameTemplate('DiffuseSkin.*')"),
            "");
  // SetVisible from the script reached the C++ object.
  EXPECT_FALSE(tree->IsVisible());
  // Object cannot be constructed from a script.
  EXPECT_NE(Run("Object()"), "");
  // The first Get creates the value with its default 3; a later default is ignored.
  EXPECT_EQ(Run("assert(Ctrl:Get('Units.New', 3) == 3 and Ctrl:Get('Units.New', 5) == 3)"), "");
}

// Links added inside a coroutine stay after the coroutine is collected, and one failing link does
// not stop the others.
TEST_F(BindingTest, LinkedHandlersOutliveTheirCoroutineAndFailAlone) {
  ASSERT_TRUE(Start());
  LogMark mark;
  EXPECT_EQ(Run("calls = 0\n"
                "local co = coroutine.create(function()\n"
                "  Ctrl:AddParameterLink('Units.Linked', function(v) calls = calls + 1 last = v end)\n"
                "  Ctrl:AddParameterLink('Units.Linked', function(v) if v > 1 then error('handler fails') end end)\n"
                "end)\n"
                "assert(coroutine.resume(co)) co = nil collectgarbage() collectgarbage()"),
            "");
  // Each link is called at once with the current value 0, which the failing handler lets through.
  EXPECT_EQ(Number("calls"), 1);
  *tuning_.Get("Units.Linked", 0.0f) = 2.0f;
  // The update sends 2 to both links: the first counts it, the second raises, and only that one
  // error is logged.
  tuning_.Update();
  EXPECT_EQ(Number("calls"), 2);
  EXPECT_EQ(Number("last"), 2);
  EXPECT_EQ(CountOf(mark.Since(), "LUA: "), 1) << mark.Since();
  EXPECT_NE(mark.Since().find("handler fails"), std::string::npos);
  // The immediate call of a failing handler still raises in the script.
  EXPECT_NE(Run("Ctrl:AddParameterLink('Units.Other', function(v) error('at once') end)"), "");
  // The tuning control outlives the state: its links of that state go quiet.
  controller_.reset();
  *tuning_.Get("Units.Linked", 0.0f) = 3.0f;
  // Runs links that belong to a destroyed state; the test only needs this to return.
  tuning_.Update();
}

}  // namespace
