// RegReadString, RegWriteString, RegRemoveValue and IsWow64 over the platform's registry.
#include <gtest/gtest.h>

#include "engine/core/SystemHelpers.h"

namespace {

const char* kKey = "Software\\Quenvardis\\HelperTest";

void SetRaw(const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

bool QueryRaw(const char* name, DWORD& type, std::string& data) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  bool found = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
  data.assign(size, '\0');
  if (found && size)
    found = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found;
}

}  // namespace

TEST(RegistryHelpers, NotWow64InOur64BitPrograms) { EXPECT_FALSE(IsWow64()); }

TEST(RegistryHelpers, ReadFailuresKeepTheCallersDefault) {
  const DWORD number = 1;
  SetRaw("Expand", REG_EXPAND_SZ, "%TEMP%", 6);
  SetRaw("Number", REG_DWORD, &number, sizeof number);
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {{kKey, "Expand"}, {kKey, "Number"}, {kKey, "Missing"}, {"Software\\Quenvardis\\NoSuchKey", "Any"}};
  for (const Case& c : cases) {
    std::string text = "default";
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, c.key, c.value, text, true), E_FAIL) << c.value;
    EXPECT_EQ(text, "default") << c.value;
  }
}

TEST(RegistryHelpers, ReadsStringDataUpToItsEndOrFirstZero) {
  SetRaw("NoZero", REG_SZ, "abc", 3);
  SetRaw("InnerZero", REG_SZ, "ab\0cd", 5);
  std::string text = "default";
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, "NoZero", text, true), S_OK);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, "InnerZero", text, false), S_OK);
  EXPECT_EQ(text, "ab");
}

TEST(RegistryHelpers, WritesWithoutZeroAndEmptyValueKeepsOutput) {
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKey, "Name", "hello", true), S_OK);
  DWORD type = REG_NONE;
  std::string data;
  ASSERT_TRUE(QueryRaw("Name", type, data));
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(data, "hello");  // five bytes, no zero

  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKey, "Empty", "", true), S_OK);
  ASSERT_TRUE(QueryRaw("Empty", type, data));
  EXPECT_EQ(data.size(), 0u);
  std::string text = "default";
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, "Empty", text, true), S_OK);
  EXPECT_EQ(text, "default");
}

TEST(RegistryHelpers, RemoveValueSucceedsOnlyWhenThereIsOne) {
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKey, "Gone", "x", true), S_OK);
  EXPECT_EQ(RegRemoveValue(HKEY_CURRENT_USER, kKey, "Gone", true), S_OK);
  DWORD type;
  std::string data;
  EXPECT_FALSE(QueryRaw("Gone", type, data));
  EXPECT_EQ(RegRemoveValue(HKEY_CURRENT_USER, kKey, "Gone", true), E_FAIL);
  EXPECT_EQ(RegRemoveValue(HKEY_CURRENT_USER, "Software\\Quenvardis\\NoSuchKey", "Gone", true), E_FAIL);
}
