// The text of a meta effect cut into literal runs and Lua blocks ("<lua>" ... "</lua>"), and its
// evaluation: each block's printed output takes the block's place.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class EffectLuaState;

// Variable name -> the integer it reads (null: reads 0 without being reported).
typedef std::map<std::string, int32_t*> MetaVariableMap;

class CLuaMetaText {
public:
  enum Kind { Literal = 0, Block = 1 };

  CLuaMetaText();

  void Split();
  // Evaluates every block with the variables; returns the names read that the map lacks.
  const std::set<std::string>& Update(MetaVariableMap* variables);

  bool HasBlocks() const { return !m_Blocks.empty(); }

  bool m_bCompiled = false;
  EffectLuaState* m_pLuaState = nullptr;  // not owned
  std::string m_OpenTag;
  std::string m_CloseTag;
  std::string m_SourceText;
  std::string m_OutputText;
  std::vector<std::string> m_Literals;
  std::vector<std::pair<std::string, std::string>> m_Blocks;  // code, output
  std::vector<std::pair<Kind, size_t>> m_Order;
};

// The name the Lua function PrintToLog prints before each line (the meta effect being compiled).
void SetCurrentMetaEffectName(const std::string& name);
