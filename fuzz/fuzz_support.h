// Shared by the harnesses that need a device or a storage folder: a windowed 64 x 64 device made
// once per process, and a per-process folder in /tmp mounted in the main storage, where each input
// is written as a file under the name the reader opens.
#pragma once

#include <d3d9.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <lumivale/paths.h>

#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/core/Timer.h"
#include "engine/render/DeviceStateManager.h"

namespace fuzzsupport {

inline IDirect3DDevice9* Device() {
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

// The folder (POSIX form), made and mounted on first use; one per process so parallel runs never
// share their input files.
inline const std::string& Folder() {
  static const std::string folder = [] {
    const std::string made = "/tmp/lumivale_fuzz_" + std::to_string(getpid());
    if (mkdir(made.c_str(), 0700) != 0) std::perror(made.c_str());
    static const std::string removed = made;
    std::atexit([] { rmdir(removed.c_str()); });  // empty by then: each input is removed after its run
    static Storage::CDiskStorage disk;  // lives as long as the main storage that lists it
    disk.SetRoot(platform::ToWindowsPath(made));
    Storage::GetMainStorage()->AddStorage(&disk, true);
    return made;
  }();
  return folder;
}

inline Storage::IStorage* MainStorage() {
  Folder();
  return Storage::GetMainStorage();
}

// Writes the input as Folder()/name; returns its POSIX path for removal.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

// The program log keeps all it was given in memory: over a run of a hundred thousand inputs that
// text grows to hundreds of megabytes and an append that moves it stalls one input past the
// time-out. Harnesses that log on every input keep only the last lines (the logging still runs).
inline void BoundProgramLog() {
  GetProgramLog()->SetMaxLines(0);
}

}  // namespace fuzzsupport
