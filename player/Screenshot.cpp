// Screenshots: the front buffer of the current monitor's adapter, at the full size of its display
// mode, saved as JPEG under a numbered name in the user's picture folder or under a given name.
#include "player/D3DApplication.h"

#include <d3dx9tex.h>
#include <shlobj.h>

#include <stdexcept>

#include "engine/core/Log.h"

namespace {

// The longest composed name the picture-folder path may produce.
const size_t kMaxScreenshotName = 271;
const int kMaxScreenshotNumber = 999;

bool FileExists(const std::string& name) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

[[noreturn]] void ThrowFileError(const std::string& name) {
  throw std::runtime_error("Function \"Screenshot\": The file \"" + name + "\" could not be created.");
}

}  // namespace

void GetScreenshotFileName(std::string& name, const std::string& prefix) {
  char folder[MAX_PATH + 1] = {};
  std::string base;
  if (SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE)) {
    base = std::string(folder) + "\\";
  } else {
    base = "C:\\";
  }
  // Folder and prefix are taken literally: only the number goes through the formatter.
  for (int number = 1; number <= kMaxScreenshotNumber; ++number) {
    name = base + prefix + FormatString(" Screenshot %02i.jpg", number);
    if (!FileExists(name)) return;
  }
  // Every number is taken: the caller gets the last name and refuses to overwrite it.
}

void Screenshot(UINT adapter, bool multiMonitor, IDirect3DDevice9* device, const std::string& prefix,
                const std::string& fileName) {
  if (!device) throw std::invalid_argument("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");

  std::string name = fileName;
  if (name.empty()) {
    GetScreenshotFileName(name, prefix);
    // A name past the limit, or the last number when all are taken (a user's file), is never written.
    if (name.size() > kMaxScreenshotName || FileExists(name)) ThrowFileError(name);
  }

  D3DDISPLAYMODE mode = {};
  HRESULT hr = E_FAIL;
  IDirect3D9* d3d = nullptr;
  if (SUCCEEDED(device->GetDirect3D(&d3d)) && d3d) {
    hr = d3d->GetAdapterDisplayMode(adapter, &mode);
    d3d->Release();
  }

  IDirect3DSurface9* surface = nullptr;
  if (SUCCEEDED(hr)) {
    hr = device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                             nullptr);
  }
  if (FAILED(hr) || !surface) {
    throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.");
  }

  if (FAILED(device->GetFrontBufferData(multiMonitor ? adapter : 0, surface))) {
    surface->Release();
    throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.");
  }

  hr = D3DXSaveSurfaceToFileA(name.c_str(), D3DXIFF_JPG, surface, nullptr, nullptr);
  surface->Release();
  if (FAILED(hr)) ThrowFileError(name);
}
