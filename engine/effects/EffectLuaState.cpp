// The Lua side of meta effects: the effect Lua state, the process-wide evaluation state, the four
// names Lua code sees (Variable, print, require, PrintToLog) and CLuaMetaText::Update.
//
// Lua raises errors with longjmp across C frames. So every C function Lua calls keeps no C++
// object with a destructor alive across a Lua call that can raise, and lets no C++ exception out:
// the C++ work happens in helpers that call only protected Lua operations.
//
// Limits (a folder can override effect text): 10^8 instructions per block or library, 256 MiB of
// Lua memory, 16 MiB of printed output per block; os keeps only a setlocale that never
// changes the process locale; no dofile or loadfile; load and loadstring take text chunks only.
#include "engine/effects/EffectLuaState.h"

#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/effects/LuaMetaText.h"

#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>
#include <lua5.2/lualib.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {
const size_t kMemoryLimit = size_t(256) << 20;
const size_t kOutputLimit = size_t(16) << 20;
const long kInstructionLimit = 100000000L;
const int kHookStep = 10000;

// The process-wide evaluation state.
struct EvaluationState {
  std::vector<std::string> patterns;
  Storage::IStorage* storage = nullptr;
  std::set<std::string> loaded;
  MetaVariableMap* variables = nullptr;
  std::set<std::string> absent;
  std::string output;
  size_t blockStart = 0;  // where the running block's output starts
  std::string metaEffectName;
  int blockIndex = 0;
  long instructions = 0;  // of the running block or library
  size_t memory = 0;      // bytes the Lua state holds
};

EvaluationState& Evaluation() {
  static EvaluationState* state = new EvaluationState();  // outlives every manager
  return *state;
}

void* Allocate(void*, void* block, size_t oldSize, size_t newSize) {
  EvaluationState& e = Evaluation();
  const size_t old = block ? oldSize : 0;
  if (newSize == 0) {
    std::free(block);
    e.memory -= old;
    return nullptr;
  }
  if (newSize > old && e.memory - old + newSize > kMemoryLimit) return nullptr;
  void* grown = std::realloc(block, newSize);
  if (!grown) return nullptr;
  e.memory = e.memory - old + newSize;
  return grown;
}

void CountHook(lua_State* L, lua_Debug*) {
  EvaluationState& e = Evaluation();
  e.instructions += kHookStep;
  if (e.instructions > kInstructionLimit) luaL_error(L, "instruction limit exceeded");
}

// The text of argument i when it is a string or a number, else null.
const char* ArgumentText(lua_State* L, int i, size_t* length) {
  const int type = lua_type(L, i);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return nullptr;
  return lua_tolstring(L, i, length);
}

// ---- helpers doing the C++ work (no Lua call in them can raise) ----

// 0 appended, 1 over the limit, 2 out of memory.
int AppendOutput(const char* text, size_t length) {
  EvaluationState& e = Evaluation();
  if (e.output.size() - e.blockStart + length > kOutputLimit) return 1;
  try {
    e.output.append(text, length);
  } catch (...) {
    return 2;
  }
  return 0;
}

// Looks a variable up; false when the map lacks it (then it is recorded as absent).
bool LookUpVariable(const char* name, size_t length, int32_t& value) {
  EvaluationState& e = Evaluation();
  value = 0;
  try {
    const std::string key(name, length);
    auto it = e.variables ? e.variables->find(key) : MetaVariableMap::iterator();
    if (!e.variables || it == e.variables->end()) {
      e.absent.insert(key);
      return false;
    }
    if (it->second) value = *it->second;
  } catch (...) {
  }
  return true;
}

void WriteLogLine(const char* text) {
  try {
    const EvaluationState& e = Evaluation();
    LogMessage("%s(%i) ", e.metaEffectName.c_str(), e.blockIndex);
    LogMessage("- %s \n", text);
  } catch (...) {
  }
}

// Runs every library file the name finds, at most once per evaluation and candidate.
void RunLibraries(lua_State* L, const char* name) {
  try {
    EvaluationState& e = Evaluation();
    const std::vector<std::string> patterns = e.patterns;
    for (const std::string& pattern : patterns) {
      std::string candidate;
      for (char c : pattern) {
        if (c == '?')
          candidate += name;
        else
          candidate += c;
      }
      if (!e.loaded.insert(candidate).second || !e.storage) continue;
      std::vector<std::string> names;
      if (!e.storage->Find(candidate, names)) continue;
      for (const std::string& fileName : names) {
        Storage::IStorageFile* file = e.storage->Open(fileName);
        if (!file) continue;
        const uint32_t size = file->Size();
        std::vector<char> text(size_t(size) + 1, '\0');
        file->Read(text.data(), size);
        const long saved = e.instructions;
        e.instructions = 0;
        const int top = lua_gettop(L);
        int status = luaL_loadbufferx(L, text.data(), std::strlen(text.data()), text.data(), "t");
        if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, 0);
        lua_settop(L, top);
        e.instructions = saved;
        if (status != LUA_OK) LogMessage("Error LoadLuaLibraries in file '%s' = %i \n", fileName.c_str(), 1);
        e.storage->Close(file);
      }
    }
  } catch (...) {
  }
}

// ---- the C functions Lua calls ----

int Print(lua_State* L) {
  const int n = lua_gettop(L);
  for (int i = 1; i <= n; ++i) {
    size_t length = 0;
    const char* text = ArgumentText(L, i, &length);
    if (!text) return luaL_error(L, "incorrect argument");
    const int result = AppendOutput(text, length);
    if (result == 1) return luaL_error(L, "printed output exceeds 16 MiB");
    if (result == 2) return luaL_error(L, "not enough memory");
  }
  return 0;
}

int PrintToLog(lua_State* L) {
  const int n = lua_gettop(L);
  for (int i = 1; i <= n; ++i) {
    const char* text = ArgumentText(L, i, nullptr);
    if (!text) return luaL_error(L, "incorrect argument");
    WriteLogLine(text);
  }
  return 0;
}

int Require(lua_State* L) {
  const int n = lua_gettop(L);
  for (int i = 1; i <= n; ++i) {
    const char* text = ArgumentText(L, i, nullptr);
    if (!text) return luaL_error(L, "incorrect argument");
    RunLibraries(L, text);
  }
  return 0;
}

int VariableIndex(lua_State* L) {
  const int type = lua_type(L, -1);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return 1;  // the key, unchanged
  size_t length = 0;
  const char* key = lua_tolstring(L, -1, &length);
  int32_t value = 0;
  LookUpVariable(key, length, value);
  lua_pushnumber(L, lua_Number(value));
  return 1;
}

// os.setlocale that never changes the process locale: a query answers "C"; "C" and "POSIX" are
// accepted as they are; anything else fails with nil.
int SetLocale(lua_State* L) {
  const char* wanted = lua_isnoneornil(L, 1) ? nullptr : lua_tostring(L, 1);
  if (!wanted) {
    lua_pushstring(L, "C");
  } else if (std::strcmp(wanted, "C") == 0 || std::strcmp(wanted, "POSIX") == 0) {
    lua_pushstring(L, wanted);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

// load with the mode forced to text (upvalue 1: the base library's load).
int TextLoad(lua_State* L) {
  if (lua_gettop(L) < 3) lua_settop(L, 3);
  lua_pushliteral(L, "t");
  lua_replace(L, 3);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// Opens the libraries and trims them; run protected.
int OpenLibraries(lua_State* L) {
  luaL_requiref(L, "_G", luaopen_base, 1);
  luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
  luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
  luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
  luaL_requiref(L, LUA_OSLIBNAME, luaopen_os, 1);
  lua_settop(L, 0);
  // os keeps only setlocale.
  lua_newtable(L);
  lua_pushcfunction(L, SetLocale);
  lua_setfield(L, -2, "setlocale");
  lua_pushvalue(L, -1);
  lua_setglobal(L, LUA_OSLIBNAME);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, LUA_OSLIBNAME);
  lua_settop(L, 0);
  lua_pushnil(L);
  lua_setglobal(L, "dofile");
  lua_pushnil(L);
  lua_setglobal(L, "loadfile");
  lua_getglobal(L, "load");
  lua_pushcclosure(L, TextLoad, 1);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "load");
  lua_getglobal(L, "loadstring");
  if (lua_isnil(L, -1)) {
    lua_pop(L, 2);
  } else {
    lua_pop(L, 1);
    lua_setglobal(L, "loadstring");
  }
  return 0;
}

int CreateVariableTableProtected(lua_State* L) {
  const char* name = static_cast<const char*>(lua_touserdata(L, 1));
  lua_newtable(L);
  lua_setglobal(L, name);
  lua_pushcfunction(L, VariableIndex);
  lua_setglobal(L, "__variable_index");
  lua_getglobal(L, name);
  lua_newtable(L);
  lua_getglobal(L, "__variable_index");
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
  return 0;
}

int SetGlobalFunction(lua_State* L) {
  lua_CFunction function = reinterpret_cast<lua_CFunction>(lua_touserdata(L, 1));
  const char* name = static_cast<const char*>(lua_touserdata(L, 2));
  lua_pushcfunction(L, function);
  lua_setglobal(L, name);
  return 0;
}

// Runs f(L, a, b) protected; false (with a log line) when it raised.
bool Protected(lua_State* L, lua_CFunction f, void* a, void* b) {
  if (!L) return false;
  lua_pushcfunction(L, f);
  lua_pushlightuserdata(L, a);
  lua_pushlightuserdata(L, b);
  const int status = lua_pcall(L, 2, 0, 0);
  if (status != LUA_OK) {
    const char* message = lua_tostring(L, -1);
    LogMessage("Effect Lua state: set-up failed: %s\n", message ? message : "unknown error");
    lua_pop(L, 1);
    return false;
  }
  return true;
}

// CR LF for every LF that does not follow a CR.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}
}  // namespace

// ---- EffectLuaState ----

EffectLuaState::EffectLuaState(Storage::IStorage* storage) : m_VariableTableName("Variable") {
  Open();
  EvaluationState& e = Evaluation();
  e.patterns.push_back("?.lua");
  e.patterns.push_back("?");
  e.storage = storage;
  CreateVariableTable();
  RegisterFunction(PrintToLog, "PrintToLog");
  RegisterFunction(Require, "require");
  RegisterFunction(Print, "print");
}

EffectLuaState::~EffectLuaState() {
  if (m_pState) lua_close(m_pState);
}

void EffectLuaState::Open() {
  m_pState = lua_newstate(Allocate, nullptr);
  if (!m_pState) {
    LogMessage("Effect Lua state: cannot create a Lua state\n");
    return;
  }
  Protected(m_pState, OpenLibraries, nullptr, nullptr);
}

void EffectLuaState::RegisterFunction(lua_CFunction function, const std::string& name) {
  m_Functions.emplace_back(function, name);
  Protected(m_pState, SetGlobalFunction, reinterpret_cast<void*>(function), const_cast<char*>(name.c_str()));
}

void EffectLuaState::CreateVariableTable() {
  Protected(m_pState, CreateVariableTableProtected, const_cast<char*>(m_VariableTableName.c_str()), nullptr);
}

void EffectLuaState::Recreate() {
  if (m_pState) lua_close(m_pState);
  m_pState = nullptr;
  Open();
  CreateVariableTable();
  for (const auto& f : m_Functions)
    Protected(m_pState, SetGlobalFunction, reinterpret_cast<void*>(f.first), const_cast<char*>(f.second.c_str()));
}

// ---- CLuaMetaText::Update ----

const std::set<std::string>& CLuaMetaText::Update(MetaVariableMap* variables) {
  EvaluationState& e = Evaluation();
  if (!m_Blocks.empty() && m_pLuaState) m_pLuaState->Recreate();
  e.loaded.clear();
  e.variables = variables;
  e.absent.clear();
  lua_State* L = m_pLuaState ? m_pLuaState->GetState() : nullptr;
  if (L) lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookStep);
  e.output.clear();
  for (size_t i = 0; i < m_Blocks.size(); ++i) {
    e.blockIndex = int(i);
    // The output limit counts per block, so a runaway block fails alone.
    const size_t before = e.output.size();
    e.blockStart = before;
    e.instructions = 0;
    const std::string& code = m_Blocks[i].first;
    int status = LUA_ERRRUN;
    const char* message = "no Lua state";
    if (L) {
      status = luaL_loadbufferx(L, code.data(), code.size(), code.c_str(), "t");
      if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, 0);
      message = status == LUA_OK ? nullptr : lua_tostring(L, -1);
    }
    if (status != LUA_OK) {
      LogMessage("Error CLuaMetaText::Update in block:\n");
      GetProgramLog()->Write(code.c_str());
      LogMessage("\n");
      LogMessage("Error message: %s\n", message ? message : "(error object is not a string)");
    }
    if (L) lua_settop(L, 0);
    m_Blocks[i].second = WithCrLf(e.output.substr(before));
  }
  e.output.clear();
  m_OutputText.clear();
  for (const auto& entry : m_Order)
    m_OutputText += entry.first == Literal ? m_Literals[entry.second] : m_Blocks[entry.second].second;
  m_bCompiled = true;
  e.variables = nullptr;
  return e.absent;
}

void SetCurrentMetaEffectName(const std::string& name) { Evaluation().metaEffectName = name; }
