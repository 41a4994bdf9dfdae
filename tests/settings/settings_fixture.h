// What the settings program's in-process tests share: the headless window back end, a clean settings
// key, the machine and answers back to normal, message boxes recorded by a hook.
#pragma once

#include <lumivale/d3d9_test.h>
#include <lumivale/registry_testhooks.h>
#include <lumivale/user_testhooks.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "platform/win32/system/answers.h"
#include "settings/SettingsProgram.h"

// One message box call captured by the hook. A null text or caption is stored as an empty string.
struct RecordedBox {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};

class SettingsProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
    // Each test initialises COM, and TearDown balances it with CoUninitialize.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // as the program's entry does
    platform::d3d9test::ResetTestControl();
    platform::ClearAnswers();
    // Only the key's values are removed, so each test starts with no stored settings and the
    // program falls back to its defaults.
    ClearKey(kSettingsKey);
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kQuenvardisRootKey, "DisableAnalytics", "1", true), S_OK);
    // The hook answers IDOK to every box, so no test blocks. It captures this fixture, and
    // TearDown removes it before the fixture is destroyed.
    platform::SetMessageBoxHook([this](HWND owner, const char* text, const char* caption, UINT type) {
      boxes.push_back({owner, text ? text : "", caption ? caption : "", type});
      return IDOK;
    });
    // The program log is shared by every test in the process. logStart records its length here, so
    // Log() returns only the text this test added.
    logStart = GetProgramLog()->GetText().size();
  }
  void TearDown() override {
    platform::SetMessageBoxHook(nullptr);
    platform::ClearAnswers();
    platform::SetTestMonitors(nullptr);
    platform::SetRegistryHklmReadOnly(false);
    platform::d3d9test::ResetTestControl();
    CoUninitialize();
  }

  // Returns the log text added since SetUp, using logStart as the cut point.
  std::string Log() const { return GetProgramLog()->GetText().substr(logStart); }

  void UseMachine(const std::string& json) {
    std::string error;
    ASSERT_TRUE(platform::d3d9test::SetTestMachineJson(json, &error)) << error;
  }

  // Writes the bytes exactly as given, with the given type. This lets a test plant values the
  // program itself would never write, such as a REG_DWORD or a malformed text.
  static void SetRaw(const std::string& name, const std::string& data, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Every value of a key as stored.
  static std::map<std::string, std::string> Values(const char* path, HKEY root = HKEY_LOCAL_MACHINE) {
    std::map<std::string, std::string> values;
    HKEY key = nullptr;
    // A key that cannot be opened gives an empty map.
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    for (DWORD i = 0;; ++i) {
      char name[256];
      BYTE data[2048];
      DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
      // Enumeration stops at the first index that does not return ERROR_SUCCESS. That covers the
      // end of the values and also any name or data too large for these buffers.
      if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
      // Data is kept byte for byte with its stored length, and no terminator is trimmed.
      values[std::string(name, nameSize)] = std::string(reinterpret_cast<char*>(data), dataSize);
    }
    RegCloseKey(key);
    return values;
  }

  static void ClearKey(const char* path, HKEY root = HKEY_LOCAL_MACHINE) {
    // Values returns a copy first, so removing values never disturbs the enumeration indices.
    for (const auto& value : Values(path, root)) RegRemoveValue(root, path, value.first, true);
  }

  std::vector<RecordedBox> boxes;
  size_t logStart = 0;
};
