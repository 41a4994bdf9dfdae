// CPathSpline: a smooth path through corner points, travelled at an even speed.
//
// Corner points are chained into cubic Bezier pieces that cut every inner corner; the pieces are
// measured and resampled at even steps into a CSpline, so that distances along the final curve match
// the travelled length. Resampling is redone lazily on the first query after a change.
#pragma once

#include "engine/core/Spline.h"

#include <vector>

class CPathSpline {
public:
  enum { kLengthSamples = 20, kDensity = 3 };

  struct TPathPiece {
    float startKey;
    float endKey;
    D3DXVECTOR3 b[4];
  };

  // Appends a corner point; from the fourth on, extends the pieces.
  void AddPoint(const D3DXVECTOR3& point);
  // Resamples the pieces into the spline.
  void Rebuild();
  // Distances are those of the resampled spline. False when it has no position there.
  bool GetPosition(float distance, D3DXVECTOR3* position);
  float GetLength();
  void Clear();
  // Resamples when needed, then draws the resampled spline (defined with the debug tools).
  void DebugDraw(const D3DXCOLOR& colour);

  // Cubic Bezier in Bernstein form, weights in double precision.
  static D3DXVECTOR3 BezierPoint(const D3DXVECTOR3& b0, const D3DXVECTOR3& b1, const D3DXVECTOR3& b2,
                                 const D3DXVECTOR3& b3, float t);
  // Sum of 20 chords along the piece.
  float BezierLength(const D3DXVECTOR3& b0, const D3DXVECTOR3& b1, const D3DXVECTOR3& b2,
                     const D3DXVECTOR3& b3) const;

  std::vector<D3DXVECTOR3> m_cornerPoints;
  std::vector<TPathPiece> m_pieces;
  // End key of the last piece.
  float m_length = 0.0f;
  int m_lengthSamples = kLengthSamples;
  CSpline m_spline;
  bool m_resampled = false;
  int m_density = kDensity;
  // Unit direction at the position last answered by GetPosition.
  D3DXVECTOR3 m_direction{0.0f, 0.0f, 0.0f};
};
