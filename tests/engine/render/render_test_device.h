// A windowed device on the null back end, wrapped in a RecordingDevice and bound to the state
// cache, for the rendering tests.
#pragma once

#include "engine/render/DeviceStateManager.h"
#include "recording_device.h"

#include <d3d9.h>

#include <gtest/gtest.h>

#include <memory>

class RenderTestDevice {
 public:
  static D3DPRESENT_PARAMETERS DefaultParameters() {
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 640;
    p.BackBufferHeight = 480;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    return p;
  }

  // Binds the recorder to the state cache; the record starts empty.
  void Create() {
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS p = DefaultParameters();
    ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                 &device_),
              D3D_OK);
    recorder_ = std::make_unique<RecordingDevice>(device_);
    CDeviceStateManager::Instance()->SetDevice(recorder_.get());
    recorder_->calls.clear();
  }

  void Destroy() {
    if (CDeviceStateManager::Instance()->GetDevice() == recorder_.get()) CDeviceStateManager::Instance()->SetDevice(nullptr);
    recorder_.reset();
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
    device_ = nullptr;
    d3d_ = nullptr;
  }

  RecordingDevice& Recorder() { return *recorder_; }
  IDirect3DDevice9* Device() { return device_; }

 private:
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  std::unique_ptr<RecordingDevice> recorder_;
};
