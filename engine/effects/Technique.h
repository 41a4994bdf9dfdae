// One way of drawing with an effect: ordered passes and the table of named variables they read.
// A copy owns its own named variables (the passes are rebound to them); hidden literal variables
// of the passes stay shared between copies.
#pragma once

#include "engine/effects/EffectPass.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class Material;
class TuningControl;
class Technique;

struct VariableEntry {
  EffectVariablePtr variable;
  std::string tuningNames[4];  // x, y, z, w; empty when that component is not exposed
};

class Technique {
public:
  // Called with the technique before one of its passes is applied, when set (nothing in the engine
  // sets it; scene code may).
  typedef std::function<void(Technique&)> PassCallback;

  Technique();
  Technique(const Technique& other);
  Technique& operator=(const Technique& other);
  ~Technique();

  void Clear();
  void SetName(const std::string& name) { m_Name = name; }
  std::string GetName() const { return m_Name; }
  void SetEffectName(const std::string& name);
  const std::string& GetEffectName() const { return m_EffectName; }

  void AddPass(const EffectPass& pass) { m_Passes.push_back(pass); }
  void RegisterVariable(const std::string& name, const std::string& tx = std::string(),
                        const std::string& ty = std::string(), const std::string& tz = std::string(),
                        const std::string& tw = std::string());
  EffectVariablePtr GetVariable(const std::string& name);
  // Without creating a row: null when the table lacks the name.
  EffectVariablePtr FindVariable(const std::string& name) const;
  bool UsesVariable(const std::string& name) const { return m_UsedNames.count(name) != 0; }
  void ApplyPass(int pass) const;
  void SetTexture(const std::string& name, IDirect3DBaseTexture9* texture);
  void SetVector(const std::string& name, const D3DXVECTOR4& value);

  void BindTuning(TuningControl& tuning, const std::string& prefix);
  void BindMaterialTuning(Material& material, TuningControl& tuning, const std::string& prefix);

  int GetPassCount() const { return static_cast<int>(m_Passes.size()); }
  const EffectPass& GetPass(int i) const { return m_Passes[i]; }
  std::vector<EffectPass>& GetPasses() { return m_Passes; }
  const std::vector<EffectPass>& GetPasses() const { return m_Passes; }
  const VariableTable& GetVariableTable() const { return m_Variables; }
  // Rows in the order of their first registration; the tuning bindings follow it.
  const std::vector<std::string>& GetVariableOrder() const { return m_VariableOrder; }
  const std::set<std::string>& GetUsedNames() const { return m_UsedNames; }

  PassCallback m_PassCallback;

private:
  void AddRow(const std::string& name, const std::string tuning[4]);

  std::vector<EffectPass> m_Passes;
  VariableTable m_Variables;
  std::set<std::string> m_UsedNames;
  std::string m_Name;
  std::string m_EffectName;
  std::vector<std::string> m_VariableOrder;
  // Tuning handlers hold a weak reference: once the technique is gone they do nothing.
  std::shared_ptr<Technique*> m_Lifetime;
};
