// The Lua state that evaluates meta-effect blocks (Lua 5.2, a sandboxed state of its own). The C
// functions it registers reach the process-wide evaluation state, not the Lua state.
#pragma once

#include "engine/core/lua/LuaSandbox.h"

#include <string>
#include <utility>
#include <vector>

namespace Storage {
class IStorage;
}

class EffectLuaState {
public:
  // The limits are the sandbox's defaults; a fuzz harness shortens them.
  explicit EffectLuaState(Storage::IStorage* storage, const LuaSandbox::Limits& limits = LuaSandbox::Limits());
  ~EffectLuaState() = default;
  EffectLuaState(const EffectLuaState&) = delete;
  EffectLuaState& operator=(const EffectLuaState&) = delete;

  void RegisterFunction(lua_CFunction function, const std::string& name);
  void CreateVariableTable();
  void Recreate();

  lua_State* GetState() const { return m_Sandbox.GetState(); }
  LuaSandbox& GetSandbox() { return m_Sandbox; }

private:
  LuaSandbox m_Sandbox;
  std::vector<std::pair<lua_CFunction, std::string>> m_Functions;
  std::string m_VariableTableName;
};
