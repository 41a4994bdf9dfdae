#include <d3d9.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <lumivale/paths.h>

#include "engine/core/Storage.h"
#include "engine/core/Timer.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Scene.h"

namespace {

struct FuzzProgress : Scene::CLoadingProgressHandler {
  int OnLoadingProgress(unsigned, unsigned) override { return 0; }
};

IDirect3DDevice9* FuzzDevice() {
  static IDirect3DDevice9* device = [] {
    SetTestTimerMode();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    IDirect3DDevice9* created = nullptr;
    d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &created);
    CDeviceStateManager::Instance()->SetDevice(created);
    return created;
  }();
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IDirect3DDevice9* device = FuzzDevice();
  if (!device) return 0;
  static const std::string folder = "/tmp";
  static Storage::CDiskStorage* disk = [] {
    Storage::CDiskStorage* d = new Storage::CDiskStorage();
    d->SetRoot(platform::ToWindowsPath(folder));
    Storage::GetMainStorage()->AddStorage(d, true);
    return d;
  }();
  (void)disk;
  const std::string name = "lumivale_fuzz_scene.sss";
  {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    Scene scene(device);
    FuzzProgress progress;
    scene.ParseSceneFile(name);
    scene.LoadSceneFile(name, &progress);
    device->BeginScene();
    for (int frame = 0; frame < 3; ++frame) scene.Render();
    device->EndScene();
  }
  std::remove((folder + "/" + name).c_str());
  return 0;
}
