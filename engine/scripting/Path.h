// A unit's path over the walk surface. Its least form: empty, drawing nothing.
#pragma once

class CDebugInfo;
class WalkSurface;

class CPath {
public:
  void SetWalkSurface(WalkSurface* surface) { m_pWalkSurface = surface; }
  WalkSurface* GetWalkSurface() const { return m_pWalkSurface; }
  void SetGetPositionFromSurface(bool on) { m_bGetPositionFromSurface = on; }
  void DebugDraw(CDebugInfo*) {}

private:
  WalkSurface* m_pWalkSurface = nullptr;
  bool m_bGetPositionFromSurface = true;
};
