// The Lua side of meta effects: the effect Lua state, the process-wide evaluation state, the four
// names Lua code sees (Variable, print, require, PrintToLog) and CLuaMetaText::Update.
//
// The state is a LuaSandbox (limits, trimmed libraries, why no C++ object may live across a raising
// Lua call). An evaluation is a run, each block an entry with its own instruction budget and
// deadline; a library that require runs gets a fresh instruction budget under its block's deadline. Printed output: 16 MiB
// per block, and one limit per evaluation over the printed text and the copies made of it.
// require looks names up literally and runs each file at most once per evaluation; the names tried
// and the files run are recorded in the Lua state, so their memory counts against its limit.
#include "engine/effects/EffectLuaState.h"

#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/effects/LuaMetaText.h"

#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {
const size_t kBlockOutputLimit = size_t(16) << 20;
const char kTriedNames[] = "effect require: names tried";
const char kRunFiles[] = "effect require: files run";

// The process-wide evaluation state.
struct EvaluationState {
  std::vector<std::string> patterns;
  Storage::IStorage* storage = nullptr;
  MetaVariableMap* variables = nullptr;
  std::set<std::string> absent;
  std::string output;  // of the running block
  std::string metaEffectName;
  int blockIndex = 0;
};

EvaluationState& Evaluation() {
  static EvaluationState* state = new EvaluationState();  // outlives every manager
  return *state;
}

// The text of argument i when it is a string or a number, else null.
const char* ArgumentText(lua_State* L, int i, size_t* length) {
  const int type = lua_type(L, i);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return nullptr;
  return lua_tolstring(L, i, length);
}

// ---- helpers doing the C++ work (no Lua call in them can raise) ----

// The length of text in CR LF form, `before` being the character printed before it.
size_t CrLfLength(const char* text, size_t length, char before) {
  size_t lineFeeds = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\n' && (i ? text[i - 1] : before) != '\r') ++lineFeeds;
  }
  return length + lineFeeds;
}

enum AppendResult { Appended, OverBlockLimit, OverEvaluationLimit, OutOfMemory };

AppendResult AppendOutput(LuaSandbox* sandbox, const char* text, size_t length) {
  EvaluationState& e = Evaluation();
  if (length > kBlockOutputLimit - e.output.size()) return OverBlockLimit;
  // The text is held here, in its block's CR LF copy and in the spliced output text.
  const size_t copy = CrLfLength(text, length, e.output.empty() ? '\0' : e.output.back());
  if (!sandbox->AddOutput(length + 2 * copy)) return OverEvaluationLimit;
  try {
    e.output.append(text, length);
  } catch (...) {
    return OutOfMemory;
  }
  return Appended;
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

// Protected: sets *first (light userdata 3) to whether the text (2) was missing from the registry
// table named by 1, and records it there.
int RecordFirstUse(lua_State* L) {
  const char* table = static_cast<const char*>(lua_touserdata(L, 1));
  const std::string* text = static_cast<const std::string*>(lua_touserdata(L, 2));
  bool* first = static_cast<bool*>(lua_touserdata(L, 3));
  lua_getfield(L, LUA_REGISTRYINDEX, table);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, table);
  }
  lua_pushlstring(L, text->data(), text->size());
  lua_pushvalue(L, -1);
  lua_rawget(L, -3);
  *first = lua_isnil(L, -1);
  lua_pop(L, 1);
  if (*first) {
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
  }
  return 0;
}

// True the first time the text is recorded in the table during this state's life; false after, and
// when it cannot be recorded.
bool FirstUse(lua_State* L, const char* table, const std::string& text) {
  bool first = false;
  lua_pushcfunction(L, RecordFirstUse);
  lua_pushlightuserdata(L, const_cast<char*>(table));
  lua_pushlightuserdata(L, const_cast<std::string*>(&text));
  lua_pushlightuserdata(L, &first);
  if (lua_pcall(L, 3, 0, 0) != LUA_OK) {
    lua_pop(L, 1);
    return false;
  }
  return first;
}

// Runs every library file the name finds: each candidate is looked up once per evaluation, each file
// (whatever name found it) runs once.
void RunLibraries(lua_State* L, const char* name) {
  try {
    EvaluationState& e = Evaluation();
    LuaSandbox* sandbox = LuaSandbox::Of(L);
    const std::vector<std::string> patterns = e.patterns;
    for (const std::string& pattern : patterns) {
      std::string candidate;
      for (char c : pattern) {
        if (c == '?')
          candidate += name;
        else
          candidate += c;
      }
      if (!e.storage || !FirstUse(L, kTriedNames, candidate)) continue;
      std::vector<std::string> names;
      if (!Storage::FindName(*e.storage, candidate, names)) continue;
      for (const std::string& fileName : names) {
        std::string key = fileName;
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!FirstUse(L, kRunFiles, key)) continue;
        Storage::IStorageFile* file = e.storage->Open(fileName);
        if (!file) continue;
        const uint32_t size = file->Size();
        std::vector<char> text(size_t(size) + 1, '\0');
        file->Read(text.data(), size);
        const LuaSandbox::Budget caller = sandbox->BeginNested();
        const int top = lua_gettop(L);
        int status = luaL_loadbufferx(L, text.data(), std::strlen(text.data()), text.data(), "t");
        if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, 0);
        lua_settop(L, top);
        sandbox->EndNested(caller);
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
    switch (AppendOutput(LuaSandbox::Of(L), text, length)) {
      case Appended: break;
      case OverBlockLimit: return luaL_error(L, "printed output exceeds 16 MiB");
      case OverEvaluationLimit:
        return luaL_error(L, "printed output and its copies exceed %d MiB in this evaluation",
                          int(LuaSandbox::Of(L)->GetLimits().output >> 20));
      case OutOfMemory: return luaL_error(L, "not enough memory");
    }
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

// CR LF for every LF that does not follow a CR.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(CrLfLength(text.data(), text.size(), '\0'));
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}
}  // namespace

// ---- EffectLuaState ----

EffectLuaState::EffectLuaState(Storage::IStorage* storage, const LuaSandbox::Limits& limits)
    : m_Sandbox("Effect Lua state", limits), m_VariableTableName("Variable") {
  m_Sandbox.Open();
  EvaluationState& e = Evaluation();
  e.patterns.push_back("?.lua");
  e.patterns.push_back("?");
  e.storage = storage;
  CreateVariableTable();
  RegisterFunction(PrintToLog, "PrintToLog");
  RegisterFunction(Require, "require");
  RegisterFunction(Print, "print");
}

void EffectLuaState::RegisterFunction(lua_CFunction function, const std::string& name) {
  m_Functions.emplace_back(function, name);
  m_Sandbox.RunProtected(SetGlobalFunction, reinterpret_cast<void*>(function), const_cast<char*>(name.c_str()));
}

void EffectLuaState::CreateVariableTable() {
  m_Sandbox.RunProtected(CreateVariableTableProtected, const_cast<char*>(m_VariableTableName.c_str()), nullptr);
}

void EffectLuaState::Recreate() {
  m_Sandbox.Open();
  CreateVariableTable();
  for (const auto& f : m_Functions)
    m_Sandbox.RunProtected(SetGlobalFunction, reinterpret_cast<void*>(f.first), const_cast<char*>(f.second.c_str()));
}

// ---- CLuaMetaText::Update ----

const std::set<std::string>& CLuaMetaText::Update(MetaVariableMap* variables) {
  EvaluationState& e = Evaluation();
  if (!m_Blocks.empty() && m_pLuaState) m_pLuaState->Recreate();
  e.variables = variables;
  e.absent.clear();
  LuaSandbox* sandbox = m_pLuaState ? &m_pLuaState->GetSandbox() : nullptr;
  lua_State* L = sandbox ? sandbox->GetState() : nullptr;
  if (sandbox) sandbox->BeginRun();
  for (size_t i = 0; i < m_Blocks.size(); ++i) {
    e.blockIndex = int(i);
    e.output.clear();
    const std::string& code = m_Blocks[i].first;
    int status = LUA_ERRRUN;
    const char* message = "no Lua state";
    if (L) {
      LuaSandbox::Entry entry(L);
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
    m_Blocks[i].second = WithCrLf(e.output);
  }
  std::string().swap(e.output);
  size_t total = 0;
  for (const auto& entry : m_Order)
    total += (entry.first == Literal ? m_Literals[entry.second] : m_Blocks[entry.second].second).size();
  m_OutputText.clear();
  m_OutputText.reserve(total);
  for (const auto& entry : m_Order)
    m_OutputText += entry.first == Literal ? m_Literals[entry.second] : m_Blocks[entry.second].second;
  m_bCompiled = true;
  e.variables = nullptr;
  return e.absent;
}

void SetCurrentMetaEffectName(const std::string& name) { Evaluation().metaEffectName = name; }
