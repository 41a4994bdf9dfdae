#include "engine/scripting/WalkSurface.h"

bool WalkSurface::Load(const std::string&, GeomObject*) { return false; }

bool WalkSurface::Generate(GeomObject*, int columns, int rows) {
  m_nRequestedColumns = columns;
  m_nRequestedRows = rows;
  ++m_nGenerateCount;
  Clear();
  return false;
}

void WalkSurface::Clear() {
  m_bInitialized = false;
  m_fCellWidth = 0.0f;
  m_fCellHeight = 0.0f;
}
