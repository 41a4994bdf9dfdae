/*
 * Runs the units' Lua state. Init builds it, installs the proxy and unit manager in protected
 * mode, registers the logging and file-running functions, then runs UnitUtil.lua, the unit script,
 * the proxy's init, the optional walk-surface setup and the manager's Init coroutine. It marks the
 * controller ready only when every step but the surface setup succeeds. Update then drives the
 * manager and the proxy each frame. Script files are read from main storage into a buffer held by
 * the state, and errors are logged with the lines around the reported one. Tear-down runs the
 * manager's Destroy coroutine, deletes the manager and the proxy through their registry refs, then
 * deletes the sandbox, which closes the state.
 */
#include "engine/scripting/UnitController.h"

#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/core/lua/LuaSandbox.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/LuaCalls.h"
#include "engine/scripting/LuaClassBinder.h"
#include "engine/scripting/LuaGlobals.h"
#include "engine/scripting/LuabindClasses.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitManager.h"
#include "engine/scripting/lua_Proxy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Each argument names a global; returns their values. Run protected.
int ReadGlobalsStep(lua_State* L) {
  // Arguments are light userdata pointing at global names. The values are pushed in argument
  // order, so six names return six values.
  const int n = lua_gettop(L);
  for (int i = 1; i <= n; ++i) lua_getglobal(L, static_cast<const char*>(lua_touserdata(L, i)));
  return n;
}

// The log takes the units' printed output: the same meter bounds both.
int ToLog(lua_State* L) {
  // metered is set inside the block so that the text string is destroyed before luaL_error, which
  // does not return.
  bool metered = true;
  {
    const std::string text = lua_gettop(L) > 0 ? LuaErrorText(L, -1) : std::string("(nil)");
    LuaSandbox* sandbox = LuaSandbox::Of(L);
    // Counts one byte more than the text, for the newline; without a sandbox, the output is always
    // logged.
    metered = !sandbox || sandbox->AddOutput(text.size() + 1);
    if (metered) LogMessage("%s\n", text.c_str());
  }
  // The limit is shown in whole MiB: an output limit of 4194304 bytes reads 4.
  if (!metered) return luaL_error(L, "printed output exceeds %d MiB", int(LuaSandbox::Of(L)->GetLimits().output >> 20));
  // The printed value is popped after logging.
  if (lua_gettop(L) > 0) lua_pop(L, 1);
  return 0;
}

// Registered as _DebugBreak; it does nothing and returns no values.
int DebugBreak(lua_State*) { return 0; }

// Files that dofileFromStorage runs from files it runs: each level holds its text.
const int kMaxFileNesting = 8;
// Registry key (its address) of the running files' nesting depth.
const char kFileNestingKey = 0;

void RunStorageFile(lua_State* L, int depth) {
  const std::string name = lua_gettop(L) > 0 ? LuaErrorText(L, -1) : std::string("(nil)");
  // depth counts the files already running, so with a limit of 8, depths 0 through 7 run.
  if (depth >= kMaxFileNesting) {
    LogMessage("Error at dofileFromStorage: '%.260s' not run, files nested deeper than %d\n", name.c_str(),
               kMaxFileNesting);
    return;
  }
  UnitController::RunLuaFile(L, name, nullptr);
}

int DofileFromStorage(lua_State* L) {
  // A missing argument becomes nil, so the name lookup always has a top value.
  if (lua_gettop(L) == 0) lua_pushnil(L);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kFileNestingKey);
  // The first call finds no value, and lua_tointeger gives 0.
  const int depth = int(lua_tointeger(L, -1));
  lua_pop(L, 1);
  lua_pushinteger(L, depth + 1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kFileNestingKey);
  lua_insert(L, 1);  // below the argument, which stays on the top
  RunStorageFile(L, depth);
  lua_pushvalue(L, 1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kFileNestingKey);
  // The script gets no return values.
  lua_settop(L, 0);
  return 0;
}

// Run protected: a zero-filled userdata one byte longer than the size (light userdata 1) on the top.
// The text is held in the state, so its memory counts against the state's limit.
int NewTextBuffer(lua_State* L) {
  const size_t size = *static_cast<const size_t*>(lua_touserdata(L, 1));
  void* block = lua_newuserdata(L, size + 1);
  // The zero fill leaves byte size as a terminator, which the strlen in RunLuaFile relies on.
  std::memset(block, 0, size + 1);
  return 1;
}

// The chunk's name: its text up to the first control character. Lua's messages show at most
// LUA_IDSIZE characters of it, so a longer first line is cut where no message can tell.
std::string ChunkName(const char* text) {
  const size_t kShown = 1024;
  size_t n = 0;
  while (n < kShown && text[n] && static_cast<unsigned char>(text[n]) >= 0x20) ++n;
  return std::string(text, n);
}

// The last run of digits enclosed in colons, as ".*:(\d+):.*" finds it; none when the text holds CR or
// LF. False also when the number does not fit an int.
bool FindErrorLine(const std::string& error, int& line) {
  // Multi-line messages, such as tracebacks, give no line.
  if (error.find_first_of("\r\n") != std::string::npos) return false;
  // Scans from the end so that the last match wins: 'a:1:b:34: x' gives 34.
  for (size_t i = error.size(); i-- > 0;) {
    if (error[i] != ':') continue;
    size_t j = i + 1;
    while (j < error.size() && error[j] >= '0' && error[j] <= '9') ++j;
    // Needs at least one digit and a closing colon, so 'a:12' without a trailing colon is skipped.
    if (j == i + 1 || j >= error.size() || error[j] != ':') continue;
    int64_t value = 0;
    for (size_t k = i + 1; k < j; ++k) {
      value = value * 10 + (error[k] - '0');
      // Checked after each digit, so a long run stops before int64_t can overflow.
      if (value > INT32_MAX) return false;
    }
    line = int(value);
    return true;
  }
  return false;
}

}  // namespace

// ---- start-up ----

bool UnitController::Init(Scene* scene, TuningControl* control, const std::string& scriptName,
                          const std::string& surfaceFileName) {
  m_pScene = scene;
  // A scene set earlier through SetUnitScene is kept.
  if (!m_pUnitScene) m_pUnitScene = scene;
  m_sScriptName = scriptName;
  m_sSurfaceFileName = surfaceFileName;
  // Stays false on any failure below, which keeps Update and OnTuningValueChanged idle.
  m_bInitialized = false;

  m_pLuaState = InitLuaState();
  if (!m_pLuaState) return false;
  lua_State* L = m_pLuaState;

  // Start-up steps that call Lua outside a script run in protected mode: running out of memory
  // there is one log line, not lua_atpanic.
  bool made = false;
  auto install = [&](lua_State* state) {
    m_pProxy = InstallLuaProxy(state);
    if (!m_pProxy) return;
    LuaRawGetGlobal(state, "Proxy");
    // luaL_ref pops the Proxy value and keeps it in the registry, where DeleteLuaProxy finds it.
    m_nProxyRef = luaL_ref(state, LUA_REGISTRYINDEX);
    made = true;
  };
  // Both the protected run and the lambda must finish; a lambda that returned early leaves made
  // false.
  if (!luacalls::RunProtected(L, install) || !made) return false;
  m_pProxy->SetScene(m_pScene);
  m_pProxy->SetTuningControl(control);

  {
    LuaSandbox::Exempt luabind(L);
    if (!RegisterLuabindClasses(L) || !SetLuabindGlobals(L, m_pUnitScene, control)) return false;
  }
  // Objects named through AddNamedObject before Init reach the proxy here.
  for (const auto& entry : m_NamedObjects) m_pProxy->AddScene(entry.second, entry.first);

  made = false;
  auto manager = [&](lua_State* state) {
    RegisterUnit(state);
    RegisterUnitManager(state);
    m_pManager = LuaClassBinder<UnitManager>::CreateInstance(state);
    if (!m_pManager) {
      LogMessage("LUA: %s\n", LuaErrorText(state, -1).c_str());
      return;
    }
    // The copy goes to the registry ref, and the original goes to the global Manager.
    lua_pushvalue(state, -1);
    m_nManagerRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_setglobal(state, "Manager");
    lua_register(state, "_ToLog", ToLog);
    lua_register(state, "_DebugBreak", DebugBreak);
    lua_register(state, "dofileFromStorage", DofileFromStorage);
    made = true;
  };
  if (!luacalls::RunProtected(L, manager) || !made) return false;
  m_pManager->SetScene(m_pUnitScene);
  m_pManager->SetWalkSurface(&m_WalkSurface);

  // The utility file runs before the script, the proxy's init before the walk surface, and the
  // manager's Init last.
  if (!RunLuaFile(L, "UnitUtil.lua", nullptr)) return false;
  if (!RunLuaFile(L, m_sScriptName, &m_ScriptText)) return false;
  if (!m_pProxy->RunInit(L)) return false;
  // The walk-surface result is not checked; Init goes on either way.
  if (m_bInitRegularNet) InitRegularNet(L);
  m_bInitialized = RunManagerInit();
  return m_bInitialized;
}

bool UnitController::RunLuaFiles() {
  // Runs both files again in the existing state, without the proxy, manager or surface steps.
  return RunLuaFile(m_pLuaState, "UnitUtil.lua", nullptr) && RunLuaFile(m_pLuaState, m_sScriptName, &m_ScriptText);
}

bool UnitController::RunLuaFile(lua_State* L, const std::string& fileName, std::vector<char>* text) {
  Storage::IStorage* storage = Storage::GetMainStorage();
  Storage::IStorageFile* file = storage ? storage->Open(fileName) : nullptr;
  if (!file) {
    LogMessage("Error at UnitController::RunLuaFiles failed to open file '%s'\n", fileName.c_str());
    return false;
  }
  const int top = lua_gettop(L);
  size_t size = file->Size();
  // The buffer is made in protected mode, so an allocation the state refuses becomes a logged
  // error, not a panic.
  lua_pushcfunction(L, NewTextBuffer);
  lua_pushlightuserdata(L, &size);
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
    storage->Close(file);
    LogMessage("Error at UnitController::RunLuaFiles cannot hold file '%s': %s\n", fileName.c_str(),
               LuaErrorText(L, -1).c_str());
    lua_settop(L, top);
    return false;
  }
  // The text stays on the stack, below the chunk, until the file has run.
  char* buffer = static_cast<char*>(lua_touserdata(L, -1));
  file->Read(buffer, uint32_t(size));
  storage->Close(file);
  // Copies size + 1 bytes, so the kept text ends with the zero byte.
  if (text) text->assign(buffer, buffer + size + 1);
  const std::string chunk = ChunkName(buffer);
  int status;
  {
    LuaSandbox::Entry entry(L, luacalls::g_nStartupBudget, luacalls::g_StartupTime);
    // strlen stops loading at the first zero byte, and mode 't' accepts text chunks only.
    status = luaL_loadbufferx(L, buffer, std::strlen(buffer), chunk.c_str(), "t");
    if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, 0);
  }
  if (status != LUA_OK) {
    const std::string error = LuaErrorText(L, -1);
    ReportLuaError(fileName, buffer, error);
    // Dropping to top removes the error and the buffer together.
    lua_settop(L, top);
    return false;
  }
  // Any values the file returned go with the buffer.
  lua_settop(L, top);
  return true;
}

void UnitController::ReportLuaError(const std::string& scriptName, const char* scriptText, const std::string& error) {
  LogMessage("[%s] %s\n", scriptName.c_str(), error.c_str());
  const size_t colon = error.rfind(':');
  // tail is what follows the last colon: 'x.lua:5: unexpected symbol' gives ' unexpected symbol'.
  const std::string tail = colon == std::string::npos ? error : error.substr(colon + 1);
  int line = 0;
  if (!FindErrorLine(error, line)) return;
  const std::string text = scriptText ? scriptText : "";
  for (int64_t j = int64_t(line) - 2; j <= int64_t(line) + 2; ++j) {
    if (j < 1) continue;
    // Line j lies between the (j-1)-th and the j-th CR LF.
    size_t start = 0;
    bool past = false;
    // Lines are split on CR LF only; a line number beyond the last line prints empty.
    for (int64_t k = 1; k < j; ++k) {
      const size_t at = text.find("\r\n", start);
      if (at == std::string::npos) {
        past = true;
        break;
      }
      start = at + 2;
    }
    std::string lineText;
    if (!past) {
      const size_t end = text.find("\r\n", start);
      lineText = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    const std::string suffix = j == line ? FormatString(" <<<---%s", tail.c_str()) : std::string();
    // Only the error line carries the marker.
    LogMessage("%u: %s%s\n", unsigned(j), lineText.c_str(), suffix.c_str());
  }
}

bool UnitController::InitRegularNet(lua_State* L) {
  const int top = lua_gettop(L);
  // An existing surface object is published to the script as UnitSurface before the globals are
  // read back.
  if (m_pSurfaceObject) {
    const std::string name = m_pSurfaceObject->GetName();
    auto set = [&](lua_State* state) {
      lua_pushstring(state, name.c_str());
      lua_setglobal(state, "UnitSurface");
    };
    luacalls::RunProtected(L, set);
  }
  // Reads six globals in one protected call; their values land at base through base + 5.
  lua_pushcfunction(L, ReadGlobalsStep);
  for (const char* name : {"UnitSurface", "LoadSurface", "SaveSurface", "WidthCells", "HeightCells", "CellSize"})
    lua_pushlightuserdata(L, const_cast<char*>(name));
  bool read;
  {
    LuaSandbox::Entry entry(L, luacalls::g_nStartupBudget, luacalls::g_StartupTime);
    read = lua_pcall(L, 6, 6, 0) == LUA_OK;
  }
  if (!read) {
    LogMessage("LUA: %s\n", LuaErrorText(L, -1).c_str());
    lua_settop(L, top);
    return false;
  }
  const int base = top + 1;
  if (!m_pSurfaceObject) {
    // The script's UnitSurface name is looked up only when no object is set, and only a geometry
    // object is taken.
    if (lua_isstring(L, base)) {
      const std::string name = LuaErrorText(L, base);
      Object* object = m_pScene ? m_pScene->GetObject(name, OBJECT_GEOMETRY) : nullptr;
      m_pSurfaceObject = object && object->GetType() == OBJECT_GEOMETRY ? static_cast<GeomObject*>(object) : nullptr;
    }
  }
  // The surface object is hidden whenever there is one.
  if (m_pSurfaceObject) m_pSurfaceObject->m_bVisible = false;
  // Only a boolean true asks for a load; a number or a string does not.
  const bool load = lua_type(L, base + 1) == LUA_TBOOLEAN && lua_toboolean(L, base + 1);
  // Script numbers reach int only through the net's checked conversion (NaN counts as not set).
  int columns = 0, rows = 0;
  if (!lua_isnumber(L, base + 3) || !RegularNet::ToIndex(lua_tonumber(L, base + 3), &columns)) columns = 0;
  if (!lua_isnumber(L, base + 4) || !RegularNet::ToIndex(lua_tonumber(L, base + 4), &rows)) rows = 0;
  // The cell size is clamped to the float range; a non-number gives 10.
  const float cellSize =
      lua_isnumber(L, base + 5) ? float(std::max(-3.4e38, std::min(3.4e38, lua_tonumber(L, base + 5)))) : 10.0f;
  lua_settop(L, top);
  // A successful load skips generation; a failed one falls through to it.
  if (load && m_WalkSurface.Load(m_sSurfaceFileName, m_pSurfaceObject)) return true;
  if (!m_pSurfaceObject) {
    LogMessage("Error while initializing units. \"UnitSurface\" was not set.\n");
    LogMessage("\tSet value like UnitSurface = \"Plane01\";.\n");
    return false;
  }
  // Missing counts come from the object's bounds: a width of 200 at cell size 10 gives 20 columns.
  // A cell size not above 0 leaves the counts at 0.
  if (rows < 1 || columns < 1) {
    const D3DXVECTOR3 hi = m_pSurfaceObject->GetWorldBoundsMax(false);
    const D3DXVECTOR3 lo = m_pSurfaceObject->GetWorldBoundsMin(false);
    if (cellSize > 0.0f) {
      if (!RegularNet::ToIndex((hi.x - lo.x) * (1.0f / cellSize), &columns)) columns = 0;
      if (!RegularNet::ToIndex((hi.y - lo.y) * (1.0f / cellSize), &rows)) rows = 0;
    }
  }
  LogMessage("Generating surface %s at UnitController::InitRegularNet.\n", m_sSurfaceFileName.c_str());
  return m_WalkSurface.Generate(m_pSurfaceObject, columns, rows);
}

bool UnitController::RunManagerInit() {
  const luacalls::StepResult r = luacalls::RunCoroutineStep(m_pLuaState, "Manager", "Init", "Manager_Coroutine",
                                                            luacalls::StepArgument(), 0, luacalls::g_nStartupBudget);
  // Only kDone counts as success. A raised error shows script lines; other codes log their text.
  if (r.code == luacalls::kDone) return true;
  if (r.code == luacalls::kRaised) {
    LogMessage("Error in UnitManager:Init()\n");
    ReportLuaError(m_sScriptName, m_ScriptText.empty() ? "" : m_ScriptText.data(), r.text);
  } else {
    LogMessage("LUA: %s\n", r.text.c_str());
  }
  return false;
}

// ---- per frame ----

void UnitController::Update() {
  if (!m_bInitialized) return;
  // A frame is one run of the state: its output meter and its deadline start here.
  if (LuaSandbox* sandbox = LuaSandbox::Of(m_pLuaState)) sandbox->BeginRun();
  // The manager updates before the proxy renders.
  m_pManager->Update(m_pLuaState);
  m_pProxy->OnRender(m_pLuaState);
}

void UnitController::OnCameraChanged() { lua_Proxy::OnCameraChanged(m_pLuaState); }

// ---- operations nothing calls ----

void UnitController::InitWithSurfaceObject(Scene* scene, TuningControl* control, GeomObject* object,
                                           const std::string& scriptName) {
  m_pSurfaceObject = object;
  // The surface file is the object's name plus .bin, or .bin alone without an object.
  Init(scene, control, scriptName, FormatString("%s.bin", object ? object->GetName().c_str() : ""));
}

void UnitController::SetUnitScene(Scene* scene) {
  m_pUnitScene = scene;
  // Without a state, only the pointer changes, and Init reads it later.
  if (m_pLuaState) SetLuabindUnitScene(m_pLuaState, scene);
}

void UnitController::AddNamedObject(Scene* scene, const std::string& name) { m_NamedObjects.emplace_back(name, scene); }

void UnitController::OnTuningValueChanged(const std::string& name) {
  // Changes made before a successful Init are dropped.
  if (!m_bInitialized) return;
  m_pProxy->AddChangedTuningName(name);
  m_pProxy->UpdateCtrlValues(m_pLuaState);
}

std::string UnitController::DumpLuaValue(lua_State* L, int index) { return LuaValueText(L, index); }

// ---- tear-down ----

UnitController::~UnitController() {
  if (m_pLuaState) {
    // The manager's Destroy runs only after a successful Init. The proxy is deleted in every case,
    // and the sandbox and state go last.
    if (m_bInitialized) DeleteUnitManager();
    DeleteLuaProxy();
    delete LuaSandbox::Of(m_pLuaState);  // made by InitLuaState; closes the state
    m_pLuaState = nullptr;
  }
  LogMessage("Unit controller deleted.\n");
  m_WalkSurface.Clear();
}

void UnitController::DeleteUnitManager() {
  lua_State* L = m_pLuaState;
  const int top = lua_gettop(L);
  luacalls::StepArgument manager;
  manager.global = "Manager";
  const luacalls::StepResult r = luacalls::RunCoroutineStep(L, "UnitManager", "Destroy", "Manager_Coroutine_Destroy",
                                                            manager, 2, luacalls::g_nStartupBudget);
  // Each failure is logged, but the manager is deleted anyway.
  if (r.code == luacalls::kCreateFailed) {
    LogMessage("[lua] Manager_Coroutine_Destroy = coroutine.create(UnitManager::Destroy): %s\n", r.text.c_str());
  } else if (r.code == luacalls::kResumeFailed) {
    LogMessage("[lua] coroutine.resume(Manager_Coroutine_Destroy, Manager): %s\n", r.text.c_str());
  } else if (r.code == luacalls::kRaised) {
    LogMessage("Error in UnitManager:Destroy()\n");
    ReportLuaError(m_sScriptName, m_ScriptText.empty() ? "" : m_ScriptText.data(), r.text);
  }
  // The manager goes now, through its own userdata, while the scene its units stand in still lives.
  lua_rawgeti(L, LUA_REGISTRYINDEX, m_nManagerRef);
  LuaObjectUserdata* ud = static_cast<LuaObjectUserdata*>(lua_touserdata(L, -1));
  // The manager is deleted only while the registered userdata still points at it.
  if (ud && ud->m_pObject == m_pManager) {
    delete m_pManager;
    LuaDetachUserdata(L, -1);
  }
  lua_pop(L, 1);
  // The registry ref is released in every case.
  luaL_unref(L, LUA_REGISTRYINDEX, m_nManagerRef);
  m_nManagerRef = LUA_NOREF;
  m_pManager = nullptr;
  LuaStackCheck(L, "UnitController::DeleteUnitManager", top);
}

void UnitController::DeleteLuaProxy() {
  lua_State* L = m_pLuaState;
  const int top = lua_gettop(L);
  // No ref means Init never installed the proxy; the pointer is cleared either way.
  if (m_nProxyRef != LUA_NOREF) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_nProxyRef);
    LuaObjectUserdata* ud = static_cast<LuaObjectUserdata*>(lua_touserdata(L, -1));
    if (ud && ud->m_pObject == m_pProxy) {
      delete m_pProxy;
      LuaDetachUserdata(L, -1);
    }
    lua_pop(L, 1);
    luaL_unref(L, LUA_REGISTRYINDEX, m_nProxyRef);
    m_nProxyRef = LUA_NOREF;
  }
  m_pProxy = nullptr;
  LuaStackCheck(L, "UnitController::DeleteLuaProxy", top);
}
