// The window table: creation, texts, Z order, hierarchy, destruction and use from several threads.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

HWND Make(const char* text, DWORD style, HWND parent, DWORD exStyle = 0) {
  return CreateWindowExA(exStyle, "TestClass", text, style, 0, 0, 100, 100, parent, nullptr, nullptr, nullptr);
}

std::string Text(HWND window) {
  char buffer[256];
  GetWindowTextA(window, buffer, sizeof buffer);
  return buffer;
}

// The direct children of `parent`, top of the Z order first.
std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetTopWindow(parent); child; child = GetWindow(child, GW_HWNDNEXT)) children.push_back(child);
  return children;
}

}  // namespace

TEST(WindowTable, ChildrenKeepCreationOrderAndTopLevelWindowsStackNewestFirst) {
  HWND dialog = Make("Dialog", WS_POPUP, nullptr);
  HWND first = Make("First", WS_CHILD, dialog);
  HWND second = Make("Second", WS_CHILD, dialog);
  HWND third = Make("Third", WS_CHILD, dialog);
  HWND inner = Make("Inner", WS_CHILD, second);
  ASSERT_TRUE(dialog && first && second && third && inner);

  EXPECT_EQ(Children(dialog), (std::vector<HWND>{first, second, third}));
  EXPECT_EQ(Children(second), std::vector<HWND>{inner});
  EXPECT_EQ(GetWindow(dialog, GW_CHILD), first);
  EXPECT_EQ(GetWindow(second, GW_HWNDPREV), first);
  EXPECT_EQ(GetWindow(first, GW_HWNDPREV), nullptr);
  EXPECT_EQ(GetWindow(first, GW_HWNDLAST), third);
  EXPECT_EQ(GetWindow(third, GW_HWNDFIRST), first);
  EXPECT_EQ(GetTopWindow(third), nullptr);
  EXPECT_EQ(GetParent(inner), second);
  EXPECT_EQ(GetParent(first), dialog);

  HWND later = Make("Later", WS_OVERLAPPED, nullptr);
  HWND topmost = Make("Topmost", WS_POPUP, nullptr, WS_EX_TOPMOST);
  HWND latest = Make("Latest", WS_POPUP, nullptr);
  EXPECT_EQ(GetTopWindow(nullptr), topmost);  // topmost windows stay ahead of the others
  EXPECT_EQ(GetWindow(topmost, GW_HWNDNEXT), latest);
  EXPECT_EQ(GetWindow(latest, GW_HWNDNEXT), later);
  EXPECT_EQ(GetWindow(later, GW_HWNDNEXT), dialog);

  // A top-level window's parent argument is its owner; GetParent reports it for popups only.
  HWND popup = Make("Owned popup", WS_POPUP, dialog);
  HWND overlapped = Make("Owned window", WS_OVERLAPPED, dialog);
  EXPECT_EQ(GetWindow(popup, GW_OWNER), dialog);
  EXPECT_EQ(GetParent(popup), dialog);
  EXPECT_EQ(GetParent(overlapped), nullptr);
  EXPECT_EQ(Children(dialog).size(), 3u);

  for (HWND window : {dialog, later, topmost, latest}) DestroyWindow(window);
}

TEST(WindowTable, TextsAreCutToTheBufferAndReplaced) {
  HWND window = Make("Hello world", WS_POPUP, nullptr);
  char buffer[8];
  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(GetWindowTextA(window, buffer, 6), 5);
  EXPECT_STREQ(buffer, "Hello");
  EXPECT_EQ(buffer[6], '#');
  EXPECT_EQ(GetWindowTextA(window, buffer, 1), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(GetWindowTextA(window, buffer, 0), 0);
  EXPECT_EQ(GetWindowTextLengthA(window), 11);

  EXPECT_TRUE(SetWindowTextA(window, std::string(2000, 'x').c_str()));
  char large[1024];
  EXPECT_EQ(GetWindowTextA(window, large, sizeof large), 1023);
  EXPECT_TRUE(SetWindowTextA(window, nullptr));
  EXPECT_EQ(Text(window), "");
  HWND untitled = CreateWindowExA(0, "TestClass", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetWindowTextLengthA(untitled), 0);
  DestroyWindow(untitled);
  DestroyWindow(window);
}

TEST(WindowTable, DestroyTakesChildrenAndOwnedWindowsAndInvalidatesHandles) {
  HWND dialog = Make("Dialog", WS_POPUP, nullptr);
  HWND child = Make("Child", WS_CHILD, dialog);
  HWND grandchild = Make("Grandchild", WS_CHILD, child);
  HWND owned = Make("Owned", WS_POPUP, dialog);
  HWND sibling = Make("Sibling", WS_CHILD, dialog);

  EXPECT_TRUE(DestroyWindow(child));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(grandchild));
  EXPECT_EQ(Children(dialog), std::vector<HWND>{sibling});

  EXPECT_TRUE(DestroyWindow(dialog));
  for (HWND window : {dialog, owned, sibling}) EXPECT_FALSE(IsWindow(window));

  char buffer[8] = "stale";
  SetLastError(0);
  EXPECT_EQ(GetWindowTextA(dialog, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(SetWindowTextA(dialog, "x"));
  EXPECT_FALSE(DestroyWindow(dialog));
  EXPECT_EQ(GetWindow(dialog, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetTopWindow(dialog), nullptr);

  // A new window never reuses a destroyed one's handle.
  HWND again = Make("Again", WS_POPUP, nullptr);
  EXPECT_NE(again, dialog);
  EXPECT_NE(again, child);
  DestroyWindow(again);
}

TEST(WindowTable, ChildWithoutParentOrWithADeadParentIsRefused) {
  EXPECT_EQ(Make("Orphan", WS_CHILD, nullptr), nullptr);
  HWND gone = Make("Gone", WS_POPUP, nullptr);
  DestroyWindow(gone);
  SetLastError(0);
  EXPECT_EQ(Make("Orphan", WS_CHILD, gone), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowTable, ThreadsShareTheTable) {
  HWND dialog = Make("Dialog", WS_POPUP, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([dialog, t] {
      for (int i = 0; i < 500; ++i) {
        std::string text = "t" + std::to_string(t) + "-" + std::to_string(i);
        HWND child = Make(text.c_str(), WS_CHILD, dialog);
        EXPECT_EQ(Text(child), text);
        SetWindowTextA(dialog, text.c_str());
        if (i % 2) DestroyWindow(child);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Children(dialog).size(), 4u * 250u);
  EXPECT_EQ(Text(dialog).front(), 't');
  DestroyWindow(dialog);
  EXPECT_EQ(GetTopWindow(nullptr), nullptr);
}
