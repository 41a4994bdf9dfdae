// A fresh null-back-end device per test for the D3DX tests, and pixel helpers.
#pragma once

#include <d3dx9.h>
#include <dxerr.h>
#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace d3dxtest {

namespace t = platform::d3d9test;

#ifdef D3DX9_FIXTURES
inline std::string Fixture(const char* name) { return std::string(D3DX9_FIXTURES) + "/" + name; }
#endif

inline std::vector<unsigned char> ReadFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back((unsigned char)c);
  std::fclose(f);
  return bytes;
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t::ResetTestControl();
    unsetenv("LUMIVALE_MACHINE");
    setenv("LUMIVALE_D3D_BACKEND", "null", 1);
    liveAtStart_ = t::LiveObjectsTotal();  // a test that stopped on a failed ASSERT may have left some
  }
  void TearDown() override {
    if (device) {
      EXPECT_EQ(0u, device->Release());
    }
    if (d3d) {
      EXPECT_EQ(0u, d3d->Release());
    }
    EXPECT_EQ(liveAtStart_, t::LiveObjectsTotal()) << "objects leaked";
    t::ResetTestControl();
  }
  // The default machine, or the adapter given as JSON (an "adapters" entry).
  void Create(const std::string& adapterJson = "") {
    if (!adapterJson.empty()) {
      std::string error;
      ASSERT_TRUE(t::SetTestMachineJson("{\"adapters\": [" + adapterJson + "]}", &error)) << error;
    }
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device));
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;

 private:
  unsigned liveAtStart_ = 0;
};

}  // namespace d3dxtest
