// Batched screen text: every queued string becomes textured quads in screen space, drawn with one
// indexed call per batch. Owners clear, queue and render each frame. Also Font::DrawRect, one
// filled screen rectangle.
#pragma once

#include "engine/render/BufferManager.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDeviceStateManager;
class PackedFont;

struct QueuedText {
  std::string text;
  float x;
  float y;
  D3DXVECTOR4 color;  // r, g, b, a
  float scale;
};

class CachedText {
public:
  // 16-bit indices address at most this many characters per batch; later ones are not drawn.
  static const uint32_t MaxCharacters = 16384;

  CachedText();
  explicit CachedText(PackedFont* font, bool linearFiltering = true);
  ~CachedText();
  CachedText(const CachedText&) = delete;
  CachedText& operator=(const CachedText&) = delete;

  int AddText(const std::string& text, const D3DXVECTOR2& position, const D3DXVECTOR4& color, float scale);
  int AddTextAligned(const std::string& text, const D3DXVECTOR2& position, const D3DXVECTOR2& alignment,
                     const D3DXVECTOR4& color, float scale);
  float GetTextWidth(const std::string& text, float scale) const;
  void Render();
  void Clear();

  void SetFont(PackedFont* font) { m_pFont = font; }
  PackedFont* GetFont() const { return m_pFont; }

  uint32_t GetQueuedCharacters() const { return m_nQueuedCharacters; }
  uint32_t GetCapacity() const { return m_nCapacity; }
  uint32_t GetQuads() const { return m_nQuads; }
  const std::vector<QueuedText>& GetQueued() const { return m_Queued; }

  bool m_bLinearFiltering = true;

private:
  void CreateBuffers(uint32_t characters);
  void BuildVertices();

  std::vector<QueuedText> m_Queued;
  ManagedVertexBufferPtr m_pVertexSlice;
  ManagedIndexBufferPtr m_pIndexSlice;
  IDirect3DDevice9* m_pDevice = nullptr;
  CDeviceStateManager* m_pStateManager = nullptr;
  uint32_t m_nVertexCount = 0;
  uint32_t m_nIndexCount = 0;
  uint32_t m_nCapacity = 0;
  PackedFont* m_pFont = nullptr;
  uint32_t m_nQueuedCharacters = 0;
  bool m_bBuilt = false;
  uint32_t m_nQuads = 0;
  bool m_bReportedOverflow = false;
};

// Colour conversion shared by text and rectangles: 255 at or above 1, (int)(v*255+0.5) above 0, else 0.
D3DCOLOR ColorToD3D(const D3DXVECTOR4& color);

namespace Font {
// Fills the rectangle with the colour; the device given, else the state cache's; none: nothing.
void DrawRect(IDirect3DDevice9* device, int left, int top, int right, int bottom, const D3DXVECTOR4& color);
}
