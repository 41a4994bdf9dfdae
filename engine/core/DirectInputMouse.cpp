#include "engine/core/DirectInputMouse.h"

#include "engine/core/Log.h"

#include <dinput.h>

HRESULT DirectInputMouse::GetState(void* state16) {
  if (!pMouse) return E_FAIL;
  return pMouse->GetDeviceState(sizeof(DIMOUSESTATE), state16);
}

DirectInputMouse::Totals DirectInputMouse::Read() {
  DIMOUSESTATE state = {};
  if (SUCCEEDED(GetState(&state))) {
    // Unsigned sums: a total wraps instead of overflowing after a very long session.
    totals.x = int32_t(uint32_t(totals.x) + uint32_t(state.lX));
    totals.y = int32_t(uint32_t(totals.y) + uint32_t(state.lY));
    totals.wheel = int32_t(uint32_t(totals.wheel) + uint32_t(state.lZ));
  }
  return totals;
}

void DirectInputMouse::Update() { Read(); }

DirectInputMouse* GetDirectInput() {
  // Process-wide and kept until exit: the controlled camera reads it from its timer.
  static DirectInputMouse* s_pMouse = nullptr;
  if (s_pMouse) return s_pMouse;
  s_pMouse = new DirectInputMouse();

  IDirectInput8A* directInput = nullptr;
  if (FAILED(DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                reinterpret_cast<void**>(&directInput), nullptr)) ||
      !directInput) {
    LogMessage("Failed to create DirectInput8\n");
    return s_pMouse;
  }
  IDirectInputDevice8A* mouse = nullptr;
  if (SUCCEEDED(directInput->CreateDevice(GUID_SysMouse, &mouse, nullptr)) && mouse) {
    mouse->SetDataFormat(&c_dfDIMouse);
    s_pMouse->pMouse = mouse;
  }
  directInput->Release();  // the device lives on its own; nothing else uses the object
  return s_pMouse;
}
