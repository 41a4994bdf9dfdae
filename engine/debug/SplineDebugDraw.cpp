// The splines' debug pictures: they live with the debug tools so the core library draws nothing.
#include "engine/core/PathSpline.h"
#include "engine/core/Spline.h"
#include "engine/debug/DebugInfo.h"

void CSpline::DebugDraw(const D3DXCOLOR& colour) {
  if (m_points.empty()) return;
  CDebugInfo* debug = CDebugInfo::GetInstance();
  D3DXVECTOR3 previous = m_points.front().position;
  for (int i = 0; i < 1000; ++i) {
    if (m_dirty) Rebuild();
    const float distance = static_cast<float>(i) * 0.001f * m_points.back().key;
    D3DXVECTOR3 position;
    if (!GetPosition(distance, &position)) continue;
    debug->AddLine(previous, position, colour);
    previous = position;
  }
  for (const TKeyPoint& point : m_points) debug->AddDiamond(point.position, 5.0f, colour);
}

void CPathSpline::DebugDraw(const D3DXCOLOR& colour) {
  if (!m_resampled) Rebuild();
  m_spline.DebugDraw(colour);
}
