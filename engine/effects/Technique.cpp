#include "engine/effects/Technique.h"

#include "engine/core/Log.h"
#include "engine/effects/Material.h"
#include "engine/tuning/TuningControl.h"

Technique::Technique() : m_Lifetime(std::make_shared<Technique*>(this)) {}

Technique::Technique(const Technique& other) : m_Lifetime(std::make_shared<Technique*>(this)) { *this = other; }

Technique::~Technique() = default;

Technique& Technique::operator=(const Technique& other) {
  if (this == &other) return *this;
  m_Passes = other.m_Passes;
  m_Name = other.m_Name;
  m_EffectName = other.m_EffectName;
  m_UsedNames = other.m_UsedNames;
  m_PassCallback = other.m_PassCallback;
  m_Variables.clear();
  m_VariableOrder = other.m_VariableOrder;
  for (const auto& row : other.m_Variables) {
    VariableEntry entry;
    for (int c = 0; c < 4; ++c) entry.tuningNames[c] = row.second.tuningNames[c];
    if (row.second.variable) {
      entry.variable = std::make_shared<EffectVariable>(row.first, m_EffectName);
      *entry.variable = *row.second.variable;
    }
    m_Variables.emplace(row.first, std::move(entry));
  }
  for (EffectPass& pass : m_Passes) pass.RebindVariables(m_Variables);
  return *this;
}

void Technique::Clear() {
  m_Name.clear();
  m_Passes.clear();
  m_Variables.clear();
  m_VariableOrder.clear();
  m_UsedNames.clear();
}

void Technique::SetEffectName(const std::string& name) {
  m_EffectName = name;
  for (auto& row : m_Variables)
    if (row.second.variable) row.second.variable->m_Owner = name;
}

void Technique::AddRow(const std::string& name, const std::string tuning[4]) {
  VariableEntry entry;
  entry.variable = std::make_shared<EffectVariable>(name, m_EffectName);
  for (int c = 0; c < 4; ++c) entry.tuningNames[c] = tuning[c];
  m_Variables.emplace(name, std::move(entry));
  m_VariableOrder.push_back(name);
}

void Technique::RegisterVariable(const std::string& name, const std::string& tx, const std::string& ty,
                                 const std::string& tz, const std::string& tw) {
  if (!m_Variables.count(name)) {
    const std::string tuning[4] = {tx, ty, tz, tw};
    AddRow(name, tuning);
  }
  m_UsedNames.insert(name);
}

EffectVariablePtr Technique::GetVariable(const std::string& name) {
  auto it = m_Variables.find(name);
  if (it == m_Variables.end()) {
    const std::string tuning[4];
    AddRow(name, tuning);
    it = m_Variables.find(name);
  }
  if (!it->second.variable) it->second.variable = std::make_shared<EffectVariable>(name, m_EffectName);
  return it->second.variable;
}

EffectVariablePtr Technique::FindVariable(const std::string& name) const {
  auto it = m_Variables.find(name);
  return it == m_Variables.end() ? EffectVariablePtr() : it->second.variable;
}

void Technique::ApplyPass(int pass) const {
  if (pass < 0 || pass >= GetPassCount()) return;
  m_Passes[pass].Apply();
}

void Technique::SetTexture(const std::string& name, IDirect3DBaseTexture9* texture) {
  EffectVariablePtr v = FindVariable(name);
  if (!v) {
    LogMessage("Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(), m_EffectName.c_str());
    return;
  }
  v->SetTexture(texture);
}

void Technique::SetVector(const std::string& name, const D3DXVECTOR4& value) {
  EffectVariablePtr v = FindVariable(name);
  if (!v) {
    LogMessage("Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(), m_EffectName.c_str());
    return;
  }
  v->SetVector(value);
}

namespace {
// Replaces one component of a used vector variable (an undefined one becomes a vector).
void SetComponent(Technique& technique, const std::string& name, int component, float value) {
  if (!technique.UsesVariable(name)) return;
  EffectVariablePtr v = technique.GetVariable(name);
  D3DXVECTOR4 vec = v->m_vValue;
  (&vec.x)[component] = value;
  v->SetVector(vec);
}
}  // namespace

void Technique::BindTuning(TuningControl& tuning, const std::string& prefix) {
  for (const std::string& name : m_VariableOrder) {
    const VariableEntry& row = m_Variables[name];
    for (int c = 0; c < 4; ++c) {
      if (row.tuningNames[c].empty()) continue;
      std::weak_ptr<Technique*> self = m_Lifetime;
      tuning.AddParameterLink(prefix + row.tuningNames[c], [self, name, c](float value) {
        if (std::shared_ptr<Technique*> t = self.lock()) SetComponent(**t, name, c, value);
      });
    }
  }
}

void Technique::BindMaterialTuning(Material& material, TuningControl& tuning, const std::string& prefix) {
  for (const std::string& name : m_VariableOrder) {
    const VariableEntry& row = m_Variables[name];
    for (int c = 0; c < 4; ++c) {
      if (row.tuningNames[c].empty()) continue;
      std::weak_ptr<Material*> owner = material.GetLifetime();
      tuning.AddParameterLink(prefix + row.tuningNames[c], [owner, name, c](float value) {
        std::shared_ptr<Material*> m = owner.lock();
        if (!m) return;
        if (Technique* t = (*m)->GetTechnique()) SetComponent(*t, name, c, value);
      });
    }
  }
}
