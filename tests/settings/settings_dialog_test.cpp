// The settings dialog driven as a user would (headless): what it shows at opening for stored values,
// the enable rules, sliders, OK and Cancel, the start-up box, the web-site button and the playlist
// button, and its German texts.
#include "settings/SettingsDlg.h"
#include "settings/SettingsProgram.h"

#include <commctrl.h>
#include <lumivale/dialog_testhooks.h>
#include <lumivale/shell_testhooks.h>
#include <lumivale/user_testhooks.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "engine/core/Translation.h"
#include "settings_fixture.h"
#include "support/log_mark.h"

namespace {


// What a control shows: -1 where the test does not look.
struct Shown {
  // Control id passed to GetDlgItem; ExpectShown fails when the dialog has no such control.
  int id;
  // Compared with BM_GETCHECK, so 0 means unchecked and 1 means checked; -1 skips the check.
  int checked;
  // Read as a boolean against IsWindowEnabled; -1 skips the check.
  int enabled;
  const char* text;  // null: not looked at
};

// Returns at most 511 characters of the window's text; longer text is cut off.
std::string Text(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

class SettingsDialogTest : public SettingsProgramTest {
protected:
  void SetUp() override {
    SettingsProgramTest::SetUp();
    // Clears the current user's Run key so the start-up box begins with no entry, and clears the
    // uninstall key as well.
    ClearKey(kRunKey, HKEY_CURRENT_USER);
    ClearKey(kUninstallKey);
    ASSERT_TRUE(platform::SetTestMonitors("1280x1024"));
    UseMachine(R"({"adapters": [{"desktop": {"width": 1280, "height": 1024}}]})");
    // RegisterWindowMessageA returns the same id for the same name every time, so this is the
    // message whose arrivals Reloads counts.
    reload = RegisterWindowMessageA("QuenvardisReloadRegInfoMessage");
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "Direct3D Window";
    RegisterClassA(&windowClass);
    // A window of class "Direct3D Window" to receive the reload message; Reloads only counts
    // messages posted to this handle.
    player = CreateWindowExA(0, "Direct3D Window", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(player, nullptr);
  }
  void TearDown() override {
    platform::SetDialogInitHook(nullptr);
    // The dialog switches the shared translation table to the stored language, so it is set back
    // to "en" for the tests that follow.
    GetTranslationTable()->SetLanguage("en");  // the dialog chose the stored language
    DestroyWindow(player);
    SettingsProgramTest::TearDown();
  }

  // Runs the settings dialog with `act` done once it is shown; a playlist dialog it opens gets
  // `playlistAct`. Headless, what they leave open ends through Cancel.
  INT_PTR Run(const std::function<void(HWND)>& act,
              const std::function<void(HWND)>& playlistAct = nullptr) {
    // The hook runs as each dialog is initialised, with its template id: 2003 for the settings
    // dialog and 162 for the playlist dialog. It captures `act` and `playlistAct` by reference,
    // which holds only while Run is on the stack.
    platform::SetDialogInitHook([&](HWND dialog, int templateId) {
      if (templateId == 2003 && act) act(dialog);
      if (templateId == 162 && playlistAct) playlistAct(dialog);
    });
    CSettingsDlg dialog;
    const INT_PTR result = dialog.DoModal(nullptr);
    // Clearing the hook before returning keeps a later dialog from calling into these captures
    // after they are gone.
    platform::SetDialogInitHook(nullptr);
    // Takes every WM_QUIT left in the queue and keeps the last wParam; -1 means none was posted,
    // and the tests expect 0.
    quitCode = -1;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) quitCode = int(msg.wParam);
    return result;
  }

  // How many reload messages the stand-in player got (taken out).
  int Reloads() {
    int count = 0;
    MSG message;
    while (PeekMessageA(&message, player, reload, reload, PM_REMOVE)) ++count;
    return count;
  }

  // A failed ASSERT here returns from this function only, so the remaining controls in the list go
  // unchecked while the test goes on.
  static void ExpectShown(HWND dialog, const std::vector<Shown>& controls, const std::string& label) {
    for (const Shown& c : controls) {
      HWND control = GetDlgItem(dialog, c.id);
      ASSERT_NE(control, nullptr) << c.id;
      if (c.checked >= 0) {
        EXPECT_EQ(SendMessageA(control, BM_GETCHECK, 0, 0), c.checked) << label << ": " << c.id << " checked";
      }
      if (c.enabled >= 0) {
        EXPECT_EQ(IsWindowEnabled(control) != 0, c.enabled != 0) << label << ": " << c.id << " enabled";
      }
      if (c.text) {
        EXPECT_EQ(Text(control), c.text) << label << ": " << c.id << " text";
      }
    }
  }

  // Id of the registered reload message, set in SetUp.
  UINT reload = 0;
  HWND player = nullptr;
  // Exit code from the last WM_QUIT that Run took, or -1 when none was posted.
  int quitCode = -1;
};

}  // namespace

// Each case clears the settings key, writes the raw values and opens the dialog. The headless run
// ends through Cancel, so the result and the quit code are 0, and nothing is saved and no reload
// is sent.
TEST_F(SettingsDialogTest, OpeningShowsTheStoredValuesByTheRules) {
  // With this override for Caps2 the gamma slider 1043 and its label 1042 open disabled; the label
  // still shows 1.00.
  const char kNoGamma[] = R"({"adapters": [{"desktop": {"width": 1280, "height": 1024}, "capsOverrides": {"Caps2": 0}}]})";
  struct Case {
    std::vector<std::pair<const char*, const char*>> stored;
    const char* machine;  // null: the fixture's
    std::vector<Shown> shown;
  } cases[] = {
      // Defaults: sounds and music on, exit on mouse move off, gamma 1.00, autodetect on 5:4.
      {{},
       nullptr,
       {{1023, 0, 1, nullptr}, {1022, 1, 1, nullptr}, {1047, -1, 1, nullptr}, {1046, -1, 1, "Sounds volume: 100%"},
        {1032, 1, 1, nullptr}, {1044, -1, 1, nullptr}, {1045, -1, 1, "Music volume: 70%"}, {1069, 0, 1, nullptr},
        {4, -1, 0, nullptr}, {1043, -1, 1, nullptr}, {1042, -1, 1, "Gamma control: 1.00"}, {1059, 0, 1, nullptr},
        {1072, 0, 1, nullptr}}},
      {{{"GammaControl", "2: 0"}, {"DisableOnMouseActivate", "2: 0"}}, nullptr,
       {{1042, -1, 1, "Gamma control: 0.50"}, {1023, 1, 1, nullptr}}},
      {{{"GammaControl", "2: 100"}}, nullptr, {{1042, -1, 1, "Gamma control: 1.50"}}},
      {{}, kNoGamma, {{1043, -1, 0, nullptr}, {1042, -1, 0, "Gamma control: 1.00"}}},
      {{{"SoundsVolumePercentage", "2: 150"}}, nullptr, {{1046, -1, 1, "Sounds volume: 150%"}}},
      {{{"DisableSound", "2: 1"}}, nullptr, {{1022, 0, 1, nullptr}, {1047, -1, 0, nullptr}, {1046, -1, 0, nullptr}}},
      {{{"DisableMusic", "2: 1"}, {"UsePlaylist", "2: 1"}},
       nullptr,
       {{1032, 0, 1, nullptr}, {1044, -1, 0, nullptr}, {1045, -1, 0, nullptr}, {1069, 1, 0, nullptr}, {4, -1, 0, nullptr}}},
      {{{"UsePlaylist", "2: 1"}}, nullptr, {{1069, 1, 1, nullptr}, {4, -1, 1, nullptr}}},
      {{{"GraphicsQuality", "2: 2"}}, nullptr, {{1073, 0, 1, nullptr}}},
      {{{"GraphicsQuality", "2: 4"}}, nullptr, {{1073, 1, 1, nullptr}}},
      // A disabled box keeps its check.
      {{{"WidescreenMode", "2: 1"}, {"MonitorAspectRatio", "2: 2"}}, nullptr, {{1059, 1, 0, nullptr}}},
  };
  for (const Case& c : cases) {
    ClearKey(kSettingsKey);
    std::string label;
    for (const auto& value : c.stored) {
      // The label records each stored value, so every failure message says which case it belongs
      // to.
      SetRaw(value.first, value.second);
      label += std::string(value.first) + "=" + value.second + " ";
    }
    if (c.machine) UseMachine(c.machine);
    bool shown = false;
    EXPECT_EQ(Run([&](HWND dialog) {
                shown = true;
                ExpectShown(dialog, c.shown, label);
                EXPECT_EQ(Text(dialog), "Lumivale 3D Screensaver 1.2 Configuration");
                EXPECT_NE(SendMessageA(dialog, WM_GETICON, ICON_BIG, 0), 0);
                // True only for the case whose first stored value is this one: the label shows
                // 150% while the slider stands at 100.
                if (label.find("SoundsVolumePercentage=2: 150") == 0) {
                  EXPECT_EQ(SendDlgItemMessageA(dialog, 1047, TBM_GETPOS, 0, 0), 100);
                }
              }),
              0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(quitCode, 0) << label;
    // Restores the fixture's machine, so an override like kNoGamma does not carry over to later
    // cases.
    UseMachine(R"({"adapters": [{"desktop": {"width": 1280, "height": 1024}}]})");
  }
  // Every run above ended through Cancel, so the player received no reload message.
  EXPECT_EQ(Reloads(), 0);
  EXPECT_TRUE(Values(kSettingsKey).count("DisableSound") == 0) << "Cancel saves nothing";
}

TEST_F(SettingsDialogTest, WidescreenEmulationFollowsTheAspectRatioAndTheDesktopMode) {
  struct Case {
    int width, height, code;
    bool enabled;
  } cases[] = {
      {1280, 1024, 4, true},  {1600, 1200, 4, true},  {1680, 1050, 4, false}, {1920, 1200, 4, false},
      {1920, 1080, 4, false}, {1920, 1080, 0, true},  {1920, 1080, 1, true},  {1280, 1024, 2, false},
      {1280, 1024, 3, false}, {1280, 1024, 5, false}, {1280, 1024, 7, false},
  };
  // Whether box 1059 is enabled depends on the stored aspect code and the desktop size together:
  // code 4 enables it only at 1280x1024 and 1600x1200, codes 0 and 1 enable it at 1920x1080, and
  // codes 2, 3, 5 and 7 disable it at 1280x1024.
  for (const Case& c : cases) {
    ClearKey(kSettingsKey);
    SetRaw("MonitorAspectRatio", "2: " + std::to_string(c.code));
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    // The test monitors and the machine description both get the case's size, so the two agree.
    ASSERT_TRUE(platform::SetTestMonitors(size.c_str()));
    UseMachine(R"({"adapters": [{"desktop": {"width": )" + std::to_string(c.width) + R"(, "height": )" +
               std::to_string(c.height) + "}}]}");
    Run([&](HWND dialog) {
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, 1059)) != 0, c.enabled) << size << " code " << c.code;
      // Code 7 shows the first item; the entry stays.
      if (c.code == 7) {
        EXPECT_EQ(SendDlgItemMessageA(dialog, 1058, CB_GETCURSEL, 0, 0), 0);
      }
    });
  }
  // A choice applies the rule to the chosen code and stores it; the check is never touched.
  ClearKey(kSettingsKey);
  // The box is checked beforehand, so the last steps show that disabling it leaves its check in
  // place.
  SetRaw("WidescreenMode", "2: 1");
  ASSERT_TRUE(platform::SetTestMonitors("1920x1080"));
  UseMachine(R"({"adapters": [{"desktop": {"width": 1920, "height": 1080}}]})");
  Run([&](HWND dialog) {
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 1059)));
    // Choosing an item by its text runs the enable rule for that item at once: the 4:3 item
    // enables the box at 1920x1080, and the 21:9 item disables it again.
    ASSERT_TRUE(platform::DialogChooseText(dialog, 1058, "4:3 (CRT, most LCDs 15, 20-21\")"));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 1059)));
    ASSERT_TRUE(platform::DialogChooseText(dialog, 1058, "21:9 (ultra widescreen LCDs)"));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 1059)));
    EXPECT_EQ(SendDlgItemMessageA(dialog, 1059, BM_GETCHECK, 0, 0), BST_CHECKED);
    platform::DialogClick(dialog, IDOK);
  });
  // OK stores the 21:9 item as code 5 and leaves WidescreenMode at 1.
  EXPECT_EQ(Values(kSettingsKey)["MonitorAspectRatio"], "2: 5");
  EXPECT_EQ(Values(kSettingsKey)["WidescreenMode"], "2: 1");
}

TEST_F(SettingsDialogTest, SwitchesEnableTheirControlsAndSlidersShowEachPosition) {
  // Starts with music off and the playlist on, so the music slider, its label, the playlist box
  // 1069 and button 4 are all disabled.
  SetRaw("DisableMusic", "2: 1");
  SetRaw("UsePlaylist", "2: 1");
  SetRaw("MusicVolumePercentage", "2: 70");
  EXPECT_EQ(Run([&](HWND dialog) {
              // Switching music on enables its slider and label, and also the playlist box and
              // button 4, because the playlist box is still checked.
              ASSERT_TRUE(platform::DialogClick(dialog, 1032));
              ExpectShown(dialog, {{1044, -1, 1, nullptr}, {1045, -1, 1, nullptr}, {1069, 1, 1, nullptr}, {4, -1, 1, nullptr}},
                          "music on");
              ASSERT_TRUE(platform::DialogClick(dialog, 1069));
              ExpectShown(dialog, {{4, -1, 0, nullptr}}, "playlist off");
              // Music off and on again keeps the playlist box unchecked, so button 4 stays
              // disabled.
              ASSERT_TRUE(platform::DialogClick(dialog, 1032));
              ASSERT_TRUE(platform::DialogClick(dialog, 1032));
              ExpectShown(dialog, {{1069, 0, 1, nullptr}, {4, -1, 0, nullptr}}, "music on, playlist off");
              ASSERT_TRUE(platform::DialogClick(dialog, 1069));
              ExpectShown(dialog, {{4, -1, 1, nullptr}}, "playlist on");

              ASSERT_TRUE(platform::DialogClick(dialog, 1022));
              ExpectShown(dialog, {{1047, -1, 0, nullptr}, {1046, -1, 0, nullptr}}, "sounds off");
              ASSERT_TRUE(platform::DialogClick(dialog, 1022));
              ExpectShown(dialog, {{1047, -1, 1, nullptr}, {1046, -1, 1, nullptr}}, "sounds on");

              // Each step of a drag stores and shows its position.
              for (int position : {10, 55, 30}) {
                // Each drag position updates the label as it goes, e.g. 55 shows "Music volume:
                // 55%".
                ASSERT_TRUE(platform::DialogDrag(dialog, 1044, {position}));
                EXPECT_EQ(Text(GetDlgItem(dialog, 1045)), "Music volume: " + std::to_string(position) + "%");
              }
              // The gamma drag ends at 100, which shows 1.50.
              ASSERT_TRUE(platform::DialogDrag(dialog, 1043, {0, 100}));
              EXPECT_EQ(Text(GetDlgItem(dialog, 1042)), "Gamma control: 1.50");
              platform::DialogClick(dialog, IDCANCEL);
            }),
            0);
  EXPECT_EQ(quitCode, 0);
  // Cancel: the registry keeps the old values and the player hears nothing.
  EXPECT_EQ(Values(kSettingsKey)["MusicVolumePercentage"], "2: 70");
  EXPECT_EQ(Values(kSettingsKey)["DisableMusic"], "2: 1");
  EXPECT_EQ(Values(kSettingsKey).count("GammaControl"), 0u);
  EXPECT_EQ(Reloads(), 0);
  // No message box was shown on the way.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsDialogTest, OkSavesEverySettingAndTellsThePlayerOnceWhateverTheSaveDid) {
  SetRaw("GraphicsQuality", "2: 2");
  SetRaw("SoundsVolumePercentage", "2: 150");
  // OK here also returns 0 and posts a quit with code 0.
  EXPECT_EQ(Run([](HWND dialog) { platform::DialogClick(dialog, IDOK); }), 0);
  auto values = Values(kSettingsKey);
  // GraphicsQuality 2 is written back unchanged as long as box 1073 is not clicked.
  EXPECT_EQ(values["GraphicsQuality"], "2: 2");  // survives unless the box is clicked
  EXPECT_EQ(values["SoundsVolumePercentage"], "2: 150");
  for (const char* key : {"EnableMultiMonitorMode", "ShowBlackScreens", "ShowFPS", "GammaControl", "DisableOnMouseActivate",
                          "DisableSound", "DisableMusic", "MonitorAspectRatio", "WidescreenMode", "UseDesktopRes",
                          "ModeWidth", "ModeHeight", "ModeFormat", "MusicVolumePercentage"})
    EXPECT_EQ(values.count(key), 1u) << key;
  // Exactly one reload message per OK.
  EXPECT_EQ(Reloads(), 1);
  EXPECT_EQ(quitCode, 0);

  // The box, once clicked, stores only 4 or 0.
  Run([](HWND dialog) {
    // Stored 2 opens the box unchecked; a click checks it, and OK stores 4.
    platform::DialogClick(dialog, 1073);
    platform::DialogClick(dialog, IDOK);
  });
  EXPECT_EQ(Values(kSettingsKey)["GraphicsQuality"], "2: 4");
  EXPECT_EQ(Reloads(), 1);

  // A refused save shows its box, and the player is told and the dialog closes all the same.
  platform::SetRegistryHklmReadOnly(true);
  EXPECT_EQ(Run([](HWND dialog) { platform::DialogClick(dialog, IDOK); }), 0);
  // The refused save shows one message box captioned "Error!" with an owner window; the reload is
  // still sent once, and DoModal still returns 0.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error!");
  EXPECT_NE(boxes[0].owner, nullptr);
  EXPECT_EQ(Reloads(), 1);
}

TEST_F(SettingsDialogTest, StartupBoxShowsAnExactEntryAndAClickRewritesIt) {
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  // The test drops the last character, the trailing separator, so appending "\\" puts exactly one
  // backslash before the file name.
  std::string ownFolder = GetDirectoryOfPath(module);
  ownFolder.pop_back();
  struct Case {
    const char* appPath;  // null: none (the program's own folder)
    std::string entry;
    int checked;
  } cases[] = {
      {"C:\\Apps\\Lumivale", "\"C:\\Apps\\Lumivale\\Lumivale 3D Screensaver.exe\" /w", 1},
      {"C:\\Apps\\Lumivale", "\"C:\\Apps\\lumivale\\Lumivale 3D Screensaver.exe\" /w", 0},
      {"C:\\Apps\\Lumivale\\", "\"C:\\Apps\\Lumivale\\Lumivale 3D Screensaver.exe\" /w", 0},
      {"C:\\Apps\\Lumivale\\", "\"C:\\Apps\\Lumivale\\\\Lumivale 3D Screensaver.exe\" /w", 1},
      {nullptr, "\"" + ownFolder + "\\Lumivale 3D Screensaver.exe\" /w", 1},
      {nullptr, "", 0},
  };
  for (const Case& c : cases) {
    ClearKey(kSettingsKey);
    if (c.appPath) SetRaw("AppPath", c.appPath);
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kRunKey, "QuenvardisAnimatedWallpaper", c.entry, true), S_OK);
    Run([&](HWND dialog) {
      EXPECT_EQ(SendDlgItemMessageA(dialog, 1072, BM_GETCHECK, 0, 0), c.checked) << c.entry;
    });
  }
  // A click writes at once; Cancel does not undo it.
  ClearKey(kSettingsKey);
  // An empty entry leaves the box unchecked, so the click below checks it.
  RegWriteString(HKEY_CURRENT_USER, kRunKey, "QuenvardisAnimatedWallpaper", "", true);
  // The click writes the entry at once; the headless Cancel that follows does not remove it.
  Run([](HWND dialog) { platform::DialogClick(dialog, 1072); });
  EXPECT_EQ(Values(kRunKey, HKEY_CURRENT_USER)["QuenvardisAnimatedWallpaper"],
            "\"" + ownFolder + "\\Lumivale 3D Screensaver.exe\" /w");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsDialogTest, WebSiteButtonRecordsTheLanguagesAddressAndItsEvent) {
  const std::string record = std::string(std::getenv("LUMIVALE_HOME")) + "/usage-record.txt";
  // LUMIVALE_NET_RECORD names the file that receives what the program sends over the network; it
  // is removed before each case, so its contents belong to that run only.
  setenv("LUMIVALE_NET_RECORD", record.c_str(), 1);
  struct Case {
    const char* language;
    bool analytics;
    const char* address;
  } cases[] = {
      {"3: fr", true, "https://www.lumivale.example/fr/?source=lumivale&url=settings_more"},
      {"3: en", false, "https://www.lumivale.example/?source=lumivale&url=settings_more"},
  };
  for (const Case& c : cases) {
    ClearKey(kSettingsKey);
    std::remove(record.c_str());
    SetRaw("Language", c.language);
    // When DisableAnalytics is absent the program sends its events; when it is "1", the record
    // file must stay empty.
    if (c.analytics)
      RegRemoveValue(HKEY_LOCAL_MACHINE, kQuenvardisRootKey, "DisableAnalytics", true);
    else
      ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kQuenvardisRootKey, "DisableAnalytics", "1", true), S_OK);
    // Counts the earlier shell-execute records, so only the record added by this click is checked.
    const size_t before = platform::ReadShellExecuteRecords().size();
    Run([](HWND dialog) { ASSERT_TRUE(platform::DialogClick(dialog, 6)); });
    const auto records = platform::ReadShellExecuteRecords();
    ASSERT_EQ(records.size(), before + 1) << c.language;
    // The French case adds "/fr" to the path; the English case has no language segment.
    EXPECT_EQ(records.back().file, c.address);
    // ShellExecute reports success with a value greater than 32.
    EXPECT_GT(records.back().answer, 32);
    std::ifstream file(record);
    std::stringstream sent;
    sent << file.rdbuf();
    const size_t screen = sent.str().find("Lumivale%2FSettings"), event = sent.str().find("VisitWebsiteClicked");
    if (c.analytics) {
      EXPECT_NE(screen, std::string::npos) << sent.str();
      EXPECT_NE(event, std::string::npos) << sent.str();
      // The screen "Lumivale%2FSettings" must be sent before the "VisitWebsiteClicked" event.
      EXPECT_LT(screen, event);
    } else {
      EXPECT_TRUE(sent.str().empty()) << sent.str();
    }
  }
  unsetenv("LUMIVALE_NET_RECORD");
}

TEST_F(SettingsDialogTest, PlaylistButtonRunsThePlaylistOwnedByTheDialogAndChangesNothingHere) {
  SetRaw("UsePlaylist", "2: 1");
  HWND settings = nullptr, owner = nullptr;
  Run(
      [&](HWND dialog) {
        settings = dialog;
        // Button 4 opens the playlist dialog modally; its init hook reads the owner, and after it
        // closes, button 4 is still enabled.
        ASSERT_TRUE(platform::DialogClick(dialog, 4));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 4)));
      },
      [&](HWND playlist) { owner = GetWindow(playlist, GW_OWNER); });
  EXPECT_NE(settings, nullptr);
  // The playlist dialog is owned by the settings dialog itself.
  EXPECT_EQ(owner, settings);
  // The playlist's headless Cancel wrote no PlayList value.
  EXPECT_EQ(Values(kSettingsKey).count("PlayList"), 0u) << "its Cancel wrote nothing";
}

// Return presses the push button that has the focus; only elsewhere is it OK's. Untick "Enable
// sounds", then Return with the focus on each: only OK (or the focus off the push buttons) saves.
TEST_F(SettingsDialogTest, ReturnPressesTheFocusedButtonAndOnlyOkSaves) {
  // The playlist box starts checked, so button 4 is enabled and can hold the focus.
  SetRaw("UsePlaylist", "2: 1");
  struct Case {
    int focus;
    const char* saved;  // "DisableSound" afterwards; null: nothing saved
    bool playlist, website;
  } cases[] = {
      {IDCANCEL, nullptr, false, false}, {IDOK, "2: 1", false, false}, {4, nullptr, true, false},
      {6, nullptr, false, true},         {1022, "2: 1", false, false},
  };
  for (const Case& c : cases) {
    // Removes DisableSound before each case, so any value found afterwards was written by that
    // run.
    RegRemoveValue(HKEY_LOCAL_MACHINE, kSettingsKey, "DisableSound", true);
    bool playlist = false;
    const size_t visits = platform::ReadShellExecuteRecords().size();
    Run(
        [&](HWND dialog) {
          // Unchecking the sounds box makes a save write "2: 1", so a save shows up as that value.
          ASSERT_TRUE(platform::DialogCheck(dialog, 1022, false));
          ASSERT_TRUE(platform::InjectKey(GetDlgItem(dialog, c.focus), VK_RETURN, true));
        },
        [&](HWND) { playlist = true; });
    const auto values = Values(kSettingsKey);
    // Focus on Cancel, button 4 or button 6 presses that button and saves nothing; focus on OK, or
    // on box 1022, which is not a push button, ends in OK's save.
    EXPECT_EQ(values.count("DisableSound") ? values.at("DisableSound") : "(none)", c.saved ? c.saved : "(none)")
        << c.focus;
    EXPECT_EQ(playlist, c.playlist) << c.focus;
    // Only the case with the focus on button 6 adds one shell-execute record.
    EXPECT_EQ(platform::ReadShellExecuteRecords().size(), visits + (c.website ? 1 : 0)) << c.focus;
  }
}

TEST_F(SettingsDialogTest, GermanTextsInBothDialogsWithoutAMissingTranslation) {
  // The stored language "de" applies to both the settings and the playlist dialog opened from it.
  SetRaw("Language", "3: de");
  SetRaw("UsePlaylist", "2: 1");
  testlog::LogMark mark;
  std::vector<Shown> playlistShown;
  Run(
      [&](HWND dialog) {
        // The texts are compared byte for byte, as GetWindowTextA returns them.
        EXPECT_EQ(Text(dialog), "Lumivale 3D Screensaver 1.2 \x96 Einstellungen");
        ExpectShown(dialog,
                    {{1012, -1, -1, "Desktop-Einstellungen verwenden"}, {2, -1, -1, "Abbrechen"},
                     {1042, -1, -1, "Gamma: 1.00"}, {1046, -1, -1, "Lautst\xe4rke der Ger\xe4usche: 100%"},
                     {1045, -1, -1, "Musiklautst\xe4rke: 70%"}, {1073, -1, -1, "Grafik in hoher Qualit\xe4t"},
                     {6, -1, -1, "Besuchen..."}},
                    "de");
        char item[256] = {};
        // Reads item 5 of list 1058 in the stored language.
        SendDlgItemMessageA(dialog, 1058, CB_GETLBTEXT, 5, reinterpret_cast<LPARAM>(item));
        EXPECT_STREQ(item, "Automatisch erkennen");
        ASSERT_TRUE(platform::DialogClick(dialog, 4));
      },
      [&](HWND playlist) {
        EXPECT_EQ(Text(playlist), "Wiedergabeliste");
        ExpectShown(playlist, {{1054, -1, -1, "Hinzuf\xfcgen..."}, {1055, -1, -1, "Entfernen"}, {2, -1, -1, "Abbrechen"}},
                    "de playlist");
      });
  // No "Can't translate" line appears in the log since the mark, so every text looked up had a
  // German translation.
  EXPECT_EQ(testlog::CountOf(mark.Since(), "Can't translate"), 0) << mark.Since();
}

TEST_F(SettingsDialogTest, DisplayListsFillTheirControlsAndFollowTheChoices) {
  auto items = [](HWND dialog, int id) {
    std::vector<std::string> texts;
    // Reads every item of a combo box, each cut off at 255 characters.
    const int count = int(SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[256] = {};
      SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
      texts.push_back(text);
    }
    return texts;
  };
  auto selected = [](HWND dialog, int id) { return int(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0)); };
  std::ifstream fixture(std::string(LUMIVALE_MACHINES_DIR) + "/adapter_without_usable_mode.json");
  std::stringstream machine;
  machine << fixture.rdbuf();
  // Three test monitors for this machine description; list 1002 offers two entries.
  ASSERT_TRUE(platform::SetTestMonitors("1920x1200;512x384;1024x768"));
  UseMachine(machine.str());
  SetRaw("UseDesktopRes", "2: 0");
  SetRaw("ModeWidth", "2: 1920");
  SetRaw("ModeHeight", "2: 1080");
  Run([&](HWND dialog) {
    EXPECT_EQ(items(dialog, 1001), (std::vector<std::string>{"1920 x 1200", "1920 x 1080", "1680 x 1050"}));
    // The stored 1920 x 1080 with UseDesktopRes 0 selects item 1 of 1001.
    EXPECT_EQ(selected(dialog, 1001), 1);
    EXPECT_EQ(items(dialog, 1002).size(), 2u);
    ExpectShown(dialog, {{1012, 0, 1, nullptr}, {1001, -1, 1, nullptr}, {1002, -1, 1, nullptr}, {1013, 1, 1, nullptr}},
                "opening");
    ASSERT_TRUE(platform::DialogChoose(dialog, 1001, 2));
    // Using the desktop's settings disables 1001 and selects item 0, 1920 x 1200; unchecking
    // restores the earlier choice, item 2.
    ASSERT_TRUE(platform::DialogClick(dialog, 1012));  // the desktop's mode, 1920 x 1200
    ExpectShown(dialog, {{1001, -1, 0, nullptr}}, "desktop settings");
    EXPECT_EQ(selected(dialog, 1001), 0);
    ASSERT_TRUE(platform::DialogClick(dialog, 1012));  // back to the chosen mode
    EXPECT_EQ(selected(dialog, 1001), 2);
    // Monitor 1 lies on the third adapter: its modes, and its own entries.
    // Autodetect on the 1920 x 1200 desktop: no emulation. Another monitor leaves that as it is
    // until the aspect-ratio list is chosen in again.
    ExpectShown(dialog, {{1059, -1, 0, nullptr}}, "autodetect on monitor 0");
    // Choosing monitor 1 refills 1001 with that monitor's modes; box 1059 keeps its state until
    // the aspect-ratio list is chosen again, after which Autodetect enables it on monitor 1.
    ASSERT_TRUE(platform::DialogChoose(dialog, 1002, 1));
    EXPECT_EQ(items(dialog, 1001).front(), "1024 x 768");
    ExpectShown(dialog, {{1059, -1, 0, nullptr}}, "monitor 1 chosen");
    ASSERT_TRUE(platform::DialogChooseText(dialog, 1058, "Autodetect"));
    ExpectShown(dialog, {{1059, -1, 1, nullptr}}, "autodetect on monitor 1");
    ASSERT_TRUE(platform::DialogChoose(dialog, 1001, 1));
    platform::DialogClick(dialog, IDOK);
  });
  auto values = Values(kSettingsKey);
  // The keys are kept per monitor: monitor 0 keeps item 2, 1680 x 1050, as ModeWidth, while
  // monitor 1's item 1 is stored as ModeWidth1 800 with CurMonitor 1.
  EXPECT_EQ(values["ModeWidth"], "2: 1680");
  EXPECT_EQ(values["UseDesktopRes"], "2: 0");
  EXPECT_EQ(values["CurMonitor"], "2: 1");
  EXPECT_EQ(values["ModeWidth1"], "2: 800");
  EXPECT_EQ(values["EnableMultiMonitorMode"], "2: 0");

  // A multi-monitor choice disables "Show a blank screen on all monitors".
  ClearKey(kSettingsKey);
  std::ifstream group(std::string(LUMIVALE_MACHINES_DIR) + "/two_adapter_group.json");
  std::stringstream groupMachine;
  groupMachine << group.rdbuf();
  ASSERT_TRUE(platform::SetTestMonitors("1280x1024;1024x768"));
  UseMachine(groupMachine.str());
  SetRaw("EnableMultiMonitorMode", "2: 0");
  Run([&](HWND dialog) {
    // This machine description yields four entries in list 1002.
    ASSERT_EQ(items(dialog, 1002).size(), 4u);
    ExpectShown(dialog, {{1013, 1, 1, nullptr}}, "single monitor");
    // Item 3 disables box 1013 but keeps its check; choosing item 0 enables it again.
    ASSERT_TRUE(platform::DialogChoose(dialog, 1002, 3));
    ExpectShown(dialog, {{1013, 1, 0, nullptr}}, "multi-monitor");
    ASSERT_TRUE(platform::DialogChoose(dialog, 1002, 0));
    ExpectShown(dialog, {{1013, 1, 1, nullptr}}, "single again");
  });
}
