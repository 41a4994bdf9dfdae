// The screensaver switches and the program's own resources (this test embeds the program's manifest).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Translation.h"
#include "settings/SettingsProgram.h"

// Checks two things of the settings program. The first is ParseScrCommandLine, which turns a
// screensaver command line into a mode and a number; it is traced over a table of lines that
// covers quoting, switch case, a colon or blank before the number, and malformed input. The second
// is the set of resources linked into the test program itself: its name string, its fixed file
// version, its version strings and its application manifest. The two tests share no state.
WORD GetTranslationResourceId() { return 11; }

TEST(ScrCommandLine, ModesAndNumbers) {
  // Worked rows: "/cxyz1234" expects settings with 1234, because the number is read from the first
  // digit after the switch letter wherever it sits. "/x 99" expects run with no number, so an
  // unknown letter is not an error.
  struct Case {
    const char* line;
    int mode;
    int number;
  } cases[] = {
      {"scr.scr", kScrSettings, 0},
      {"scr.scr some words", kScrSettings, 0},
      {"\"C:\\Program Files\\Lumivale\\scr.scr\" /p 1234", kScrPreview, 1234},
      {"C:\\scr.scr /c:4660", kScrSettings, 4660},
      {"scr.scr /c 1234", kScrSettings, 1234},
      {"scr.scr -C1234", kScrSettings, 1234},
      {"scr.scr /cxyz1234", kScrSettings, 1234},
      {"scr.scr /c letters", kScrSettings, 0},
      {"scr.scr /p", kScrPreview, 0},
      {"scr.scr /S", kScrRun, 0},
      {"scr.scr -s", kScrRun, 0},
      {"scr.scr /x 99", kScrRun, 0},
      {"scr.scr /", kScrRun, 0},
      {"scr.scr my-file", kScrRun, 0},  // the hyphen is the switch, "f" selects the run
      {"scr.scr /t", kScrNothing, 0},
      {"scr.scr /T 5", kScrNothing, 0},
      {"scr.scr /a 55", kScrPassword, 55},
      {"\"C:\\no closing quote /p 12", kScrSettings, 0},
      {"\"scr.scr\"/p7", kScrPreview, 7},
      {"scr.scr  /p 3", kScrPreview, 3},  // only one blank after the name is stepped over
      {"scr.scr /p -5", kScrPreview, 5},   // the number starts at the first digit
      {"", kScrSettings, 0},
  };
  // Each row is parsed on its own, and the line is streamed into both expectations so that a
  // failing row names itself.
  for (const Case& c : cases) {
    const ScrCommand command = ParseScrCommandLine(c.line);
    EXPECT_EQ(command.mode, c.mode) << c.line;
    EXPECT_EQ(command.number, c.number) << c.line;
  }
  // A null line is accepted and selects the settings mode, as an empty line does.
  EXPECT_EQ(ParseScrCommandLine(nullptr).mode, kScrSettings);
}

TEST(ProgramResources, NameVersionAndApplicationManifest) {
  char name[128] = {};
  // LoadStringA returns the count of characters copied, and the expected name has 23 of them.
  EXPECT_EQ(LoadStringA(GetModuleHandleA(nullptr), 1, name, sizeof name), 23);
  EXPECT_STREQ(name, "Lumivale 3D Screensaver");

  char self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  DWORD handle = 0;
  // The size call must come first to size the buffer, and zero means there is no version resource,
  // which stops the test.
  const DWORD size = GetFileVersionInfoSizeA(self, &handle);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(self, 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root query "\\" yields the fixed block, whose high and low version words are checked as
  // whole values.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000003u);
  for (const char* key : {"FileDescription", "ProductName"}) {
    char* text = nullptr;
    // The strings are looked up only under the block 040904b0, so strings stored under another
    // language or code page block would not be found.
    ASSERT_TRUE(VerQueryValueA(block.data(), (std::string("\\StringFileInfo\\040904b0\\") + key).c_str(),
                               reinterpret_cast<LPVOID*>(&text), &length))
        << key;
    EXPECT_STREQ(text, "Lumivale 3D Screensaver") << key;
  }

  // The manifest is resource 1 of type RT_MANIFEST. Its data is not null-terminated, so the text
  // is built with the length from SizeofResource.
  HRSRC manifest = FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_MANIFEST);
  ASSERT_NE(manifest, nullptr);
  const char* xml = static_cast<const char*>(LockResource(LoadResource(nullptr, manifest)));
  const std::string text(xml, SizeofResource(nullptr, manifest));
  EXPECT_NE(text.find("name=\"Quenvardis.Lumivale_3D_Screensaver\""), std::string::npos);
  EXPECT_NE(text.find("processorArchitecture=\"x86\""), std::string::npos);
  EXPECT_NE(text.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(text.find("PerMonitorV2"), std::string::npos);
  EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
}
