// The name sets of effect files: sorted tables from upper-case name to value, built once per
// process, with the state-to-value-kind tables of the reader.
#pragma once

#include <d3d9.h>

#include <string>
#include <utility>
#include <vector>

class NameTable {
public:
  NameTable(std::initializer_list<std::pair<const char*, DWORD>> entries);
  // Case ignored; false when the name is not in the set.
  bool Find(const std::string& name, DWORD& value) const;
  // Every name in ascending byte order, joined by ", ".
  const std::string& Expected() const { return m_Expected; }

private:
  std::vector<std::pair<std::string, DWORD>> m_Entries;
  std::string m_Expected;
};

// How a state's "Value" text converts.
enum ValueKind { VK_Bool, VK_Integer, VK_Float, VK_Names, VK_TexCoordIndex };

struct StateKind {
  ValueKind kind;
  const NameTable* names;  // VK_Names only
};

const NameTable& RenderStateNames();
const NameTable& TextureStageStateNames();
const NameTable& SamplerStateNames();
const NameTable& TransformNames();
const NameTable& DeclTypeNames();
const NameTable& DeclUsageNames();
const NameTable& TexCoordIndexNames();
StateKind RenderStateKind(DWORD state);
StateKind TextureStageStateKind(DWORD state);
StateKind SamplerStateKind(DWORD state);
