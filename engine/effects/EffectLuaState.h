// The Lua state that evaluates meta-effect blocks (Lua 5.2, a state of its own). The C functions
// it registers reach the process-wide evaluation state, not the Lua state.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct lua_State;
typedef int (*lua_CFunction)(lua_State*);

namespace Storage {
class IStorage;
}

class EffectLuaState {
public:
  explicit EffectLuaState(Storage::IStorage* storage);
  ~EffectLuaState();
  EffectLuaState(const EffectLuaState&) = delete;
  EffectLuaState& operator=(const EffectLuaState&) = delete;

  void RegisterFunction(lua_CFunction function, const std::string& name);
  void CreateVariableTable();
  void Recreate();

  lua_State* GetState() const { return m_pState; }

private:
  void Open();

  lua_State* m_pState = nullptr;
  std::vector<std::pair<lua_CFunction, std::string>> m_Functions;
  std::string m_VariableTableName;
};
