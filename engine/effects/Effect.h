// One loaded effect file: name, the texture kinds it is meant for, techniques, and for a meta
// effect its Lua-bearing text.
#pragma once

#include "engine/effects/LuaMetaText.h"
#include "engine/effects/Technique.h"

#include <string>
#include <vector>

struct ConditionEntry {
  std::string texture;
  std::string type;
};

class Effect {
public:
  Effect();
  ~Effect();
  Effect(const Effect& other) = default;
  Effect& operator=(const Effect& other);

  std::string GetName() const { return m_Name; }
  void AddTechnique(const Technique& technique);
  void AddCondition(const std::string& texture, const char* type = nullptr);

  // Meta effects: true when the text holds Lua blocks (name and condition then come from the raw text).
  bool LoadMetaText(const char* text, size_t length);
  void ReadMetaBlock(const std::string& blockName);
  // Reads the expanded text into techniques; logs the reader's messages.
  void LoadCompiledMetaEffect();

  std::vector<Technique> m_Techniques;
  std::string m_Name;
  std::vector<ConditionEntry> m_Conditions;
  CLuaMetaText m_MetaText;
  bool m_bMeta = false;
  bool m_bCompiled = false;
  std::string m_Path;
};
