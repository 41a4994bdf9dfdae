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

namespace {
// The array setters: log a count past the capacity, keep the pointer, clamp the count.
template <class T>
void SetArray(EffectVariable& v, const char* kind, const T* data, uint64_t count, const T*& pointer,
              uint64_t& stored, EffectVariableType type) {
  if (count > v.m_nCapacity)
    LogMessage("Error: constant %s array too big (%u > %u) [%s: %s]\n", kind, unsigned(count), unsigned(v.m_nCapacity),
               v.m_Owner.c_str(), v.m_Name.c_str());
  pointer = data;
  v.m_Type = type;
  stored = count < v.m_nCapacity ? count : v.m_nCapacity;
}
}  // namespace

void EffectVariable::SetMatrixArray(const D3DXMATRIX* matrices, uint64_t count) {
  SetArray(*this, "float4x4 matrix", matrices, count, m_pMatrixArray, m_nMatrixCount, TVMatrixArray);
}

void EffectVariable::SetVectorArray(const D3DXVECTOR4* vectors, uint64_t count) {
  SetArray(*this, "float4 vector", vectors, count, m_pVectorArray, m_nVectorCount, TVVectorArray);
}
