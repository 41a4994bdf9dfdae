/*
 * Builds the sandboxed units Lua state and its global Proxy, then serves the scripts' calls on it.
 * InitLuaState makes the state and replaces math.random and math.randomseed with closures that
 * share one userdata of generator state. InstallLuaProxy then runs on that state to create the
 * proxy and register the scene and node classes. The engine drives the scripts through RunInit,
 * OnRender each frame and OnCameraChanged. Script methods read tuning values and timers, and get
 * scene wrappers that are made on first use and kept alive by registry references.
 */
#include "engine/scripting/lua_Proxy.h"

#include "engine/core/Log.h"
#include "engine/core/lua/LuaSandbox.h"
#include "engine/scripting/LuaCalls.h"
#include "engine/scripting/LuaGlobals.h"
#include "engine/scripting/lua_Object.h"
#include "engine/scripting/lua_Scene.h"
#include "engine/tuning/TuningControl.h"

#include <crtrand.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

// Script-visible names of the proxy methods, returned by LuaMethods; the null pair ends the list.
static const LuaMethodEntry<lua_Proxy> kProxyMethods[] = {
    {"GetScene", &lua_Proxy::GetScene},
    {"RegisterInCtrl", &lua_Proxy::RegisterInCtrl},
    {"GetTime", &lua_Proxy::GetTime},
    {"GetElapsedTime", &lua_Proxy::GetElapsedTime},
    {"GetCtrlValue", &lua_Proxy::GetCtrlValue},
    {"ValueChanged", &lua_Proxy::ValueChanged},
    {"GetSceneByName", &lua_Proxy::GetSceneByName},
    {"SendMessage", &lua_Proxy::SendMessage},
    {nullptr, nullptr},
};

const LuaMethodEntry<lua_Proxy>* lua_Proxy::LuaMethods() { return kProxyMethods; }

void RegisterLuaProxy(lua_State* L) { LuaClassBinder<lua_Proxy>::Register(L); }

namespace {

// ---- math.random and math.randomseed of the units' state ----
// Debian's use the C library's rand, which every library of the process shares; these keep their
// state in an upvalue. Seeds are the 64 bits of the number.

uint64_t NextRandom(uint64_t& state) {
  // Each call advances the state by a fixed constant, then scrambles the new state with two
  // xor-shift-multiply rounds and a final xor-shift, so the output sequence depends only on the
  // state the seed set.
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int MathRandom(lua_State* L) {
  uint64_t* state = static_cast<uint64_t*>(lua_touserdata(L, lua_upvalueindex(1)));
  // Keeps the top 53 bits of the output and scales them by the constant into the fraction r, from
  // which every form below derives its result.
  const lua_Number r = lua_Number(NextRandom(*state) >> 11) * (1.0 / 9007199254740992.0);
  switch (lua_gettop(L)) {
    case 0:
      lua_pushnumber(L, r);
      break;
    case 1: {
      const lua_Number u = luaL_checknumber(L, 1);
      luaL_argcheck(L, 1.0 <= u, 1, "interval is empty");
      // Integer in 1..u: for u = 6 and r = 0.5, floor(3) + 1 gives 4; a fractional u is used as it
      // is, not rounded first.
      lua_pushnumber(L, std::floor(r * u) + 1.0);
      break;
    }
    case 2: {
      const lua_Number l = luaL_checknumber(L, 1);
      const lua_Number u = luaL_checknumber(L, 2);
      luaL_argcheck(L, l <= u, 2, "interval is empty");
      // Integer in l..u: for l = 3, u = 5 and r = 0.9, floor(0.9 * 3) + 3 gives 5.
      lua_pushnumber(L, std::floor(r * (u - l + 1)) + l);
      break;
    }
    default:
      return luaL_error(L, "wrong number of arguments");
  }
  return 1;
}

int MathRandomSeed(lua_State* L) {
  uint64_t* state = static_cast<uint64_t*>(lua_touserdata(L, lua_upvalueindex(1)));
  const lua_Number seed = luaL_checknumber(L, 1);
  // Copies the double's raw bits into the shared state, so the next result of random depends on
  // the exact number passed, fraction included.
  std::memcpy(state, &seed, sizeof *state);
  return 0;
}

// Installs the generator and seeds it with the number at index 1; run protected.
int InstallRandom(lua_State* L) {
  // Stack on entry holds the seed at 1; math goes to 2 and the state userdata to 3. The copy at 4
  // becomes the upvalue of random and the userdata itself the upvalue of randomseed, so both
  // closures share one state. Without a math table, setfield raises and the caller's pcall absorbs
  // it.
  lua_getglobal(L, "math");
  uint64_t* state = static_cast<uint64_t*>(lua_newuserdata(L, sizeof(uint64_t)));
  *state = 0;
  lua_pushvalue(L, -1);
  lua_pushcclosure(L, MathRandom, 1);
  lua_setfield(L, -3, "random");
  lua_pushcclosure(L, MathRandomSeed, 1);
  lua_setfield(L, -2, "randomseed");
  // Seeds through the installed Lua function, so the seed gets the same luaL_checknumber check as
  // a script's call.
  lua_getfield(L, -1, "randomseed");
  lua_pushvalue(L, 1);
  lua_call(L, 1, 0);
  return 0;
}

int NewProxyGlobal(lua_State* L) {
  // Pops the proxy userdata, passed as the only argument, into the global; it runs under lua_pcall
  // so a raise during the assignment is reported instead of escaping.
  lua_setglobal(L, "Proxy");
  return 0;
}

}  // namespace

lua_State* InitLuaState() {
  // The state belongs to its sandbox, which the controller deletes (LuaSandbox::Of).
  LuaSandbox::Limits limits;
  limits.memory = luacalls::g_nMemoryLimit;
  limits.memoryByHook = true;  // luabind's C++ frames below Lua calls
  limits.instructions = luacalls::g_nStartupBudget;
  // Scripts that keep within their budgets never meet the deadlines, so testing-mode runs still repeat.
  limits.time = std::chrono::milliseconds(3000);
  limits.runTime = std::chrono::milliseconds(10000);
  limits.output = size_t(4) << 20;  // a frame's print and _ToLog
  limits.coroutines = true;
  // With nothrow a failed allocation yields null, and the function then returns null just as for a
  // failed Open.
  LuaSandbox* sandbox = new (std::nothrow) LuaSandbox("Units Lua state", limits);
  lua_State* L = sandbox ? sandbox->Open() : nullptr;
  if (!L) {
    delete sandbox;
    return nullptr;
  }
  const int top = lua_gettop(L);
  const float seed = float(rand()) * 1.0384909e34f - 1.1754944e-38f;
  lua_pushcfunction(L, InstallRandom);
  lua_pushnumber(L, seed);
  // The seed is a float made from rand(). On failure math.random stays as the sandbox left it, and
  // the error value is popped so the stack check below still sees the starting depth.
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) lua_pop(L, 1);
  LuaStackCheck(L, "InitLuaState", top);
  return L;
}

lua_Proxy* InstallLuaProxy(lua_State* L) {
  RegisterLuaProxy(L);
  // On failure CreateInstance leaves an error value on the stack, which is logged and popped; on
  // success the new userdata is on top.
  lua_Proxy* proxy = LuaClassBinder<lua_Proxy>::CreateInstance(L);
  if (!proxy) {
    LogMessage("LUA: %s\n", LuaErrorText(L, -1).c_str());
    lua_pop(L, 1);
    return nullptr;
  }
  lua_pushcfunction(L, NewProxyGlobal);
  // Moves the function below the proxy so the userdata becomes its argument; the pcall consumes
  // both.
  lua_insert(L, -2);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    LogMessage("LUA: %s\n", LuaErrorText(L, -1).c_str());
    lua_pop(L, 1);
    return nullptr;
  }
  // The node classes are registered only after Proxy exists; a failure above returns before any of
  // them.
  RegisterLuaScene(L);
  RegisterLuaObject(L);
  RegisterLuaGeomObject(L);
  return proxy;
}

// ---- lua_Proxy ----

lua_Proxy::lua_Proxy(lua_State* L) : m_sMainSceneName("MainScene"), m_pLuaState(L), m_Timer(nullptr, 1.0f) {
  // Script time starts at zero when the proxy is made.
  m_Timer.SetTime(0.0f);
}

lua_Proxy::~lua_Proxy() {
  // The main scene wrapper and its node wrappers go first, while the state and registry are still
  // usable. Named-scene entries that were never wrapped hold LUA_NOREF, which luaL_unref ignores.
  DeleteScene();
  m_CtrlValues.clear();
  LogMessage("Lua proxy deleted.\n");
  for (const LuaSceneEntry& entry : m_Scenes) luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, entry.ref);
}

void lua_Proxy::DeleteScene() {
  // Deletes only when the registry's userdata still holds this wrapper; otherwise only the
  // reference is released.
  if (!m_pMainSceneWrapper) return;
  lua_State* L = m_pLuaState;
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, m_nMainSceneRef);
  LuaObjectUserdata* ud = static_cast<LuaObjectUserdata*>(lua_touserdata(L, -1));
  if (ud && ud->m_pObject == m_pMainSceneWrapper) {
    // Node wrappers are deleted before the scene wrapper that lists them.
    m_pMainSceneWrapper->DeleteLuaObjects(L);
    delete m_pMainSceneWrapper;
    LuaDetachUserdata(L, -1);
  }
  lua_pop(L, 1);
  luaL_unref(L, LUA_REGISTRYINDEX, m_nMainSceneRef);
  m_nMainSceneRef = LUA_NOREF;
  m_pMainSceneWrapper = nullptr;
  LuaStackCheck(L, "lua_Proxy::DeleteScene", top);
}

void lua_Proxy::AddScene(Scene* scene, const std::string& name) {
  m_Scenes.push_back({scene, nullptr, name, LUA_NOREF});
}

void lua_Proxy::AddChangedTuningName(const std::string& name) {
  if (m_ChangedTuningNames.size() < 100) m_ChangedTuningNames.push_back(name);
}

lua_Scene* lua_Proxy::MakeSceneWrapper(lua_State* L, Scene* scene, const std::string& global, int& ref) {
  // On failure nil replaces the error value, so every caller returns exactly one value.
  lua_Scene* wrapper = LuaClassBinder<lua_Scene>::CreateInstance(L);
  if (!wrapper) {
    LogMessage("LUA: %s\n", LuaErrorText(L, -1).c_str());
    lua_pop(L, 1);
    lua_pushnil(L);
    return nullptr;
  }
  wrapper->SetScene(scene);
  // The copy goes into the registry to keep the userdata alive; the original is stored as the
  // global and read back, leaving one value pushed.
  lua_pushvalue(L, -1);
  ref = luaL_ref(L, LUA_REGISTRYINDEX);
  LuaRawSetGlobal(L, global.c_str());
  LuaRawGetGlobal(L, global.c_str());
  return wrapper;
}

int lua_Proxy::GetScene(lua_State* L) {
  // After the first success the wrapper comes from the global of the main scene's name; a failed
  // first attempt leaves the flag false, so the next call tries again.
  if (m_bMainSceneMade) {
    LuaRawGetGlobal(L, m_sMainSceneName.c_str());
    return 1;
  }
  m_pMainSceneWrapper = MakeSceneWrapper(L, m_pMainScene, m_sMainSceneName, m_nMainSceneRef);
  m_bMainSceneMade = m_pMainSceneWrapper != nullptr;
  return 1;
}

int lua_Proxy::RegisterInCtrl(lua_State* L) {
  // Arguments are read from the top down: function (4), run flag (3), tuning name (2), variable
  // (1). expected assumes all four are consumed and that Update restores the depth.
  const int expected = lua_gettop(L) - 4;
  std::string function, tuning, variable;
  if (!LuaPopString(L, lua_gettop(L), function)) {
    LogMessage("Error: Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string\n");
    return 0;
  }
  if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TBOOLEAN) {
    LogMessage("Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n");
    return 0;
  }
  const bool run = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  if (!LuaPopString(L, lua_gettop(L), tuning)) {
    LogMessage("Error: Bad parameter(2) at function lua_Proxy::RegisterInCtrl expected string\n");
    return 0;
  }
  if (!LuaPopString(L, lua_gettop(L), variable)) {
    LogMessage("Error: Bad parameter(1) at function lua_Proxy::RegisterInCtrl expected string\n");
    return 0;
  }
  if (!m_pTuningControl) {
    LogMessage("Error at function lua_Proxy::RegisterInCtrl TunningControl is not set.\n");
    return 0;
  }
  // Owned by m_CtrlValues. Update runs at once, so the global holds the tuning value right after
  // registration, and it runs again on each UpdateCtrlValues.
  std::unique_ptr<LuaCtrlValue> value(new LuaCtrlValue());
  value->m_sVariableName = variable;
  value->m_sTuningName = "LuaVariables." + tuning;
  value->m_sFunctionName = function;
  value->m_bRunFunction = run;
  value->m_pTuningControl = m_pTuningControl;
  m_CtrlValues.push_back(std::move(value));
  m_CtrlValues.back()->Update(L);
  LuaStackCheck(L, "lua_Proxy::RegisterInCtrl", expected);
  return 0;
}

void lua_Proxy::UpdateCtrlValues(lua_State* L) {
  for (const auto& value : m_CtrlValues) value->Update(L);
}

void LuaCtrlValue::Update(lua_State* L) {
  const int top = lua_gettop(L);
  if (!m_pTuningControl) {
    LogMessage("Error at function lua_Proxy::RegisterInCtrl TunningControl is not set.\n");
    return;
  }
  // Reads the value under the prefixed tuning name, with 0.0f passed as the default to Get, and
  // writes it to the script global.
  const float value = *m_pTuningControl->Get(m_sTuningName, 0.0f);
  luacalls::SetGlobalNumber(L, m_sVariableName.c_str(), value);
  if (m_bRunFunction) {
    // With the run flag set, the function is stepped as a coroutine named after it, so OnSpeed
    // runs in OnSpeed_coroutine, with the value as its numeric argument and one frame's budget.
    const std::string coroutine = m_sFunctionName + "_coroutine";
    luacalls::StepArgument argument;
    argument.isNumber = true;
    argument.number = value;
    const luacalls::StepResult r = luacalls::RunCoroutineStep(L, nullptr, m_sFunctionName.c_str(),
                                                              coroutine.c_str(), argument, 0,
                                                              luacalls::g_nFrameBudget);
    // A raised error logs two lines, the coroutine line and then the text; any other result except
    // kDone logs the text alone.
    if (r.code == luacalls::kRaised) LogMessage("Error while updating ctrl values (coroutine %s).\n", coroutine.c_str());
    if (r.code != luacalls::kDone) LogMessage("LUA: %s\n", r.text.c_str());
  }
  // The depth is restored whatever the step left on the stack.
  lua_settop(L, top);
  LuaStackCheck(L, "LuaCtrlValue::Update", top);
}

int lua_Proxy::GetTime(lua_State* L) {
  const int expected = lua_gettop(L) + 1;
  lua_pushnumber(L, m_Timer.GetTime());
  LuaStackCheck(L, "lua_Proxy::GetTime", expected);
  return 1;
}

int lua_Proxy::GetElapsedTime(lua_State* L) {
  const int expected = lua_gettop(L) + 1;
  // Elapsed script time is the global frame delta scaled by the proxy timer's speed.
  lua_pushnumber(L, GetGlobalTimer()->GetDelta() * m_Timer.GetSpeed());
  LuaStackCheck(L, "lua_Proxy::GetElapsedTime", expected);
  return 1;
}

bool lua_Proxy::PopName(lua_State* L, const char* method, std::string& name) {
  // Pops the top value, whatever its position on the stack.
  if (LuaPopString(L, lua_gettop(L), name)) return true;
  LogMessage("Error: Bad parameter(1) at function lua_Proxy::%s expected string.\n", method);
  return false;
}

int lua_Proxy::GetCtrlValue(lua_State* L) {
  std::string name;
  if (!PopName(L, "GetLuaString", name)) {
    lua_pushnil(L);
    return 1;
  }
  if (!m_pTuningControl) {
    LogMessage("Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n");
    lua_pushnil(L);
    return 1;
  }
  const int expected = lua_gettop(L) + 1;
  // Reads the name as given, without the LuaVariables. prefix that RegisterInCtrl adds.
  lua_pushnumber(L, *m_pTuningControl->Get(name, 0.0f));
  LuaStackCheck(L, "lua_Proxy::GetCtrlValue", expected);
  return 1;
}

int lua_Proxy::ValueChanged(lua_State* L) {
  std::string name;
  if (!PopName(L, "ValueChanged", name)) {
    lua_pushnil(L);
    return 1;
  }
  if (!m_pTuningControl) {
    LogMessage("Error at function lua_Proxy::ValueChanged TunningControl is not set.\n");
    lua_pushnil(L);
    return 1;
  }
  const int expected = lua_gettop(L) + 1;
  lua_pushboolean(L, 0);
  LuaStackCheck(L, "lua_Proxy::ValueChanged", expected);
  return 1;
}

int lua_Proxy::GetSceneByName(lua_State* L) {
  std::string name;
  if (!PopName(L, "GetSceneByName", name)) {
    lua_pushnil(L);
    return 1;
  }
  const int expected = lua_gettop(L) + 1;
  LuaSceneEntry* found = nullptr;
  // When AddScene added a name twice, the first entry wins.
  for (LuaSceneEntry& entry : m_Scenes)
    if (entry.name == name) {
      found = &entry;
      break;
    }
  if (!found) {
    lua_pushnil(L);
  } else if (found->wrapper) {
    LuaRawGetGlobal(L, name.c_str());
  } else {
    found->wrapper = MakeSceneWrapper(L, found->scene, name, found->ref);
  }
  LuaStackCheck(L, "lua_Proxy::GetSceneByName", expected);
  return 1;
}

int lua_Proxy::SendMessage(lua_State* L) {
  const int expected = lua_gettop(L) - 1;
  std::string text;
  if (!PopName(L, "SendMessage", text)) return 0;
  LuaStackCheck(L, "lua_Proxy::SendMessage", expected);
  return 0;
}

bool lua_Proxy::RunInit(lua_State* L) {
  const luacalls::StepResult r = luacalls::RunCoroutineStep(L, "Proxy", "Init", "Proxy_Coroutine",
                                                            luacalls::StepArgument(), 0, luacalls::g_nStartupBudget);
  // Init runs as a step of Proxy_Coroutine with the startup instruction budget; any result other
  // than kDone is logged and reported as false.
  if (r.code == luacalls::kDone) return true;
  LogMessage("LUA: %s\n", r.text.c_str());
  return false;
}

void lua_Proxy::OnRender(lua_State* L) {
  // Node wrappers draw their debug output before the script's Render runs.
  if (m_pMainSceneWrapper) m_pMainSceneWrapper->Update();
  const int depth = lua_gettop(L);
  // Compares the stack depth with the previous frame's; INT_MAX marks the first frame, which only
  // records the depth.
  if (m_nLastRenderDepth != INT_MAX && m_nLastRenderDepth != depth) LogMessage("ERROR stack size is changing.");
  m_nLastRenderDepth = depth;
  m_ChangedTuningNames.clear();
  const luacalls::StepResult r = luacalls::RunCoroutineStep(L, "Proxy", "Render", "Proxy_Coroutine",
                                                            luacalls::StepArgument(), 0, luacalls::g_nFrameBudget);
  if (r.code == luacalls::kDone) {
    m_sLastRenderFailure.clear();
    return;
  }
  // The failure key joins the code and the text. The same error every frame is logged once, and is
  // logged again only after a kDone clears the key or a different failure replaces it.
  const std::string failure = std::to_string(r.code) + r.text;
  if (failure == m_sLastRenderFailure) return;
  m_sLastRenderFailure = failure;
  if (r.code == luacalls::kRaised)
    LogMessage("Proxy:Render() failed : %s\n", r.text.c_str());
  else
    LogMessage("LUA: %s\n", r.text.c_str());
}

void lua_Proxy::OnCameraChanged(lua_State* L) {
  // Being static, it finds the scripts only through the global Proxy; kAbsent returns quietly,
  // before the stack check.
  if (!L) return;
  const int top = lua_gettop(L);
  const luacalls::StepResult r = luacalls::RunCoroutineStep(L, "Proxy", "CameraChanged", "Proxy_Coroutine",
                                                            luacalls::StepArgument(), 1, luacalls::g_nFrameBudget);
  if (r.code == luacalls::kAbsent) return;
  if (r.code != luacalls::kDone) LogMessage("LUA: %s\n", r.text.c_str());
  LuaStackCheck(L, "lua_Proxy::OnCameraChanged", top);
}
