// GlobalAlloc and friends: a movable block's handle is no address and its locks are counted.
#include <gtest/gtest.h>

#include <windows.h>
#include <win32/kernel_global_memory.h>

#include <cstring>

TEST(GlobalMemory, MovableBlocksCountTheirLocks) {
  HGLOBAL block = GlobalAlloc(GHND, 40);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 40u);
  char* first = static_cast<char*>(GlobalLock(block));
  ASSERT_NE(first, nullptr);
  EXPECT_NE(static_cast<void*>(first), block);
  EXPECT_EQ(first[39], 0);  // zeroed
  std::strcpy(first, "kept");
  char* second = static_cast<char*>(GlobalLock(block));
  EXPECT_EQ(second, first);
  EXPECT_TRUE(GlobalUnlock(block));    // one lock left
  EXPECT_FALSE(GlobalUnlock(block));   // the last one
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  EXPECT_FALSE(GlobalUnlock(block));   // none left
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));
  EXPECT_STREQ(static_cast<char*>(GlobalLock(block)), "kept");
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);

  HGLOBAL fixed = GlobalAlloc(GPTR, 8);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(GlobalLock(fixed), fixed);
  EXPECT_EQ(GlobalSize(fixed), 0u);
  EXPECT_EQ(GlobalFree(fixed), nullptr);
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
}
