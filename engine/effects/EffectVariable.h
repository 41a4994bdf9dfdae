// A named, typed value slot that effect passes read each time they are applied. Passes, techniques
// and clients hold it through std::shared_ptr, so a value written through any handle is what the
// next application uploads.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>

enum EffectVariableType : uint32_t {
  TVUndefined = 0,
  TVDWORD = 1,
  TVVector = 2,
  TVMatrix = 3,
  TVTexture = 4,
  TVMatrixArray = 5,
  TVVectorArray = 6,
};

class EffectVariable {
public:
  EffectVariable(const std::string& name, const std::string& owner);
  EffectVariable(const EffectVariable&) = default;
  EffectVariable& operator=(const EffectVariable&) = default;

  // Kind-locked: an undefined variable takes the setter's type, another type ignores the value.
  void SetDWORD(DWORD value);
  void SetVector(const D3DXVECTOR4& value);
  void SetMatrix(const D3DXMATRIX& value);
  void SetTexture(IDirect3DBaseTexture9* texture);
  // Borrowed arrays, counts clamped to the capacity (logged when longer); these set the type always.
  void SetMatrixArray(const D3DXMATRIX* matrices, uint64_t count);
  void SetVectorArray(const D3DXVECTOR4* vectors, uint64_t count);

  DWORD m_dwValue = 0;
  D3DXVECTOR4 m_vValue;
  D3DXMATRIX m_mValue;
  IDirect3DBaseTexture9* m_pTexture = nullptr;  // borrowed
  EffectVariableType m_Type = TVUndefined;
  std::string m_Name;
  std::string m_Owner;  // effect name, for messages only
  const D3DXMATRIX* m_pMatrixArray = nullptr;
  uint64_t m_nMatrixCount = 0;
  const D3DXVECTOR4* m_pVectorArray = nullptr;
  uint64_t m_nVectorCount = 0;
  uint64_t m_nCapacity = 0;  // matrices, or float4 rows for a vector array
};

typedef std::shared_ptr<EffectVariable> EffectVariablePtr;
