// Multisampled back buffers on the OpenGL back end: drawn with several samples per pixel and
// resolved before copies and presents, so a slanted edge comes out with blended pixels.
#include "platform/d3d9/gl/gl_test_util.h"

#include <vector>

namespace {

using namespace d3d9test_util;

constexpr UINT kSize = 32;

class D3D9_SUITE(GlMultisample) : public GlDeviceTest {
 protected:
  // A device whose back buffer (and depth buffer) take `type` with `quality`.
  void Make(D3DMULTISAMPLE_TYPE type, DWORD quality) {
    D3DPRESENT_PARAMETERS p = Windowed(kSize, kSize);
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.MultiSampleType = type;
    p.MultiSampleQuality = quality;
    CreateGl(p);
  }

  // A white triangle below the diagonal over black, depth-tested against a cleared depth buffer.
  void DrawDiagonal() {
    struct V {
      float x, y, z, rhw;
      D3DCOLOR c;
    } v[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {0, (float)kSize, 0.5f, 1, 0xFFFFFFFF},
              {(float)kSize, (float)kSize, 0.5f, 1, 0xFFFFFFFF}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.f, 0);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->BeginScene();
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(V)));
    device->EndScene();
  }

  // The back buffer resolved into a render target and read back.
  std::vector<D3DCOLOR> Resolved() {
    IDirect3DTexture9* rt = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                            &rt, nullptr));
    Own(rt);
    IDirect3DSurface9* s = nullptr;
    rt->GetSurfaceLevel(0, &s);
    Own(s);
    EXPECT_EQ(D3D_OK, device->StretchRect(back, nullptr, s, nullptr, D3DTEXF_NONE));
    return Read(s);
  }

  static int Blended(const std::vector<D3DCOLOR>& pixels) {
    int n = 0;
    for (D3DCOLOR c : pixels) n += (c & 0xFF) > 0 && (c & 0xFF) < 0xFF;
    return n;
  }
};

TEST_F(D3D9_SUITE(GlMultisample), SlantedEdgeResolvesToBlendedPixels) {
  const struct {
    D3DMULTISAMPLE_TYPE type;
    DWORD quality;
  } cases[] = {{D3DMULTISAMPLE_4_SAMPLES, 0}, {D3DMULTISAMPLE_NONMASKABLE, 1}};
  for (const auto& c : cases) {
    Make(c.type, c.quality);
    DrawDiagonal();
    const std::vector<D3DCOLOR> pixels = Resolved();
    EXPECT_EQ(0xFFFFFFFFu, pixels[(kSize - 2) * kSize + 1]) << c.type;  // inside
    EXPECT_EQ(0xFF000000u, pixels[1 * kSize + kSize - 2]) << c.type;    // outside
    EXPECT_GE(Blended(pixels), (int)kSize / 2) << c.type;                // along the edge
    // The present shows the resolved image.
    ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
    UINT frontWidth = 0;
    const std::vector<D3DCOLOR> front = FrontBuffer(&frontWidth);
    for (UINT y = 0; y < kSize; ++y)
      for (UINT x = 0; x < kSize; ++x) ASSERT_EQ(pixels[y * kSize + x], front[y * frontWidth + x]) << x << "," << y;
    // Released before the next round makes its device.
    for (IUnknown* o : owned) o->Release();
    owned.clear();
    back->Release();
    back = nullptr;
    EXPECT_EQ(0u, t::GetBackendCounters(device).glErrors);
    device->Release();
    device = nullptr;
  }
}

TEST_F(D3D9_SUITE(GlMultisample), FillsBeforeDrawsReachEverySample) {
  Make(D3DMULTISAMPLE_4_SAMPLES, 0);
  // A CPU-side fill of the multisampled back buffer, then a draw over part of it: both show.
  ASSERT_EQ(D3D_OK, device->ColorFill(back, nullptr, 0xFF204060));
  const RECT left{0, 0, (LONG)kSize / 2, (LONG)kSize};
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  device->SetScissorRect(&left);
  struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
  } v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000}, {kSize - 0.5f, -0.5f, 0.5f, 1, 0xFFFF0000},
            {-0.5f, kSize - 0.5f, 0.5f, 1, 0xFFFF0000}, {kSize - 0.5f, kSize - 0.5f, 0.5f, 1, 0xFFFF0000}};
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device->BeginScene();
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V)));
  device->EndScene();
  const std::vector<D3DCOLOR> pixels = Resolved();
  EXPECT_EQ(0xFFFF0000u, pixels[5 * kSize + 3]);
  EXPECT_EQ(0xFF204060u, pixels[5 * kSize + kSize - 3]);
}

}  // namespace
