// The route a unit walks: one of four kinds evaluated by distance into a position and a facing
// direction.
//
//   PolylinePoint  a polyline corner with its distance from the first point
//   CPath          kind 1 a smoothed curve through corner points, 2 a polyline, 3 a straight line,
//                  4 an arc around a centre; the builders (node searches over the walk surface,
//                  script points, two points, a centre) and the debug picture
#pragma once

#include "engine/core/PathSpline.h"

#include <d3dx9math.h>

#include <vector>

class CDebugInfo;
class CUnit;
class Object;
class WalkSurface;
struct NetNode;

struct PolylinePoint {
  float distance;
  float x, y, z;
};

class CPath {
public:
  enum { kNone = 0, kSpline = 1, kPolyline = 2, kLine = 3, kArc = 4 };

  CPath() = default;
  CPath(const CPath& other) = default;
  // Copies everything, the curve included, so the copy is independent of the original.
  CPath& operator=(const CPath& other) = default;

  float GetLength();
  // True when the distance lay on the path. A looping path wraps the distance and writes it back.
  bool GetPosition(float& distance, D3DXVECTOR3* position);
  void Clear();

  bool BuildPath(const D3DXVECTOR3& from, const D3DXVECTOR3& to);
  bool BuildPathFromNodes(NetNode* start, NetNode* goal);
  bool BuildPathFromPoint(const D3DXVECTOR3& from, NetNode* goal);
  bool BuildLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to);
  bool BuildArc(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, int turn, float arcAngle);
  bool BuildRoundPath(const D3DXVECTOR3& from, const D3DXVECTOR3& centre, const D3DXVECTOR3& to);
  bool BuildRoundPathAroundObject(const D3DXVECTOR3& from, Object* centre, Object* target);
  bool BuildCustomPath(const std::vector<D3DXVECTOR3>& points);
  bool BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points);
  bool BuildIntermediatePath(CPath* target, float* targetDistance, float distance, float blend);
  bool Resample(CPath* source, int count);
  bool GetNearestPosition(D3DXVECTOR3* position, float* distance, const D3DXVECTOR3& point);
  bool IsBlockedByUnits(CUnit* own, const std::vector<CUnit*>& units, float ahead, int samples);
  bool EndsWithin(float ahead, int samples);

  void DebugDraw(CDebugInfo* debug);
  void DrawMarker(CDebugInfo* debug, const D3DXVECTOR3& point, const D3DXCOLOR& colour, float size);

  void SetWalkSurface(WalkSurface* surface) { m_pSurface = surface; }
  WalkSurface* GetWalkSurface() const { return m_pSurface; }
  void SetGetPositionFromSurface(bool on) { m_bGetPositionFromSurface = on; }
  bool GetGetPositionFromSurface() const { return m_bGetPositionFromSurface; }
  void SetLoop(bool on) { m_bLoop = on; }
  bool GetLoop() const { return m_bLoop; }
  void SetUseSmoothPath(bool on) { m_bUseSmoothPath = on; }
  bool GetUseSmoothPath() const { return m_bUseSmoothPath; }
  const D3DXVECTOR3& GetDirection() const { return m_vDirection; }
  int GetKind() const { return m_nKind; }

  WalkSurface* m_pSurface = nullptr;
  std::vector<NetNode*> m_NodePath;
  CPathSpline m_Spline;
  std::vector<PolylinePoint> m_Polyline;
  D3DXVECTOR3 m_vLineEnd{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_vLineStart{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_vPosition{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_vDirection{0.0f, 0.0f, 0.0f};
  int32_t m_nKind = kNone;
  D3DXVECTOR3 m_vArcCentre{0.0f, 0.0f, 0.0f};
  float m_fArcRadius = 0.0f;
  float m_fArcStartAngle = 0.0f;
  float m_fArcAngle = 0.0f;
  int32_t m_nArcTurn = 1;
  bool m_bGetPositionFromSurface = true;
  bool m_bLoop = false;
  bool m_bUseSmoothPath = true;

private:
  // The polyline of these points, distances accumulated.
  void SetPolyline(const std::vector<D3DXVECTOR3>& points);
  void AppendPolylinePoint(const D3DXVECTOR3& point);
  // Kind 1 or 2 from a searched node path, starting at `from`.
  void BuildFromNodePath(const D3DXVECTOR3& from);
};
