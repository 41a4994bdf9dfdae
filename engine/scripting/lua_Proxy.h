// The scripts' handle to the engine (class "lua_Proxy", the global "Proxy"): the main and named scenes,
// tuning values and the time; the engine calls the scripts' Init, Render and CameraChanged through it.
#pragma once

#include "engine/core/Timer.h"
#include "engine/scripting/LuaClassBinder.h"

#include <climits>
#include <memory>
#include <string>
#include <vector>

class Scene;
class TuningControl;
class lua_Scene;

struct LuaSceneEntry {
  Scene* scene;
  lua_Scene* wrapper;  // made by the first GetSceneByName of the name
  std::string name;
  int ref;             // registry reference of the wrapper's userdata
};

// A Lua global bound to a tuning value ("LuaVariables." + the script's name).
class LuaCtrlValue {
public:
  void Update(lua_State* L);

  std::string m_sVariableName;
  std::string m_sTuningName;
  std::string m_sFunctionName;
  bool m_bRunFunction = false;
  TuningControl* m_pTuningControl = nullptr;
};

class lua_Proxy {
public:
  explicit lua_Proxy(lua_State* L);
  ~lua_Proxy();
  lua_Proxy(const lua_Proxy&) = delete;
  lua_Proxy& operator=(const lua_Proxy&) = delete;

  // ---- script methods ----
  int GetScene(lua_State* L);
  int RegisterInCtrl(lua_State* L);
  int GetTime(lua_State* L);
  int GetElapsedTime(lua_State* L);
  int GetCtrlValue(lua_State* L);
  int ValueChanged(lua_State* L);
  int GetSceneByName(lua_State* L);
  int SendMessage(lua_State* L);

  // ---- engine side ----
  void SetScene(Scene* scene) { m_pMainScene = scene; }
  void SetTuningControl(TuningControl* control) { m_pTuningControl = control; }
  void AddScene(Scene* scene, const std::string& name);
  bool RunInit(lua_State* L);
  void OnRender(lua_State* L);
  // Works on the global "Proxy"; quiet without one.
  static void OnCameraChanged(lua_State* L);
  // Appended while fewer than 100; OnRender clears it.
  void AddChangedTuningName(const std::string& name);
  void UpdateCtrlValues(lua_State* L);

  Scene* GetMainScene() const { return m_pMainScene; }
  lua_Scene* GetMainSceneWrapper() const { return m_pMainSceneWrapper; }
  const std::vector<std::string>& GetChangedTuningNames() const { return m_ChangedTuningNames; }
  size_t GetCtrlValueCount() const { return m_CtrlValues.size(); }

  static const char* LuaClassName() { return "lua_Proxy"; }
  static const LuaMethodEntry<lua_Proxy>* LuaMethods();
  static lua_Proxy* LuaCreate(lua_State* L) { return new (std::nothrow) lua_Proxy(L); }
  static void LuaAfterCreate(lua_State*, lua_Proxy*) {}

private:
  void DeleteScene();
  // Pops the name argument; logs the method's bad-parameter line when it is not a string.
  bool PopName(lua_State* L, const char* method, std::string& name);
  // Makes a lua_Scene for the scene, stores it in the global and pushes it; its reference in ref.
  lua_Scene* MakeSceneWrapper(lua_State* L, Scene* scene, const std::string& global, int& ref);

  Scene* m_pMainScene = nullptr;
  std::string m_sMainSceneName;
  bool m_bMainSceneMade = false;
  std::vector<std::unique_ptr<LuaCtrlValue>> m_CtrlValues;
  TuningControl* m_pTuningControl = nullptr;
  lua_Scene* m_pMainSceneWrapper = nullptr;
  int m_nMainSceneRef = LUA_NOREF;
  lua_State* m_pLuaState;
  CLocalTimer m_Timer;
  int m_nLastRenderDepth = INT_MAX;
  std::vector<LuaSceneEntry> m_Scenes;
  std::vector<std::string> m_ChangedTuningNames;
  std::string m_sLastRenderFailure;  // a failing Render is logged again only after a success
};

// A new sandboxed units state with math.random of its own, seeded from the engine's rand; null when
// Lua cannot make one.
lua_State* InitLuaState();
// Registers lua_Proxy, makes the global "Proxy", then registers lua_Scene, lua_Object and
// lua_GeomObject. Null (the error logged as "LUA: %s\n") when the proxy cannot be made.
lua_Proxy* InstallLuaProxy(lua_State* L);
void RegisterLuaProxy(lua_State* L);
