// DirectInputMouse: totals of travel and wheel steps across reads, and a holder without a device.
#include "engine/core/DirectInputMouse.h"

#include <windows.h>
#include <dinput.h>
#include <lumivale/user_testhooks.h>

#include <gtest/gtest.h>

namespace {

TEST(DirectInputMouseTest, ReadSumsTravelAndWheelSinceEachRead) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "MouseReaderWindow";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND window = CreateWindowExA(0, "MouseReaderWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);

  DirectInputMouse* reader = GetDirectInput();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(GetDirectInput(), reader);
  ASSERT_NE(reader->pMouse, nullptr);
  // Not acquired yet: the read fails and the totals stay.
  DIMOUSESTATE raw;
  EXPECT_EQ(reader->GetState(&raw), DIERR_NOTACQUIRED);
  DirectInputMouse::Totals totals = reader->Read();
  EXPECT_EQ(totals.x, 0);
  EXPECT_EQ(totals.wheel, 0);

  ASSERT_TRUE(platform::InjectMouseMove(window, 10, 10));
  ASSERT_EQ(reader->pMouse->Acquire(), DI_OK);
  ASSERT_TRUE(platform::InjectMouseMove(window, 30, 5));
  ASSERT_TRUE(platform::InjectMouseWheel(window, 120));
  totals = reader->Read();
  EXPECT_EQ(totals.x, 20);
  EXPECT_EQ(totals.y, -5);
  EXPECT_EQ(totals.wheel, 120);

  ASSERT_TRUE(platform::InjectMouseMove(window, 25, 15));
  ASSERT_TRUE(platform::InjectMouseWheel(window, -360));
  reader->Update();
  EXPECT_EQ(reader->totals.x, 15);
  EXPECT_EQ(reader->totals.y, 5);
  EXPECT_EQ(reader->totals.wheel, -240);
  totals = reader->Read();  // nothing new
  EXPECT_EQ(totals.x, 15);
  EXPECT_EQ(totals.wheel, -240);
  reader->pMouse->Unacquire();
  DestroyWindow(window);
}

TEST(DirectInputMouseTest, HolderWithoutDeviceKeepsItsTotals) {
  DirectInputMouse holder;
  holder.totals.x = 7;
  holder.totals.y = -3;
  holder.totals.wheel = 240;
  DIMOUSESTATE raw;
  EXPECT_TRUE(FAILED(holder.GetState(&raw)));
  const DirectInputMouse::Totals totals = holder.Read();
  EXPECT_EQ(totals.x, 7);
  EXPECT_EQ(totals.y, -3);
  EXPECT_EQ(totals.wheel, 240);
  holder.Update();
  EXPECT_EQ(holder.totals.wheel, 240);
}

}  // namespace
