// The surface the units walk on: a net of cells laid over a scene object. This is its least form:
// nothing is loaded or generated yet, the counts asked for are recorded.
#pragma once

#include <string>

class GeomObject;

class WalkSurface {
public:
  // False: no cache is read yet.
  bool Load(const std::string& fileName, GeomObject* object);
  // Records the cell counts asked for; false with an empty net.
  bool Generate(GeomObject* object, int columns, int rows);
  void Clear();

  bool IsInitialized() const { return m_bInitialized; }
  int GetRequestedColumns() const { return m_nRequestedColumns; }
  int GetRequestedRows() const { return m_nRequestedRows; }
  int GetGenerateCount() const { return m_nGenerateCount; }

  float m_fCellWidth = 0.0f;
  float m_fCellHeight = 0.0f;

private:
  bool m_bInitialized = false;
  int m_nRequestedColumns = 0;
  int m_nRequestedRows = 0;
  int m_nGenerateCount = 0;
};
