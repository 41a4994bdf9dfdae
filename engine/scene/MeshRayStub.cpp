// The mesh ray test until the triangle tests and the triangle octree arrive: nothing is hit, so
// picking and ray queries answer false.
#include "engine/scene/Mesh.h"

bool Mesh::IntersectRay(D3DXVECTOR3*, const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXMATRIX&) { return false; }
