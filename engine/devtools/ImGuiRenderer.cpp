/*
 * Uploads Dear ImGui's font atlas once and then, each frame, draws its draw data with Direct3D 9's
 * fixed-function pipeline. CreateFontTexture must run first, because its texture becomes the
 * atlas's texture id, and each command's texture id is bound as a texture at draw time. Render
 * copies every draw list into one vertex slice and one index slice and records the device bindings
 * the state cache does not restore. It then pushes the cache's states, issues one scissored
 * indexed draw per command, pops the states and rebinds what it recorded.
 */
#include "engine/devtools/ImGuiRenderer.h"

#include "engine/render/DeviceStateManager.h"

#include <imgui.h>

#include <cstring>

namespace {

struct ImGuiVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
static_assert(sizeof(ImGuiVertex) == 28, "ImGui vertex layout");

}  // namespace

// Must run while the Dear ImGui context whose atlas is wanted is current, since it reads
// ImGui::GetIO().
bool CImGuiRenderer::CreateFontTexture() {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  m_pFont = new CManagedTexture(UINT(width), UINT(height), D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED);
  IDirect3DTexture9* texture = m_pFont->GetTexture();
  // m_pFont is already assigned when this fails, so GetFontTexture reports the same missing
  // texture.
  if (!texture) return false;
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return false;
  for (int y = 0; y < height; ++y) {
    const unsigned char* from = pixels + size_t(y) * size_t(width) * 4;
    // Destination rows step by locked.Pitch rather than width * 4, because a locked row may be
    // wider than its pixels.
    unsigned char* to = static_cast<unsigned char*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
    // RGBA bytes into A8R8G8B8 (bytes B, G, R, A): red and blue exchanged.
    for (int x = 0; x < width; ++x) {
      to[4 * x + 0] = from[4 * x + 2];
      to[4 * x + 1] = from[4 * x + 1];
      to[4 * x + 2] = from[4 * x + 0];
      to[4 * x + 3] = from[4 * x + 3];
    }
  }
  texture->UnlockRect(0);
  // Render casts each command's texture id back to a Direct3D texture, so this id must be a real
  // device texture.
  io.Fonts->SetTexID(static_cast<ImTextureID>(texture));
  return true;
}

void CImGuiRenderer::Render(ImDrawData* data) {
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  IDirect3DDevice9* device = cache->GetDevice();
  // Nothing is drawn for a null device or draw data, for frames with no vertices, or for a display
  // of zero width or height.
  if (!device || !data || data->TotalVtxCount <= 0 || data->DisplaySize.x <= 0.0f || data->DisplaySize.y <= 0.0f)
    return;

  // Buffers grow by half and never shrink.
  if (!m_pVertices || m_nVertexCapacity < data->TotalVtxCount) {
    // Capacity is one and a half times the need. For example, 1000 vertices make room for 1500, a
    // later frame of 1400 reuses that slice, and one of 1600 makes a new slice of 2400.
    m_nVertexCapacity = data->TotalVtxCount + data->TotalVtxCount / 2;
    m_pVertices = VertexBufferManager::Instance()->CreateBuffer(uint32_t(m_nVertexCapacity) * sizeof(ImGuiVertex), kFVF,
                                                                D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                                true, "ImGui");
  }
  if (!m_pIndices || m_nIndexCapacity < data->TotalIdxCount) {
    m_nIndexCapacity = data->TotalIdxCount + data->TotalIdxCount / 2;
    m_pIndices = IndexBufferManager::Instance()->CreateBuffer(uint32_t(m_nIndexCapacity) * sizeof(ImDrawIdx),
                                                              D3DFMT_INDEX16, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                              D3DPOOL_DEFAULT, false, "ImGui");
  }
  // If creation failed, the frame is dropped. The next frame tries again because the pointer test
  // above still fails.
  if (!m_pVertices || !m_pIndices) return;
  auto* vertices = static_cast<ImGuiVertex*>(m_pVertices->GetData(true));
  auto* indices = static_cast<ImDrawIdx*>(m_pIndices->GetData(true));
  if (!vertices || !indices) return;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (const ImDrawVert& v : list->VtxBuffer) {
      // Direct3D 9 samples pixel centres at integers: half a pixel back.
      const ImU32 c = v.col;  // ABGR
      *vertices++ = {v.pos.x - 0.5f, v.pos.y - 0.5f, 0.0f, 1.0f,
                     (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu), v.uv.x, v.uv.y};
    }
    std::memcpy(indices, list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    indices += list->IdxBuffer.Size;
  }
  // The slices are filled before Update, and only after that are their device buffers fetched.
  m_pVertices->Update();
  m_pIndices->Update();
  IDirect3DVertexBuffer9* vertexBuffer = m_pVertices->GetBuffer();
  IDirect3DIndexBuffer9* indexBuffer = m_pIndices->GetBuffer();
  if (!vertexBuffer || !indexBuffer) return;

  // What PopStates does not put back.
  RECT scissor = {};
  device->GetScissorRect(&scissor);
  IDirect3DBaseTexture9* texture = nullptr;
  device->GetTexture(0, &texture);
  IDirect3DVertexShader9* vertexShader = nullptr;
  device->GetVertexShader(&vertexShader);
  IDirect3DPixelShader9* pixelShader = nullptr;
  device->GetPixelShader(&pixelShader);
  IDirect3DVertexBuffer9* stream = nullptr;
  UINT streamOffset = 0, streamStride = 0;
  device->GetStreamSource(0, &stream, &streamOffset, &streamStride);
  IDirect3DIndexBuffer9* boundIndices = nullptr;
  device->GetIndices(&boundIndices);
  DWORD fvf = 0;
  device->GetFVF(&fvf);

  cache->PushStates();
  cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  cache->SetRenderState(D3DRS_ZENABLE, FALSE);
  cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
  cache->SetRenderState(D3DRS_LIGHTING, FALSE);
  cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  cache->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  cache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  cache->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  cache->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  cache->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  cache->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  cache->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  // Vertices are pre-transformed (XYZRHW), so no shaders are bound and the fixed-function stages
  // set above do the texturing and blending.
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetStreamSource(0, vertexBuffer, m_pVertices->GetOffset(), sizeof(ImGuiVertex));
  device->SetIndices(indexBuffer);
  device->SetFVF(kFVF);

  const ImVec2 origin = data->DisplayPos;
  // The slice offset is in bytes, while DrawIndexedPrimitive takes an index position, so it is
  // divided by the 2-byte index size.
  const UINT indexStart = m_pIndices->GetOffset() / sizeof(ImDrawIdx);
  int vertexOffset = 0, indexOffset = 0;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (const ImDrawCmd& command : list->CmdBuffer) {
      if (command.UserCallback) {
        // The reset callback is skipped because the states above stay set for the whole frame.
        if (command.UserCallback != ImDrawCallback_ResetRenderState) command.UserCallback(list, &command);
        continue;
      }
      // Clip rectangles are in display coordinates. For example, with origin (100, 50), a clip of
      // (110, 60, 300, 200) becomes the scissor (10, 10, 200, 150).
      const RECT clip = {LONG(command.ClipRect.x - origin.x), LONG(command.ClipRect.y - origin.y),
                         LONG(command.ClipRect.z - origin.x), LONG(command.ClipRect.w - origin.y)};
      // A clip with no width or height draws nothing.
      if (clip.right <= clip.left || clip.bottom <= clip.top) continue;
      device->SetScissorRect(&clip);
      device->SetTexture(0, static_cast<IDirect3DBaseTexture9*>(command.GetTexID()));
      // The base vertex is the list's first vertex in the shared slice plus the command's own
      // offset. The primitive count is ElemCount / 3 because the primitives are triangle lists.
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT(vertexOffset + int(command.VtxOffset)), 0,
                                   UINT(list->VtxBuffer.Size), indexStart + UINT(indexOffset) + command.IdxOffset,
                                   command.ElemCount / 3);
    }
    vertexOffset += list->VtxBuffer.Size;
    indexOffset += list->IdxBuffer.Size;
  }
  cache->PopStates();

  device->SetScissorRect(&scissor);
  device->SetTexture(0, texture);
  device->SetVertexShader(vertexShader);
  device->SetPixelShader(pixelShader);
  device->SetStreamSource(0, stream, streamOffset, streamStride);
  device->SetIndices(boundIndices);
  device->SetFVF(fvf);
  // Each Get call above added a reference, so each non-null object is released once after it has
  // been rebound.
  for (IUnknown* held : std::initializer_list<IUnknown*>{texture, vertexShader, pixelShader, stream, boundIndices})
    if (held) held->Release();
}
