// The playlist dialog driven as a user would (headless): the stored list, files and list files added
// through the open-file dialog's script answers, removal, and what OK and Cancel leave in "PlayList".
#include "settings/PlaylistDlg.h"

#include <commctrl.h>
#include <lumivale/dialog_testhooks.h>
#include <lumivale/paths.h>
#include <lumivale/testhooks.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "engine/sound/filelist/FileList.h"
#include "settings_fixture.h"
#include "support/log_mark.h"

namespace {

// Runs CPlaylistDlg modally with no visible window and acts on it through a dialog-init hook. The
// open-file dialog takes its answers from a script held in an environment variable. SetUp writes a
// music folder of small files and two list files. Run installs the hook, which performs one case's
// clicks and captures the list rows afterwards. The cases then compare those rows, the stored
// "PlayList" value and the count of "dropped" log lines.
class PlaylistDialogTest : public SettingsProgramTest {
protected:
  void SetUp() override {
    SettingsProgramTest::SetUp();
    // The home-folder environment variable must be set, because a null from getenv cannot build
    // the string.
    folder = std::string(std::getenv("LUMIVALE_HOME")) + "/music";
    // mkdir failing on an existing folder is ignored, and the files are rewritten anyway.
    mkdir(folder.c_str(), 0755);
    for (const char* name : {"a.mp3", "b.ogg", "c.wav", "d.mp3", "e.mp3", "x.pls", "UPPER.M3U", kLongName})
      std::ofstream(folder + "/" + name) << "data";
    // gone.mp3 is never created, so adding either list gives b.ogg and c.wav and logs one dropped
    // entry. windows.m3u holds the same entries with CR LF endings and a header line.
    std::ofstream(folder + "/list.m3u") << "# a comment\nb.ogg\ngone.mp3\n\nc.wav\n";
    std::ofstream(folder + "/windows.m3u", std::ios::binary) << "#EXTM3U\r\nb.ogg\r\n\r\ngone.mp3\r\nc.wav\r\n";
  }
  void TearDown() override {
    // The hook and the script are cleared so that a later test does not run this test's actions or
    // answers.
    platform::SetDialogInitHook(nullptr);
    SetScript("");
    SettingsProgramTest::TearDown();
  }

  static void SetScript(const std::string& text) {
    setenv("LUMIVALE_DIALOG_SCRIPT", text.c_str(), 1);
    // The script is read again after the variable changes, so each case's answers replace the
    // previous ones.
    platform::ReloadDialogScript();
  }

  std::string Linux(const char* name) const { return folder + "/" + name; }
  // Rows and the stored list hold the Windows form of each path.
  std::string Windows(const char* name) const { return platform::ToWindowsPath(Linux(name)); }

  // Runs the dialog with `act` once it is shown; the rows it showed when `act` was done.
  INT_PTR Run(const std::function<void(HWND)>& act, std::vector<std::string>* rows = nullptr) {
    // Only template 162 is acted on, and any other dialog initialised during the run passes
    // through. The rows are read after act has run, before the modal loop ends.
    platform::SetDialogInitHook([&](HWND dialog, int templateId) {
      if (templateId != 162) return;
      if (act) act(dialog);
      if (rows) *rows = Rows(dialog);
    });
    CPlaylistDlg dialog(kProductTitle);
    const INT_PTR result = dialog.DoModal(nullptr);
    // The hook holds act and rows by reference, so it is removed before they go out of scope.
    platform::SetDialogInitHook(nullptr);
    return result;
  }

  static std::vector<std::string> Rows(HWND dialog) {
    HWND list = GetDlgItem(dialog, 1053);
    std::vector<std::string> rows;
    const int count = int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[1024] = {};
      LVITEMA item = {};
      item.iSubItem = 0;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(i), reinterpret_cast<LPARAM>(&item));
      rows.push_back(text);
    }
    return rows;
  }

  // "PlayList" as stored; "(none)" without the value.
  static std::string Stored() {
    const auto values = Values(kSettingsKey);
    return values.count("PlayList") ? values.at("PlayList") : "(none)";
  }

  // Three hundred full paths of this name on one open answer make the multiple selection too long,
  // and the case using it expects nothing to be added.
  static constexpr const char* kLongName =
      "a-name-of-two-hundred-and-fifty-characters-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
      "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
      "xxxxxxxxxxxxxxxxxxxxxxx.mp3";
  std::string folder;
};

}  // namespace

TEST_F(PlaylistDialogTest, AddRemoveOkAndCancelLeaveTheListTheyShow) {
  const std::string A = Windows("a.mp3"), B = Windows("b.ogg"), C = Windows("c.wav"), D = Windows("d.mp3"),
                    E = Windows("e.mp3");
  const std::string five = A + "\n" + B + "\n" + C + "\n" + D + "\n" + E + "\n";
  // click(id) presses one control. add(times) presses 1054 that many times, each press using one
  // open answer of the script, then presses OK.
  auto click = [](int id) { return [id](HWND dialog) { EXPECT_TRUE(platform::DialogClick(dialog, id)); }; };
  // Add `times` times, then OK.
  auto add = [](int times) {
    return [times](HWND dialog) {
      for (int i = 0; i < times; ++i) EXPECT_TRUE(platform::DialogClick(dialog, 1054));
      EXPECT_TRUE(platform::DialogClick(dialog, IDOK));
    };
  };
  // Worked rows: the stored "A, # a comment, blank, gone.mp3, B" shows only A and B, saves each
  // with a trailing newline, and logs one drop, for gone.mp3 alone. The answer "c.wav|a.mp3" keeps
  // the answer's order, C then A.
  struct Case {
    const char* name;
    std::string stored;
    std::string script;  // the open-file dialog's answers
    std::function<void(HWND)> act;
    std::vector<std::string> rows;
    std::string saved;  // "PlayList" afterwards
    int dropped;        // log lines of entries left out
  } cases[] = {
      {"stored lines", A + "\n# a comment\n\n" + Windows("gone.mp3") + "\n" + B, "", click(IDOK), {A, B}, A + "\n" + B + "\n", 1},
      {"same file twice", "", "open: " + Linux("a.mp3") + "\nopen: " + Linux("a.mp3"), add(2), {A, A},
       A + "\n" + A + "\n", 0},
      {"upper-case list file and pls", "", "open: " + Linux("UPPER.M3U") + "\nopen: " + Linux("x.pls"), add(2),
       {Windows("UPPER.M3U"), Windows("x.pls")}, Windows("UPPER.M3U") + "\n" + Windows("x.pls") + "\n", 0},
      {"list file", "", "open: " + Linux("list.m3u"), add(1), {B, C}, B + "\n" + C + "\n", 1},
      {"list file written with CR LF", "", "open: " + Linux("windows.m3u"), add(1), {B, C}, B + "\n" + C + "\n", 1},
      {"two files of one folder", "", "open: " + Linux("c.wav") + "|" + Linux("a.mp3"), add(1), {C, A},
       C + "\n" + A + "\n", 0},
      {"cancelled and too many names", "", "open: cancel\nopen: " + [this] {
         // Paths are joined with "|". With the first answer cancelled too, OK stores an empty
         // PlayList rather than leaving the value absent.
         std::string paths;
         for (int i = 0; i < 300; ++i) paths += (i ? "|" : "") + Linux(kLongName);
         return paths;
       }(), add(2), {}, "", 0},
      {"remove three", five, "",
       [](HWND dialog) {
         EXPECT_TRUE(platform::DialogClick(dialog, 1055));  // nothing selected: nothing changes
         EXPECT_EQ(Rows(dialog).size(), 5u);
         // Rows 0, 2 and 3 (A, C and D) are removed in one click, leaving B and E.
         EXPECT_TRUE(platform::DialogSelectRows(dialog, 1053, {0, 2, 3}));
         EXPECT_TRUE(platform::DialogClick(dialog, 1055));
         EXPECT_TRUE(platform::DialogClick(dialog, IDOK));
       },
       {B, E}, B + "\n" + E + "\n", 0},
      {"cancel after changes", five, "open: " + Linux("c.wav"),
       [](HWND dialog) {
         EXPECT_TRUE(platform::DialogClick(dialog, 1054));
         // The rows still show the added C, but Cancel leaves the five stored names untouched.
         EXPECT_TRUE(platform::DialogClick(dialog, IDCANCEL));
       },
       {A, B, C, D, E, C}, five, 0},
  };
  for (Case& c : cases) {
    // Each case starts from an empty settings key with its own PlayList text and script. The mark
    // limits the drop count to this case's log lines.
    ClearKey(kSettingsKey);
    SetRaw("PlayList", c.stored);
    SetScript(c.script);
    testlog::LogMark mark;
    std::vector<std::string> rows;
    // DoModal is expected to return 0 whether the dialog closes by OK or by Cancel.
    EXPECT_EQ(Run(c.act, &rows), 0) << c.name;
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(Stored(), c.saved) << c.name;
    EXPECT_EQ(testlog::CountOf(mark.Since(), "names no file: dropped\n"), c.dropped) << c.name << mark.Since();
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(PlaylistDialogTest, ARefusedWriteShowsTheErrorBoxThenCloses) {
  SetRaw("PlayList", Windows("a.mp3") + "\n");
  // With the machine hive read-only, saving on OK fails. One error box with an owner appears, and
  // the earlier value stays.
  platform::SetRegistryHklmReadOnly(true);
  SetScript("open: " + Linux("b.ogg"));
  EXPECT_EQ(Run([&](HWND dialog) {
              EXPECT_TRUE(platform::DialogClick(dialog, 1054));
              EXPECT_TRUE(platform::DialogClick(dialog, IDOK));
            }),
            0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error!");
  EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONERROR));
  EXPECT_NE(boxes[0].owner, nullptr);
  EXPECT_EQ(Stored(), Windows("a.mp3") + "\n");
}

// A name with letters beyond ASCII is added in the ANSI code page, shown and stored as such, and the
// player reading the stored list finds the file; a name the code page cannot hold is refused with the
// error box and never stored.
TEST_F(PlaylistDialogTest, NamesBeyondAsciiAreStoredInTheCodePageOrRefused) {
  // The two names are written as UTF-8 bytes beyond ASCII. Each is paired with a code page that
  // can hold it and one that cannot.
  const std::string apple = "\xC3\x84pfel.wav", hello = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.wav";
  for (const std::string& name : {apple, hello}) std::ofstream(folder + "/" + name) << "data";
  const std::string windowsFolder = platform::ToWindowsPath(folder) + "\\";
  // An empty expected value means one error box, no row, and nothing for the player. Otherwise the
  // name is expected after the folder's Windows path, converted into the code page.
  struct Case {
    unsigned codePage;
    const std::string& name;
    std::string stored;  // "" when refused
  } cases[] = {
      {1252, apple, windowsFolder + "\xC4pfel.wav\n"},
      {1251, hello, windowsFolder + "\xCF\xF0\xE8\xE2\xE5\xF2.wav\n"},
      {1252, hello, ""},
      {1251, apple, ""},
  };
  for (const Case& c : cases) {
    // The code page applies to the whole process, so it is set in each case and set back with 0
    // after the loop.
    platform::SetAnsiCodePage(c.codePage);
    ClearKey(kSettingsKey);
    // The boxes are cleared in each case so that each box count is this case's own.
    boxes.clear();
    SetScript("open: " + folder + "/" + c.name);
    std::vector<std::string> rows;
    Run(
        [](HWND dialog) {
          EXPECT_TRUE(platform::DialogClick(dialog, 1054));
          EXPECT_TRUE(platform::DialogClick(dialog, IDOK));
        },
        &rows);
    EXPECT_EQ(Stored(), c.stored) << c.codePage;
    EXPECT_EQ(boxes.size(), c.stored.empty() ? 1u : 0u) << c.codePage;
    EXPECT_EQ(rows.size(), c.stored.empty() ? 0u : 1u);
    // What the player makes of the stored list: the file, found on disk.
    FileList played;
    // Parsing the stored text finds the file on disk only if the converted name leads back to it.
    ParseFileList(played, "", Stored(), nullptr);
    EXPECT_EQ(played.size(), c.stored.empty() ? 0u : 1u) << c.codePage;
  }
  platform::SetAnsiCodePage(0);
}
