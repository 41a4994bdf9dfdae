// The world lines the debug drawing holds for its next render, as from/to pairs, for tests of the
// scene's debug pictures.
#pragma once

#include <d3dx9math.h>

#include <vector>

#include "engine/debug/DebugInfo.h"

namespace scenetest {

struct DebugLine {
  D3DXVECTOR3 from, to;
  DWORD fromColour, toColour;
};

inline std::vector<DebugLine> RecordedLines() {
  const std::vector<DebugVertex>& v = CDebugInfo::GetInstance()->GetWorldLines().m_vertices;
  std::vector<DebugLine> lines;
  for (size_t i = 0; i + 1 < v.size(); i += 2)
    lines.push_back({D3DXVECTOR3(v[i].x, v[i].y, v[i].z), D3DXVECTOR3(v[i + 1].x, v[i + 1].y, v[i + 1].z),
                     v[i].colour, v[i + 1].colour});
  return lines;
}

}  // namespace scenetest
