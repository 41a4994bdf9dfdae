#include "engine/core/PathSpline.h"

namespace {

D3DXVECTOR3 Mid(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a + (b - a) * 0.5f; }

}  // namespace

D3DXVECTOR3 CPathSpline::BezierPoint(const D3DXVECTOR3& b0, const D3DXVECTOR3& b1, const D3DXVECTOR3& b2,
                                     const D3DXVECTOR3& b3, float t) {
  const double u = 1.0 - double(t);
  const double w0 = u * u * u;
  const double w1 = 3.0 * double(t) * u * u;
  const double w2 = 3.0 * double(t) * double(t) * u;
  const double w3 = double(t) * double(t) * double(t);
  return D3DXVECTOR3(float(w0 * b0.x + w1 * b1.x + w2 * b2.x + w3 * b3.x),
                     float(w0 * b0.y + w1 * b1.y + w2 * b2.y + w3 * b3.y),
                     float(w0 * b0.z + w1 * b1.z + w2 * b2.z + w3 * b3.z));
}

float CPathSpline::BezierLength(const D3DXVECTOR3& b0, const D3DXVECTOR3& b1, const D3DXVECTOR3& b2,
                                const D3DXVECTOR3& b3) const {
  const float step = 1.0f / float(m_lengthSamples);
  float length = 0.0f;
  D3DXVECTOR3 previous = b0;
  // Single-precision accumulation: 19 inner samples, then the chord to B3.
  for (float t = step; t < 1.0f; t += step) {
    const D3DXVECTOR3 sample = BezierPoint(b0, b1, b2, b3, t);
    const D3DXVECTOR3 chord = sample - previous;
    length += D3DXVec3Length(&chord);
    previous = sample;
  }
  const D3DXVECTOR3 last = b3 - previous;
  return length + D3DXVec3Length(&last);
}

void CPathSpline::AddPoint(const D3DXVECTOR3& point) {
  m_resampled = false;
  m_cornerPoints.push_back(point);
  const size_t count = m_cornerPoints.size();
  if (count < 4) return;
  if (count == 4) {
    TPathPiece piece{0.0f, 0.0f, {m_cornerPoints[0], m_cornerPoints[1], m_cornerPoints[2], m_cornerPoints[3]}};
    piece.endKey = BezierLength(piece.b[0], piece.b[1], piece.b[2], piece.b[3]);
    m_pieces.push_back(piece);
    m_length = piece.endKey;
    return;
  }
  // The new piece starts at the middle of the last one (de Casteljau split of its control polygon)
  // and overlaps that piece's second half, where it takes precedence.
  const TPathPiece last = m_pieces.back();
  const D3DXVECTOR3& corner = m_cornerPoints[count - 3];
  const D3DXVECTOR3& end = m_cornerPoints[count - 2];
  const D3DXVECTOR3 m01 = Mid(last.b[0], last.b[1]);
  const D3DXVECTOR3 m12 = Mid(last.b[1], corner);
  const D3DXVECTOR3 m23 = Mid(corner, end);
  const D3DXVECTOR3 m012 = Mid(m01, m12);
  const D3DXVECTOR3 m123 = Mid(m12, m23);
  const D3DXVECTOR3 middle = Mid(m012, m123);
  TPathPiece piece{0.0f, 0.0f, {middle, m123, end, point}};
  piece.startKey = last.endKey - (last.endKey - last.startKey) * 0.5f;
  piece.endKey = piece.startKey + BezierLength(piece.b[0], piece.b[1], piece.b[2], piece.b[3]);
  m_pieces.push_back(piece);
  m_length = piece.endKey;
}

void CPathSpline::Rebuild() {
  m_spline.Clear();
  if (!m_pieces.empty()) {
    const float step = m_length / float(m_pieces.size() * size_t(m_density));
    if (m_length > step) {
      D3DXVECTOR3 position(0.0f, 0.0f, 0.0f);
      float s = 0.0f;
      do {
        if (m_cornerPoints.size() >= 4 && 0.0f <= s && s <= m_length) {
          for (auto piece = m_pieces.rbegin(); piece != m_pieces.rend(); ++piece) {
            if (piece->startKey <= s && s <= piece->endKey) {
              const float range = piece->endKey - piece->startKey;
              const float e = range > 0.0f ? (s - piece->startKey) / range : 0.0f;
              position = BezierPoint(piece->b[0], piece->b[1], piece->b[2], piece->b[3], e);
              const D3DXVECTOR3 ahead =
                  BezierPoint(piece->b[0], piece->b[1], piece->b[2], piece->b[3], e + 0.01f) - position;
              D3DXVec3Normalize(&m_direction, &ahead);
              break;
            }
          }
        }
        m_spline.AddPoint(position);
        s += step;
      } while (step < m_length - s);
    }
  }
  // Without corner points there is no end to append: the spline stays empty.
  if (!m_cornerPoints.empty()) m_spline.AddPoint(m_cornerPoints.back());
  m_spline.m_dirty = true;
  m_resampled = true;
}

bool CPathSpline::GetPosition(float distance, D3DXVECTOR3* position) {
  if (!m_resampled) Rebuild();
  if (!m_spline.GetPosition(distance, position)) return false;
  m_direction = m_spline.m_direction;
  return true;
}

float CPathSpline::GetLength() {
  if (!m_resampled) Rebuild();
  return m_spline.GetLength();
}

void CPathSpline::Clear() {
  m_cornerPoints.clear();
  m_pieces.clear();
  m_length = 0.0f;
  m_spline.Clear();
  m_resampled = false;
}
