// HKCU's Run key mirrored to XDG autostart entries: each value becomes "<name>.desktop" whose Exec,
// read back by the Desktop Entry rules, gives the command's argv with the program path mapped; an
// emptied or deleted value removes its entry; other keys leave the folder alone.
#include <gtest/gtest.h>

#include <windows.h>
#include <lumivale/paths.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

// Key path relative to a hive. SetRun uses it under HKEY_CURRENT_USER; the last test uses it under
// HKEY_LOCAL_MACHINE as the case that must produce no entry.
const char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The entry file expected for a value name. For example, the value "Quote" maps to
// <home>/config/autostart/Quote.desktop.
std::string EntryPath(const std::string& name) { return testenv::Home() + "/config/autostart/" + name + ".desktop"; }

// True only when the file can be opened for reading, so a removed entry gives false.
bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// Creates the Run key when needed and stores data as a REG_SZ value. It returns the first status
// that is not ERROR_SUCCESS, so callers compare the result to ERROR_SUCCESS.
LSTATUS SetRun(const char* name, const std::string& data) {
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExA(HKEY_CURRENT_USER, kRun, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), DWORD(data.size()));
  RegCloseKey(key);
  return rc;
}

// The Exec line read back as a desktop would: string escapes first, then the quoting, then "%%".
std::vector<std::string> ExecArgv(const std::string& entryPath) {
  std::ifstream in(entryPath);
  std::string line, exec;
  // Scanning goes on to the end, so the last Exec= line wins. With no such line, exec stays empty
  // and the result is an empty argv.
  while (std::getline(in, line))
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
  std::string unescaped;
  for (size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '\\' && i + 1 < exec.size()) {
      const char next = exec[++i];
      unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    } else {
      unescaped += exec[i];
    }
  }
  std::vector<std::string> argv;
  std::string arg;
  bool inQuotes = false, any = false;
  // Second pass splits on unquoted spaces. The any flag records that an argument has begun, so ""
  // gives an empty argument while a run of spaces gives none. For example, Exec="x\\\\s" %%u reads
  // as "x\\s" %%u after the first pass, as x\s and %%u after this one, and as x\s and %u at the
  // end.
  for (size_t i = 0; i < unescaped.size(); ++i) {
    const char c = unescaped[i];
    if (inQuotes) {
      // Inside quotes a backslash escapes only ", `, $ or \. Before any other character it stays
      // literally.
      if (c == '\\' && i + 1 < unescaped.size() && std::string("\"`$\\").find(unescaped[i + 1]) != std::string::npos) {
        arg += unescaped[++i];
      } else if (c == '"') {
        inQuotes = false;
      } else {
        arg += c;
      }
    } else if (c == '"') {
      inQuotes = any = true;
    } else if (c == ' ') {
      if (any) argv.push_back(arg);
      arg.clear();
      any = false;
    } else {
      arg += c;
      any = true;
    }
  }
  if (any) argv.push_back(arg);
  // Last pass collapses each %% to %, left to right, so %%%% gives %%.
  for (std::string& a : argv) {
    std::string out;
    for (size_t i = 0; i < a.size(); ++i) {
      out += a[i];
      if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
    }
    a = out;
  }
  return argv;
}

TEST(RunKeyMirror, EntriesParseBackToTheSameArgv) {
  struct Case {
    const char* name;
    std::string command;
    std::vector<std::string> args;  // after the program
  } const cases[] = {
      {"QuenvardisAnimatedWallpaper", "\"Z:\\opt\\Lumi vale\\Lumivale 3D Screensaver.exe\" /w", {"/w"}},
      {"Quote", "\"Z:\\opt\\it's \\player.exe\" /w \"a \\\"b\\\" c\"", {"/w", "a \"b\" c"}},
      {"Dollar", "\"Z:\\opt\\$HOME\\x`y\\player.exe\" $PATH \"100%\" %%u", {"$PATH", "100%", "%%u"}},
      {"Backslash", "\"Z:\\opt\\a\\player.exe\" C:\\dir\\ \"tab\there\"", {"C:\\dir\\", "tab\there"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetRun(c.name, c.command), ERROR_SUCCESS);
    // The program is the text between the first two quotes of the command, e.g.
    // Z:\opt\a\player.exe for "Backslash". argv[0] must be that path after MapPath. The remaining
    // arguments must come back unchanged, including %%u in "Dollar" and the real tab character in
    // "Backslash".
    const std::string program = c.command.substr(1, c.command.find('"', 1) - 1);
    std::vector<std::string> expected = {platform::MapPath(program.c_str())};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(ExecArgv(EntryPath(c.name)), expected);
  }
}

TEST(RunKeyMirror, EmptiedOrDeletedValuesRemoveTheirEntries) {
  ASSERT_EQ(SetRun("Emptied", "\"Z:\\opt\\a.exe\" /w"), ERROR_SUCCESS);
  ASSERT_EQ(SetRun("Deleted", "\"Z:\\opt\\b.exe\" /w"), ERROR_SUCCESS);
  ASSERT_TRUE(Exists(EntryPath("Emptied")));
  ASSERT_TRUE(Exists(EntryPath("Deleted")));

  // An empty string is written as a real value, yet it counts as no command.
  ASSERT_EQ(SetRun("Emptied", ""), ERROR_SUCCESS);  // the value stays, the entry goes
  EXPECT_FALSE(Exists(EntryPath("Emptied")));
  EXPECT_TRUE(Exists(EntryPath("Deleted")));

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  // Deleting the value itself must remove the other entry too.
  ASSERT_EQ(RegDeleteValueA(key, "Deleted"), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_FALSE(Exists(EntryPath("Deleted")));

  // The same name under HKLM, or another HKCU key, is no autostart entry.
  HKEY other = nullptr;
  // Same key path and REG_SZ data, but under HKEY_LOCAL_MACHINE. The missing "Machine" entry shows
  // that only the HKCU key produces entries.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRun, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &other, nullptr),
            ERROR_SUCCESS);
  const char data[] = "\"Z:\\opt\\c.exe\" /w";
  ASSERT_EQ(RegSetValueExA(other, "Machine", 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof data - 1),
            ERROR_SUCCESS);
  RegCloseKey(other);
  EXPECT_FALSE(Exists(EntryPath("Machine")));
}

}  // namespace
