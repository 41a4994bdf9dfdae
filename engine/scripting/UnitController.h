// The units' controller: owns the units' Lua state and everything start-up puts into it (the script
// classes, the engine classes, "UnitUtil.lua" and the units script, the walk surface, the proxy and
// the manager), runs the units and the script's Render every frame and forwards camera changes.
// It must stay safe when its scripts failed: a failed start-up leaves it idle.
#pragma once

#include "engine/scripting/WalkSurface.h"

#include <string>
#include <utility>
#include <vector>

struct lua_State;
class GeomObject;
class Scene;
class TuningControl;
class UnitManager;
class lua_Proxy;

class UnitController {
public:
  UnitController() = default;
  ~UnitController();
  UnitController(const UnitController&) = delete;
  UnitController& operator=(const UnitController&) = delete;

  bool Init(Scene* scene, TuningControl* control, const std::string& scriptName, const std::string& surfaceFileName);
  // One frame: the units' update, then the script's Render; nothing unless start-up succeeded.
  void Update();
  // Tells the script that the camera changed; quiet without a state or proxy.
  void OnCameraChanged();

  WalkSurface* GetWalkSurface() { return &m_WalkSurface; }
  UnitManager* GetManager() const { return m_pManager; }
  lua_State* GetLuaState() const { return m_pLuaState; }
  lua_Proxy* GetProxy() const { return m_pProxy; }
  bool IsReady() const { return m_bInitialized; }

  bool InitRegularNet(lua_State* L);
  bool RunLuaFiles();
  // Loads and runs one file of the main storage; its text is copied into text when given.
  static bool RunLuaFile(lua_State* L, const std::string& fileName, std::vector<char>* text);
  // "[%s] %s\n" and the script lines around the failing one.
  static void ReportLuaError(const std::string& scriptName, const char* scriptText, const std::string& error);
  bool RunManagerInit();

  void InitWithSurfaceObject(Scene* scene, TuningControl* control, GeomObject* object, const std::string& scriptName);
  void SetUnitScene(Scene* scene);
  // A named scene handed to the proxy at start-up.
  void AddNamedObject(Scene* scene, const std::string& name);
  void SetInitRegularNet(bool on) { m_bInitRegularNet = on; }
  void OnTuningValueChanged(const std::string& name);
  static std::string DumpLuaValue(lua_State* L, int index);

private:
  void DeleteUnitManager();
  void DeleteLuaProxy();

  Scene* m_pScene = nullptr;
  Scene* m_pUnitScene = nullptr;
  WalkSurface m_WalkSurface;
  lua_State* m_pLuaState = nullptr;
  UnitManager* m_pManager = nullptr;
  lua_Proxy* m_pProxy = nullptr;
  bool m_bInitialized = false;
  std::vector<char> m_ScriptText;
  std::string m_sScriptName;
  std::string m_sSurfaceFileName;
  GeomObject* m_pSurfaceObject = nullptr;
  std::vector<std::pair<std::string, Scene*>> m_NamedObjects;
  bool m_bInitRegularNet = true;
  // Registry references that keep "Proxy" and "Manager" alive whatever the scripts do to the globals.
  int m_nProxyRef = -2;
  int m_nManagerRef = -2;
};
