// File and folder calls on mapped paths: Windows answers and error codes, the
// no-replace move, find-first/next and the well-known folders.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <lumivale/paths.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_env.h"

namespace {

// Writes through the host path from platform::MapPath, so setup does not rely on the file calls
// under test. ASSERT_NE in a void helper only leaves the helper, not the calling test.
void Write(const char* windowsPath, const std::string& text) {
  FILE* f = std::fopen(platform::MapPath(windowsPath).c_str(), "wb");
  ASSERT_NE(f, nullptr) << windowsPath;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Reads the whole file in 256-byte pieces. A file that cannot be opened gives "<missing>", so a
// vanished file compares unequal to the expected text instead of crashing the test.
std::string Read(const char* windowsPath) {
  FILE* f = std::fopen(platform::MapPath(windowsPath).c_str(), "rb");
  if (!f) return "<missing>";
  std::string text;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// Mode 0444 clears every write bit on the host file; the tests expect this to show as
// FILE_ATTRIBUTE_READONLY.
void MakeReadOnly(const char* windowsPath) { chmod(platform::MapPath(windowsPath).c_str(), 0444); }

// GetFileAttributesA, DeleteFileA, CreateDirectoryA, RemoveDirectoryA: results and codes.
TEST(Files, AttributesDeleteAndFoldersGiveWindowsErrors) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Box", nullptr));
  Write("C:\\Box\\plain.txt", "p");
  Write("C:\\Box\\locked.txt", "l");
  MakeReadOnly("C:\\Box\\locked.txt");

  // Mixed-case spellings test the case-insensitive lookup. A folder must report exactly
  // FILE_ATTRIBUTE_DIRECTORY, with no other bit set.
  EXPECT_EQ(GetFileAttributesA("c:\\BOX"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesA("C:\\box\\PLAIN.TXT") & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_NE(GetFileAttributesA("C:\\Box\\locked.txt") & FILE_ATTRIBUTE_READONLY, 0u);

  // A missing last component gives ERROR_FILE_NOT_FOUND. A missing folder before it gives
  // ERROR_PATH_NOT_FOUND, and so does a path that continues below a file, as in the third case.
  struct Failure {
    const char* path;
    DWORD error;
  } missing[] = {
      {"C:\\Box\\none.txt", ERROR_FILE_NOT_FOUND},
      {"C:\\NoBox\\none.txt", ERROR_PATH_NOT_FOUND},
      {"C:\\Box\\plain.txt\\below", ERROR_PATH_NOT_FOUND},
  };
  for (const Failure& f : missing) {
    // The code is cleared before each call, so a value left by an earlier call cannot satisfy the
    // check.
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesA(f.path), INVALID_FILE_ATTRIBUTES) << f.path;
    EXPECT_EQ(GetLastError(), f.error) << f.path;
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA(f.path)) << f.path;
    EXPECT_EQ(GetLastError(), f.error) << f.path;
  }

  // A read-only file and a folder are not deleted (as on Windows).
  for (const char* path : {"C:\\Box\\locked.txt", "C:\\Box"}) {
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA(path)) << path;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << path;
    // The refused delete must leave both entries in place.
    EXPECT_NE(GetFileAttributesA(path), INVALID_FILE_ATTRIBUTES) << path;
  }
  // Any spelling of the name deletes the writable file.
  EXPECT_TRUE(DeleteFileA("C:\\BOX\\Plain.TXT"));
  EXPECT_EQ(GetFileAttributesA("C:\\Box\\plain.txt"), INVALID_FILE_ATTRIBUTES);

  SetLastError(0);
  // C:\Box already exists, so the upper-case spelling counts as a duplicate.
  EXPECT_FALSE(CreateDirectoryA("C:\\BOX", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA("C:\\NoBox\\Inner", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  // Box still holds locked.txt, whose delete was refused above.
  EXPECT_FALSE(RemoveDirectoryA("C:\\Box"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
  ASSERT_TRUE(CreateDirectoryA("C:\\Box\\Inner", nullptr));
  // A lower-case spelling finds the empty folder and removes it.
  EXPECT_TRUE(RemoveDirectoryA("c:\\box\\inner"));
  EXPECT_EQ(GetFileAttributesA("C:\\Box\\Inner"), INVALID_FILE_ATTRIBUTES);
}

// POSIX rename would replace the destination; MoveFileA must refuse and keep both.
TEST(Files, MoveRefusesAnExistingDestination) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Rot", nullptr));
  Write("C:\\Rot\\values.txt", "new");
  Write("C:\\Rot\\values.txt.bak1", "old");

  // The move is tried with the exact spelling and with an upper-case one, so the existence check
  // must find the destination without regard to case.
  for (const char* target : {"C:\\Rot\\values.txt.bak1", "C:\\ROT\\VALUES.TXT.BAK1"}) {
    SetLastError(0);
    EXPECT_FALSE(MoveFileA("C:\\Rot\\values.txt", target)) << target;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS)) << target;
    EXPECT_EQ(Read("C:\\Rot\\values.txt"), "new");
    EXPECT_EQ(Read("C:\\Rot\\values.txt.bak1"), "old");
  }

  // A destination that does not exist yet is accepted, and the source name must be gone
  // afterwards.
  EXPECT_TRUE(MoveFileA("C:\\Rot\\values.txt.bak1", "c:\\rot\\values.txt.bak2"));
  EXPECT_EQ(Read("C:\\Rot\\values.txt.bak2"), "old");
  EXPECT_EQ(GetFileAttributesA("C:\\Rot\\values.txt.bak1"), INVALID_FILE_ATTRIBUTES);

  // Only the letter case changes: allowed, the entry takes the new spelling.
  EXPECT_TRUE(MoveFileA("C:\\Rot\\values.txt", "C:\\Rot\\Values.TXT"));
  // FindNameNoCase answers the name as stored on disk, so the new spelling shows that the entry
  // really was renamed.
  EXPECT_EQ(platform::FindNameNoCase(platform::MapPath("C:\\Rot"), "values.txt"), "Values.TXT");

  SetLastError(0);
  // A missing source reports ERROR_FILE_NOT_FOUND, even though the destination is free.
  EXPECT_FALSE(MoveFileA("C:\\Rot\\none", "C:\\Rot\\other"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  // Folders move too.
  ASSERT_TRUE(CreateDirectoryA("C:\\Rot\\Dir", nullptr));
  EXPECT_TRUE(MoveFileA("C:\\Rot\\Dir", "C:\\Rot\\Dir2"));
  EXPECT_EQ(GetFileAttributesA("C:\\Rot\\Dir2"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
}

TEST(Files, CopyHonoursFailIfExists) {
  Write("C:\\from.txt", "source");
  Write("C:\\to.txt", "target");
  SetLastError(0);
  // TRUE means fail if the destination exists. The code for that case is ERROR_FILE_EXISTS, not
  // the ERROR_ALREADY_EXISTS that MoveFileA gives.
  EXPECT_FALSE(CopyFileA("C:\\from.txt", "C:\\TO.TXT", TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  EXPECT_EQ(Read("C:\\to.txt"), "target");
  // FALSE allows the overwrite, and the source name is matched without regard to case.
  EXPECT_TRUE(CopyFileA("C:\\FROM.txt", "C:\\to.txt", FALSE));
  EXPECT_EQ(Read("C:\\to.txt"), "source");
  EXPECT_TRUE(CopyFileA("C:\\from.txt", "C:\\fresh.txt", TRUE));
  EXPECT_EQ(Read("C:\\fresh.txt"), "source");
  EXPECT_FALSE(CopyFileA("C:\\none.txt", "C:\\x.txt", FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(Files, CopyGivesTheSourcesAttributes) {
  Write("C:\\plain.txt", "plain");
  Write("C:\\locked.txt", "locked");
  MakeReadOnly("C:\\locked.txt");
  Write("C:\\copy.txt", "old");
  ASSERT_TRUE(CopyFileA("C:\\locked.txt", "C:\\copy.txt", FALSE));
  EXPECT_EQ(Read("C:\\copy.txt"), "locked");
  // The copy carries the archive bit plus the source's read-only bit.
  EXPECT_EQ(GetFileAttributesA("C:\\copy.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
  // A read-only destination is not overwritten; a writable one takes a writable source's attributes.
  EXPECT_FALSE(CopyFileA("C:\\plain.txt", "C:\\copy.txt", FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // Write permission is restored on the host file, so the next copy may replace it.
  chmod(platform::MapPath("C:\\copy.txt").c_str(), 0644);
  ASSERT_TRUE(CopyFileA("C:\\plain.txt", "C:\\copy.txt", FALSE));
  EXPECT_EQ(GetFileAttributesA("C:\\copy.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
}

TEST(Files, MoveToAnotherVolumeKeepsTheTimeAndRefusesFolders) {
  // The other path counts as a second volume only if it exists, is writable and has a different
  // st_dev from the home. Otherwise the test is skipped rather than failed.
  const std::string other = "/dev/shm";
  struct stat here, there;
  if (stat(other.c_str(), &there) != 0 || stat(testenv::Home().c_str(), &here) != 0 || here.st_dev == there.st_dev ||
      access(other.c_str(), W_OK) != 0)
    GTEST_SKIP() << "no second writable file system";
  // The process id keeps runs that happen at the same time from using the same file.
  const std::string target = other + "/lumivale-move-" + std::to_string(getpid());
  const std::string windowsTarget = platform::ToWindowsPath(target);
  Write("C:\\moved.txt", "moved");
  // The time is far in the past, so a move that stamped the current time would show.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001
  ASSERT_EQ(utimensat(AT_FDCWD, platform::MapPath("C:\\moved.txt").c_str(), old, 0), 0);
  ASSERT_TRUE(MoveFileA("C:\\moved.txt", windowsTarget.c_str()));
  struct stat moved;
  ASSERT_EQ(stat(target.c_str(), &moved), 0);
  // Across devices the move must carry over the modification time as well as the content.
  EXPECT_EQ(moved.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(Read("C:\\moved.txt"), "<missing>");
  unlink(target.c_str());

  ASSERT_TRUE(CreateDirectoryA("C:\\Wandering", nullptr));
  SetLastError(0);
  // A folder is not moved to another device; it must stay where it was.
  EXPECT_FALSE(MoveFileA("C:\\Wandering", windowsTarget.c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SAME_DEVICE));
  EXPECT_EQ(GetFileAttributesA("C:\\Wandering"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
}

// Collects the names from FindFirstFileA and FindNextFileA in the order they come. If the first
// call fails, its code goes to firstError when one is given, and the list is empty. After the last
// entry the code must be ERROR_NO_MORE_FILES and the handle must close.
std::vector<std::string> FindAll(const char* pattern, DWORD* firstError = nullptr) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  SetLastError(0);
  HANDLE h = FindFirstFileA(pattern, &data);
  if (h == INVALID_HANDLE_VALUE) {
    if (firstError) *firstError = GetLastError();
    return names;
  }
  do {
    names.push_back(data.cFileName);
  } while (FindNextFileA(h, &data));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(h));
  return names;
}

TEST(Find, ListsDotEntriesThenNamesMatchingTheWildcard) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Scan", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\Scan\\sub", nullptr));
  Write("C:\\Scan\\b.TXT", "bb");
  Write("C:\\Scan\\A.txt", "a");
  Write("C:\\Scan\\c.dat", "ccc");
  Write("C:\\Scan\\long.txt.bak", "");

  using Names = std::vector<std::string>;
  // Comparing vectors also checks the order: the dot entries first, then the names as listed here.
  const Names all = {".", "..", "A.txt", "b.TXT", "c.dat", "long.txt.bak", "sub"};
  struct Case {
    const char* pattern;
    Names names;
  } cases[] = {
      {"C:\\Scan\\*", all},
      {"C:\\Scan\\\\*", all},  // a folder ending in "\" plus "\*"
      {"c:/scan/*.*", all},
      {"C:\\Scan\\*.txt", {"A.txt", "b.TXT"}},
      {"C:\\Scan\\?.DAT", {"c.dat"}},
      {"C:\\Scan\\*.txt*", {"A.txt", "b.TXT", "long.txt.bak"}},
      {"C:\\SCAN\\a.TXT", {"A.txt"}},
      {"C:\\Scan\\s*", {"sub"}},
  };
  // Each pattern is streamed with its failure, so the failing case is named.
  for (const Case& c : cases) EXPECT_EQ(FindAll(c.pattern), c.names) << c.pattern;

  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA("C:\\Scan\\c.dat", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // nFileSizeLow holds the length, the three bytes written above.
  EXPECT_EQ(data.nFileSizeLow, 3u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(h);
  // A pattern without wildcards that names a folder finds that folder itself, not its contents.
  h = FindFirstFileA("C:\\Scan\\Sub", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(h);

  DWORD error = 0;
  // A folder that exists but has no match gives ERROR_FILE_NOT_FOUND; a folder that does not exist
  // gives ERROR_PATH_NOT_FOUND.
  EXPECT_TRUE(FindAll("C:\\Scan\\*.none", &error).empty());
  EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(FindAll("C:\\NoScan\\*", &error).empty());
  EXPECT_EQ(error, DWORD(ERROR_PATH_NOT_FOUND));

  // The address of a local was never returned by FindFirstFileA, so FindClose must reject it.
  EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(&error)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(Folders, WellKnownFoldersExistOnTheUserDrive) {
  const std::string home = testenv::Home();
  char buf[MAX_PATH];
  struct Case {
    UINT (*get)(LPSTR, UINT);
    const char* path;
  } cases[] = {
      {GetWindowsDirectoryA, "C:\\Windows"},
      {GetSystemDirectoryA, "C:\\Windows\\System32"},
      {GetSystemWow64DirectoryA, "C:\\Windows\\SysWOW64"},
  };
  for (const Case& c : cases) {
    // The returned length does not count the terminating zero.
    EXPECT_EQ(c.get(buf, sizeof buf), UINT(std::strlen(c.path)));
    EXPECT_STREQ(buf, c.path);
    EXPECT_EQ(GetFileAttributesA(buf), DWORD(FILE_ATTRIBUTE_DIRECTORY)) << c.path;
    // The +1 is the terminating zero, which the success case above leaves out of its count.
    EXPECT_EQ(c.get(buf, 3), UINT(std::strlen(c.path) + 1));  // too small: size needed
  }
  // 16 is the length of "C:\Windows\Temp\", trailing backslash included, without the zero.
  EXPECT_EQ(GetTempPathA(sizeof buf, buf), 16u);
  EXPECT_STREQ(buf, "C:\\Windows\\Temp\\");
  // MapPath drops the trailing separator when it maps to the host path.
  EXPECT_EQ(platform::MapPath(buf), home + "/c/Windows/Temp");
  EXPECT_EQ(GetFileAttributesA(buf), DWORD(FILE_ATTRIBUTE_DIRECTORY));

  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, buf, CSIDL_MYPICTURES, FALSE));
  EXPECT_STREQ(buf, "C:\\Users\\Lumivale\\Pictures");
  EXPECT_EQ(GetFileAttributesA(buf), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, buf, CSIDL_PROGRAM_FILES, FALSE));
  EXPECT_STREQ(buf, "C:\\Program Files");
  // This CSIDL fails even though TRUE asks for the folder to be created.
  EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, buf, 0x3F, TRUE));
}

}  // namespace
