// The process-wide reader of the system mouse: a DirectInput 8 device (may be absent) and the
// movement totals it has accumulated. The controlled cameras read it from their timer; the shell's
// CreateDevice sets its data format and acquires it once the Direct3D device exists.
#pragma once

#include <windows.h>

#include <cstdint>

struct IDirectInputDevice8A;

struct DirectInputMouse {
  // Accumulated movement: x, y and wheel steps (120 a notch).
  struct Totals {
    int32_t x = 0;
    int32_t y = 0;
    int32_t wheel = 0;
  };

  IDirectInputDevice8A* pMouse = nullptr;  // null when DirectInput or the mouse could not be created
  Totals totals;

  // Reads the device state and adds its movement to the totals when the read succeeds; returns the
  // totals either way.
  Totals Read();
  // Read without the result.
  void Update();
  // The raw read of a 16-byte mouse state; a failure code without a device.
  HRESULT GetState(void* state16);
};

// Created on first use on the module instance; never null. Kept until the process ends.
DirectInputMouse* GetDirectInput();
