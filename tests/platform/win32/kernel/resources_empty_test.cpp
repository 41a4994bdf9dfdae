// An executable without a resource manifest: an empty table, no version block.
#include <gtest/gtest.h>

#include <windows.h>

namespace {

BOOL CALLBACK CountType(HMODULE, LPSTR, LONG_PTR count) {
  // The LONG_PTR carries a pointer to an int, which goes up by one for each type found.
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// With no resources, lookups by id and by name fail for both module forms, type enumeration
// returns FALSE without calling back, and the version size is 0, with the handle cleared from its
// start value of 1.
TEST(EmptyResources, NothingIsFoundOrEnumerated) {
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_RCDATA), nullptr);
  EXPECT_EQ(FindResourceA(GetModuleHandleA(nullptr), "ANY", "CONTROLFILE"), nullptr);
  int types = 0;
  EXPECT_FALSE(EnumResourceTypesA(nullptr, CountType, reinterpret_cast<LONG_PTR>(&types)));
  EXPECT_EQ(types, 0);

  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  DWORD handle = 1;
  EXPECT_EQ(GetFileVersionInfoSizeA(self, &handle), 0u);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

}  // namespace
