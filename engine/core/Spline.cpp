#include "engine/core/Spline.h"

#include "engine/core/Log.h"

// ---------------------------------------------------------------------------------------------
// CSpline::TSplineSegment
// ---------------------------------------------------------------------------------------------

CSpline::TSplineSegment::TSplineSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                                        const D3DXVECTOR3& p3)
    : m_controlPoints{p0, p1, p2, p3} {}

D3DXVECTOR3 CSpline::TSplineSegment::Evaluate(float s) const {
  D3DXVECTOR3 out;
  D3DXVec3CatmullRom(&out, &m_controlPoints[0], &m_controlPoints[1], &m_controlPoints[2], &m_controlPoints[3], s);
  return out;
}

void CSpline::TSplineSegment::BuildArcTable() {
  // The length walk runs in single precision, so its samples (0, 0.1, 0.15, ..., ~1.0) are those of
  // the float steps, not of exact twentieths.
  float length = 0.0f;
  D3DXVECTOR3 previous = Evaluate(0.0f);
  for (float s = 0.1f; s < 1.000001f; s += 0.05f) {
    const D3DXVECTOR3 sample = Evaluate(s);
    const D3DXVECTOR3 chord = sample - previous;
    length += D3DXVec3Length(&chord);
    previous = sample;
  }
  m_length = length;

  const int n = m_sampleCount;
  m_arcTable.assign(n + 1, 0.0f);
  float travelled = 0.0f;
  previous = m_controlPoints[1];
  for (int i = 0; i <= n; ++i) {
    const D3DXVECTOR3 sample = Evaluate(float(i) / float(n));
    const D3DXVECTOR3 chord = sample - previous;
    travelled += D3DXVec3Length(&chord);
    previous = sample;
    // A segment of length 0 keeps a table of zeros (no 0 / 0); GetPositionAt answers P1 for it.
    m_arcTable[i] = length > 0.0f ? travelled / length : 0.0f;
  }
  m_arcTable[n] = 1.0f;
}

D3DXVECTOR3 CSpline::TSplineSegment::GetPositionAt(float u) {
  // Equal neighbouring points make a segment without length: its start, direction kept.
  if (!(m_length > 0.0f)) return m_controlPoints[1];
  const int n = m_sampleCount;
  for (int i = 1; i <= n; ++i) {
    if (u <= m_arcTable[i]) {
      const float span = m_arcTable[i] - m_arcTable[i - 1];
      const float within = span > 0.0f ? (u - m_arcTable[i - 1]) / span : 0.0f;
      const float s = (within + float(i - 1)) / float(n);
      const D3DXVECTOR3 position = Evaluate(s);
      const D3DXVECTOR3 behind = Evaluate(s - 0.01f);
      const D3DXVECTOR3 step = position - behind;
      D3DXVec3Normalize(&m_direction, &step);
      return position;
    }
  }
  LogMessage("Error! %f\n", u);
  return m_controlPoints[2];
}

// ---------------------------------------------------------------------------------------------
// CSpline
// ---------------------------------------------------------------------------------------------

void CSpline::AddPoint(const D3DXVECTOR3& position) {
  m_points.push_back(TKeyPoint{0.0f, position});
  m_dirty = true;
}

void CSpline::Clear() {
  m_points.clear();
  m_segments.clear();
  // An emptied spline behaves as a new one: the next query tries to rebuild (and reports).
  m_dirty = true;
}

void CSpline::AddSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                         const D3DXVECTOR3& p3) {
  auto segment = std::make_shared<TSplineSegment>(p0, p1, p2, p3);
  segment->m_startKey = m_segments.empty() ? 0.0f : m_segments.back()->m_endKey;
  segment->BuildArcTable();
  segment->m_endKey = segment->m_startKey + segment->m_length;
  m_segments.push_back(segment);
  // The segment just added runs to point (segment count); the first point keeps key 0.
  m_points[m_segments.size()].key = segment->m_endKey;
}

void CSpline::Rebuild() {
  m_segments.clear();
  if (m_points.size() < 2) {
    LogMessage("Error: spline must have more than one point!");
    return;
  }
  const size_t count = m_points.size();
  m_segments.reserve(count - 1);
  m_dirty = false;
  // The end points are doubled, so the curve starts at the first point and ends at the last one.
  for (size_t k = 0; k + 1 < count; ++k) {
    const D3DXVECTOR3& p0 = m_points[k == 0 ? 0 : k - 1].position;
    const D3DXVECTOR3& p3 = m_points[k + 2 < count ? k + 2 : k + 1].position;
    AddSegment(p0, m_points[k].position, m_points[k + 1].position, p3);
  }
}

bool CSpline::GetPosition(float distance, D3DXVECTOR3* position) {
  if (m_dirty) Rebuild();
  for (const std::shared_ptr<TSplineSegment>& segment : m_segments) {
    if (segment->m_startKey <= distance && distance <= segment->m_endKey) {
      const float range = segment->m_endKey - segment->m_startKey;
      if (!(range > 0.0f)) {
        // A segment without length answers its start at fraction 0; the direction stays.
        *position = segment->GetPositionAt(0.0f);
        return true;
      }
      *position = segment->GetPositionAt((distance - segment->m_startKey) / range);
      m_direction = segment->m_direction;
      return true;
    }
  }
  return false;
}

float CSpline::GetLength() {
  if (m_dirty) Rebuild();
  return m_points.empty() ? 0.0f : m_points.back().key;
}
