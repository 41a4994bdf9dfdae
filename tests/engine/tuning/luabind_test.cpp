// Lua functions as link handlers through luabind: the handler is an ordinary copyable callable
// holding a luabind::object, and Lua errors pass through the control as luabind::error.
#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#include <luabind/luabind.hpp>
#include <luabind/object.hpp>

#include "tuning_test_util.h"

namespace {

struct LuaLink {
  luabind::object function;
  void operator()(float value) const { luabind::call_function<void>(function, value); }
};

struct NoChanges : TuningControl::CChangeHandler {
  void OnTuningChange(const std::string&, float) override {}
};

class TuningLuabind : public ::testing::Test {
protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    luabind::open(L);
    ASSERT_EQ(luaL_dostring(L,
                            "calls = {}\n"
                            "function record(v) calls[#calls + 1] = v end\n"
                            "failures = 0\n"
                            "function failFirst(v)\n"
                            "  failures = failures + 1 if failures == 1 then error('first') end\n"
                            "end\n"
                            "boom = false\n"
                            "runs = 0\n"
                            "function maybeBoom(v) runs = runs + 1 if boom then error('boom') end end\n"),
              0);
  }
  void TearDown() override { lua_close(L); }

  LuaLink Link(const char* name) { return LuaLink{luabind::globals(L)[name]}; }
  int Global(const char* name) { return luabind::object_cast<int>(luabind::globals(L)[name]); }
  std::vector<float> Calls() {
    std::vector<float> calls;
    luabind::object table = luabind::globals(L)["calls"];
    for (int i = 1; luabind::type(table[i]) != LUA_TNIL; ++i) calls.push_back(luabind::object_cast<float>(table[i]));
    return calls;
  }

  lua_State* L = nullptr;
};

TEST_F(TuningLuabind, LuaFunctionRunsAtOnceOnChangesAndOnUpdate) {
  NoChanges changes;
  TuningControl control;
  control.SetChangeHandler(&changes);
  *control.Get("Lua.v", 0.5f) = 0.5f;
  control.AddParameterLink("Lua.v", Link("record"));
  control.ValueChanged("Lua.v", 3.0f);
  *control.Get("Lua.v", 0.0f) = 2.0f;
  control.Update();
  EXPECT_EQ(Calls(), (std::vector<float>{0.5f, 3.0f, 2.0f}));
}

TEST_F(TuningLuabind, ErrorDuringRegistrationThrowsAndTheCopyStaysLinked) {
  TuningControl control;
  EXPECT_THROW(control.AddParameterLink("Lua.f", Link("failFirst")), luabind::error);
  lua_settop(L, 0);  // the error message
  EXPECT_EQ(Global("failures"), 1);
  control.Update();
  EXPECT_EQ(Global("failures"), 2);
}

TEST_F(TuningLuabind, UpdateRunsEveryHandlerAgainAfterOneThrew) {
  TuningControl control;
  control.AddParameterLink("Lua.a", Link("maybeBoom"));
  control.AddParameterLink("Lua.b", Link("record"));
  control.AddParameterLink2("Lua.a", "Lua.b", [](float, float) {});
  luabind::globals(L)["boom"] = true;
  EXPECT_THROW(control.Update(), luabind::error);
  lua_settop(L, 0);
  luabind::globals(L)["boom"] = false;
  const int runs = Global("runs");
  const size_t calls = Calls().size();
  control.Update();
  EXPECT_EQ(Global("runs"), runs + 1);
  EXPECT_EQ(Calls().size(), calls + 1);
}

// The shape of the scripting side's adaptors: the control is registered without constructors and
// handed to Lua as a raw, non-owning pointer.
float GetAdaptor(TuningControl* control, const std::string& name, float defaultValue) {
  return *control->Get(name, defaultValue);
}
void LinkAdaptor(TuningControl* control, const std::string& name, const luabind::object& function) {
  control->AddParameterLink(name, LuaLink{function});
}

TEST_F(TuningLuabind, ControlIsReachableFromLuaThroughARawPointer) {
  TuningControl control;
  luabind::module(L)[luabind::class_<TuningControl>("TuningControl")
                         .def("AddParameterLink", &LinkAdaptor)
                         .def("Get", &GetAdaptor)];
  luabind::globals(L)["Ctrl"] = &control;
  ASSERT_EQ(luaL_dostring(L,
                          "first = Ctrl:Get('Script.Value', 3)\n"
                          "second = Ctrl:Get('Script.Value', 5)\n"
                          "Ctrl:AddParameterLink('Script.Value', function(v) calls[#calls + 1] = v * 2 end)\n"),
            0)
      << lua_tostring(L, -1);
  EXPECT_EQ(Global("first"), 3);
  EXPECT_EQ(Global("second"), 3);
  EXPECT_EQ(Calls(), std::vector<float>{6.0f});
  *control.Get("Script.Value", 0.0f) = 4.0f;
  control.Update();
  EXPECT_EQ(Calls(), (std::vector<float>{6.0f, 8.0f}));
  luabind::globals(L)["Ctrl"] = luabind::nil;
  lua_gc(L, LUA_GCCOLLECT, 0);  // collecting the reference leaves the control alone
  EXPECT_TRUE(control.HasParameter("Script.Value"));
}

}  // namespace
