// DirectInput 8 for the system mouse.
//
//   1. data formats     c_dfDIMouse, c_dfDIMouse2 and the check of a caller's format
//   2. the mouse        acquire, relative motion since the previous read, buttons
//   3. the object       DirectInput8Create, CreateDevice
//
// Motion is the pointer travel the window layer saw since the previous read (X11 motion events, pointer
// queries, or the moves a headless test injected); the layer leaves SetCursorPos warps out, so a program
// that recentres the cursor sees only the user's motion. Buttons are the reading thread's key state
// (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON). lZ is the wheel steps since the previous read, 120 a notch
// (X11 buttons 4 and 5, or steps a headless test injected).
// Answers: "dinput.fail" = 1 makes DirectInput8Create fail, "dinput.mouse" = 0 removes the mouse.
#include <windows.h>
#include <dinput.h>

#include "platform/win32/system/answers.h"
#include "platform/win32/system/com_stand_ins.h"
#include "platform/win32/user/window_backend.h"

#include <cstring>
#include <mutex>
#include <vector>

// ---- 1. data formats ----

namespace {

DIOBJECTDATAFORMAT g_mouseObjects[] = {
    {&GUID_XAxis, 0, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {&GUID_YAxis, 4, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {&GUID_ZAxis, 8, DIDFT_AXIS | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
    {nullptr, 12, DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {nullptr, 13, DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
    {nullptr, 14, DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
    {nullptr, 15, DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
    {nullptr, 16, DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
    {nullptr, 17, DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
    {nullptr, 18, DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
    {nullptr, 19, DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
};

}  // namespace

const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS,
                                  sizeof(DIMOUSESTATE), 7, g_mouseObjects};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS,
                                   sizeof(DIMOUSESTATE2), 11, g_mouseObjects};

namespace {

enum class Slot { X, Y, Z, Button };

struct Field {
  Slot slot;
  DWORD offset;
  int button = 0;  // for Slot::Button: 0 left, 1 right, 2 middle, ...
};

// The fields a format asks for; false when the format is malformed.
bool ReadFormat(LPCDIDATAFORMAT format, std::vector<Field>* fields) {
  if (!format || format->dwSize != sizeof(DIDATAFORMAT) || format->dwObjSize != sizeof(DIOBJECTDATAFORMAT) ||
      format->dwDataSize == 0 || format->dwDataSize % 4 != 0 || (format->dwNumObjs && !format->rgodf))
    return false;
  fields->clear();
  int axes = 0, buttons = 0;
  for (DWORD i = 0; i < format->dwNumObjs; ++i) {
    const DIOBJECTDATAFORMAT& object = format->rgodf[i];
    Field field{Slot::Button, object.dwOfs};
    if (object.pguid) {
      if (*object.pguid == GUID_XAxis) field.slot = Slot::X;
      else if (*object.pguid == GUID_YAxis) field.slot = Slot::Y;
      else if (*object.pguid == GUID_ZAxis) field.slot = Slot::Z;
      else if (!(*object.pguid == GUID_Button)) return false;
    } else if (object.dwType & DIDFT_AXIS) {
      if (axes > 2) return false;
      field.slot = Slot(axes);
    } else if (!(object.dwType & DIDFT_BUTTON)) {
      return false;
    }
    if (field.slot == Slot::Button) {
      field.button = buttons++;
      if (field.offset >= format->dwDataSize) return false;
    } else {
      ++axes;
      if (field.offset % 4 != 0 || field.offset + 4 > format->dwDataSize) return false;
    }
    fields->push_back(field);
  }
  return true;
}

// ---- 2. the mouse ----

class Mouse final : public platform::ComObject<IDirectInputDevice8A> {
 public:
  Mouse() : ComObject(IID_IDirectInputDevice8A) {}

  HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT format) override {
    std::lock_guard<std::mutex> lock(lock_);
    if (acquired_) return DIERR_ACQUIRED;
    std::vector<Field> fields;
    if (!ReadFormat(format, &fields)) return DIERR_INVALIDPARAM;
    fields_ = fields;
    dataSize_ = format->dwDataSize;
    return DI_OK;
  }

  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override {
    const DWORD exclusive = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const DWORD foreground = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    if (exclusive == 0 || exclusive == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) || foreground == 0 ||
        foreground == (DISCL_FOREGROUND | DISCL_BACKGROUND) || (window && !IsWindow(window)))
      return DIERR_INVALIDPARAM;
    return DI_OK;
  }

  HRESULT STDMETHODCALLTYPE Acquire() override {
    std::lock_guard<std::mutex> lock(lock_);
    if (dataSize_ == 0) return DIERR_INVALIDPARAM;
    if (acquired_) return S_FALSE;
    acquired_ = true;
    platform::TakeMouseMotion();  // motion from before the acquisition does not count
    return DI_OK;
  }

  HRESULT STDMETHODCALLTYPE Unacquire() override {
    std::lock_guard<std::mutex> lock(lock_);
    if (!acquired_) return DI_NOEFFECT;
    acquired_ = false;
    return DI_OK;
  }

  HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) override {
    std::lock_guard<std::mutex> lock(lock_);
    if (!data || size != dataSize_) return DIERR_INVALIDPARAM;
    if (!acquired_) return DIERR_NOTACQUIRED;
    const platform::MouseMotion taken = platform::TakeMouseMotion();
    const LONG motion[3] = {taken.dx, taken.dy, taken.dz};
    static const int kButtonKeys[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    BYTE* out = static_cast<BYTE*>(data);
    std::memset(out, 0, size);
    for (const Field& field : fields_) {
      if (field.slot == Slot::Button) {
        const bool down = field.button < 3 && (GetKeyState(kButtonKeys[field.button]) & 0x8000);
        out[field.offset] = down ? 0x80 : 0x00;
      } else {
        std::memcpy(out + field.offset, &motion[int(field.slot)], sizeof(LONG));
      }
    }
    return DI_OK;
  }

 private:
  std::mutex lock_;
  std::vector<Field> fields_;
  DWORD dataSize_ = 0;  // 0: no data format yet
  bool acquired_ = false;
};

// ---- 3. the object ----

class DirectInput final : public platform::ComObject<IDirectInput8A> {
 public:
  DirectInput() : ComObject(IID_IDirectInput8A) {}

  HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID guid, IDirectInputDevice8A** device, LPUNKNOWN outer) override {
    if (!device) return DIERR_INVALIDPARAM;
    *device = nullptr;
    if (outer) return DIERR_NOAGGREGATION;
    if (!(guid == GUID_SysMouse) || platform::AnswerNumber("dinput.mouse", 1) == 0) return DIERR_DEVICENOTREG;
    *device = new Mouse();
    return DI_OK;
  }
};

}  // namespace

HRESULT DirectInput8Create(HINSTANCE hinst, DWORD dwVersion, REFIID riidltf, LPVOID* ppvOut, LPUNKNOWN punkOuter) {
  if (!ppvOut) return DIERR_INVALIDPARAM;
  *ppvOut = nullptr;
  if (punkOuter) return DIERR_NOAGGREGATION;
  if (!hinst) return DIERR_INVALIDPARAM;
  if (dwVersion < 0x0800) return DIERR_OLDDIRECTINPUTVERSION;
  if (dwVersion > 0x0800) return DIERR_BETADIRECTINPUTVERSION;
  if (!(riidltf == IID_IDirectInput8A)) return DIERR_NOINTERFACE;
  if (platform::AnswerNumber("dinput.fail", 0) != 0) return DIERR_GENERIC;
  *ppvOut = static_cast<IDirectInput8A*>(new DirectInput());
  return DI_OK;
}
