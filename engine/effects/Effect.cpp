#include "engine/effects/Effect.h"

#include "engine/core/Log.h"
#include "engine/effects/EffectXmlReader.h"

Effect::Effect() = default;
Effect::~Effect() = default;

Effect& Effect::operator=(const Effect& other) {
  if (this == &other) return *this;
  m_Techniques = other.m_Techniques;
  m_Name = other.m_Name;
  m_Conditions = other.m_Conditions;
  m_MetaText = other.m_MetaText;
  m_bMeta = other.m_bMeta;
  m_bCompiled = other.m_bCompiled;
  m_Path = other.m_Path;
  return *this;
}

void Effect::AddTechnique(const Technique& technique) {
  m_Techniques.push_back(technique);
  m_Techniques.back().SetEffectName(m_Name);
}

void Effect::AddCondition(const std::string& texture, const char* type) {
  m_Conditions.push_back({texture, type ? std::string(type) : std::string()});
}

bool Effect::LoadMetaText(const char* text, size_t length) {
  m_MetaText.m_SourceText = length ? std::string(text, length) : std::string();
  m_MetaText.m_bCompiled = false;
  m_MetaText.Split();
  if (!m_MetaText.HasBlocks()) return false;
  m_Name.clear();
  m_Techniques.clear();
  m_Conditions.clear();
  m_bMeta = true;
  ReadMetaBlock("Name");
  ReadMetaBlock("Condition");
  return true;
}

void Effect::LoadCompiledMetaEffect() {
  m_Conditions.clear();
  m_Techniques.clear();
  EffectXmlReader reader;
  const bool read = reader.Read(m_MetaText.m_OutputText.data(), m_MetaText.m_OutputText.size(), this);
  if (!reader.GetMessages().empty()) {
    LogMessage("Messages on load meta effect %s:\n", m_Name.c_str());
    for (const std::string& message : reader.GetMessages()) LogMessage("%s\n", message.c_str());
  }
  LogInvalidEffect(m_Name.empty() ? m_Path : m_Name, read, reader);
  m_bCompiled = true;
}
