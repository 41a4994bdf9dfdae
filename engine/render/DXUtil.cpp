// Direct3D drawing and device helpers.
//
//   DrawScreenQuad          six pre-transformed vertices inside an undo level
//   DrwaRect                two pooled slices kept for the run; states stay set
//   gamma                   the two transfer functions and the ramp
//   LoadTextureFromStorage  counted cube texture from the main storage
//   ProjectToScreen         cached VIEW x PROJECTION and the device viewport
//   RegisterTexturePreview  tuning switch and rectangle
#include "engine/render/DXUtil.h"

#include "engine/core/Storage.h"
#include "engine/render/BufferManager.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/tuning/TuningControl.h"

#include <cmath>
#include <vector>

namespace DXUtil {

// ---- DrawScreenQuad ----

namespace {

struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
static_assert(sizeof(ScreenVertex) == 28, "XYZRHW | DIFFUSE | TEX1");

constexpr DWORD kScreenQuadFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

}  // namespace

void DrawScreenQuad(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, DWORD alpha,
                    D3DBLEND srcBlend, D3DBLEND destBlend, bool alphaBlend, D3DCOLOR color) {
  // -0.5 maps texels one to one onto pixels.
  const float left = float(rect.left) - 0.5f;
  const float top = float(rect.top) - 0.5f;
  const float right = float(rect.right) - 0.5f;
  const float bottom = float(rect.bottom) - 0.5f;
  const ScreenVertex vertices[6] = {
      {left, top, 0, 1, color, 0, 0},    {right, top, 0, 1, color, 1, 0},      {right, bottom, 0, 1, color, 1, 1},
      {left, top, 0, 1, color, 0, 0},    {right, bottom, 0, 1, color, 1, 1},   {left, bottom, 0, 1, color, 0, 1},
  };

  CDeviceStateManager* states = CDeviceStateManager::Instance();
  states->PushStates();
  states->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  states->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  states->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  states->SetRenderState(D3DRS_ZENABLE, FALSE);
  states->SetRenderState(D3DRS_DEPTHBIAS, 0);
  states->SetRenderState(D3DRS_FOGENABLE, FALSE);
  states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  states->SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend ? TRUE : FALSE);
  states->SetRenderState(D3DRS_SRCBLEND, srcBlend);
  states->SetRenderState(D3DRS_DESTBLEND, destBlend);
  states->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);

  if (srcBlend == D3DBLEND_DESTCOLOR && destBlend == D3DBLEND_SRCCOLOR) {
    // Multiply: the picture fades toward the neutral grey of a 2x modulating blend as alpha falls.
    states->SetRenderState(D3DRS_TEXTUREFACTOR, (alpha << 24) | 0x7F7F7F);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    states->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    states->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
    states->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  } else {
    states->SetRenderState(D3DRS_TEXTUREFACTOR, alpha << 24);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }

  device->SetTexture(0, texture);
  device->SetFVF(kScreenQuadFVF);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(ScreenVertex));
  states->PopStates();
}

// ---- DrwaRect ----

namespace {

struct RectVertex {
  float x, y, z, rhw;
  float u, v;
};
static_assert(sizeof(RectVertex) == 24, "XYZRHW | TEX1");

constexpr DWORD kRectFVF = D3DFVF_XYZRHW | D3DFVF_TEX1;

// Kept for the run; they may outlive their managers (then they give no buffer).
ManagedVertexBufferPtr g_rectVertices;
ManagedIndexBufferPtr g_rectIndices;

}  // namespace

void DrwaRect(IDirect3DDevice9* device, int width, int height, IDirect3DBaseTexture9* texture) {
  if (!device) return;

  if (!g_rectVertices) {
    g_rectVertices = VertexBufferManager::Instance()->CreateBuffer(
        4 * sizeof(RectVertex), kRectFVF, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, true,
        "DXUtil::DrwaRect");
  }
  if (!g_rectIndices) {
    g_rectIndices = IndexBufferManager::Instance()->CreateBuffer(6 * sizeof(WORD), D3DFMT_INDEX16,
                                                                 D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
                                                                 "DXUtil::DrwaRect");
    if (g_rectIndices) {
      static const WORD kIndices[6] = {0, 1, 2, 1, 3, 2};
      WORD* indices = static_cast<WORD*>(g_rectIndices->GetData(true));
      for (int i = 0; i < 6; ++i) indices[i] = kIndices[i];
    }
  }
  if (!g_rectVertices || !g_rectIndices) return;

  const float w = float(width) - 0.5f;
  const float h = float(height) - 0.5f;
  RectVertex* vertices = static_cast<RectVertex*>(g_rectVertices->GetData(true));
  vertices[0] = {-0.5f, -0.5f, 0, 1, 0, 0};
  vertices[1] = {w, -0.5f, 0, 1, 1, 0};
  vertices[2] = {-0.5f, h, 0, 1, 0, 1};
  vertices[3] = {w, h, 0, 1, 1, 1};

  g_rectVertices->Update();
  g_rectIndices->Update();
  IDirect3DVertexBuffer9* vertexBuffer = g_rectVertices->GetBuffer();
  IDirect3DIndexBuffer9* indexBuffer = g_rectIndices->GetBuffer();
  if (!vertexBuffer || !indexBuffer) return;

  device->SetStreamSource(0, vertexBuffer, g_rectVertices->GetOffset(), sizeof(RectVertex));
  device->SetIndices(indexBuffer);
  device->SetFVF(kRectFVF);
  device->SetVertexShader(nullptr);
  device->SetTexture(0, texture);
  device->SetTexture(1, nullptr);
  device->SetTexture(2, nullptr);

  CDeviceStateManager* states = CDeviceStateManager::Instance();
  states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  for (DWORD stage = 1; stage <= 2; ++stage) {
    states->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
  states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  states->SetRenderState(D3DRS_ZENABLE, FALSE);
  states->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  states->SetRenderState(D3DRS_FOGENABLE, FALSE);
  states->SetRenderState(D3DRS_COLORVERTEX, FALSE);
  states->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);

  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
}

// ---- gamma ----

WORD GammaBrightness(WORD entry, double factor) { return WORD(uint32_t(double(entry) * factor)); }

WORD GammaPower(WORD entry, double factor) {
  return WORD(uint32_t(std::pow(double(entry) / 65535.0, 1.0 / factor) * 65535.0));
}

void ApplyGammaRamp(IDirect3DDevice9* device, double factor, GammaTransfer transfer) {
  static bool s_captured = false;
  static D3DGAMMARAMP s_base;
  if (!s_captured) {
    device->GetGammaRamp(0, &s_base);
    // Kept as the system does it: the captured entries move up by 8 bits within 16.
    for (int i = 0; i < 256; ++i) {
      s_base.red[i] = WORD(s_base.red[i] << 8);
      s_base.green[i] = WORD(s_base.green[i] << 8);
      s_base.blue[i] = WORD(s_base.blue[i] << 8);
    }
    s_captured = true;
  }
  D3DGAMMARAMP ramp = s_base;
  for (int i = 2; i < 256; ++i) {
    ramp.red[i] = transfer(s_base.red[i], factor);
    ramp.green[i] = transfer(s_base.green[i], factor);
    ramp.blue[i] = transfer(s_base.blue[i], factor);
  }
  device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

// ---- LoadTextureFromStorage ----

IDirect3DCubeTexture9* LoadTextureFromStorage(const std::string& fileName) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  if (!states->GetDevice()) return nullptr;
  Storage::IStorage* storage = Storage::GetMainStorage();
  Storage::IStorageFile* file = storage->Open(fileName);
  if (!file) return nullptr;
  const uint32_t size = file->Size();
  std::vector<uint8_t> bytes(size);
  if (size) file->Read(bytes.data(), size);
  IDirect3DCubeTexture9* texture = nullptr;
  const HRESULT hr = states->CreateCubeTextureFromFileInMemory(bytes.data(), size, &texture);
  storage->Close(file);
  if (FAILED(hr)) return nullptr;
  return texture;
}

// ---- ProjectToScreen ----

void ProjectToScreen(D3DXVECTOR3* screen, const D3DXVECTOR3& world) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  D3DVIEWPORT9 viewport = {};
  states->GetDevice()->GetViewport(&viewport);
  D3DXMATRIX viewProjection;
  D3DXMatrixMultiply(&viewProjection, &states->GetTransform(D3DTS_VIEW), &states->GetTransform(D3DTS_PROJECTION));
  D3DXVECTOR4 clip;
  D3DXVec3Transform(&clip, &world, &viewProjection);
  screen->x = (clip.x / clip.w + 1.0f) * 0.5f * float(viewport.Width);
  screen->y = (0.5f - (clip.y / clip.w) * 0.5f) * float(viewport.Height);
  screen->z = clip.z;
}

D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& world) {
  D3DXVECTOR3 screen;
  ProjectToScreen(&screen, world);
  return screen;
}

}  // namespace DXUtil

// ---- RegisterTexturePreview ----

void RegisterTexturePreview(TuningControl& tuning, IDirect3DBaseTexture9* texture, const std::string& prefix) {
  std::string p = prefix;
  if (p.empty() || p.back() != '.') p += '.';

  TuningControl::CLeaf& enable = tuning.FindOrCreateLeaf(p + "Enable");
  const float enabled = enable.ValueCount() > 0 ? enable.ValueAt(0).GetFloat() : 0.0f;
  if (enabled == 0.0f) return;

  const int x = int(*tuning.Get(p + "X", 200));
  const int y = int(*tuning.Get(p + "Y", 10));
  const int width = int(*tuning.Get(p + "Width", 300));
  const int height = int(*tuning.Get(p + "Height", 300));
  const int alpha = int(*tuning.Get(p + "Alpha", 255));
  if (!texture) return;

  IDirect3DDevice9* device = nullptr;
  texture->GetDevice(&device);
  if (!device) return;
  const RECT rect = {x, y, x + width, y + height};
  DXUtil::DrawScreenQuad(device, rect, texture, DWORD(alpha), D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true,
                         0xFFFFFFFF);
  device->Release();
}
