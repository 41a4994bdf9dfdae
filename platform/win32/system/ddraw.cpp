// DirectDraw stand-in: the devices (the primary display driver and one per monitor), the video
// memory query over the machine's one figure, and surfaces in CPU memory: the primary and flipping
// overlay chains. Nothing reaches the screen; tests read the shown overlay (<lumivale/ddraw_test.h>).
//
// Answers: "ddraw.fail" = 1 makes DirectDrawCreateEx fail. The overlay hardware is what the answers
// say, by default none (as on a machine without overlay support): "ddraw.overlay_caps" lists
// "overlay", "stretch", "destkey"; "ddraw.overlay_fourcc" the accepted FOURCC codes ("UYVY,YUY2");
// "ddraw.pitch_align" rounds each overlay row up to that many bytes.
#include <windows.h>
#include <ddraw.h>
#include <lumivale/ddraw_test.h>

#include "platform/win32/system/answers.h"
#include "platform/win32/system/com_stand_ins.h"
#include "platform/win32/user/monitors.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One DirectDraw device as enumeration reports it: the GUID, the display's description and
// "\\.\DISPLAYn" name, and its monitor.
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
  // Counts every display, including the skipped ones, so a device keeps its GUID whichever filter
  // is used. The third display gets Data1 0x67C0A700 + 3 = 0x67C0A703.
  UINT position = 0;
  for (const platform::DisplayMonitor& display : platform::DisplayMonitors()) {
    ++position;
    if (display.mirroring || display.attached != attached) continue;
    DrawDevice device;
    device.guid = {0x67C0A700u + position, 0x5D1E, 0x11D2, {0x9C, 0x4E, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
    device.description = display.deviceString;
    device.driverName = display.deviceName;
    // Detached devices report a null monitor, as the field's rule requires.
    device.monitor = attached ? display.handle : nullptr;
    devices.push_back(device);
  }
  return devices;
}

// Saturates rather than wraps: a 6 GiB figure reports 0xFFFFFFFF, not 2 GiB.
uint32_t Clamp32(uint64_t bytes) { return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(bytes); }

// ---- overlay hardware from the answers ----

std::vector<std::string> AnswerList(const char* key) {
  std::vector<std::string> items;
  std::string item;
  // The appended comma flushes the last item. Spaces are dropped anywhere and empty items are
  // skipped, so "UYVY, YUY2,," gives {"UYVY", "YUY2"}. The answer is read on every call, so a
  // test's change takes effect at once.
  for (char c : platform::Answer(key, "") + ",") {
    if (c == ',') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else if (c != ' ') {
      item += c;
    }
  }
  return items;
}

bool HasOverlayCap(const char* cap) {
  for (const std::string& item : AnswerList("ddraw.overlay_caps"))
    if (item == cap) return true;
  return false;
}

bool OverlayFourCCAccepted(DWORD fourCC) {
  for (const std::string& item : AnswerList("ddraw.overlay_fourcc"))
    if (item.size() == 4 && MAKEFOURCC(item[0], item[1], item[2], item[3]) == fourCC) return true;
  return false;
}

LONG AlignedPitch(DWORD rowBytes) {
  const long long align = platform::AnswerNumber("ddraw.pitch_align", 1);
  // An alignment outside 2..4096 means no rounding. With an alignment of 64, a 300-pixel overlay
  // row of 600 bytes becomes (600 + 63) / 64 × 64 = 640.
  const DWORD step = align > 1 && align <= 4096 ? DWORD(align) : 1;
  return LONG((rowBytes + step - 1) / step * step);
}

// ---- surfaces ----

class Surface;

// Live surfaces and the last shown overlay, for the test control.
struct Registry {
  std::mutex mutex;
  // Filled only by the public constructor. Back buffers are made with the private one and are
  // never listed here.
  std::vector<Surface*> surfaces;  // primaries and overlay front surfaces
  // Read and written under `mutex`. The destructor clears it so the test control never reads a
  // freed surface.
  Surface* shownOverlay = nullptr;
};
Registry& Surfaces() {
  static Registry* registry = new Registry();  // outlives static destructors that release surfaces
  return *registry;
}

class Surface final : public IDirectDrawSurface7 {
 public:
  // A primary (no back buffer) or an overlay front surface with its back buffer.
  Surface(DWORD width, DWORD height, LONG pitch, const DDPIXELFORMAT& format, DWORD caps, bool withBack)
      : Surface(width, height, pitch, format, caps, nullptr) {
    // The delegated constructor first sets every field. The back buffer points to this surface as
    // its front. An overlay chain gets both buffers' memory at once; a primary gets its memory
    // lazily.
    if (withBack) {
      back_.reset(new Surface(width, height, pitch, format, (caps & ~DDSCAPS_FRONTBUFFER) | DDSCAPS_BACKBUFFER, this));
      Allocate();
      back_->Allocate();
    }
    std::lock_guard<std::mutex> lock(Surfaces().mutex);
    Surfaces().surfaces.push_back(this);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Only IUnknown is answered.
    if (!(riid == IID_IUnknown)) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The guard stops a zero count from wrapping.
    if (refs_ == 0) return 0;
    const ULONG left = --refs_;
    // An attached back buffer goes with its chain, never on its own.
    if (left == 0 && !front_) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Blt(LPRECT destRect, IDirectDrawSurface7* source, LPRECT, DWORD flags,
                                LPDDBLTFX fx) override {
    if (lost_) return DDERR_SURFACELOST;
    // Only a colour fill with no source surface is carried out.
    if (source || !(flags & DDBLT_COLORFILL) || !fx || fx->dwSize != sizeof(DDBLTFX)) return DDERR_UNSUPPORTED;
    RECT rect = {0, 0, LONG(width_), LONG(height_)};
    if (destRect) rect = *destRect;
    // The rectangle is half-open and may be empty: a rectangle with left equal to right fills
    // nothing and succeeds.
    if (rect.left < 0 || rect.top < 0 || rect.right > LONG(width_) || rect.bottom > LONG(height_) ||
        rect.left > rect.right || rect.top > rect.bottom)
      return DDERR_INVALIDPARAMS;
    Allocate();
    const DWORD bytesPerPixel = BytesPerPixel();
    for (LONG y = rect.top; y < rect.bottom; ++y) {
      BYTE* row = memory_.data() + size_t(y) * pitch_;
      for (LONG x = rect.left; x < rect.right; ++x)
        for (DWORD b = 0; b < bytesPerPixel; ++b) row[x * bytesPerPixel + b] = BYTE(fx->dwFillColor >> (8 * b));
    }
    return DD_OK;
  }

  HRESULT STDMETHODCALLTYPE Flip(IDirectDrawSurface7* override, DWORD) override {
    if (override || !back_) return DDERR_NOTFLIPPABLE;
    if (lost_ || back_->lost_) return DDERR_SURFACELOST;
    if (locked_ || back_->locked_) return DDERR_SURFACEBUSY;
    // After the swap, the front holds what was drawn into the back, and the back holds the old
    // front image. Refusing while either buffer is locked keeps a lock's lpSurface pointing at the
    // buffer it was given.
    memory_.swap(back_->memory_);  // no copy, no allocation
    return DD_OK;
  }

  HRESULT STDMETHODCALLTYPE GetAttachedSurface(LPDDSCAPS2 caps, IDirectDrawSurface7** surface) override {
    if (!caps || !surface) return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    // Only the back buffer of a flipping chain is found. The caller receives a counted reference
    // and must Release it.
    if (!back_ || !(caps->dwCaps & DDSCAPS_BACKBUFFER)) return DDERR_NOTFOUND;
    back_->AddRef();
    *surface = back_.get();
    return DD_OK;
  }

  HRESULT STDMETHODCALLTYPE GetPixelFormat(LPDDPIXELFORMAT format) override {
    if (!format || format->dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
    *format = format_;
    return DD_OK;
  }

  HRESULT STDMETHODCALLTYPE IsLost() override { return lost_ ? DDERR_SURFACELOST : DD_OK; }

  HRESULT STDMETHODCALLTYPE Lock(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD, HANDLE) override {
    // Only whole-surface locks are accepted: any rectangle is rejected.
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2) || rect) return DDERR_INVALIDPARAMS;
    if (lost_) return DDERR_SURFACELOST;
    if (locked_) return DDERR_SURFACEBUSY;
    Allocate();
    locked_ = true;
    // Clears everything after dwSize, which keeps the caller's size field.
    std::memset(reinterpret_cast<BYTE*>(desc) + sizeof(DWORD), 0, sizeof(DDSURFACEDESC2) - sizeof(DWORD));
    desc->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_LPSURFACE | DDSD_PIXELFORMAT;
    desc->dwWidth = width_;
    desc->dwHeight = height_;
    desc->lPitch = pitch_;
    // Points into memory_. It stays valid until Unlock, because Flip refuses to swap a locked
    // surface.
    desc->lpSurface = memory_.data();
    desc->ddpfPixelFormat = format_;
    desc->ddsCaps.dwCaps = caps_;
    return DD_OK;
  }

  HRESULT STDMETHODCALLTYPE Restore() override {
    // Only the flag is cleared. Contents and the overlay's show state stay as they were.
    lost_ = false;
    return DD_OK;
  }

  HRESULT STDMETHODCALLTYPE Unlock(LPRECT) override {
    if (!locked_) return DDERR_NOTLOCKED;
    locked_ = false;
    return DD_OK;
  }

  HRESULT STDMETHODCALLTYPE UpdateOverlay(LPRECT sourceRect, IDirectDrawSurface7* dest, LPRECT destRect, DWORD flags,
                                          LPDDOVERLAYFX fx) override {
    // Only the front surface of an overlay chain can be shown. `dest` is taken to be a surface
    // from this file.
    if (!(caps_ & DDSCAPS_OVERLAY) || front_ || !dest) return DDERR_INVALIDPARAMS;
    if ((flags & DDOVER_KEYDESTOVERRIDE) && (!fx || fx->dwSize != sizeof(DDOVERLAYFX))) return DDERR_INVALIDPARAMS;
    if (lost_ || static_cast<Surface*>(dest)->lost_) return DDERR_SURFACELOST;
    // Held because the test control reads this state from another thread.
    std::lock_guard<std::mutex> lock(Surfaces().mutex);
    updateFlags_ = flags;
    source_ = sourceRect ? *sourceRect : RECT{0, 0, LONG(width_), LONG(height_)};
    wholeDestination_ = destRect == nullptr;
    // Without the override flag, the previous destination key is kept.
    if (flags & DDOVER_KEYDESTOVERRIDE) key_ = fx->dckDestColorkey;
    // The most recent UpdateOverlay makes its surface the one shown overlay.
    Surfaces().shownOverlay = this;
    return DD_OK;
  }

  // A lost overlay is no longer shown until UpdateOverlay shows it again.
  void Lose() {
    lost_ = true;
    // The surface stays the shown overlay, so tests see it with `shown` false.
    updateFlags_ &= ~DWORD(DDOVER_SHOW);
    if (back_) back_->lost_ = true;
  }

  void Describe(platform::ddraw_test::ShownOverlay* shown) const {
    shown->found = true;
    shown->flags = updateFlags_;
    shown->shown = (updateFlags_ & DDOVER_SHOW) != 0;
    shown->source = source_;
    shown->wholeDestination = wholeDestination_;
    shown->destKeyLow = key_.dwColorSpaceLowValue;
    shown->destKeyHigh = key_.dwColorSpaceHighValue;
    shown->fourCC = format_.dwFourCC;
    shown->width = width_;
    shown->height = height_;
    shown->pitch = pitch_;
    // A copy of the front buffer, so the test keeps a snapshot that later drawing cannot change.
    shown->bytes = memory_;
  }

 private:
  ~Surface() {
    std::lock_guard<std::mutex> lock(Surfaces().mutex);
    std::vector<Surface*>& all = Surfaces().surfaces;
    // A back buffer is not listed, so for it this erase removes nothing.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    if (Surfaces().shownOverlay == this) Surfaces().shownOverlay = nullptr;
  }

  // A FOURCC format counts as two bytes per pixel, matching the width × 2 rows CreateSurface gives
  // overlays.
  DWORD BytesPerPixel() const { return (format_.dwFlags & DDPF_FOURCC) ? 2 : format_.dwRGBBitCount / 8; }
  // The primary's memory is made only when something writes or locks it.
  void Allocate() {
    // pitch × height zero bytes, made once and never resized.
    if (memory_.empty()) memory_.assign(size_t(pitch_) * height_, 0);
  }

  const DWORD width_, height_;
  const LONG pitch_;
  const DDPIXELFORMAT format_;
  const DWORD caps_;
  std::unique_ptr<Surface> back_;  // overlay front surface: its back buffer
  Surface* front_ = nullptr;       // back buffer: its chain's front surface
  std::vector<BYTE> memory_;
  std::atomic<ULONG> refs_{1};
  bool lost_ = false;
  bool locked_ = false;
  DWORD updateFlags_ = 0;
  RECT source_ = {0, 0, 0, 0};
  bool wholeDestination_ = false;
  DDCOLORKEY key_ = {0, 0};

  // An attached back buffer, listed through its front surface.
  Surface(DWORD width, DWORD height, LONG pitch, const DDPIXELFORMAT& format, DWORD caps, Surface* front)
      : width_(width), height_(height), pitch_(pitch), format_(format), caps_(caps), front_(front) {}

  friend std::default_delete<Surface>;
};

class DirectDraw final : public platform::ComObject<IDirectDraw7> {
 public:
  DirectDraw() : ComObject(IID_IDirectDraw7) {}

  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD flags) override {
    // Only normal cooperation is accepted, and CreateSurface requires this call first.
    if (flags != DDSCL_NORMAL) return DDERR_INVALIDPARAMS;
    cooperative_ = true;
    return DD_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC2 desc, IDirectDrawSurface7** surface,
                                          IUnknown* outer) override {
    if (!surface) return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2) || !(desc->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!cooperative_) return DDERR_NOCOOPERATIVELEVELSET;
    const DWORD caps = desc->ddsCaps.dwCaps;
    if (caps & DDSCAPS_PRIMARYSURFACE) {
      RECT rect = {0, 0, 640, 480};
      UINT bits = 32;
      for (const platform::DisplayMonitor& display : platform::DisplayMonitors())
        if (display.primary) {
          rect = display.rect;
          // Any depth other than 16 becomes 32 bits. Without a primary display, the surface is
          // 640×480 at 32 bits.
          bits = display.bitsPerPixel == 16 ? 16 : 32;
        }
      DDPIXELFORMAT format = {};
      format.dwSize = sizeof(format);
      format.dwFlags = DDPF_RGB;
      format.dwRGBBitCount = bits;
      format.dwRBitMask = bits == 16 ? 0xF800 : 0xFF0000;
      format.dwGBitMask = bits == 16 ? 0x07E0 : 0x00FF00;
      format.dwBBitMask = bits == 16 ? 0x001F : 0x0000FF;
      const DWORD width = DWORD(rect.right - rect.left), height = DWORD(rect.bottom - rect.top);
      *surface = new Surface(width, height, LONG(width * bits / 8), format, caps | DDSCAPS_VIDEOMEMORY, false);
      return DD_OK;
    }
    // Anything that is neither a primary nor an overlay is unsupported, and overlays need the
    // "overlay" answer.
    if (!(caps & DDSCAPS_OVERLAY)) return DDERR_UNSUPPORTED;
    if (!HasOverlayCap("overlay")) return DDERR_NOOVERLAYHW;
    const DWORD needed = DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
    // Only a flipping complex chain with exactly one back buffer, 1 to 16384 pixels on each side,
    // can be made.
    if ((desc->dwFlags & needed) != needed || desc->dwBackBufferCount != 1 || desc->dwWidth == 0 ||
        desc->dwHeight == 0 || desc->dwWidth > 16384 || desc->dwHeight > 16384 ||
        (caps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX)) != (DDSCAPS_FLIP | DDSCAPS_COMPLEX))
      return DDERR_INVALIDPARAMS;
    const DDPIXELFORMAT& format = desc->ddpfPixelFormat;
    if (format.dwSize != sizeof(DDPIXELFORMAT) || !(format.dwFlags & DDPF_FOURCC) ||
        !OverlayFourCCAccepted(format.dwFourCC))
      return DDERR_INVALIDPIXELFORMAT;
    // Only the FOURCC code is kept from the caller's format, and it is fixed at 16 bits per pixel.
    DDPIXELFORMAT kept = {};
    kept.dwSize = sizeof(kept);
    kept.dwFlags = DDPF_FOURCC;
    kept.dwFourCC = format.dwFourCC;
    kept.dwRGBBitCount = 16;
    *surface = new Surface(desc->dwWidth, desc->dwHeight, AlignedPitch(desc->dwWidth * 2), kept,
                           caps | DDSCAPS_FRONTBUFFER, true);
    return DD_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCaps(LPDDCAPS driver, LPDDCAPS hel) override {
    if (!driver && !hel) return DDERR_INVALIDPARAMS;
    // Both structures are checked before either is written, so a bad size leaves neither one half
    // filled.
    for (LPDDCAPS caps : {driver, hel})
      if (caps && caps->dwSize != sizeof(DDCAPS)) return DDERR_INVALIDPARAMS;
    const DWORD memory = Clamp32(platform::VideoMemoryBytes());
    if (driver) {
      std::memset(driver, 0, sizeof(DDCAPS));
      driver->dwSize = sizeof(DDCAPS);
      if (HasOverlayCap("overlay")) {
        driver->dwCaps |= DDCAPS_OVERLAY | DDCAPS_OVERLAYFOURCC;
        driver->dwMaxVisibleOverlays = 1;
        // The count of items in the FOURCC answer list.
        driver->dwNumFourCCCodes = DWORD(AnswerList("ddraw.overlay_fourcc").size());
        driver->ddsCaps.dwCaps |= DDSCAPS_OVERLAY;
      }
      if (HasOverlayCap("stretch")) {
        driver->dwCaps |= DDCAPS_OVERLAYSTRETCH;
        driver->dwMinOverlayStretch = 1;
        driver->dwMaxOverlayStretch = 20000;
      }
      if (HasOverlayCap("destkey")) driver->dwCKeyCaps |= DDCKEYCAPS_DESTOVERLAY;
      driver->dwVidMemTotal = memory;
      driver->dwVidMemFree = memory;
      driver->ddsCaps.dwCaps |= DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY | DDSCAPS_FLIP;
    }
    if (hel) {
      std::memset(hel, 0, sizeof(DDCAPS));
      hel->dwSize = sizeof(DDCAPS);  // the emulation layer has no overlays
    }
    return DD_OK;
  }

  HRESULT STDMETHODCALLTYPE GetAvailableVidMem(LPDDSCAPS2 caps, LPDWORD total, LPDWORD free) override {
    if (!caps) return DDERR_INVALIDPARAMS;
    // Asking for local and non-local memory at once is refused; either one alone gets the same
    // single figure.
    if ((caps->dwCaps & DDSCAPS_LOCALVIDMEM) && (caps->dwCaps & DDSCAPS_NONLOCALVIDMEM)) return DDERR_INVALIDCAPS;
    const DWORD bytes = Clamp32(platform::VideoMemoryBytes());
    if (total) *total = bytes;
    if (free) *free = bytes;  // nothing is ever allocated from it
    return DD_OK;
  }

 private:
  bool cooperative_ = false;
};

}  // namespace

namespace platform {
namespace ddraw_test {

void LoseSurfaces() {
  std::lock_guard<std::mutex> lock(Surfaces().mutex);
  // Marks every listed primary and overlay chain lost, back buffers included, and takes every
  // overlay off screen.
  for (Surface* surface : Surfaces().surfaces) surface->Lose();
}

ShownOverlay Overlay() {
  ShownOverlay shown;
  std::lock_guard<std::mutex> lock(Surfaces().mutex);
  // With no shown overlay, the default-constructed value is returned.
  if (Surfaces().shownOverlay) Surfaces().shownOverlay->Describe(&shown);
  return shown;
}

int LiveSurfaces() {
  std::lock_guard<std::mutex> lock(Surfaces().mutex);
  // Counts primaries and overlay front surfaces; back buffers are not counted.
  return int(Surfaces().surfaces.size());
}

}  // namespace ddraw_test
}  // namespace platform

HRESULT DirectDrawCreateEx(GUID* lpGuid, LPVOID* lplpDD, REFIID iid, IUnknown* pUnkOuter) {
  if (!lplpDD) return DDERR_INVALIDPARAMS;
  *lplpDD = nullptr;
  if (!(iid == IID_IDirectDraw7)) return DDERR_INVALIDPARAMS;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  // Null and the two special creation values pass. Any other GUID must match a device from either
  // list.
  if (lpGuid && lpGuid != DDCREATE_EMULATIONONLY && lpGuid != DDCREATE_HARDWAREONLY) {
    bool known = false;
    for (bool attached : {true, false})
      for (const DrawDevice& device : DrawDevices(attached)) known = known || device.guid == *lpGuid;
    if (!known) return DDERR_INVALIDDIRECTDRAWGUID;
  }
  // Checked after the arguments, so with "ddraw.fail" set, bad arguments still report their own
  // error.
  if (platform::AnswerNumber("ddraw.fail", 0) != 0) return DDERR_NODIRECTDRAWHW;
  *lplpDD = static_cast<IDirectDraw7*>(new DirectDraw());
  return DD_OK;
}

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA lpCallback, LPVOID lpContext, DWORD dwFlags) {
  if (!lpCallback) return DDERR_INVALIDPARAMS;
  // The callback may write into the texts it gets: hand it copies.
  auto call = [&](GUID* guid, const std::string& description, const std::string& name, HMONITOR monitor) {
    // Copies with terminators, so the callback may write into the texts without touching the
    // device list.
    std::vector<char> descriptionCopy(description.begin(), description.end());
    descriptionCopy.push_back('\0');
    std::vector<char> nameCopy(name.begin(), name.end());
    nameCopy.push_back('\0');
    return lpCallback(guid, descriptionCopy.data(), nameCopy.data(), lpContext, monitor) != DDENUMRET_CANCEL;
  };
  // The primary display driver always comes first, with a null GUID and monitor. A cancel stops
  // enumeration, and the result is still DD_OK.
  if (!call(nullptr, "Primary Display Driver", "display", nullptr)) return DD_OK;
  for (bool attached : {true, false}) {
    if (!(dwFlags & (attached ? DDENUM_ATTACHEDSECONDARYDEVICES : DDENUM_DETACHEDSECONDARYDEVICES))) continue;
    // `device` lives in a temporary list, so the GUID pointer the callback gets is valid only
    // during that call.
    for (DrawDevice& device : DrawDevices(attached))
      if (!call(&device.guid, device.description, device.driverName, device.monitor)) return DD_OK;
  }
  return DD_OK;
}
