#include "engine/debug/info/DebugInfo.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

namespace {

DWORD PackColour(const float colour[4]) {
  auto channel = [](float v) { return static_cast<DWORD>(std::min(1.0f, std::max(0.0f, v)) * 255.0f + 0.5f); };
  return (channel(colour[3]) << 24) | (channel(colour[0]) << 16) | (channel(colour[1]) << 8) | channel(colour[2]);
}

}  // namespace

CDebugInfo* CDebugInfo::GetInstance() {
  static CDebugInfo* instance = new CDebugInfo();
  return instance;
}

void CDebugInfo::AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const float colour[4]) {
  const DWORD packed = PackColour(colour);
  m_lines.push_back(DebugLine{from, packed, to, packed});
}

void CDebugInfo::AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, DWORD fromColour, DWORD toColour) {
  m_lines.push_back(DebugLine{from, fromColour, to, toColour});
}

void CDebugInfo::AddPyramid(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const float colour[4]) {
  const DWORD packed = PackColour(colour);
  D3DXVECTOR3 axis = to - from;
  const float length = D3DXVec3Length(&axis);
  if (!(length > 0.0f)) return;
  axis /= length;
  // Two vectors across the axis.
  D3DXVECTOR3 helper = std::fabs(axis.z) < 0.9f ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(1, 0, 0);
  D3DXVECTOR3 side, up;
  D3DXVec3Cross(&side, &axis, &helper);
  D3DXVec3Normalize(&side, &side);
  D3DXVec3Cross(&up, &side, &axis);
  const float shaft = length * 0.03f;
  const float head = length * 0.1f;
  const D3DXVECTOR3 neck = to - axis * (length * 0.25f);
  const D3DXVECTOR3 sides[4] = {side, up, -side, -up};
  for (int i = 0; i < 4; ++i) {
    const D3DXVECTOR3& a = sides[i];
    const D3DXVECTOR3& b = sides[(i + 1) % 4];
    m_triangles.push_back(DebugTriangle{{from + a * shaft, neck + a * shaft, neck + b * shaft}, packed});
    m_triangles.push_back(DebugTriangle{{from + a * shaft, neck + b * shaft, from + b * shaft}, packed});
    m_triangles.push_back(DebugTriangle{{neck + a * head, to, neck + b * head}, packed});
  }
}

void CDebugInfo::AddOrientedBox(const float centre[3], const float size[3], const D3DXMATRIX& matrix,
                                const float colour[4]) {
  const DWORD packed = PackColour(colour);
  const D3DXVECTOR3 c(centre[0], centre[1], centre[2]);
  D3DXVECTOR3 corners[8];
  for (int i = 0; i < 8; ++i) {
    const D3DXVECTOR3 offset((i & 1 ? 0.5f : -0.5f) * size[0], (i & 2 ? 0.5f : -0.5f) * size[1],
                             (i & 4 ? 0.5f : -0.5f) * size[2]);
    D3DXVec3TransformNormal(&corners[i], &offset, &matrix);
    corners[i] += c;
  }
  for (int i = 0; i < 8; ++i) {
    for (int bit = 1; bit < 8; bit <<= 1) {
      if (!(i & bit)) m_lines.push_back(DebugLine{corners[i], packed, corners[i | bit], packed});
    }
  }
}

void CDebugInfo::DrawText(float x, float y, const std::string& text, const float colour[4], bool immediate) {
  m_texts.push_back(DebugText{x, y, 0.0f, 0.0f, text, D3DXCOLOR(colour[0], colour[1], colour[2], colour[3]), immediate});
}

void CDebugInfo::DrawTextAligned(float x, float y, float alignX, float alignY, const std::string& text,
                                 const float colour[4], bool immediate) {
  m_texts.push_back(
      DebugText{x, y, alignX, alignY, text, D3DXCOLOR(colour[0], colour[1], colour[2], colour[3]), immediate});
}

void CDebugInfo::Clear() {
  m_lines.clear();
  m_triangles.clear();
  m_texts.clear();
}

float CDebugInfo::GetTextWidth(const std::string& text) const {
  if (m_measure) return m_measure(text);
  return 8.0f * static_cast<float>(text.size());
}

void CDebugInfo::SetTextMeasure(std::function<float(const std::string&)> measure, float lineHeight) {
  m_measure = std::move(measure);
  m_fLineHeight = lineHeight;
}

void DumpDeviceState(const std::string& folder) { CreateDirectoryA(folder.c_str(), nullptr); }
