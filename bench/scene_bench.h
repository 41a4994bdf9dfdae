// The scene benchmarks' set-up: the test clock, and a bench device bound to the engine's state cache
// for the life of the object (unbound and released after everything made later in the same scope).
#pragma once

#include "engine/core/Timer.h"
#include "engine/render/DeviceStateManager.h"

#include "bench_timing.h"

#include <d3d9.h>

#include <cstdio>

class SceneBenchDevice {
 public:
  // Device() is null, and a line says so, when no device can be made.
  SceneBenchDevice() {
    SetTestTimerMode();
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    device_ = CreateBenchDevice(d3d_);
    if (device_)
      CDeviceStateManager::Instance()->SetDevice(device_);
    else
      std::printf("no device\n");
  }
  ~SceneBenchDevice() {
    if (device_) {
      CDeviceStateManager::Instance()->SetDevice(nullptr);
      device_->Release();
    }
    if (d3d_) d3d_->Release();
  }
  SceneBenchDevice(const SceneBenchDevice&) = delete;
  SceneBenchDevice& operator=(const SceneBenchDevice&) = delete;

  IDirect3DDevice9* Device() const { return device_; }

 private:
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
};
