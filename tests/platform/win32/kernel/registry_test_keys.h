// A key created (or opened) for a registry test; a failure is a test failure, with the path.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

namespace regtest {

inline HKEY Create(HKEY root, const char* path, REGSAM sam = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &key, disposition);
  EXPECT_EQ(rc, ERROR_SUCCESS) << path;
  return key;
}

}  // namespace regtest
