// CSpline: a Catmull-Rom curve through key points, parameterised by distance along the curve.
//
//   CSpline::TSplineSegment   one Catmull-Rom segment with its measured length and arc-length table
//   CSpline                   the key points, the lazily rebuilt segments and the distance lookup
//
// Asked for a distance, the spline answers the position there and the direction of travel. Segments
// are rebuilt on the first query after a change.
#pragma once

#include <d3dx9math.h>

#include <memory>
#include <vector>

class CSpline {
public:
  // One segment between two neighbouring key points; runs from P1 (parameter 0) to P2 (parameter 1).
  class TSplineSegment {
  public:
    enum { kSampleCount = 10 };

    TSplineSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3);

    // Measures the segment (19 chords) and fills the arc table (n + 1 entries, the last exactly 1).
    void BuildArcTable();
    // Position at fraction u of the segment's length; updates m_direction. A fraction past the table
    // logs and answers P2 with the direction kept; a segment of length 0 answers P1, direction kept.
    D3DXVECTOR3 GetPositionAt(float u);
    // Catmull-Rom of the four control points at parameter s.
    D3DXVECTOR3 Evaluate(float s) const;

    float m_startKey = 0.0f;
    float m_endKey = 0.0f;
    int m_sampleCount = kSampleCount;
    D3DXVECTOR3 m_controlPoints[4];
    float m_length = 0.0f;
    std::vector<float> m_arcTable;
    D3DXVECTOR3 m_direction{0.0f, 0.0f, 0.0f};
  };

  struct TKeyPoint {
    // Distance from the first point along the curve; 0 until the next rebuild.
    float key;
    D3DXVECTOR3 position;
  };

  void AddPoint(const D3DXVECTOR3& position);
  void Rebuild();
  // False (position untouched) when no segment holds the distance. A distance exactly at a shared key
  // belongs to the earlier segment.
  bool GetPosition(float distance, D3DXVECTOR3* position);
  float GetLength();
  void Clear();
  // 1000 lines along the curve and a diamond of size 5 at every point, through the debug drawing
  // service (defined with the debug tools, so this library stays free of rendering).
  void DebugDraw(const D3DXCOLOR& colour);

  std::vector<TKeyPoint> m_points;
  // Unit direction at the position last answered by GetPosition.
  D3DXVECTOR3 m_direction{0.0f, 0.0f, 0.0f};
  std::vector<std::shared_ptr<TSplineSegment>> m_segments;
  bool m_dirty = true;

private:
  void AddSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3);
};
