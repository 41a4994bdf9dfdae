#include "engine/render/CachedText.h"

#include "engine/core/Log.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/PackedFont.h"

#include <cmath>
#include <cstring>

namespace {
const DWORD kTextFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x144
const DWORD kRectFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;                // 0x44

struct TextVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
static_assert(sizeof(TextVertex) == 28, "text vertex layout");

struct RectVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
};
static_assert(sizeof(RectVertex) == 20, "rectangle vertex layout");

BYTE Channel(float value) {
  if (value >= 1.0f) return 255;
  if (value > 0.0f) return BYTE(int(value * 255.0f + 0.5f));
  return 0;
}

// floor(v) + 0.5, values outside the 32-bit integer range unchanged.
float Snap(float v) {
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return v;
  return std::floor(v) + 0.5f;
}

int Kerning(const PackedGlyph& glyph, uint8_t next) {
  auto it = glyph.m_Kerning.find(next);
  return it == glyph.m_Kerning.end() ? 0 : it->second;
}
}  // namespace

D3DCOLOR ColorToD3D(const D3DXVECTOR4& c) {
  return D3DCOLOR_ARGB(Channel(c.w), Channel(c.x), Channel(c.y), Channel(c.z));
}

CachedText::CachedText() = default;

CachedText::CachedText(PackedFont* font, bool linearFiltering) : m_bLinearFiltering(linearFiltering), m_pFont(font) {}

CachedText::~CachedText() = default;

int CachedText::AddText(const std::string& text, const D3DXVECTOR2& position, const D3DXVECTOR4& color, float scale) {
  m_Queued.push_back({text, Snap(position.x), Snap(position.y), color, scale});
  m_nQueuedCharacters += uint32_t(text.size());
  return int(GetTextWidth(text, scale));
}

int CachedText::AddTextAligned(const std::string& text, const D3DXVECTOR2& position, const D3DXVECTOR2& alignment,
                               const D3DXVECTOR4& color, float scale) {
  const float width = GetTextWidth(text, scale);
  const float lineHeight = m_pFont ? float(m_pFont->GetLineHeight()) : 0.0f;
  const D3DXVECTOR2 at(position.x - width * alignment.x, position.y - lineHeight * scale * alignment.y);
  return AddText(text, at, color, scale);
}

float CachedText::GetTextWidth(const std::string& text, float scale) const {
  if (text.empty() || !m_pFont) return 0.0f;
  float width = 0.0f;
  for (size_t i = 0; i < text.size(); ++i) {
    const PackedGlyph& glyph = m_pFont->GetGlyph(text[i]);
    if (!glyph.m_bPresent) continue;
    const int k = i + 1 < text.size() ? Kerning(glyph, uint8_t(text[i + 1])) : 0;
    width += (float(k) + glyph.m_fAdvance) * scale;
  }
  return width;
}

void CachedText::Clear() {
  m_Queued.clear();
  m_nQueuedCharacters = 0;
  m_bBuilt = false;
}

void CachedText::CreateBuffers(uint32_t characters) {
  m_pStateManager = CDeviceStateManager::Instance();
  m_pDevice = m_pStateManager->GetDevice();
  m_nCapacity = characters;
  m_nVertexCount = 4 * characters;
  m_nIndexCount = 6 * characters;
  m_pVertexSlice = VertexBufferManager::Instance()->CreateBuffer(
      112 * characters, kTextFVF, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "CachedText");
  m_pIndexSlice = IndexBufferManager::Instance()->CreateBuffer(12 * characters, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                               D3DPOOL_DEFAULT, true, "CachedText");
  WORD* indices = m_pIndexSlice ? static_cast<WORD*>(m_pIndexSlice->GetData(true)) : nullptr;
  if (!indices) return;
  for (uint32_t k = 0; k < characters; ++k) {
    const WORD base = WORD(4 * k);
    WORD* q = indices + 6 * k;
    q[0] = base;
    q[1] = WORD(base + 1);
    q[2] = WORD(base + 2);
    q[3] = WORD(base + 2);
    q[4] = WORD(base + 3);
    q[5] = base;
  }
}

void CachedText::BuildVertices() {
  m_nQuads = 0;
  TextVertex* out = m_pVertexSlice ? static_cast<TextVertex*>(m_pVertexSlice->GetData(true)) : nullptr;
  if (!out || !m_pFont) return;
  bool truncated = false;
  for (const QueuedText& queued : m_Queued) {
    const D3DCOLOR color = ColorToD3D(queued.color);
    float sum = 0.0f;
    const PackedGlyph* previous = nullptr;
    for (char ch : queued.text) {
      const PackedGlyph& glyph = m_pFont->GetGlyph(ch);
      if (!glyph.m_bPresent) continue;
      if (m_nQuads >= m_nCapacity) {
        truncated = true;
        break;
      }
      const float k = previous ? float(Kerning(*previous, uint8_t(ch))) : 0.0f;
      const float left = (sum + glyph.m_fXOffset + k) * queued.scale + queued.x;
      const float top = glyph.m_fYOffset * queued.scale + queued.y;
      const float right = left + glyph.m_fWidth * queued.scale;
      const float bottom = top + glyph.m_fHeight * queued.scale;
      const float xs[4] = {left, right, right, left};
      const float ys[4] = {top, top, bottom, bottom};
      TextVertex* quad = out + 4 * m_nQuads;
      for (int c = 0; c < 4; ++c) {
        const D3DXVECTOR2 uv = c < int(glyph.m_Corners.size()) ? glyph.m_Corners[c] : D3DXVECTOR2(0.0f, 0.0f);
        quad[c] = {xs[c], ys[c], 0.0f, 1.0f, color, uv.x, uv.y};
      }
      ++m_nQuads;
      sum += k + glyph.m_fAdvance;
      previous = &glyph;
    }
    if (truncated) break;
  }
  if (truncated && !m_bReportedOverflow) {
    m_bReportedOverflow = true;
    LogMessage("CachedText: more than %u characters queued; the rest is not drawn\n", unsigned(MaxCharacters));
  }
}

void CachedText::Render() {
  if (m_nQueuedCharacters == 0 || !m_pFont) return;
  if (!m_bBuilt) {
    const uint32_t wanted = m_nQueuedCharacters < MaxCharacters ? m_nQueuedCharacters : MaxCharacters;
    if (!m_pVertexSlice || m_nCapacity < wanted) {
      const uint32_t capacity = m_nQueuedCharacters + 1000;
      CreateBuffers(capacity < MaxCharacters ? capacity : MaxCharacters);
    }
    BuildVertices();
    m_bBuilt = true;
  }
  if (m_nQuads == 0 || !m_pVertexSlice || !m_pIndexSlice) return;
  IDirect3DVertexBuffer9* vertices = m_pVertexSlice->GetBuffer();
  IDirect3DIndexBuffer9* indices = m_pIndexSlice->GetBuffer();
  IDirect3DDevice9* device = m_pStateManager ? m_pStateManager->GetDevice() : nullptr;
  if (!vertices || !indices || !device) return;

  CDeviceStateManager* cache = m_pStateManager;
  cache->PushStates();
  cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  cache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
  cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  cache->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  cache->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  cache->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  const DWORD filter = m_bLinearFiltering ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  cache->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  cache->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  cache->SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
  for (DWORD stage = 1; stage <= 2; ++stage) {
    cache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
  cache->SetRenderState(D3DRS_LIGHTING, FALSE);
  cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
  cache->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

  device->SetTexture(0, m_pFont->GetTexture());
  device->SetTexture(1, nullptr);
  device->SetTexture(2, nullptr);
  device->SetStreamSource(0, vertices, m_pVertexSlice->GetOffset(), sizeof(TextVertex));
  device->SetIndices(indices);
  device->SetFVF(kTextFVF);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * m_nQuads, m_pIndexSlice->GetOffset() / 2, 2 * m_nQuads);
  cache->PopStates();
}

namespace Font {
void DrawRect(IDirect3DDevice9* device, int left, int top, int right, int bottom, const D3DXVECTOR4& color) {
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  if (!device) device = cache->GetDevice();
  if (!device) return;
  // Kept for the rest of the process.
  static ManagedVertexBufferPtr s_vertices;
  static ManagedIndexBufferPtr s_indices;
  if (!s_vertices) {
    s_vertices = VertexBufferManager::Instance()->CreateBuffer(80, kRectFVF, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                               D3DPOOL_DEFAULT, false, "Font::DrawRect");
    s_indices = IndexBufferManager::Instance()->CreateBuffer(12, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                             false, "Font::DrawRect");
    if (WORD* q = s_indices ? static_cast<WORD*>(s_indices->GetData(true)) : nullptr) {
      const WORD pattern[6] = {0, 1, 2, 1, 3, 2};
      std::memcpy(q, pattern, sizeof(pattern));
    }
  }
  RectVertex* v = s_vertices ? static_cast<RectVertex*>(s_vertices->GetData(true)) : nullptr;
  if (!v) return;
  const D3DCOLOR c = ColorToD3D(color);
  const float l = float(left), t = float(top), r = float(right), b = float(bottom);
  v[0] = {l, t, 0.0f, 1.0f, c};
  v[1] = {r, t, 0.0f, 1.0f, c};
  v[2] = {l, b, 0.0f, 1.0f, c};
  v[3] = {r, b, 0.0f, 1.0f, c};
  IDirect3DVertexBuffer9* vb = s_vertices->GetBuffer();
  IDirect3DIndexBuffer9* ib = s_indices->GetBuffer();
  if (!vb || !ib) return;

  cache->PushStates();
  device->SetStreamSource(0, vb, s_vertices->GetOffset(), sizeof(RectVertex));
  device->SetIndices(ib);
  device->SetVertexShader(nullptr);
  device->SetFVF(kRectFVF);
  for (DWORD stage = 0; stage <= 2; ++stage) device->SetTexture(stage, nullptr);
  cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  for (DWORD stage = 1; stage <= 2; ++stage) {
    cache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
  cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  cache->SetRenderState(D3DRS_ZENABLE, FALSE);
  cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
  cache->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, s_indices->GetOffset() / 2, 2);
  cache->PopStates();
}
}  // namespace Font
