// Presents into X11 windows under Xvfb: the test starts itself under `xvfb-run` with the X11 window
// layer; the child draws through a GLX context and reads the windows back with XGetImage. Skipped
// where xvfb-run is missing.
#include <gtest/gtest.h>

// X11 first: the Win32 names come after and do not clash inside this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/d3d9/gl/gl_test_util.h"
#include "platform/win32/kernel/kernel_child.h"
#include "platform/win32/user/window_backend.h"
#include "support/on_path.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using namespace d3d9test_util;
using namespace kerneltest;

constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

class GlWindowChild : public GlDeviceTest {
 protected:
  void SetUp() override {
    if (!IsChild()) GTEST_SKIP() << "runs only as a child process";
    GlDeviceTest::SetUp();
    x = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, x);
  }
  void TearDown() override {
    if (!IsChild()) return;
    GlDeviceTest::TearDown();
    for (HWND w : windows) DestroyWindow(w);
    if (x) XCloseDisplay(x);
  }

  HWND MakeWindow(int left, int top, int w, int h) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "D3D9 Gl Window";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, left, top, w, h, nullptr, nullptr,
                                  nullptr, nullptr);
    windows.push_back(window);
    return window;
  }

  // The window's pixel as 0xRRGGBB once it holds `want` (the server may show it a moment later).
  unsigned long Pixel(HWND window, int px, int py, unsigned long want) {
    const ::Window native = platform::NativeWindowHandle(window);
    unsigned long got = 0xDEADBEEF;
    for (int i = 0; i < 300; ++i) {
      XSync(x, False);
      XWindowAttributes a;
      if (XGetWindowAttributes(x, native, &a) && a.map_state == IsViewable) {
        if (XImage* image = XGetImage(x, native, px, py, 1, 1, AllPlanes, ZPixmap)) {
          got = XGetPixel(image, 0, 0) & 0xFFFFFF;
          XDestroyImage(image);
          if (got == want) break;
        }
      }
      usleep(10000);
    }
    return got;
  }

  void MakeDevice(HWND window, UINT w, UINT h) {
    D3DPRESENT_PARAMETERS p = Windowed(w, h);
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.hDeviceWindow = window;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    CreateGl(p);
  }

  // Four quadrants: red, green / blue, white.
  void ClearQuadrants(UINT w, UINT h) {
    const D3DRECT q[4] = {{0, 0, (LONG)w / 2, (LONG)h / 2},
                          {(LONG)w / 2, 0, (LONG)w, (LONG)h / 2},
                          {0, (LONG)h / 2, (LONG)w / 2, (LONG)h},
                          {(LONG)w / 2, (LONG)h / 2, (LONG)w, (LONG)h}};
    const D3DCOLOR c[4] = {kRed, kGreen, kBlue, kWhite};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(D3D_OK, device->Clear(1, &q[i], D3DCLEAR_TARGET, c[i], 1.f, 0));
  }

  // The front buffer at (px, py).
  D3DCOLOR Front(int px, int py) {
    UINT w = 0;
    return FrontBuffer(&w)[py * w + px];
  }

  Display* x = nullptr;
  std::vector<HWND> windows;
};

TEST_F(GlWindowChild, PresentsStretchedUprightIntoEachChainsWindow) {
  HWND first = MakeWindow(0, 0, 640, 480), second = MakeWindow(700, 0, 200, 100);
  MakeDevice(first, 320, 240);
  ClearQuadrants(320, 240);
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  // 320 x 240 stretched over 640 x 480, row 0 at the top.
  EXPECT_EQ(0xFF0000u, Pixel(first, 160, 120, 0xFF0000));
  EXPECT_EQ(0x00FF00u, Pixel(first, 480, 120, 0x00FF00));
  EXPECT_EQ(0x0000FFu, Pixel(first, 160, 360, 0x0000FF));
  EXPECT_EQ(0xFFFFFFu, Pixel(first, 630, 470, 0xFFFFFF));

  // A second chain presents into its own window and leaves the first alone.
  D3DPRESENT_PARAMETERS p = Windowed(200, 100);
  p.hDeviceWindow = second;
  IDirect3DSwapChain9* chain = nullptr;
  IDirect3DSurface9* otherBack = AdditionalBackBuffer(p, &chain);
  ASSERT_NE(nullptr, otherBack);
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, otherBack));
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFF00, 1.f, 0));
  ASSERT_EQ(D3D_OK, chain->Present(nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(0xFFFF00u, Pixel(second, 100, 50, 0xFFFF00));
  EXPECT_EQ(0xFF0000u, Pixel(first, 160, 120, 0xFF0000));

  // The front buffer holds the presented back buffer unstretched at the window's client origin.
  EXPECT_EQ(kRed, Front(80, 60));
  EXPECT_EQ(kWhite, Front(240, 180));
  EXPECT_EQ(0xFF000000u, Front(400, 300));
}

TEST_F(GlWindowChild, GammaRampChangesTheWindowNotTheFrontBufferAndResetKeepsTheWindow) {
  HWND window = MakeWindow(0, 0, 64, 64);
  MakeDevice(window, 64, 64);
  D3DGAMMARAMP ramp;
  for (UINT n = 0; n < 256; ++n) {
    ramp.red[n] = (WORD)((n / 2) * 257);
    ramp.green[n] = (WORD)((255 - n) * 257);
    ramp.blue[n] = (WORD)(n * 257);
  }
  device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(200, 100, 50), 1.f, 0));
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0x649B32u, Pixel(window, 32, 32, 0x649B32));  // (100, 155, 50)
  EXPECT_EQ(D3DCOLOR_XRGB(200, 100, 50), Front(32, 32));
  // After a Reset to another size the remade chain finds its window again (identity ramp now).
  back->Release();
  back = nullptr;
  D3DPRESENT_PARAMETERS p = params;
  p.BackBufferWidth = p.BackBufferHeight = 16;
  ASSERT_EQ(D3D_OK, device->Reset(&p));
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.f, 0));
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0x00FF00u, Pixel(window, 60, 60, 0x00FF00));
}

// The player destroys its window before it releases the device: the drawable must go first, or the
// server has freed it with the window and its destruction is an X error.
TEST_F(GlWindowChild, TheWindowGoingBeforeTheDeviceMakesNoXError) {
  HWND window = MakeWindow(0, 0, 64, 64);
  MakeDevice(window, 64, 64);
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.f, 0));
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  testing::internal::CaptureStderr();
  DestroyWindow(window);
  windows.clear();
  // A present into the gone window shows nothing and fails nothing.
  EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  back->Release();
  back = nullptr;
  EXPECT_EQ(0u, device->Release());
  device = nullptr;
  EXPECT_EQ(std::string::npos, testing::internal::GetCapturedStderr().find("X error"));
}

// Behind the desktop icons with no window manager, the window is a part of the root: presents fill that
// part only (stretched, upright, through the gamma ramp too) and the rest of the root keeps its
// background; the shell's repaint (0x52C with 13, 1) and hiding give the part back to the background,
// and presents while hidden leave it so. While a compositor runs, presents go to a window of its own
// at the bottom instead. The root stays when the window goes.
TEST_F(GlWindowChild, ADesktopChildWithoutAWindowManagerPresentsIntoItsPartOfTheRoot) {
  const ::Window root = DefaultRootWindow(x);
  const unsigned long background = 0x204060;
  XSetWindowBackground(x, root, background);
  XClearWindow(x, root);
  XSync(x, False);
  auto rootPixel = [&](int px, int py, unsigned long want) {
    unsigned long got = 0xDEADBEEF;
    for (int i = 0; i < 300 && got != want; ++i, usleep(10000)) {
      XSync(x, False);
      if (XImage* image = XGetImage(x, root, px, py, 1, 1, AllPlanes, ZPixmap)) {
        got = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
      }
    }
    return got;
  };
  MakeWindow(0, 0, 1, 1);  // registers the class
  HWND progman = FindWindowA("Progman", "Program Manager");
  ASSERT_NE(nullptr, progman);
  HWND window = CreateWindowExA(0, "D3D9 Gl Window", "", WS_CHILD | WS_VISIBLE, 100, 60, 64, 48, progman, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(nullptr, window);
  windows.push_back(window);
  // Its own X window waits, unmapped, for a compositor; meanwhile it draws into the root.
  const ::Window own = platform::NativeWindowHandle(window);
  RECT part = {0, 0, 0, 0};
  EXPECT_TRUE(platform::NativeWindowArea(window, &part));
  EXPECT_TRUE(own != 0 && own != root);
  MakeDevice(window, 32, 24);

  struct Row {
    bool halfRed;  // a ramp halving red
    unsigned long red, green, blue, white;
  } const rows[] = {{false, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {true, 0x7F0000, 0x00FF00, 0x0000FF, 0x7FFFFF}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.halfRed ? "through a ramp" : "identity ramp");
    D3DGAMMARAMP ramp;
    for (UINT n = 0; n < 256; ++n) {
      ramp.red[n] = (WORD)((row.halfRed ? n / 2 : n) * 257);
      ramp.green[n] = ramp.blue[n] = (WORD)(n * 257);
    }
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    ClearQuadrants(32, 24);
    ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(row.red, rootPixel(116, 72, row.red));
    EXPECT_EQ(row.green, rootPixel(148, 72, row.green));
    EXPECT_EQ(row.blue, rootPixel(116, 96, row.blue));
    EXPECT_EQ(row.white, rootPixel(163, 107, row.white));
    for (const POINT& p : {POINT{99, 60}, POINT{164, 60}, POINT{100, 59}, POINT{100, 108}})
      EXPECT_EQ(background, rootPixel(int(p.x), int(p.y), background)) << p.x << ", " << p.y;
  }

  // The shell showing the plain desktop again clears what was drawn; the next present draws again.
  SendMessageA(progman, 0x52C, 13, 1);
  EXPECT_EQ(background, rootPixel(116, 72, background));
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(rows[1].red, rootPixel(116, 72, rows[1].red));

  ShowWindow(window, SW_HIDE);
  EXPECT_EQ(background, rootPixel(116, 72, background));
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  usleep(100000);
  EXPECT_EQ(background, rootPixel(148, 96, background));

  testing::internal::CaptureStderr();
  ShowWindow(window, SW_SHOWNA);
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));

  // A compositor takes the screen's selection: the root is left alone and the window of its own shows,
  // at the bottom of the stack; when the compositor goes, the root again.
  auto viewable = [&] {
    XWindowAttributes a;
    return XGetWindowAttributes(x, own, &a) && a.map_state == IsViewable;
  };
  auto onRoot = [&](bool want) {
    bool now = !want;
    for (int i = 0; i < 300 && now != want; ++i, usleep(10000)) now = platform::NativeWindowArea(window, &part);
    return now;
  };
  const ::Window compositor = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(x, "_NET_WM_CM_S0", False);
  XSetSelectionOwner(x, selection, compositor, CurrentTime);
  XSync(x, False);
  EXPECT_FALSE(onRoot(false));
  EXPECT_TRUE(viewable());
  ClearQuadrants(32, 24);
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0x7F0000u, Pixel(window, 16, 12, 0x7F0000));
  XSetSelectionOwner(x, selection, None, CurrentTime);
  XSync(x, False);
  EXPECT_TRUE(onRoot(true));
  EXPECT_FALSE(viewable());
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0x7F0000u, rootPixel(116, 72, 0x7F0000));
  XDestroyWindow(x, compositor);
  DestroyWindow(window);
  windows.pop_back();
  EXPECT_EQ(background, rootPixel(116, 72, background));
  EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  back->Release();
  back = nullptr;
  EXPECT_EQ(0u, device->Release());
  device = nullptr;
  EXPECT_EQ(std::string::npos, testing::internal::GetCapturedStderr().find("X error"));
}

TEST(GlWindow, PresentsIntoX11WindowsUnderXvfb) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string line = "xvfb-run -a -s \"-screen 0 1280x1024x24\" \"" + std::string(testenv::SelfPath()) +
                           "\" --gtest_filter=GlWindowChild.*";
  PROCESS_INFORMATION child = StartChild(line, {"LUMIVALE_WINDOW_BACKEND=x11"});
  ASSERT_NE(child.hProcess, nullptr);
  EXPECT_EQ(0u, FinishChild(child, 120000));
}

}  // namespace
