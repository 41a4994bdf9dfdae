// The path mapping: drive letters, separators, relative paths, "." and "..", and the
// case-insensitive lookup of each existing component.
#include <gtest/gtest.h>

#include <windows.h>

#include <lumivale/paths.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "support/test_env.h"

namespace {

// Resolves links and dots with realpath and falls back to the path as given when that fails. This
// way the expected values match what getcwd reports.
std::string Real(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

void Touch(const std::string& path, const char* text = "x") {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(text, f);
  std::fclose(f);
}

TEST(PathMapping, MapsDrivesSeparatorsAndRelativePaths) {
  const std::string home = testenv::Home();
  const std::string work = home + "/work";
  // The result is not checked, because the folder may already exist from an earlier test in the
  // same home.
  mkdir(work.c_str(), 0755);
  ASSERT_EQ(chdir(work.c_str()), 0);
  // Relative inputs resolve against the real current folder, which differs from work when the home
  // is reached through a link.
  const std::string cwd = Real(work);

  // The mapping expected here: C: and D: go to lower-case folders under the home, Z: goes to the
  // host root, and a leading separator of either kind keeps a host absolute path. Doubled and
  // trailing separators are dropped.
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"C:\\Windows\\System32\\x.log", home + "/c/Windows/System32/x.log"},
      {"c:/Program Files/App", home + "/c/Program Files/App"},
      {"D:\\x", home + "/d/x"},
      {"Z:\\usr\\bin", "/usr/bin"},
      {"z:\\", "/"},
      {"/usr/share", "/usr/share"},
      {"\\usr\\share", "/usr/share"},
      {"C:\\a\\.\\b\\..\\c", home + "/c/a/c"},
      {"C:\\..\\..\\x", home + "/c/x"},  // never above the drive's root
      {"Z:\\usr\\\\bin\\", "/usr/bin"},
      {"a\\b.txt", cwd + "/a/b.txt"},
      {"..\\up.txt", Real(home) + "/up.txt"},
      {".", cwd},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::MapPath(c.in), c.out) << c.in;
  // A null path maps to the empty string, as an empty path does.
  EXPECT_EQ(platform::MapPath(nullptr), "");
}

TEST(PathMapping, ExistingComponentsMatchWithoutRegardToCase) {
  const std::string data = testenv::Home() + "/c/Data";
  // The drive folder may not exist yet in this home; errors are ignored when it already does.
  mkdir((testenv::Home() + "/c").c_str(), 0755);
  mkdir(data.c_str(), 0755);
  mkdir((data + "/sub").c_str(), 0755);
  Touch(data + "/sub/File.txt", "found");

  EXPECT_EQ(platform::MapPath("C:\\DATA\\SUB\\FILE.TXT"), data + "/sub/File.txt");
  EXPECT_EQ(platform::MapPath("c:\\data\\Sub\\new.TXT"), data + "/sub/new.TXT");  // new names keep their spelling
  // Once a component is missing, there is nothing left to match, so the rest keeps the spelling
  // given.
  EXPECT_EQ(platform::MapPath("C:\\DATA\\NOPE\\FILE.TXT"), data + "/NOPE/FILE.TXT");

  FILE* f = std::fopen(platform::MapPath("c:\\data\\sub\\file.txt").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 5u);
  EXPECT_STREQ(buf, "found");
  std::fclose(f);

  // The answer is the name as stored on disk, not the spelling asked for.
  EXPECT_EQ(platform::FindNameNoCase(data + "/sub", "fILE.txt"), "File.txt");
  EXPECT_EQ(platform::FindNameNoCase(data + "/sub", "other.txt"), "");
  EXPECT_EQ(platform::FindNameNoCase(data + "/missing", "File.txt"), "");

  // Two spellings on a case-sensitive disk: the exact one wins, else the smallest.
  Touch(data + "/sub/file.TXT");
  EXPECT_EQ(platform::FindNameNoCase(data + "/sub", "file.TXT"), "file.TXT");
  // Neither stored spelling matches exactly, so the smaller by byte, "File.txt" ('F' sorts before
  // 'f'), is chosen.
  EXPECT_EQ(platform::FindNameNoCase(data + "/sub", "FILE.txt"), "File.txt");
}

TEST(PathMapping, WindowsShapeIsTheInverse) {
  const std::string home = testenv::Home();
  EXPECT_EQ(platform::ToWindowsPath(home + "/c/Windows/Temp"), "C:\\Windows\\Temp");
  EXPECT_EQ(platform::ToWindowsPath(home + "/c"), "C:\\");
  EXPECT_EQ(platform::ToWindowsPath("/usr/bin/env"), "Z:\\usr\\bin\\env");
  std::string outside = home + "/config";  // not on a drive folder: seen through Z:
  for (char& c : outside)
    if (c == '/') c = '\\';
  EXPECT_EQ(platform::ToWindowsPath(home + "/config"), "Z:" + outside);
  // The round trip from host path to Windows form and back gives the original host path.
  EXPECT_EQ(platform::MapPath(platform::ToWindowsPath(home + "/c/x/y").c_str()), home + "/c/x/y");
}

TEST(PathMapping, UserFoldersLiveUnderTheHome) {
  const std::string home = testenv::Home();
  EXPECT_EQ(platform::UserRoot(), home);
  EXPECT_EQ(platform::UserConfigFolder(), home + "/config");
  EXPECT_EQ(platform::UserStateFolder(), home + "/state");
  EXPECT_EQ(platform::UserRuntimeFolder(), home + "/run");
  struct stat st;
  EXPECT_EQ(stat((home + "/state").c_str(), &st), 0);
  // The state folder must already exist as a folder.
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(PathMapping, FullPathNameAndCurrentFolder) {
  char buf[MAX_PATH];
  LPSTR part = nullptr;
  DWORD n = GetFullPathNameA("C:\\a\\..\\b\\c.txt", sizeof buf, buf, &part);
  EXPECT_STREQ(buf, "C:\\b\\c.txt");
  // 10 is the length of "C:\b\c.txt" without the zero; part points into buf at the file name.
  EXPECT_EQ(n, 10u);
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part, "c.txt");

  EXPECT_EQ(GetFullPathNameA("c:/dir/", sizeof buf, buf, &part), 7u);
  EXPECT_STREQ(buf, "C:\\dir\\");
  // A path that ends in a separator has no file part, so part is set to null.
  EXPECT_EQ(part, nullptr);

  // Too small: the size needed, with the zero.
  char tiny[4];
  // The ten characters plus the terminating zero.
  EXPECT_EQ(GetFullPathNameA("C:\\b\\c.txt", sizeof tiny, tiny, nullptr), 11u);

  ASSERT_TRUE(CreateDirectoryA("C:\\Work", nullptr));
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\WORK"));
  n = GetCurrentDirectoryA(sizeof buf, buf);
  EXPECT_STREQ(buf, "C:\\Work");
  EXPECT_EQ(n, 7u);
  // A null buffer of size 0 gets the size needed: the 7 characters of "C:\Work" plus the zero.
  EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), 8u);
  // 15 is 7 for "C:\Work", plus 1 for the separator, plus 7 for "x\y.txt".
  EXPECT_EQ(GetFullPathNameA("x\\y.txt", sizeof buf, buf, nullptr), 15u);
  EXPECT_STREQ(buf, "C:\\Work\\x\\y.txt");

  ASSERT_TRUE(SetCurrentDirectoryA("Z:\\usr"));
  GetCurrentDirectoryA(sizeof buf, buf);
  EXPECT_STREQ(buf, "Z:\\usr");

  SetLastError(0);
  // A missing folder gives ERROR_FILE_NOT_FOUND here, not ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\no such folder"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(PathMapping, RelativePathsStayOnTheCurrentFoldersDrive) {
  // A fresh home: the Windows layout is there for the first call that names it.
  const std::string saved = std::getenv("LUMIVALE_HOME");
  const std::string home = saved + "/fresh drive home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  setenv("LUMIVALE_HOME", home.c_str(), 1);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // C:\Windows is usable straight away in the empty home, because the layout is created on first
  // use.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Windows"));

  // ".." never climbs above a drive's root. A drive letter with no separator resolves against that
  // drive's current folder, which is the root for any drive other than the current one.
  const struct {
    const char* in;
    const char* full;
  } cases[] = {
      {"..\\..\\x.txt", "C:\\x.txt"},  // stops at the drive's root
      {"..\\..\\..\\..\\..\\..\\..\\etc\\passwd", "C:\\etc\\passwd"},
      {"..\\x.txt", "C:\\x.txt"},
      {"System32\\..\\..\\Temp", "C:\\Temp"},
      {"C:\\..\\..\\x.txt", "C:\\x.txt"},
      {"C:x.txt", "C:\\Windows\\x.txt"},  // drive-relative, the current folder is on C:
      {"C:..\\..\\x.txt", "C:\\x.txt"},
      {"D:x.txt", "D:\\x.txt"},             // another drive: its root
      {"Z:\\usr\\..\\..\\etc", "Z:\\etc"},
  };
  char buf[MAX_PATH];
  for (const auto& c : cases) {
    EXPECT_GT(GetFullPathNameA(c.in, sizeof buf, buf, nullptr), 0u) << c.in;
    EXPECT_STREQ(buf, c.full) << c.in;
  }
  // MapPath resolves against the same current folder with the same limit, so the result lands in
  // the fresh home's c folder.
  EXPECT_EQ(platform::MapPath("..\\..\\x.txt"), home + "/c/x.txt");

  // The working folder and the home are restored, so later tests see the original environment.
  ASSERT_EQ(chdir(previous), 0);
  setenv("LUMIVALE_HOME", saved.c_str(), 1);
}

}  // namespace
