// Real pixels on the CPU: lock bytes and pitch, lock rules, Clear, ColorFill, StretchRect,
// UpdateSurface, GetRenderTargetData and GetFrontBufferData.
#include "d3d9_test_util.h"

#include "platform/d3d9/device.h"
#include "platform/d3d9/pixels.h"

#include <algorithm>
#include <functional>
#include <vector>

using namespace d3d9test_util;

namespace {

// Fixture for the pixel tests. Each helper takes or returns a surface the caller owns and unlocks
// it before returning, so a test can lock the same surface again right away.
class D3D9_SUITE(Pixels) : public DeviceTest {
 protected:
  // Creation failure is recorded with EXPECT rather than ASSERT so the helper can still return a
  // value; the caller gets a null pointer or a surface it must Release.
  IDirect3DSurface9* Offscreen(UINT w, UINT h, D3DFORMAT f, D3DPOOL pool) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(w, h, f, pool, &s, nullptr));
    return s;
  }
  // Writes A8R8G8B8 pixels p(x, y) through a lock that honours the pitch.
  template <class F>
  void Fill32(IDirect3DSurface9* s, F p) {
    // The description supplies the loop bounds. Each row starts at y times the lock's pitch, not
    // at y times Width * 4, because rows can be padded past their pixels.
    D3DSURFACE_DESC d;
    s->GetDesc(&d);
    D3DLOCKED_RECT lr;
    // ASSERT in a void helper returns from it on failure, so nothing is written and no unlock is
    // attempted.
    ASSERT_EQ(D3D_OK, s->LockRect(&lr, nullptr, 0));
    for (UINT y = 0; y < d.Height; ++y)
      for (UINT x = 0; x < d.Width; ++x)
        reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = p(x, y);
    s->UnlockRect();
  }
  // Reads one pixel by locking the whole surface read-only on each call, so the surface must not
  // already be locked; LockRules shows a second lock is refused. Example: x = 3, y = 2 with a
  // 64-byte pitch reads bytes 140 to 143.
  DWORD At32(IDirect3DSurface9* s, UINT x, UINT y) {
    D3DLOCKED_RECT lr;
    EXPECT_EQ(D3D_OK, s->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    const DWORD v = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch)[x];
    s->UnlockRect();
    return v;
  }
  // The back buffer read back into system memory.
  IDirect3DSurface9* ReadBackBuffer() {
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DSURFACE_DESC d;
    back->GetDesc(&d);
    IDirect3DSurface9* copy = Offscreen(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(D3D_OK, device->GetRenderTargetData(back, copy));
    back->Release();
    return copy;
  }
};

// Every level of a full chain locks with the format's row size rounded up to the alignment and
// keeps the bytes written through the pitch.
TEST_F(D3D9_SUITE(Pixels), LockBytesAndPitchDownTo1x1) {
  // bytes counts per pixel for plain formats and per 4 x 4 block for DXT, which changes how
  // rowBytes and rows are derived below.
  struct Case {
    D3DFORMAT format;
    UINT bytes;  // per pixel, or per 4 x 4 block
    bool block;
  };
  const Case cases[] = {{D3DFMT_X8R8G8B8, 4, false}, {D3DFMT_R5G6B5, 2, false}, {D3DFMT_A16B16G16R16F, 8, false},
                        {D3DFMT_R16F, 2, false},     {D3DFMT_DXT1, 8, true},    {D3DFMT_DXT5, 16, true}};
  // Each alignment gets a fresh device built from a machine description, so the pitch rule is
  // checked at both a small and a large row alignment.
  for (UINT alignment : {4u, 64u}) {
    CreateWithMachineJson("{\"adapters\": [{\"rowAlignment\": " + std::to_string(alignment) + "}]}");
    for (const Case& c : cases) {
      IDirect3DTexture9* tex = nullptr;
      ASSERT_EQ(D3D_OK, device->CreateTexture(20, 12, 0, 0, c.format, D3DPOOL_MANAGED, &tex, nullptr));
      // A 20 x 12 texture with Levels 0 halves to 10 x 6, 5 x 3, 2 x 1 and 1 x 1, clamping each
      // side at 1, which makes five levels.
      ASSERT_EQ(5u, tex->GetLevelCount());
      for (UINT level = 0; level < 5; ++level) {
        D3DSURFACE_DESC d;
        tex->GetLevelDesc(level, &d);
        EXPECT_EQ(std::max(20u >> level, 1u), d.Width);
        EXPECT_EQ(std::max(12u >> level, 1u), d.Height);
        // Block formats count 4 x 4 blocks, rounding up. DXT1 at 5 x 3 has (5 + 3) / 4 = 2 blocks
        // of 8 bytes per row, so 16 row bytes and one block row; the pitch is 16 at alignment 4
        // and 64 at alignment 64.
        const UINT rowBytes = c.block ? (d.Width + 3) / 4 * c.bytes : d.Width * c.bytes;
        const UINT rows = c.block ? (d.Height + 3) / 4 : d.Height;
        D3DLOCKED_RECT lr;
        ASSERT_EQ(D3D_OK, tex->LockRect(level, &lr, nullptr, 0));
        // The pitch is rowBytes rounded up to the alignment: X8R8G8B8 at level 0 has 80 row bytes,
        // giving pitch 80 at alignment 4 and 128 at alignment 64.
        EXPECT_EQ((rowBytes + alignment - 1) / alignment * alignment, (UINT)lr.Pitch)
            << "format " << c.format << " level " << level << " alignment " << alignment;
        // The pattern differs per row, byte and level, so a wrong pitch, overlapping rows or two
        // levels sharing storage change the bytes read back.
        for (UINT y = 0; y < rows; ++y)
          for (UINT b = 0; b < rowBytes; ++b) static_cast<BYTE*>(lr.pBits)[y * lr.Pitch + b] = (BYTE)(y * 31 + b + level);
        tex->UnlockRect(level);
      }
      // Reading starts only after every level has been written, so a level whose writes landed on
      // another level's bytes is caught here.
      for (UINT level = 0; level < 5; ++level) {
        D3DSURFACE_DESC d;
        tex->GetLevelDesc(level, &d);
        const UINT rowBytes = c.block ? (d.Width + 3) / 4 * c.bytes : d.Width * c.bytes;
        const UINT rows = c.block ? (d.Height + 3) / 4 : d.Height;
        D3DLOCKED_RECT lr;
        ASSERT_EQ(D3D_OK, tex->LockRect(level, &lr, nullptr, D3DLOCK_READONLY));
        bool same = true;
        for (UINT y = 0; y < rows; ++y)
          for (UINT b = 0; b < rowBytes; ++b)
            same &= static_cast<BYTE*>(lr.pBits)[y * lr.Pitch + b] == (BYTE)(y * 31 + b + level);
        EXPECT_TRUE(same) << "format " << c.format << " level " << level;
        tex->UnlockRect(level);
      }
      tex->Release();
    }
    // A rectangle lock points at the rectangle's first pixel (first block for DXT).
    IDirect3DTexture9* dxt = nullptr;
    // A 16 x 16 DXT5 level has 4 blocks of 16 bytes in each block row.
    ASSERT_EQ(D3D_OK, device->CreateTexture(16, 16, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &dxt, nullptr));
    D3DLOCKED_RECT whole, part;
    // This whole-level lock only supplies the base address to compare with the rectangle lock.
    dxt->LockRect(0, &whole, nullptr, D3DLOCK_READONLY);
    BYTE* base = static_cast<BYTE*>(whole.pBits);
    dxt->UnlockRect(0);
    const RECT r = {8, 4, 16, 12};
    ASSERT_EQ(D3D_OK, dxt->LockRect(0, &part, &r, 0));
    // The rectangle starts at pixel (8, 4), which is block column 2 of block row 1: one pitch plus
    // two 16-byte blocks past the base.
    EXPECT_EQ(base + whole.Pitch + 2 * 16, part.pBits);
    dxt->UnlockRect(0);
    const RECT misaligned = {2, 0, 8, 4};
    // A left edge of 2 is not on a 4-pixel block boundary, so the rectangle lock is refused.
    EXPECT_EQ(D3DERR_INVALIDCALL, dxt->LockRect(0, &part, &misaligned, 0));
    dxt->Release();
    // Both counts must reach zero, proving every texture and level reference was returned.
    // Clearing the pointers leaves no stale device for the next round.
    EXPECT_EQ(0u, device->Release());
    EXPECT_EQ(0u, d3d->Release());
    device = nullptr;
    d3d = nullptr;
  }
}

// Each pair must convert exactly in both directions. 65504 is the largest finite half,
// 6.1035156e-05 is 2^-14, the smallest normal, and 5.9604645e-08 is 2^-24, the smallest subnormal.
TEST_F(D3D9_SUITE(Pixels), HalfFloatsConvertExactly) {
  const float values[] = {0.f, 1.f, -2.f, 0.5f, 65504.f, 6.1035156e-05f, 5.9604645e-08f};
  const uint16_t halves[] = {0x0000, 0x3C00, 0xC000, 0x3800, 0x7BFF, 0x0400, 0x0001};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(halves[i], d3d9::pixels::FloatToHalf(values[i])) << values[i];
    EXPECT_EQ(values[i], d3d9::pixels::HalfToFloat(halves[i])) << values[i];
  }
  // Near 1 a half step is 2^-10, about 0.00098, so 1.0002 lies closer to 1 than to the next half
  // and rounds down to 0x3C00.
  EXPECT_EQ(0x3C00, d3d9::pixels::FloatToHalf(1.0002f));  // rounds to nearest
  EXPECT_EQ(0x7C00, d3d9::pixels::FloatToHalf(1e6f));     // overflow to infinity
}

// Each texture case either locks with its flags or is refused. In the default pool a texture locks
// only when it is dynamic, and D3DLOCK_DISCARD needs dynamic usage.
TEST_F(D3D9_SUITE(Pixels), LockRules) {
  Create();
  struct Case {
    const char* name;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
    DWORD flags;
    HRESULT expected;
  };
  const Case textures[] = {
      {"managed", 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, D3D_OK},
      {"system memory", 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 0, D3D_OK},
      {"default pool, not dynamic", 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0, D3DERR_INVALIDCALL},
      {"default pool, dynamic", D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DLOCK_DISCARD, D3D_OK},
      {"render target", D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0, D3DERR_INVALIDCALL},
      {"discard without dynamic", 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DLOCK_DISCARD, D3DERR_INVALIDCALL},
  };
  for (const Case& c : textures) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 1, c.usage, c.format, c.pool, &tex, nullptr)) << c.name;
    D3DLOCKED_RECT lr;
    EXPECT_EQ(c.expected, tex->LockRect(0, &lr, nullptr, c.flags)) << c.name;
    if (c.expected == D3D_OK) {
      // A second lock fails while the first is held. The unlock after it must still succeed, so
      // the refused second lock leaves the first in place.
      EXPECT_EQ(D3DERR_INVALIDCALL, tex->LockRect(0, &lr, nullptr, 0)) << c.name << ": double lock";
      EXPECT_EQ(D3D_OK, tex->UnlockRect(0));
    }
    // This runs for refused locks too: an unlock with no lock held fails in every case.
    EXPECT_EQ(D3DERR_INVALIDCALL, tex->UnlockRect(0)) << c.name << ": not locked";
    tex->Release();
  }
  IDirect3DSurface9* depth = nullptr;
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, device->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                      nullptr));
  // D24S8 is not a lockable depth format; D16_LOCKABLE below is.
  EXPECT_EQ(D3DERR_INVALIDCALL, depth->LockRect(&lr, nullptr, 0));
  depth->Release();
  ASSERT_EQ(D3D_OK, device->CreateDepthStencilSurface(8, 8, D3DFMT_D16_LOCKABLE, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                      &depth, nullptr));
  EXPECT_EQ(D3D_OK, depth->LockRect(&lr, nullptr, 0));
  depth->UnlockRect();
  depth->Release();
  IDirect3DSurface9* back = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  EXPECT_EQ(D3DERR_INVALIDCALL, back->LockRect(&lr, nullptr, 0));  // not created lockable
  back->Release();
  // Plain default-pool offscreen surfaces lock, unlike default-pool textures without dynamic
  // usage.
  IDirect3DSurface9* plain = Offscreen(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
  EXPECT_EQ(D3D_OK, plain->LockRect(&lr, nullptr, 0));
  const RECT outside = {4, 4, 9, 8};
  // A right edge of 9 passes the 8-pixel width. Made while locked, this call could fail only as a
  // double lock, so it is repeated after the unlock to show the rectangle itself is refused.
  EXPECT_EQ(D3DERR_INVALIDCALL, plain->LockRect(&lr, &outside, 0));
  plain->UnlockRect();
  EXPECT_EQ(D3DERR_INVALIDCALL, plain->LockRect(&lr, &outside, 0));
  plain->Release();
}

TEST_F(D3D9_SUITE(Pixels), ClearTargetDepthAndStencilInTheViewportOrRectangles) {
  D3DPRESENT_PARAMETERS p = Windowed(16, 16);
  // A lockable 16-bit depth buffer lets the depth values be read back below.
  p.AutoDepthStencilFormat = D3DFMT_D16_LOCKABLE;
  Create(p);
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.f, 0));
  const D3DVIEWPORT9 vp = {4, 4, 8, 8, 0.f, 1.f};
  device->SetViewport(&vp);
  // With no rectangles, Clear covers only the viewport, pixels 4 to 11 on each axis, not the whole
  // target.
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.f, 0));
  const D3DRECT rects[] = {{0, 0, 6, 6}, {10, 10, 16, 16}};  // clipped to the viewport
  // The rectangles are cut to the viewport: the first becomes 4..5 and the second 10..11 on each
  // axis.
  ASSERT_EQ(D3D_OK, device->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 0.5f, 0));
  IDirect3DSurface9* copy = ReadBackBuffer();
  // (6, 6) and (9, 9) lie in the viewport but outside both cut rectangles, so they keep red. (3,
  // 3) and (12, 12) lie outside the viewport and keep the first clear.
  const DWORD outsideColor = 0xFF102030, viewport = 0xFFFF0000, rect = 0xFF00FF00;
  const struct { UINT x, y; DWORD color; } expect[] = {
      {0, 0, outsideColor}, {3, 3, outsideColor}, {4, 4, rect},   {5, 5, rect},        {6, 6, viewport},
      {9, 9, viewport},     {10, 10, rect},       {11, 11, rect}, {12, 12, outsideColor}, {15, 15, outsideColor}};
  for (auto& e : expect) EXPECT_EQ(e.color, At32(copy, e.x, e.y)) << e.x << "," << e.y;
  copy->Release();
  IDirect3DSurface9* depth = nullptr;
  device->GetDepthStencilSurface(&depth);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, depth->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  // Reads one 16-bit depth value, using the pitch to find the row.
  auto z = [&](UINT x, UINT y) { return reinterpret_cast<const WORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x]; };
  EXPECT_EQ(0xFFFFu, z(0, 0));
  // 0.5 maps to 0.5 x 65535 = 32767.5, which must be stored as 0x8000; a depth of 1.0 gives
  // 0xFFFF.
  EXPECT_EQ(0x8000u, z(5, 5));
  // (7, 7) is inside the viewport but outside the rectangles, and the viewport clear touched only
  // the target, so its depth stays 1.
  EXPECT_EQ(0xFFFFu, z(7, 7));
  depth->UnlockRect();
  depth->Release();
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.f, 0));  // D16 has no stencil
  // A rectangle count of 1 with no rectangle array is refused.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0));
}

// Clears in a row, read back every way bytes leave a surface: whole and partial locks of colour and
// depth, GetRenderTargetData, StretchRect from it, StretchRect, ColorFill and UpdateSurface into it,
// and presents read through the front buffer. Each read sees the clears in call order.
TEST_F(D3D9_SUITE(Pixels), ClearsInARowAreReadBackByEveryRead) {
  D3DPRESENT_PARAMETERS p = Windowed(16, 16);
  // A lockable back buffer lets compare lock it directly for the partial-lock read.
  p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  // D32F_LOCKABLE stores floats, so the depth reads can compare exactly with 0.5 and 1.
  p.AutoDepthStencilFormat = D3DFMT_D32F_LOCKABLE;
  Create(p);
  const DWORD grey = 0xFF404040, green = 0xFF00FF00, blue = 0xFF0000FF, white = 0xFFFFFFFF;
  const D3DRECT rects[] = {{0, 0, 4, 4}, {8, 8, 16, 12}};
  const D3DVIEWPORT9 part = {2, 2, 4, 4, 0.f, 1.f}, whole = {0, 0, 16, 16, 0.f, 1.f};
  // Whole grey and depth 1, whole in a colour of each round, green and depth 0.5 in two rectangles,
  // blue in a viewport over part of a green rectangle.
  DWORD wash = 0xFF000000;
  // wash grows by 0x100000 each round, changing its red byte. A read that shows an earlier round's
  // clears therefore fails instead of passing by accident.
  auto clearInARow = [&] {
    wash += 0x100000;
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, grey, 1.f, 0));
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, wash, 1.f, 0));
    ASSERT_EQ(D3D_OK, device->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, green, 0.5f, 0));
    device->SetViewport(&part);
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, blue, 1.f, 0));
    device->SetViewport(&whole);
  };
  // These are the two clear rectangles: x and y below 4, and x 8..15 with y 8..11.
  auto inRects = [](LONG x, LONG y) { return (x < 4 && y < 4) || (x >= 8 && y >= 8 && y < 12); };
  // Later clears win. The blue viewport covers 2..5 on both axes, partly over the first green
  // rectangle; next comes green, then the round's wash.
  auto expected = [&](LONG x, LONG y) {
    if (x >= 2 && x < 6 && y >= 2 && y < 6) return blue;
    return inRects(x, y) ? green : wash;
  };
  // Compares the rectangle r of a 32-bit surface, locked at r, with colour(x, y).
  auto compare = [](IDirect3DSurface9* s, const RECT& r, auto colour, const char* what) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, s->LockRect(&lr, &r, D3DLOCK_READONLY)) << what;
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) {
        const BYTE* row = static_cast<const BYTE*>(lr.pBits) + (y - r.top) * lr.Pitch;
        // The top byte is forced on because an X8 format's top byte carries no alpha, and every
        // expected colour has 0xFF there.
        const DWORD v = reinterpret_cast<const DWORD*>(row)[x - r.left] | 0xFF000000u;
        EXPECT_EQ(colour(x, y), v) << what << " at " << x << "," << y;
        if (colour(x, y) != v) y = r.bottom;  // one line per read
      }
    s->UnlockRect();
  };
  // middle covers blue, edges of both green rectangles and wash, and starts away from the origin,
  // so it also tests locking at an offset rectangle.
  const RECT all = {0, 0, 16, 16}, middle = {1, 3, 9, 10};
  IDirect3DSurface9 *back = nullptr, *depth = nullptr, *level = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  device->GetDepthStencilSurface(&depth);
  IDirect3DTexture9* target = nullptr;
  // A render-target texture level can be both a StretchRect destination and a GetRenderTargetData
  // source.
  ASSERT_EQ(D3D_OK, device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                          nullptr));
  target->GetSurfaceLevel(0, &level);
  // The copy has the 16 x 16 size and X8R8G8B8 format that these reads need.
  IDirect3DSurface9* copy = Offscreen(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);

  // Each read meets the clears afresh.
  clearInARow();
  compare(back, middle, expected, "partial lock");
  clearInARow();
  ASSERT_EQ(D3D_OK, device->GetRenderTargetData(back, copy));
  compare(copy, all, expected, "GetRenderTargetData");
  clearInARow();
  ASSERT_EQ(D3D_OK, device->StretchRect(back, nullptr, level, nullptr, D3DTEXF_POINT));
  ASSERT_EQ(D3D_OK, device->GetRenderTargetData(level, copy));
  compare(copy, all, expected, "StretchRect from the back buffer");
  clearInARow();
  D3DLOCKED_RECT lr;
  // Depth is locked at the same offset rectangle. The blue viewport clear touched only the target,
  // so depth is 0.5 only inside the rectangles.
  ASSERT_EQ(D3D_OK, depth->LockRect(&lr, &middle, D3DLOCK_READONLY));
  for (LONG y = middle.top; y < middle.bottom; ++y)
    for (LONG x = middle.left; x < middle.right; ++x) {
      const BYTE* row = static_cast<const BYTE*>(lr.pBits) + (y - middle.top) * lr.Pitch;
      EXPECT_EQ(inRects(x, y) ? 0.5f : 1.f, reinterpret_cast<const float*>(row)[x - middle.left])
          << "depth at " << x << "," << y;
    }
  depth->UnlockRect();

  // Writes into a cleared render target: the clear stays around the written part.
  IDirect3DSurface9* source = Offscreen(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT);
  device->ColorFill(source, nullptr, white);
  // The 2 x 2 system-memory surface is the UpdateSurface source. Placed at (8, 0), it writes x
  // 8..9 by y 0..1.
  IDirect3DSurface9* sys = Offscreen(2, 2, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
  Fill32(sys, [&](UINT, UINT) { return white; });
  const RECT corner = {0, 0, 4, 4}, far = {12, 12, 16, 16};
  const POINT at = {8, 0};
  const struct {
    const char* name;
    RECT written;
    std::function<HRESULT()> write;
  } writes[] = {
      {"StretchRect into part", corner,
       [&] { return device->StretchRect(source, nullptr, level, &corner, D3DTEXF_NONE); }},
      {"ColorFill of part", far, [&] { return device->ColorFill(level, &far, white); }},
      {"ColorFill of the whole", all, [&] { return device->ColorFill(level, nullptr, white); }},
      {"UpdateSurface into part", RECT{8, 0, 10, 2}, [&] { return device->UpdateSurface(sys, nullptr, level, &at); }},
  };
  for (const auto& w : writes) {
    // The texture level becomes the render target so Clear reaches it. The back buffer is restored
    // afterwards so later clearInARow rounds and the presents clear the back buffer.
    device->SetRenderTarget(0, level);
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, grey, 1.f, 0));
    ASSERT_EQ(D3D_OK, w.write()) << w.name;
    device->SetRenderTarget(0, back);
    ASSERT_EQ(D3D_OK, device->GetRenderTargetData(level, copy));
    const RECT& in = w.written;
    auto written = [&](LONG x, LONG y) { return x >= in.left && x < in.right && y >= in.top && y < in.bottom; };
    // Every pixel outside the written rectangle must still show the grey clear; the whole-surface
    // ColorFill leaves no grey.
    compare(copy, all, [&](LONG x, LONG y) { return written(x, y) ? white : grey; }, w.name);
  }
  sys->Release();
  source->Release();

  // Presents: the front image holds what was cleared before each present, over whole and partial
  // clears, and nothing cleared after it.
  D3DDISPLAYMODE mode;
  device->GetDisplayMode(0, &mode);
  // The shot has the display mode's size, which GetFrontBufferData requires.
  IDirect3DSurface9* shot = Offscreen(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  clearInARow();
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  // This clear comes after the present, so its white must not reach the front image.
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, white, 1.f, 0));
  ASSERT_EQ(D3D_OK, device->GetFrontBufferData(0, shot));
  compare(shot, all, expected, "first present");
  // The back buffer itself shows the white clear made after the present.
  compare(back, middle, [&](LONG, LONG) { return white; }, "the back buffer after the present");
  const D3DRECT small = {0, 0, 2, 2};
  // Only 0..1 on each axis turns blue over the white, and the next present shows that mix.
  ASSERT_EQ(D3D_OK, device->Clear(1, &small, D3DCLEAR_TARGET, blue, 1.f, 0));
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(D3D_OK, device->GetFrontBufferData(0, shot));
  compare(shot, all, [&](LONG x, LONG y) { return x < 2 && y < 2 ? blue : white; }, "second present");
  shot->Release();
  copy->Release();
  level->Release();
  target->Release();
  depth->Release();
  back->Release();
}

#ifndef LUMIVALE_D3D9_GL_BACKEND
// The null back end writes a clear only when the bytes are needed: a frame of clears and presents
// touches no pixel. Stencil, which no lock shows, is checked in the kept copy after it is made
// current; a long run of partial clears is kept in order.
TEST_F(D3D9_SUITE(Pixels), NullBackEndClearsWhenTheBytesAreNeeded) {
  D3DPRESENT_PARAMETERS p = Windowed(16, 16);
  // D24S8 gives the depth surface a stencil, which is read from the stored copy.
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  Create(p);
  IDirect3DSurface9 *back = nullptr, *depth = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  device->GetDepthStencilSurface(&depth);
  // The interface pointers are cast to the implementation's Surface so the test can see its stored
  // bytes, depth and stencil directly.
  d3d9::Surface& b = *static_cast<d3d9::Surface*>(back);
  d3d9::Surface& d = *static_cast<d3d9::Surface*>(depth);
  const DWORD everything = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, everything, 0xFF102030, 1.f, 3));
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  // After a full clear and a present, the stored colour bytes are still all zero, so neither call
  // wrote them.
  EXPECT_EQ(std::vector<BYTE>(b.data.bytes.size(), 0), b.data.bytes) << "the colour was written at the clear";
  EXPECT_EQ(std::vector<float>(16 * 16, 0.f), d.data.depth) << "the depth was written at the clear";

  const D3DRECT stencilRect = {4, 4, 8, 8};
  // Stencil becomes 7 in pixels 4..7 on both axes, over the 3 from the first clear. The next clear
  // then sets the whole depth to 0.25.
  ASSERT_EQ(D3D_OK, device->Clear(1, &stencilRect, D3DCLEAR_STENCIL, 0, 1.f, 7));
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0));
  // One pixel per partial clear, more clears than the list keeps before writing them out.
  for (LONG i = 0; i < 40; ++i) {
    // Pixel i sits at (i % 16, i / 16), so rows 0 and 1 fill completely and row 2 gets x 0..7 for
    // i up to 39.
    const D3DRECT one = {i % 16, i / 16, i % 16 + 1, i / 16 + 1};
    ASSERT_EQ(D3D_OK, device->Clear(1, &one, D3DCLEAR_TARGET, 0xFF000000u | (DWORD)i, 1.f, 0));
  }
  // ReadBack makes the stored copy of the depth surface current, writing its pending clears in
  // call order.
  ASSERT_EQ(D3D_OK, static_cast<d3d9::Device*>(device)->backend().ReadBack(d));
  std::vector<BYTE> stencil(16 * 16, 3);
  // The expected stencil is 3 everywhere from the first clear and 7 in the 4 x 4 block.
  for (UINT y = 4; y < 8; ++y) std::fill_n(stencil.begin() + y * 16 + 4, 4, BYTE(7));
  EXPECT_EQ(stencil, d.data.stencil);
  EXPECT_EQ(std::vector<float>(16 * 16, 0.25f), d.data.depth);
  IDirect3DSurface9* copy = ReadBackBuffer();
  // Pixels 40..47 are row 2, x 8..15, which no one-pixel clear reached, so they keep the first
  // full clear's colour. Each pixel i below 40 has blue byte i.
  for (UINT i = 0; i < 48; ++i) EXPECT_EQ(i < 40 ? 0xFF000000u | i : 0xFF102030u, At32(copy, i % 16, i / 16)) << i;
  copy->Release();
  depth->Release();
  back->Release();
}
#endif

// Each case fills the middle 2 x 2, then checks pixel (1, 1) in the surface's own encoding and
// pixel (0, 0), which must stay zero.
TEST_F(D3D9_SUITE(Pixels), ColorFillConvertsToTheSurfaceFormat) {
  Create();
  struct Case {
    D3DFORMAT format;
    DWORD color;
    DWORD expected;  // the first pixel's bytes
    UINT bytes;
  };
  // From 0xFF8040, R5G6B5 keeps red 31, green 32 and blue 8. X8R8G8B8 stores 0xFF in the top byte
  // although the colour gave 00. A1R5G5B5 with alpha 0 clears the alpha bit. A4R4G4B4 of
  // 0xFF00FF00 gives alpha F and green F.
  const Case cases[] = {{D3DFMT_A8R8G8B8, 0x80FF8040, 0x80FF8040, 4},
                        {D3DFMT_X8R8G8B8, 0x00FF8040, 0xFFFF8040, 4},
                        {D3DFMT_R5G6B5, 0xFFFF8040, (31u << 11) | (32u << 5) | 8u, 2},
                        {D3DFMT_A1R5G5B5, 0x00FF0000, 31u << 10, 2},
                        {D3DFMT_A4R4G4B4, 0xFF00FF00, 0xF0F0, 2}};
  for (const Case& c : cases) {
    IDirect3DSurface9* s = Offscreen(4, 4, c.format, D3DPOOL_DEFAULT);
    const RECT r = {1, 1, 3, 3};
    ASSERT_EQ(D3D_OK, device->ColorFill(s, &r, c.color)) << c.format;
    D3DLOCKED_RECT lr;
    s->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    DWORD first = 0, corner = 0;
    // Pixel (1, 1) is one pitch plus one pixel past the start. Copying only c.bytes into a zeroed
    // DWORD puts a 16-bit pixel in the low bits on a little-endian machine.
    std::memcpy(&first, static_cast<BYTE*>(lr.pBits) + lr.Pitch + c.bytes, c.bytes);
    std::memcpy(&corner, lr.pBits, c.bytes);
    s->UnlockRect();
    EXPECT_EQ(c.expected, first) << c.format;
    EXPECT_EQ(0u, corner) << c.format;
    s->Release();
  }
  IDirect3DSurface9* sys = Offscreen(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->ColorFill(sys, nullptr, 0));  // default pool only
  sys->Release();
}

// 4 x 4 source: red = 16 x, green = 64 y.
DWORD Src(UINT x, UINT y) { return 0xFF000000u | (16u * x) << 16 | (64u * y) << 8; }

TEST_F(D3D9_SUITE(Pixels), StretchRectPointAndLinearAreExactOn4x4Sources) {
  Create();
  IDirect3DSurface9* src = Offscreen(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
  Fill32(src, Src);
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(D3D_OK,
            device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr));
  IDirect3DSurface9* dst = nullptr;
  target->GetSurfaceLevel(0, &dst);
  IDirect3DSurface9* copy = Offscreen(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  // Each call reads the whole target back again, so it sees the latest StretchRect.
  auto pixel = [&](UINT x, UINT y) {
    device->GetRenderTargetData(dst, copy);
    return At32(copy, x, y);
  };
  auto rg = [](UINT r, UINT g) { return 0xFF000000u | r << 16 | g << 8; };

  // Magnify 4 -> 8: point takes source x / 2; linear blends at (x + 0.5) / 2 - 0.5, clamped.
  ASSERT_EQ(D3D_OK, device->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_POINT));
  // Point magnify maps destination x to source x / 2: (1, 1) takes (0, 0), (3, 5) takes (1, 2),
  // and (7, 7) takes (3, 3).
  EXPECT_EQ(Src(0, 0), pixel(1, 1));
  EXPECT_EQ(Src(1, 2), pixel(3, 5));
  EXPECT_EQ(Src(3, 3), pixel(7, 7));
  ASSERT_EQ(D3D_OK, device->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_LINEAR));
  // Destination 0 maps to source -0.25, clamped to 0, which gives black. Destination 1 maps to
  // 0.25: a quarter of red 16 is 4, and a quarter of green 64 is 16.
  EXPECT_EQ(rg(0, 0), pixel(0, 0));
  EXPECT_EQ(rg(4, 16), pixel(1, 1));    // 0.25 of the way to pixel (1, 1)
  EXPECT_EQ(rg(12, 48), pixel(2, 2));   // 0.75
  EXPECT_EQ(rg(48, 192), pixel(7, 7));  // clamped to the last pixel
  // Minify 4 -> 2 into a corner of the target: point takes the odd pixels, linear averages 2 x 2.
  const RECT quarter = {0, 0, 2, 2};
  // Point minify samples at (x + 0.5) x 2, which is source 1 and source 3, so the odd pixels.
  ASSERT_EQ(D3D_OK, device->StretchRect(src, nullptr, dst, &quarter, D3DTEXF_POINT));
  EXPECT_EQ(Src(1, 1), pixel(0, 0));
  EXPECT_EQ(Src(3, 3), pixel(1, 1));
  ASSERT_EQ(D3D_OK, device->StretchRect(src, nullptr, dst, &quarter, D3DTEXF_LINEAR));
  // Linear minify samples at (x + 0.5) x 2 - 0.5. Position 0.5 averages sources 0 and 1 to red 8,
  // green 32; position 2.5 averages 2 and 3 to red 40, green 160.
  EXPECT_EQ(rg(8, 32), pixel(0, 0));
  EXPECT_EQ(rg(40, 160), pixel(1, 1));
  // A sub-rectangle at the same size is a copy; a format conversion rounds per channel.
  const RECT from = {2, 1, 4, 3};
  const RECT to = {5, 5, 7, 7};
  // Both rectangles are 2 x 2, so D3DTEXF_NONE copies: (5, 5) takes (2, 1) and (6, 6) takes (3,
  // 2).
  ASSERT_EQ(D3D_OK, device->StretchRect(src, &from, dst, &to, D3DTEXF_NONE));
  EXPECT_EQ(Src(2, 1), pixel(5, 5));
  EXPECT_EQ(Src(3, 2), pixel(6, 6));
  IDirect3DSurface9* src565 = Offscreen(4, 4, D3DFMT_R5G6B5, D3DPOOL_DEFAULT);
  device->ColorFill(src565, nullptr, 0xFFFFFFFF);
  // White R5G6B5 must widen to 0xFF in every channel, alpha included, in the A8R8G8B8 target.
  ASSERT_EQ(D3D_OK, device->StretchRect(src565, nullptr, dst, nullptr, D3DTEXF_POINT));
  EXPECT_EQ(0xFFFFFFFFu, pixel(4, 4));
  // Refusals: system memory source, a destination that is no render target, the same surface.
  IDirect3DSurface9* sys = Offscreen(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(sys, nullptr, dst, nullptr, D3DTEXF_POINT));
  // src is a plain default-pool surface, not a render target, so it is refused as a destination.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(dst, nullptr, src, nullptr, D3DTEXF_POINT));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(dst, nullptr, dst, nullptr, D3DTEXF_POINT));
  sys->Release();
  src565->Release();
  copy->Release();
  dst->Release();
  target->Release();
  src->Release();
}

TEST_F(D3D9_SUITE(Pixels), UpdateSurfaceCopiesFromSystemMemory) {
  Create();
  IDirect3DSurface9* sys = Offscreen(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  Fill32(sys, Src);
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr));
  IDirect3DSurface9* level = nullptr;
  tex->GetSurfaceLevel(0, &level);
  // A 2 x 3 source rectangle placed at (5, 2) lands on x 5..6 by y 2..4.
  const RECT r = {1, 1, 3, 4};
  const POINT at = {5, 2};
  ASSERT_EQ(D3D_OK, device->UpdateSurface(sys, &r, level, &at));
  // (5, 2) takes source (1, 1), and (6, 4), the last pixel written, takes (2, 3). (7, 4) is past
  // the copy and stays zero.
  EXPECT_EQ(Src(1, 1), At32(level, 5, 2));
  EXPECT_EQ(Src(2, 3), At32(level, 6, 4));
  EXPECT_EQ(0u, At32(level, 7, 4));
  const POINT outside = {7, 7};
  // Placed at (7, 7), the 2 x 3 copy would cross the 8 x 8 edge.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->UpdateSurface(sys, &r, level, &outside));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->UpdateSurface(level, nullptr, sys, nullptr));  // wrong pools
  level->Release();
  tex->Release();
  // DXT: whole blocks.
  IDirect3DTexture9* sysDxt = nullptr;
  IDirect3DTexture9* dxt = nullptr;
  // An 8 x 8 DXT1 level is 2 x 2 blocks of 8 bytes: 16 bytes per block row and 32 bytes in all.
  ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &sysDxt, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_DXT1, D3DPOOL_DEFAULT, &dxt, nullptr));
  D3DLOCKED_RECT lr;
  sysDxt->LockRect(0, &lr, nullptr, 0);
  // Byte i goes to offset i % 16 of block row i / 16, so a copy that ignored the pitch would
  // misplace the second block row.
  for (int i = 0; i < 32; ++i) static_cast<BYTE*>(lr.pBits)[(i / 16) * lr.Pitch + i % 16] = (BYTE)(i + 1);
  sysDxt->UnlockRect(0);
  IDirect3DSurface9 *a = nullptr, *b = nullptr;
  sysDxt->GetSurfaceLevel(0, &a);
  dxt->GetSurfaceLevel(0, &b);
  ASSERT_EQ(D3D_OK, device->UpdateSurface(a, nullptr, b, nullptr));
  dxt->LockRect(0, &lr, nullptr, D3DLOCK_READONLY);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(i + 1, static_cast<BYTE*>(lr.pBits)[(i / 16) * lr.Pitch + i % 16]);
  dxt->UnlockRect(0);
  const POINT odd = {2, 0};
  const RECT block = {0, 0, 4, 4};
  // A destination x of 2 is not on a block boundary, so the copy is refused.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->UpdateSurface(a, &block, b, &odd));
  a->Release();
  b->Release();
  sysDxt->Release();
  dxt->Release();
  sys->Release();
}

TEST_F(D3D9_SUITE(Pixels), GetRenderTargetDataNeedsASystemMemoryTwin) {
  Create(Windowed(8, 8));
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.f, 0);
  IDirect3DSurface9* copy = ReadBackBuffer();
  // (7, 7) is the last pixel, so it shows the clear reached the whole 8 x 8 target.
  EXPECT_EQ(0xFF336699u, At32(copy, 7, 7));
  copy->Release();
  IDirect3DSurface9* back = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  IDirect3DSurface9* wrongSize = Offscreen(4, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
  IDirect3DSurface9* wrongPool = Offscreen(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH);
  // Both size and pool must match: a 4 x 8 surface and a scratch surface are each refused.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->GetRenderTargetData(back, wrongSize));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->GetRenderTargetData(back, wrongPool));
  wrongSize->Release();
  wrongPool->Release();
  back->Release();
}

TEST_F(D3D9_SUITE(Pixels), FrontBufferHasTheDisplayModeSize) {
  // The window is 640 x 480 while the display mode is 1920 x 1080, so the shot must have the
  // mode's size.
  Create(Windowed(640, 480), "monitor_1920x1080.json");
  IDirect3DSurface9* shot = Offscreen(1920, 1080, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  ASSERT_EQ(D3D_OK, device->GetFrontBufferData(0, shot));
  EXPECT_EQ(0xFF000000u, At32(shot, 0, 0));  // black before any present
  // The clear colour has alpha 0, yet it reads back with 0xFF alpha in the A8R8G8B8 shot.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00C08040, 1.f, 0);
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.f, 0);  // after the present: not seen
  IDirect3DSwapChain9* chain = nullptr;
  device->GetSwapChain(0, &chain);
  ASSERT_EQ(D3D_OK, chain->GetFrontBufferData(shot));
  chain->Release();
  // The image covers 0..639 by 0..479 from the origin, and pixels beyond it stay black.
  EXPECT_EQ(0xFFC08040u, At32(shot, 0, 0));
  EXPECT_EQ(0xFFC08040u, At32(shot, 639, 479));
  EXPECT_EQ(0xFF000000u, At32(shot, 640, 479));
  EXPECT_EQ(0xFF000000u, At32(shot, 1919, 1079));
  IDirect3DSurface9* windowSized = Offscreen(640, 480, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  // A surface of the window's size is refused; the shot must have the display mode's size.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->GetFrontBufferData(0, windowSized));
  IDirect3DSurface9* wrongFormat = Offscreen(1920, 1080, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH);
  // The next test accepts a 1920 x 1080 scratch A8R8G8B8 surface, so this refusal comes from the
  // X8R8G8B8 format.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->GetFrontBufferData(0, wrongFormat));
  wrongFormat->Release();
  windowSized->Release();
  shot->Release();
}

// A windowed device's image is read back where its window's client area is.
TEST_F(D3D9_SUITE(Pixels), FrontBufferPlacesTheImageAtTheClientArea) {
  // The expectations below place the image on 100..163 by 50..81, the window's 64 x 32 client
  // area.
  HWND window = MakePopupWindow(100, 50, 64, 32);
  ASSERT_NE(nullptr, window);
  D3DPRESENT_PARAMETERS p = Windowed(64, 32);
  p.hDeviceWindow = window;
  Create(p, "monitor_1920x1080.json");
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00C08040, 1.f, 0);
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  // A scratch-pool surface of the mode's size is accepted here.
  IDirect3DSurface9* shot = Offscreen(1920, 1080, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH);
  ASSERT_EQ(D3D_OK, device->GetFrontBufferData(0, shot));
  EXPECT_EQ(0xFF000000u, At32(shot, 0, 0));
  // (99, 50) is one pixel left of the image, and (164, 81) below is one pixel past its right edge.
  EXPECT_EQ(0xFF000000u, At32(shot, 99, 50));
  EXPECT_EQ(0xFFC08040u, At32(shot, 100, 50));
  EXPECT_EQ(0xFFC08040u, At32(shot, 163, 81));
  EXPECT_EQ(0xFF000000u, At32(shot, 164, 81));
  shot->Release();
  DestroyWindow(window);
}

}  // namespace
