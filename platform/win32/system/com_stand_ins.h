// The stand-ins of system modules the programs reach by name (platform-internal): the machine's
// video memory figure and WMI's video controllers, the WMI locator class, and the module-table
// entries of "DDRAW.DLL", "dwmapi.dll" and "ole32.dll".
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Reference counting and QueryInterface for an object with one interface (and IUnknown).
template <class Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(const GUID& iid) : iid_(iid) {}
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == iid_) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  const GUID iid_;
  std::atomic<ULONG> refs_{1};
};

// The one video memory figure of this machine in bytes, fed to WMI, DirectDraw and the null
// Direct3D device: answer "video.memory_mib" (default 512).
uint64_t VideoMemoryBytes();

struct VideoController {
  std::string pnpDeviceId;  // "PNPDeviceID"
  uint32_t adapterRam = 0;  // "AdapterRAM"
  std::string name;         // "Name"
};

// Answer "wmi.video_controllers" ("<PNPDeviceID>|<AdapterRAM>;..."; the RAM may be left out for
// the figure, decimal or 0x hex), else one controller per display device: its DeviceID plus an
// instance path, the figure clamped to 32 bits, its description.
std::vector<VideoController> VideoControllers();

// The WMI locator object for CoCreateInstance (wmi.cpp).
HRESULT CreateWbemLocator(REFIID riid, void** object);

// Adds "DDRAW.DLL", "dwmapi.dll" and the COM procedures of "ole32.dll" to the module table (once).
// Called from static initialisers of files every program that uses them links.
void RegisterStandInModules();

}  // namespace platform
