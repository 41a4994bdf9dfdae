// The process-wide debug drawing service: any code hands it lines, triangles, wire shapes, screen
// lines and text during a frame; they collect in three vertex batches and three text batches and are
// drawn together by Render. Also a small text console, world-anchored labels, value graphs, timed
// messages and formatted text lines.
//
//   DebugVertex / DebugScreenVertex     the two vertex layouts (FVF 0x42, 0x44)
//   SimpleMesh<V>                       one batch: arrays, growing buffer slices, one indexed draw
//   DebugLabel / TimedMessage           label and console message records
//   CDebugInfo                          instance, shapes, text, console, Clear, Render
//   DumpDeviceState                     writes the state behind a draw call (DeviceStateDump.cpp)
#pragma once

#include "engine/core/Log.h"
#include "engine/core/Timer.h"
#include "engine/render/BufferManager.h"
#include "engine/render/CachedText.h"
#include "engine/render/PackedFont.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

class CDeviceStateManager;

struct DebugVertex {
  float x, y, z;
  D3DCOLOR colour;
};
static_assert(sizeof(DebugVertex) == 16, "DebugVertex layout");

struct DebugScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
};
static_assert(sizeof(DebugScreenVertex) == 20, "DebugScreenVertex layout");

// A batch of indexed primitives of one vertex type, FVF and primitive type, drawn with one call.
template <class TVertex>
class SimpleMesh {
public:
  SimpleMesh(DWORD fvf, D3DPRIMITIVETYPE primitive) : m_fvf(fvf), m_primitive(primitive) {}

  // Nothing when either array is empty.
  void Render();
  // Capacities grow to 1.2 times the need and never shrink.
  void EnsureBuffers(int32_t vertexCount, int32_t indexCount);
  uint32_t AddVertex(const TVertex& vertex) {
    m_vertices.push_back(vertex);
    return static_cast<uint32_t>(m_vertices.size() - 1);
  }
  void AddIndex(uint32_t index) { m_indices.push_back(index); }
  // Appends the vertex and its own index.
  void Add(const TVertex& vertex) { AddIndex(AddVertex(vertex)); }
  void Clear() {
    m_vertices.clear();
    m_indices.clear();
  }

  std::vector<TVertex> m_vertices;
  std::vector<uint32_t> m_indices;
  IDirect3DDevice9* m_pDevice = nullptr;
  ManagedVertexBufferPtr m_pVertexSlice;
  ManagedIndexBufferPtr m_pIndexSlice;
  CDeviceStateManager* m_pStateManager = nullptr;
  int32_t m_nVertexCapacity = 0;
  int32_t m_nIndexCapacity = 0;
  DWORD m_fvf;
  D3DPRIMITIVETYPE m_primitive;
};

struct DebugLabel {
  D3DXVECTOR3 position;
  std::string text;
  D3DXCOLOR colour;
  float scale;
};

struct TimedMessage {
  float remaining;
  std::string text;
};

class CDebugInfo {
public:
  // Created on first use; never null. Destroyed at process exit.
  static CDebugInfo* GetInstance();
  static void DestroyInstance(CDebugInfo* instance);

  // D3DCOLOR of four floats: 255 at or above 1, (int)(c * 255 + 0.5) above 0, else 0 (NaN too).
  static D3DCOLOR PackColour(const D3DXCOLOR& colour);

  // ---- world geometry: each call only appends to a batch ----
  void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour);
  // Packed colours, one per end.
  void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, DWORD fromColour, DWORD toColour);
  void AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXCOLOR& colour);
  void AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour);
  void AddDiamond(const D3DXVECTOR3& centre, float size, const D3DXCOLOR& colour);
  void AddCircle(const D3DXVECTOR3& centre, const D3DXVECTOR3& normal, float radius, const D3DXCOLOR& colour);
  void AddSphere(const D3DXVECTOR3& centre, float radius, const D3DXCOLOR& colour);
  void AddAlignedBox(const D3DXVECTOR3& centre, float sizeX, float sizeY, float sizeZ, const D3DXCOLOR& colour);
  void AddBoxCorners(const D3DXVECTOR3 corners[8], const D3DXCOLOR& colour);
  void AddOrientedBox(const float centre[3], const float size[3], const D3DXMATRIX& matrix, const D3DXCOLOR& colour);
  void AddGrid(const D3DXVECTOR3& centre, float width, float height, int32_t cellsX, int32_t cellsY,
               const D3DXCOLOR& colour);
  void AddPin(const D3DXVECTOR3& position, const D3DXCOLOR& colour);
  void AddCylinder(const D3DXVECTOR3& base, const D3DXVECTOR3& axis, float radius, float height, bool topSpokes,
                   bool baseSpokes, const D3DXCOLOR& colour);

  // ---- screen geometry ----
  void AddScreenLine(const D3DXVECTOR2& from, const D3DXVECTOR2& to, const D3DXCOLOR& colour);
  void AddGraphValue(const std::string& name, float value);
  void DrawGraph(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& name, float scale,
                 const D3DXCOLOR& colour, const D3DXCOLOR& frameColour);

  // ---- text ----
  void DrawText(uint32_t x, uint32_t y, const std::string& text, const D3DXCOLOR& colour, bool immediate);
  void DrawTextAligned(float x, float y, float alignX, float alignY, const std::string& text,
                       const D3DXCOLOR& colour, bool immediate = false);
  void AddLabel(const D3DXVECTOR3& position, const std::string& text, const D3DXCOLOR& colour, float scale);
  int32_t GetTextWidth(const std::string& text) const;
  int32_t GetLineHeight() const { return m_Font.GetLineHeight(); }

  // ---- console and text lines ----
  void SetConsoleArea(int32_t x, int32_t y, int32_t lineHeight);
  void PrintConsoleLine(const std::string& text);
  void AddTimedMessage(float seconds, const char* format, ...) LUMIVALE_PRINTF_FORMAT(3, 4);
  void AddTextLine(const char* format, ...) LUMIVALE_PRINTF_FORMAT(2, 3);
  bool HasTextLines() const { return !m_TextLines.empty(); }

  // ---- frame ----
  void Clear();
  void Render();
  void DrawTimedMessages();
  void DrawLabels();
  void ApplyLineStates();

  // Read access for the tools and tests.
  const SimpleMesh<DebugVertex>& GetWorldLines() const { return m_WorldLines; }
  const SimpleMesh<DebugScreenVertex>& GetScreenLines() const { return m_ScreenLines; }
  const SimpleMesh<DebugVertex>& GetTriangles() const { return m_Triangles; }
  const CachedText& GetQueuedText() const { return m_QueuedText; }
  const CachedText& GetImmediateText() const { return m_ImmediateText; }
  const CachedText& GetLabelText() const { return m_LabelText; }
  const std::vector<DebugLabel>& GetLabels() const { return m_Labels; }
  const std::list<std::string>& GetTextLines() const { return m_TextLines; }
  const std::vector<TimedMessage>& GetTimedMessages() const { return m_TimedMessages; }
  const std::map<std::string, std::vector<float>>& GetGraphSeries() const { return m_GraphSeries; }
  int32_t GetConsoleX() const { return m_nConsoleX; }
  int32_t GetConsoleTop() const { return m_nConsoleTop; }
  int32_t GetConsoleWidth() const { return m_nConsoleWidth; }
  int32_t GetConsoleLineHeight() const { return m_nConsoleLineHeight; }
  int32_t GetConsoleCursor() const { return m_nConsoleCursor; }
  const PackedFont& GetFont() const { return m_Font; }

  CDebugInfo(const CDebugInfo&) = delete;
  CDebugInfo& operator=(const CDebugInfo&) = delete;

private:
  CDebugInfo();
  ~CDebugInfo();

  void AddWorldLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR colour);
  void AddWorldTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, D3DCOLOR colour);
  IDirect3DDevice9* TakeDevice();

  CDeviceStateManager* m_pStateManager;
  IDirect3DDevice9* m_pDevice = nullptr;
  SimpleMesh<DebugVertex> m_WorldLines{D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_LINELIST};
  SimpleMesh<DebugScreenVertex> m_ScreenLines{D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPT_LINELIST};
  SimpleMesh<DebugVertex> m_Triangles{D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST};
  PackedFont m_Font;
  CachedText m_QueuedText;
  CachedText m_ImmediateText;
  CachedText m_LabelText;
  std::vector<DebugLabel> m_Labels;
  std::map<std::string, std::vector<float>> m_GraphSeries;
  int32_t m_nConsoleX = 0;
  int32_t m_nConsoleTop = 0;
  int32_t m_nConsoleWidth = 0;
  int32_t m_nConsoleLineHeight = 0;
  int32_t m_nConsoleCursor = 0;
  std::list<std::string> m_TextLines;
  std::vector<TimedMessage> m_TimedMessages;
  CLocalTimer m_Timer;
};

// Writes the render and stage states, transforms, material, shaders and bound textures behind the
// next draw into text and BMP files in the folder (created when missing).
void DumpDeviceState(const std::string& folder);
