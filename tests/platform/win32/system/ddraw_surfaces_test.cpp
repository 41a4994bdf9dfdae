// DirectDraw's surfaces: the overlay hardware the answers describe, the primary at the primary
// monitor's size, a flipping FOURCC overlay chain in CPU memory, loss and restore.
#include <gtest/gtest.h>

#include <windows.h>
#include <ddraw.h>
#include <lumivale/ddraw_test.h>
#include <lumivale/user_testhooks.h>

#include <cstdlib>

#include "platform/win32/system/answers.h"

namespace {

// setenv with overwrite 0 runs during static initialization, so every test here uses the headless
// window backend unless the environment already names one. The flag only records whether setenv
// returned 0, not which backend ends up in use.
const bool kHeadless = setenv("LUMIVALE_WINDOW_BACKEND", "headless", 0) == 0;

// Loads DDRAW.DLL by name and resolves DirectDrawCreateEx at run time. Returns nullptr when the
// export is missing or creation fails, and SetUp turns that into an assertion failure.
IDirectDraw7* CreateDraw() {
  // GetProcAddress yields a FARPROC, so it is cast to void(*)() first and then to the typed
  // creation procedure.
  auto create = reinterpret_cast<DirectDrawCreateExProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(LoadLibraryA("DDRAW.DLL"), "DirectDrawCreateEx")));
  IDirectDraw7* draw = nullptr;
  // A null GUID asks for the default driver. The object comes back through the LPVOID* out
  // parameter only when the call succeeds.
  if (!create || FAILED(create(nullptr, reinterpret_cast<LPVOID*>(&draw), IID_IDirectDraw7, nullptr))) return nullptr;
  return draw;
}

// Describes a complex flipping overlay with one back buffer, so CreateSurface gives a front
// surface with one attached back buffer. fourCC must point to at least four characters, which
// MAKEFOURCC packs in order.
DDSURFACEDESC2 OverlayDesc(DWORD width, DWORD height, const char* fourCC) {
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.dwBackBufferCount = 1;
  desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
  desc.ddpfPixelFormat.dwFourCC = MAKEFOURCC(fourCC[0], fourCC[1], fourCC[2], fourCC[3]);
  return desc;
}

class DirectDrawSurfaces : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two test monitors are set before the DirectDraw object is created. The primary surface
    // created later has no size in its description.
    ASSERT_TRUE(platform::SetTestMonitors("1280x720;800x600"));
    // Answers are cleared before creation, so a test starts with no overlay caps or formats unless
    // it sets them itself.
    platform::ClearAnswers();
    draw_ = CreateDraw();
    ASSERT_NE(draw_, nullptr);
    ASSERT_EQ(draw_->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL), DD_OK);
  }
  // The DirectDraw object is released before LiveSurfaces is checked. A surface that a test forgot
  // to release would then show up as a nonzero count.
  void TearDown() override {
    if (draw_) draw_->Release();
    platform::ClearAnswers();
    EXPECT_EQ(platform::ddraw_test::LiveSurfaces(), 0);
  }
  IDirectDraw7* draw_ = nullptr;
};

// Three cases. With no answers, every overlay is refused as DDERR_NOOVERLAYHW. With stretch caps
// and only YUY2 listed, UYVY gets DDERR_INVALIDPIXELFORMAT. With a list that has blanks after
// commas and both codes, both are accepted and the stretch bit stays clear.
TEST_F(DirectDrawSurfaces, CapabilitiesAndFormatsFollowTheAnswers) {
  struct Case {
    const char* caps;
    const char* fourCC;
    DWORD capsFlags, keyFlags;
    HRESULT uyvy, yuy2;
  } const cases[] = {
      {nullptr, nullptr, 0, 0, DDERR_NOOVERLAYHW, DDERR_NOOVERLAYHW},
      {"overlay,stretch,destkey", "YUY2", DDCAPS_OVERLAY | DDCAPS_OVERLAYFOURCC | DDCAPS_OVERLAYSTRETCH,
       DDCKEYCAPS_DESTOVERLAY, DDERR_INVALIDPIXELFORMAT, DD_OK},
      {"overlay, destkey", "UYVY,YUY2", DDCAPS_OVERLAY | DDCAPS_OVERLAYFOURCC, DDCKEYCAPS_DESTOVERLAY, DD_OK, DD_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caps ? c.caps : "none");
    // Answers are cleared for each case, so the first case really has none and later cases do not
    // inherit an earlier list.
    platform::ClearAnswers();
    if (c.caps) platform::SetAnswer("ddraw.overlay_caps", c.caps);
    if (c.fourCC) platform::SetAnswer("ddraw.overlay_fourcc", c.fourCC);
    DDCAPS caps = {};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(draw_->GetCaps(&caps, nullptr), DD_OK);
    // Only the three overlay bits are compared, so other caps the object reports do not affect the
    // result.
    EXPECT_EQ(caps.dwCaps & (DDCAPS_OVERLAY | DDCAPS_OVERLAYFOURCC | DDCAPS_OVERLAYSTRETCH), c.capsFlags);
    EXPECT_EQ(caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY, c.keyFlags);
    // Each code is tried as a 64x32 chain. Any overlay that gets created is released at once, so
    // TearDown's live count stays zero.
    for (auto [code, expected] : {std::pair<const char*, HRESULT>{"UYVY", c.uyvy}, {"YUY2", c.yuy2}}) {
      DDSURFACEDESC2 desc = OverlayDesc(64, 32, code);
      IDirectDrawSurface7* overlay = nullptr;
      EXPECT_EQ(draw_->CreateSurface(&desc, &overlay, nullptr), expected) << code;
      if (overlay) overlay->Release();
    }
  }
  DDCAPS small = {};
  small.dwSize = 316;  // an older layout is refused
  EXPECT_EQ(draw_->GetCaps(&small, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DirectDrawSurfaces, OverlayChainFlipsShowsAndIsRestored) {
  platform::SetAnswer("ddraw.overlay_caps", "overlay,stretch,destkey");
  platform::SetAnswer("ddraw.overlay_fourcc", "UYVY");
  platform::SetAnswer("ddraw.pitch_align", "64");

  DDSURFACEDESC2 primaryDesc = {};
  primaryDesc.dwSize = sizeof primaryDesc;
  // Only the caps are given. The primary takes its size from the monitors and its format from the
  // implementation.
  primaryDesc.dwFlags = DDSD_CAPS;
  primaryDesc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface7* primary = nullptr;
  ASSERT_EQ(draw_->CreateSurface(&primaryDesc, &primary, nullptr), DD_OK);
  DDPIXELFORMAT format = {};
  format.dwSize = sizeof format;
  ASSERT_EQ(primary->GetPixelFormat(&format), DD_OK);
  EXPECT_EQ(format.dwFlags, DWORD(DDPF_RGB));
  EXPECT_EQ(format.dwRGBBitCount, 32u);

  // An odd width of 5 UYVY pixels is 10 bytes per row, which the pitch answer of 64 rounds up to a
  // 64-byte pitch.
  DDSURFACEDESC2 desc = OverlayDesc(5, 3, "UYVY");
  IDirectDrawSurface7* overlay = nullptr;
  ASSERT_EQ(draw_->CreateSurface(&desc, &overlay, nullptr), DD_OK);
  // The aggregate fills dwCaps, dwCaps2, dwCaps3 and the volume-depth union in that order. Only
  // the back-buffer bit is asked for.
  DDSCAPS2 backCaps = {DDSCAPS_BACKBUFFER, 0, 0, {0}};
  IDirectDrawSurface7* back = nullptr;
  ASSERT_EQ(overlay->GetAttachedSurface(&backCaps, &back), DD_OK);

  DDSURFACEDESC2 locked = {};
  locked.dwSize = sizeof locked;
  ASSERT_EQ(back->Lock(nullptr, &locked, DDLOCK_WRITEONLY, nullptr), DD_OK);
  EXPECT_EQ(locked.lPitch, 64);  // 5 pixels of 2 bytes, rounded up
  // A second lock of a surface that is already locked is refused, so the first lock's pointer
  // stays the one in use.
  EXPECT_EQ(back->Lock(nullptr, &locked, DDLOCK_WRITEONLY, nullptr), DDERR_SURFACEBUSY);
  static_cast<BYTE*>(locked.lpSurface)[64 * 2 + 9] = 0xAB;
  ASSERT_EQ(back->Unlock(nullptr), DD_OK);
  ASSERT_EQ(overlay->Flip(nullptr, DDFLIP_WAIT), DD_OK);

  EXPECT_FALSE(platform::ddraw_test::Overlay().found);  // not shown before UpdateOverlay
  DDOVERLAYFX fx = {};
  fx.dwSize = sizeof fx;
  // The low and high values of the destination key are equal, so it keys on one color. Only the
  // low value is checked.
  fx.dckDestColorkey = {0x100010, 0x100010};
  RECT source = {0, 0, 5, 3};
  // A null destination rectangle covers the whole destination, which wholeDestination reports.
  ASSERT_EQ(overlay->UpdateOverlay(&source, primary, nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &fx), DD_OK);
  platform::ddraw_test::ShownOverlay shown = platform::ddraw_test::Overlay();
  ASSERT_TRUE(shown.found);
  EXPECT_TRUE(shown.shown);
  EXPECT_TRUE(shown.wholeDestination);
  EXPECT_EQ(shown.destKeyLow, 0x100010u);
  EXPECT_EQ(shown.fourCC, MAKEFOURCC('U', 'Y', 'V', 'Y'));
  // The shown copy is pitch times height, 64 * 3 = 192 bytes, so the row padding is included.
  ASSERT_EQ(shown.bytes.size(), 64u * 3);
  EXPECT_EQ(shown.bytes[64 * 2 + 9], 0xAB);  // the flipped buffer is the shown one

  // After loss, every surface reports DDERR_SURFACELOST, and Lock and UpdateOverlay refuse with
  // the same code until Restore.
  platform::ddraw_test::LoseSurfaces();
  for (IDirectDrawSurface7* surface : {primary, overlay, back}) EXPECT_EQ(surface->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(back->Lock(nullptr, &locked, DDLOCK_WRITEONLY, nullptr), DDERR_SURFACELOST);
  EXPECT_EQ(overlay->UpdateOverlay(&source, primary, nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &fx),
            DDERR_SURFACELOST);
  for (IDirectDrawSurface7* surface : {primary, overlay, back}) {
    // Each surface of the chain and the primary is restored one by one, and each then reports
    // DD_OK from IsLost.
    EXPECT_EQ(surface->Restore(), DD_OK);
    EXPECT_EQ(surface->IsLost(), DD_OK);
  }

  DDBLTFX fill = {};
  fill.dwSize = sizeof fill;
  fill.dwFillColor = 0;
  // A color fill of 0 on the front overlay reaches the bytes Overlay() reports, so byte 137,
  // written before the flip, now reads 0.
  EXPECT_EQ(overlay->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fill), DD_OK);
  EXPECT_EQ(platform::ddraw_test::Overlay().bytes[64 * 2 + 9], 0);

  back->Release();  // the chain's own; the front surface releases both
  overlay->Release();
  // Once the front surface is released, no overlay is reported. The primary is released last.
  EXPECT_FALSE(platform::ddraw_test::Overlay().found);
  primary->Release();
}

}  // namespace
