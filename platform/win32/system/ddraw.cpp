// DirectDraw stand-in: the devices (the primary display driver and one per monitor) and the video
// memory query over the machine's one figure. Answer "ddraw.fail" = 1 makes DirectDrawCreateEx fail.
#include <windows.h>
#include <ddraw.h>

#include "platform/win32/system/answers.h"
#include "platform/win32/system/com_stand_ins.h"
#include "platform/win32/user/monitors.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct DrawDevice {
  GUID guid;
  std::string description;
  std::string driverName;  // "\\.\DISPLAYn"
  HMONITOR monitor;        // null for a detached device
};

// Display devices with a DirectDraw driver: attached monitors, and detached devices (no monitor).
// Mirroring drivers have none. Each device's GUID is fixed by its place in the display list.
std::vector<DrawDevice> DrawDevices(bool attached) {
  std::vector<DrawDevice> devices;
  UINT position = 0;
  for (const platform::DisplayMonitor& display : platform::DisplayMonitors()) {
    ++position;
    if (display.mirroring || display.attached != attached) continue;
    DrawDevice device;
    device.guid = {0x67C0A700u + position, 0x5D1E, 0x11D2, {0x9C, 0x4E, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
    device.description = display.deviceString;
    device.driverName = display.deviceName;
    device.monitor = attached ? display.handle : nullptr;
    devices.push_back(device);
  }
  return devices;
}

uint32_t Clamp32(uint64_t bytes) { return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(bytes); }

class DirectDraw final : public platform::ComObject<IDirectDraw7> {
 public:
  DirectDraw() : ComObject(IID_IDirectDraw7) {}

  HRESULT STDMETHODCALLTYPE GetAvailableVidMem(LPDDSCAPS2 caps, LPDWORD total, LPDWORD free) override {
    if (!caps) return DDERR_INVALIDPARAMS;
    if ((caps->dwCaps & DDSCAPS_LOCALVIDMEM) && (caps->dwCaps & DDSCAPS_NONLOCALVIDMEM)) return DDERR_INVALIDCAPS;
    const DWORD bytes = Clamp32(platform::VideoMemoryBytes());
    if (total) *total = bytes;
    if (free) *free = bytes;  // nothing is ever allocated from it
    return DD_OK;
  }
};

}  // namespace

HRESULT DirectDrawCreateEx(GUID* lpGuid, LPVOID* lplpDD, REFIID iid, IUnknown* pUnkOuter) {
  if (!lplpDD) return DDERR_INVALIDPARAMS;
  *lplpDD = nullptr;
  if (!(iid == IID_IDirectDraw7)) return DDERR_INVALIDPARAMS;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  if (lpGuid && lpGuid != DDCREATE_EMULATIONONLY && lpGuid != DDCREATE_HARDWAREONLY) {
    bool known = false;
    for (bool attached : {true, false})
      for (const DrawDevice& device : DrawDevices(attached)) known = known || device.guid == *lpGuid;
    if (!known) return DDERR_INVALIDDIRECTDRAWGUID;
  }
  if (platform::AnswerNumber("ddraw.fail", 0) != 0) return DDERR_NODIRECTDRAWHW;
  *lplpDD = static_cast<IDirectDraw7*>(new DirectDraw());
  return DD_OK;
}

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA lpCallback, LPVOID lpContext, DWORD dwFlags) {
  if (!lpCallback) return DDERR_INVALIDPARAMS;
  // The callback may write into the texts it gets: hand it copies.
  auto call = [&](GUID* guid, const std::string& description, const std::string& name, HMONITOR monitor) {
    std::vector<char> descriptionCopy(description.begin(), description.end());
    descriptionCopy.push_back('\0');
    std::vector<char> nameCopy(name.begin(), name.end());
    nameCopy.push_back('\0');
    return lpCallback(guid, descriptionCopy.data(), nameCopy.data(), lpContext, monitor) != DDENUMRET_CANCEL;
  };
  if (!call(nullptr, "Primary Display Driver", "display", nullptr)) return DD_OK;
  for (bool attached : {true, false}) {
    if (!(dwFlags & (attached ? DDENUM_ATTACHEDSECONDARYDEVICES : DDENUM_DETACHEDSECONDARYDEVICES))) continue;
    for (DrawDevice& device : DrawDevices(attached))
      if (!call(&device.guid, device.description, device.driverName, device.monitor)) return DD_OK;
  }
  return DD_OK;
}
