// The process-wide debug drawing service as the scene graph uses it: line, arrow and box batches and
// queued or immediate texts, recorded per frame. Drawing the batches belongs to the debug tools; until
// then the batches are kept for whoever reads them (tests, the tools).
//
//   DebugLine / DebugTriangle / DebugText   one recorded item
//   CDebugInfo                              GetInstance, Add*, DrawText*, Clear, the batches
//   DumpDeviceState                         creates the dump folder
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <functional>
#include <string>
#include <vector>

struct DebugLine {
  D3DXVECTOR3 from;
  DWORD fromColour;
  D3DXVECTOR3 to;
  DWORD toColour;
};

struct DebugTriangle {
  D3DXVECTOR3 corners[3];
  DWORD colour;
};

struct DebugText {
  float x;
  float y;
  float alignX;
  float alignY;
  std::string text;
  D3DXCOLOR colour;
  bool immediate;
};

class CDebugInfo {
public:
  static CDebugInfo* GetInstance();

  // Colours saturate at 1.0.
  void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const float colour[4]);
  void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, DWORD fromColour, DWORD toColour);
  // A solid arrow: a shaft and a four-sided head, as triangles.
  void AddPyramid(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const float colour[4]);
  // The twelve edges of a box of that size, its corners turned by the matrix, about the centre.
  void AddOrientedBox(const float centre[3], const float size[3], const D3DXMATRIX& matrix, const float colour[4]);
  void DrawText(float x, float y, const std::string& text, const float colour[4], bool immediate);
  void DrawTextAligned(float x, float y, float alignX, float alignY, const std::string& text, const float colour[4],
                       bool immediate = false);
  void Clear();

  // Width in pixels of a text at scale 1 and the font's line height; the drawing side installs the
  // measure of its font, until then a fixed cell is assumed.
  float GetTextWidth(const std::string& text) const;
  float GetLineHeight() const { return m_fLineHeight; }
  void SetTextMeasure(std::function<float(const std::string&)> measure, float lineHeight);

  const std::vector<DebugLine>& GetLines() const { return m_lines; }
  const std::vector<DebugTriangle>& GetTriangles() const { return m_triangles; }
  const std::vector<DebugText>& GetTexts() const { return m_texts; }

private:
  CDebugInfo() = default;

  std::vector<DebugLine> m_lines;
  std::vector<DebugTriangle> m_triangles;
  std::vector<DebugText> m_texts;
  std::function<float(const std::string&)> m_measure;
  float m_fLineHeight = 16.0f;
};

// Creates the folder (an existing one is no error); the state files follow with the debug tools.
void DumpDeviceState(const std::string& folder);
