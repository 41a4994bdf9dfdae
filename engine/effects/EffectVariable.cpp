#include "engine/effects/EffectVariable.h"

#include "engine/core/Log.h"

EffectVariable::EffectVariable(const std::string& name, const std::string& owner)
    : m_vValue(0.0f, 0.0f, 0.0f, 0.0f), m_Name(name), m_Owner(owner) {
  D3DXMatrixIdentity(&m_mValue);
}

namespace {
// Kind lock shared by the scalar setters.
inline bool TakeType(EffectVariableType& type, EffectVariableType wanted) {
  if (type == TVUndefined) {
    type = wanted;
    return true;
  }
  return type == wanted;
}
}  // namespace

void EffectVariable::SetDWORD(DWORD value) {
  if (TakeType(m_Type, TVDWORD)) m_dwValue = value;
}

void EffectVariable::SetVector(const D3DXVECTOR4& value) {
  if (TakeType(m_Type, TVVector)) m_vValue = value;
}

void EffectVariable::SetMatrix(const D3DXMATRIX& value) {
  if (TakeType(m_Type, TVMatrix)) m_mValue = value;
}

void EffectVariable::SetTexture(IDirect3DBaseTexture9* texture) {
  if (TakeType(m_Type, TVTexture)) m_pTexture = texture;
}

void EffectVariable::SetMatrixArray(const D3DXMATRIX* matrices, uint64_t count) {
  if (count > m_nCapacity)
    LogMessage("Error: constant float4x4 matrix array too big (%u > %u) [%s: %s]\n", unsigned(count),
               unsigned(m_nCapacity), m_Owner.c_str(), m_Name.c_str());
  m_pMatrixArray = matrices;
  m_Type = TVMatrixArray;
  m_nMatrixCount = count < m_nCapacity ? count : m_nCapacity;
}

void EffectVariable::SetVectorArray(const D3DXVECTOR4* vectors, uint64_t count) {
  if (count > m_nCapacity)
    LogMessage("Error: constant float4 vector array too big (%u > %u) [%s: %s]\n", unsigned(count),
               unsigned(m_nCapacity), m_Owner.c_str(), m_Name.c_str());
  m_pVectorArray = vectors;
  m_Type = TVVectorArray;
  m_nVectorCount = count < m_nCapacity ? count : m_nCapacity;
}
