// The unit's questions to its walk surface, in one place. A unit without a surface, or with one not
// initialised, is answered as the surface answers then: every point lies on it and keeps its height,
// and there are no nodes to draw.
#include "engine/scripting/Unit.h"
#include "engine/scripting/WalkSurface.h"

bool CUnit::IsSurfaceInitialized() const { return m_pWalkSurface && m_pWalkSurface->IsInitialized(); }

bool CUnit::PlaceOnSurfaceIfEnabled(D3DXVECTOR3& point, float x, float y) {
  return !m_bGetPositionFromSurface || PlaceOnSurface(point, x, y);
}

bool CUnit::PlaceOnSurface(D3DXVECTOR3& point, float x, float y) {
  return !IsSurfaceInitialized() || m_pWalkSurface->PlaceOnSurface(&point, x, y);
}

bool CUnit::SurfacePositionAt(D3DXVECTOR3& point, float x, float y) {
  return !IsSurfaceInitialized() || m_pWalkSurface->GetSurfacePosition(&point, x, y);
}

namespace {
bool NodePosition(const NetNode* node, D3DXVECTOR3& point) {
  if (!node) return false;
  point = node->GetPosition();
  return true;
}
}  // namespace

bool CUnit::RandomSurfaceNode(D3DXVECTOR3& point) {
  return IsSurfaceInitialized() && NodePosition(m_pWalkSurface->m_Net.GetRandomNode(), point);
}

bool CUnit::RandomSurfaceNodeInRing(const D3DXVECTOR3& centre, float minimum, float maximum, D3DXVECTOR3& point) {
  return IsSurfaceInitialized() && NodePosition(m_pWalkSurface->m_Net.GetRandomNodeInRing(centre, minimum, maximum), point);
}
