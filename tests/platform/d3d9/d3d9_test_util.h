// Shared by the Direct3D layer tests: a fixture with a fresh Direct3D object and a windowed
// 640 x 480 device, and small helpers.
#pragma once

#include <d3d9.h>
#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Suite names carry the layer's name (ctest -R D3D9); the counting back-end run has its own.
#ifdef LUMIVALE_D3D9_COUNTING_BACKEND
#define D3D9_SUITE(name) D3D9Counting##name
#elif defined(LUMIVALE_D3D9_GL_BACKEND)
#define D3D9_SUITE(name) D3D9Gl##name
#else
#define D3D9_SUITE(name) D3D9##name
#endif

namespace d3d9test_util {

namespace t = platform::d3d9test;

inline std::string MachineFile(const char* name) { return std::string(LUMIVALE_MACHINES_DIR) + "/" + name; }

inline D3DPRESENT_PARAMETERS Windowed(UINT w = 640, UINT h = 480) {
  D3DPRESENT_PARAMETERS p = {};
  p.BackBufferWidth = w;
  p.BackBufferHeight = h;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  return p;
}

// A borderless window whose client area is the rectangle given (the caller destroys it).
inline HWND MakePopupWindow(int x, int y, int width, int height) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "D3D9 Test Window";
  RegisterClassA(&wc);  // fails harmlessly once registered
  return CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
}

inline DWORD F2DW(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Fresh layer state per test; every object released and counted at the end.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t::ResetTestControl();
    unsetenv("LUMIVALE_MACHINE");
    setenv("LUMIVALE_D3D_BACKEND", "null", 1);
  }
  void TearDown() override {
    if (device) {
      EXPECT_EQ(0u, device->Release());
    }
    if (d3d) {
      EXPECT_EQ(0u, d3d->Release());
    }
    for (int i = 0; i < (int)t::ObjectType::Count; ++i)
      EXPECT_EQ(0u, t::LiveObjects((t::ObjectType)i)) << "objects of type " << i << " leaked";
    t::ResetTestControl();
  }
  // Creates the Direct3D object (from the machine in `json`, when given) and the device.
  void Create(D3DPRESENT_PARAMETERS p = Windowed(), const char* machineFile = nullptr) {
    if (machineFile) setenv("LUMIVALE_MACHINE", MachineFile(machineFile).c_str(), 1);
    if (!d3d) d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    params = p;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                                        &device));
    t::TakeDrawLog(device);
  }
  void CreateWithMachineJson(const std::string& json, D3DPRESENT_PARAMETERS p = Windowed()) {
    std::string error;
    ASSERT_TRUE(t::SetTestMachineJson(json, &error)) << error;
    Create(p);
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  D3DPRESENT_PARAMETERS params = {};
};

}  // namespace d3d9test_util
