// The unit's questions to its walk surface, in one place. A unit without a surface, or with one not
// initialised, is answered as the surface answers then: every point lies on it and keeps its height,
// and there are no nodes to draw.
#include "engine/scripting/Unit.h"
#include "engine/scripting/WalkSurface.h"

bool CUnit::IsSurfaceInitialized() const { return m_pWalkSurface && m_pWalkSurface->IsInitialized(); }

bool CUnit::PlaceOnSurfaceIfEnabled(D3DXVECTOR3& point, float x, float y) {
  return !m_bGetPositionFromSurface || PlaceOnSurface(point, x, y);
}

// The initialised surface's own answers join these when the surface gains its queries.
bool CUnit::PlaceOnSurface(D3DXVECTOR3&, float, float) { return true; }

bool CUnit::SurfacePositionAt(D3DXVECTOR3&, float, float) { return true; }

bool CUnit::RandomSurfaceNode(D3DXVECTOR3&) { return false; }

bool CUnit::RandomSurfaceNodeInRing(const D3DXVECTOR3&, float, float, D3DXVECTOR3&) { return false; }

bool CUnit::RandomCollectionNode(const std::string&, D3DXVECTOR3&) { return false; }
