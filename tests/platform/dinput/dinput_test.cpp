// DirectInput 8's system mouse: creation checks, data formats, and the relative motion and buttons
// of the input a headless window receives.
#include <gtest/gtest.h>

#include <windows.h>
#include <dinput.h>
#include <lumivale/user_testhooks.h>

#include <cstdlib>

namespace {

const bool kHeadless = setenv("LUMIVALE_WINDOW_BACKEND", "headless", 0) == 0;

IDirectInputDevice8A* CreateMouse() {
  IDirectInput8A* input = nullptr;
  EXPECT_EQ(DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                               reinterpret_cast<LPVOID*>(&input), nullptr),
            DI_OK);
  if (!input) return nullptr;
  IDirectInputDevice8A* mouse = nullptr;
  EXPECT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
  input->Release();  // the device keeps working on its own
  return mouse;
}

// A visible popup of a fresh class with the default procedure.
HWND CreatePopup(const char* className, int x, int y, int width, int height) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = className;
  if (!RegisterClassA(&wc)) return nullptr;
  return CreateWindowExA(0, className, "", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr,
                         nullptr);
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace

TEST(DirectInput, CreationChecksVersionInterfaceAndDevice) {
  HINSTANCE self = GetModuleHandleA(nullptr);
  LPVOID out = nullptr;
  EXPECT_EQ(DirectInput8Create(self, 0x0700, IID_IDirectInput8A, &out, nullptr), DIERR_OLDDIRECTINPUTVERSION);
  EXPECT_EQ(DirectInput8Create(self, 0x0900, IID_IDirectInput8A, &out, nullptr), DIERR_BETADIRECTINPUTVERSION);
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &out, nullptr), DIERR_INVALIDPARAM);
  EXPECT_EQ(DirectInput8Create(self, 0x0800, IID_IDirectInput8W, &out, nullptr), DIERR_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(DirectInput8Create(self, 0x0800, IID_IDirectInput8A, &out, nullptr), DI_OK);
  IDirectInput8A* input = static_cast<IDirectInput8A*>(out);
  IDirectInputDevice8A* device = nullptr;
  EXPECT_EQ(input->CreateDevice(GUID_SysKeyboard, &device, nullptr), DIERR_DEVICENOTREG);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(input->Release(), 0u);
}

TEST(DirectInput, MouseReportsTheMotionTheWindowSawSinceTheLastRead) {
  HWND window = CreatePopup("MouseTestWindow", 100, 50, 400, 300);
  ASSERT_NE(window, nullptr);
  IDirectInputDevice8A* mouse = CreateMouse();
  ASSERT_NE(mouse, nullptr);

  DIMOUSESTATE state = {};
  EXPECT_EQ(mouse->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
  ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
  EXPECT_EQ(mouse->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE), DIERR_INVALIDPARAM);
  ASSERT_EQ(mouse->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  EXPECT_EQ(mouse->GetDeviceState(sizeof state, &state), DIERR_NOTACQUIRED);

  ASSERT_TRUE(platform::InjectMouseMove(window, 10, 10));
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  EXPECT_EQ(mouse->Acquire(), S_FALSE);
  EXPECT_EQ(mouse->SetDataFormat(&c_dfDIMouse2), DIERR_ACQUIRED);
  ASSERT_TRUE(platform::InjectMouseMove(window, 30, 40));
  ASSERT_TRUE(platform::InjectMouseMove(window, 25, 5));
  ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
  EXPECT_EQ(state.lX, 15);
  EXPECT_EQ(state.lY, -5);
  EXPECT_EQ(state.lZ, 0);
  ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
  EXPECT_EQ(state.lX, 0);  // nothing moved since the last read
  EXPECT_EQ(state.lY, 0);
  // A program recentring the cursor sees only the user's motion after the warp.
  ASSERT_TRUE(SetCursorPos(300, 200));  // client (200, 150)
  ASSERT_TRUE(platform::InjectMouseMove(window, 203, 154));
  ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
  EXPECT_EQ(state.lX, 3);
  EXPECT_EQ(state.lY, 4);
  EXPECT_EQ(mouse->GetDeviceState(sizeof(DIMOUSESTATE2), &state), DIERR_INVALIDPARAM);

  // Buttons: the reading thread's state once it has taken the input.
  ASSERT_TRUE(platform::InjectMouseButton(window, WM_RBUTTONDOWN, 25, 5));
  PumpMessages();
  ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
  EXPECT_EQ(state.rgbButtons[0], 0x00);
  EXPECT_EQ(state.rgbButtons[1], 0x80);

  // The larger format, after releasing the device.
  ASSERT_EQ(mouse->Unacquire(), DI_OK);
  EXPECT_EQ(mouse->Unacquire(), DI_NOEFFECT);
  ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse2), DI_OK);
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  ASSERT_TRUE(platform::InjectMouseMove(window, 0, 105));
  DIMOUSESTATE2 state2 = {};
  ASSERT_EQ(mouse->GetDeviceState(sizeof state2, &state2), DI_OK);
  EXPECT_EQ(state2.lX, -25);
  EXPECT_EQ(state2.lY, 100);
  EXPECT_EQ(state2.rgbButtons[1], 0x80);
  EXPECT_EQ(state2.rgbButtons[7], 0x00);
  EXPECT_EQ(mouse->Release(), 0u);
  DestroyWindow(window);
}

TEST(DirectInput, WheelStepsReadOnceInLZAndCountAsInput) {
  HWND window = CreatePopup("WheelTestWindow", 0, 0, 100, 100);
  ASSERT_NE(window, nullptr);
  IDirectInputDevice8A* mouse = CreateMouse();
  ASSERT_NE(mouse, nullptr);
  ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);

  // Steps before the acquisition do not count, like motion.
  ASSERT_TRUE(platform::InjectMouseWheel(window, 120));
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  LASTINPUTINFO before = {sizeof(LASTINPUTINFO), 0};
  ASSERT_TRUE(GetLastInputInfo(&before));
  Sleep(20);
  ASSERT_TRUE(platform::InjectMouseWheel(window, 120));
  LASTINPUTINFO after = {sizeof(LASTINPUTINFO), 0};
  ASSERT_TRUE(GetLastInputInfo(&after));
  EXPECT_GT(after.dwTime, before.dwTime);

  DIMOUSESTATE state = {};
  ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
  EXPECT_EQ(state.lZ, 120);
  EXPECT_EQ(state.lX, 0);
  ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
  EXPECT_EQ(state.lZ, 0);  // read once

  // Steps add up between reads, both ways, beside the travel; the larger format reads them too.
  ASSERT_TRUE(platform::InjectMouseWheel(window, -120));
  ASSERT_TRUE(platform::InjectMouseWheel(window, -120));
  ASSERT_TRUE(platform::InjectMouseWheel(window, 120));
  ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
  EXPECT_EQ(state.lZ, -120);
  ASSERT_EQ(mouse->Unacquire(), DI_OK);
  ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse2), DI_OK);
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  ASSERT_TRUE(platform::InjectMouseWheel(window, 240));
  DIMOUSESTATE2 state2 = {};
  ASSERT_EQ(mouse->GetDeviceState(sizeof state2, &state2), DI_OK);
  EXPECT_EQ(state2.lZ, 240);

  // No window message for a step.
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_FALSE(platform::InjectMouseWheel(nullptr, 120));
  EXPECT_EQ(mouse->Release(), 0u);
  DestroyWindow(window);
}

TEST(DirectInput, MalformedDataFormatsAreRefused) {
  IDirectInputDevice8A* mouse = CreateMouse();
  ASSERT_NE(mouse, nullptr);
  DIDATAFORMAT format = c_dfDIMouse;
  format.dwSize = 0;
  EXPECT_EQ(mouse->SetDataFormat(&format), DIERR_INVALIDPARAM);
  format = c_dfDIMouse;
  format.dwDataSize = 8;  // the axes and buttons lie beyond it
  EXPECT_EQ(mouse->SetDataFormat(&format), DIERR_INVALIDPARAM);
  EXPECT_EQ(mouse->SetDataFormat(nullptr), DIERR_INVALIDPARAM);
  mouse->Release();
}
