// A windowed device on the configured Direct3D back end, bound to the engine's state cache, for the
// tests that draw or load through the engine's render classes.
#pragma once

#include "engine/render/DeviceStateManager.h"

#include <d3d9.h>

#include <gtest/gtest.h>

namespace testdevice {

class BoundDevice {
public:
  // `depth`: the format of an automatic depth-stencil surface; D3DFMT_UNKNOWN for none.
  void Create(UINT width, UINT height, D3DFORMAT format, D3DFORMAT depth = D3DFMT_UNKNOWN) {
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = format;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
    p.AutoDepthStencilFormat = depth;
    ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                 &device_),
              D3D_OK);
    CDeviceStateManager::Instance()->SetDevice(device_);
  }
  void Destroy() {
    if (CDeviceStateManager::Instance()->GetDevice() == device_) CDeviceStateManager::Instance()->SetDevice(nullptr);
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
    device_ = nullptr;
    d3d_ = nullptr;
  }
  IDirect3DDevice9* Device() const { return device_; }

private:
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
};

}  // namespace testdevice
