// Draws Dear ImGui's draw data over Direct3D 9 through the state cache: the font atlas in a managed
// texture, all lists per frame in one dynamic vertex slice and one 16-bit index slice, one indexed
// draw per command with its clip rectangle as the scissor rectangle. Main thread only.
#pragma once

#include "engine/render/BufferManager.h"
#include "engine/render/ManagedTexture.h"

#include <d3d9.h>

struct ImDrawData;

class CImGuiRenderer {
public:
  // XYZRHW | DIFFUSE | TEX1, 28 bytes.
  static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

  CImGuiRenderer() = default;
  CImGuiRenderer(const CImGuiRenderer&) = delete;
  CImGuiRenderer& operator=(const CImGuiRenderer&) = delete;

  // Uploads the current context's font atlas and makes it the atlas's texture id; false when the
  // texture cannot be made.
  bool CreateFontTexture();
  // Draws onto the device's current render target; nothing without a device or data.
  void Render(ImDrawData* data);

  IDirect3DTexture9* GetFontTexture() { return m_pFont ? m_pFont->GetTexture() : nullptr; }
  const ManagedVertexBufferPtr& GetVertexSlice() const { return m_pVertices; }
  const ManagedIndexBufferPtr& GetIndexSlice() const { return m_pIndices; }

private:
  CManagedTexturePtr m_pFont;
  ManagedVertexBufferPtr m_pVertices;
  ManagedIndexBufferPtr m_pIndices;
  int m_nVertexCapacity = 0;
  int m_nIndexCapacity = 0;
};
