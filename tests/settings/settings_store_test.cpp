// The settings store: the defaults and their hardware rule, the first save, the checked load, the
// language code, the selected monitor's memory and the refused save.
#include "settings/SettingsDlg.h"

#include "engine/core/VideoMemory.h"
#include "settings_fixture.h"
#include "support/log_mark.h"

namespace {

class SettingsStoreTest : public SettingsProgramTest {};

// The kind is checked first, so a missing or non-integer entry is reported under its name before
// GetInt is called.
int Entry(CSettingsDlg& dialog, const char* name) {
  EXPECT_EQ(dialog.m_Settings.Get(name).GetKind(), NodeValue::kInt) << name;
  return dialog.m_Settings.Get(name).GetInt();
}

}  // namespace

TEST_F(SettingsStoreTest, DefaultsFollowVendorShaderVersionAndVideoMemory) {
  struct Case {
    const char* vendor;
    const char* caps;
    const char* memoryMiB;
    int quality, desktop, width, height, format;
  } cases[] = {
      {"0x10DE", "sm2", "512", 4, 1, 1024, 768, 22},
      {"0x1002", "ps14", "200", 0, 1, 1024, 768, 22},
      {"0x8086", "sm2", "512", 0, 0, 800, 600, 22},
      {"0x8086", "sm3", "256", 0, 1, 1024, 768, 22},   // 256 is not more than 256
      {"0x10DE", "ps13", "512", 0, 0, 800, 600, 22},   // below shader 1.4
      {"0x10DE", "sm3", "12", 0, 0, 1024, 768, 23},    // 12 MB: the 16-bit format
      {"0x10DE", "sm3", "129", 0, 1, 1024, 768, 22},
  };
  // The machine and the memory answer are set before each dialog is built, because LoadSettings
  // reads them. Neighbouring rows of the table pin the rule: with 0x10DE, sm2 at 512 MiB gives
  // quality 4 and sm3 at 129 MiB gives 0, and 12 MiB moves ModeFormat from 22 to 23.
  for (const Case& c : cases) {
    UseMachine(std::string(R"({"adapters": [{"vendorId": ")") + c.vendor + R"(", "caps": ")" + c.caps + R"("}]})");
    platform::SetAnswer("video.memory_mib", c.memoryMiB);
    CSettingsDlg dialog;
    // LoadSettings returns 0 even though the key is empty, because the defaults fill every entry.
    EXPECT_EQ(dialog.LoadSettings(), 0);
    const std::string where = std::string(c.vendor) + " " + c.caps + " " + c.memoryMiB;
    EXPECT_EQ(Entry(dialog, "GraphicsQuality"), c.quality) << where;
    EXPECT_EQ(Entry(dialog, "UseDesktopRes"), c.desktop) << where;
    EXPECT_EQ(Entry(dialog, "ModeWidth"), c.width) << where;
    EXPECT_EQ(Entry(dialog, "ModeHeight"), c.height) << where;
    EXPECT_EQ(Entry(dialog, "ModeFormat"), c.format) << where;
  }
}

TEST_F(SettingsStoreTest, FirstSaveWritesExactlyTheDefaultedKeysAndKeepsWhatItDoesNotKnow) {
  UseMachine(R"({"adapters": [{"vendorId": "0x10DE", "caps": "sm3"}]})");
  platform::SetAnswer("video.memory_mib", "512");
  {
    // The inner scope ends this dialog before the key is read back.
    CSettingsDlg dialog;
    dialog.LoadSettings();
    EXPECT_EQ(dialog.SaveSettings(), 0);
  }
  const std::map<std::string, std::string> expected = {
      {"EnableMultiMonitorMode", "2: 1"}, {"ShowBlackScreens", "2: 1"},    {"ShowFPS", "2: 0"},
      {"GammaControl", "2: 50"},          {"DisableOnMouseActivate", "2: 1"}, {"SoundsVolumePercentage", "2: 100"},
      {"DisableSound", "2: 0"},           {"DisableMusic", "2: 0"},        {"MonitorAspectRatio", "2: 4"},
      {"WidescreenMode", "2: 0"},         {"GraphicsQuality", "2: 4"},     {"UseDesktopRes", "2: 1"},
      {"ModeWidth", "2: 1024"},           {"ModeHeight", "2: 768"},        {"ModeFormat", "2: 22"},
      {"MusicVolumePercentage", "2: 70"},
  };
  // Map equality requires exactly these 16 values, so any extra value written by the save fails
  // the test.
  EXPECT_EQ(Values(kSettingsKey), expected);
  EXPECT_TRUE(boxes.empty());

  SetRaw("DisableSound", "2: 1");
  // One value has the "3: " text prefix and one has no prefix at all. Neither is an entry the
  // dialog loads, and after the save both must still hold their stored bytes.
  SetRaw("Unknown", "3: kept as it was");
  SetRaw("PlayList", "C:\\music\\a.ogg\n");
  CSettingsDlg dialog;
  dialog.LoadSettings();
  EXPECT_EQ(Entry(dialog, "DisableSound"), 1);
  EXPECT_FALSE(dialog.m_Settings.Has("PlayList", NodeValue::kString));
  dialog.SaveSettings();
  EXPECT_EQ(Values(kSettingsKey)["Unknown"], "3: kept as it was");
  EXPECT_EQ(Values(kSettingsKey)["PlayList"], "C:\\music\\a.ogg\n");
  EXPECT_EQ(Values(kSettingsKey)["DisableSound"], "2: 1");
}

TEST_F(SettingsStoreTest, AValueThatIsNoIntCostsOneLineAndItsDefault) {
  struct Case {
    std::string data;
    DWORD type;
  } cases[] = {{"3: 50", REG_SZ}, {"2: abc", REG_SZ}, {"2: 99999999999", REG_SZ},
               {"2:", REG_SZ},    {"1: 0.5", REG_SZ}, {std::string("\x1E\0\0\0", 4), REG_DWORD}};
  // Every case is unusable as an integer: a text prefix, no digits, a number beyond int range, an
  // empty number, another prefix, and a REG_DWORD. Each must fall back to 50 with exactly one log
  // line, and the save must rewrite "2: 50".
  for (const Case& c : cases) {
    ClearKey(kSettingsKey);
    SetRaw("GammaControl", c.data, c.type);
    // The mark is placed before the dialog loads, so Since() returns only this case's log lines.
    testlog::LogMark mark;
    CSettingsDlg dialog;
    dialog.LoadSettings();
    EXPECT_EQ(Entry(dialog, "GammaControl"), 50) << c.data;
    EXPECT_EQ(testlog::CountOf(mark.Since(), "Settings: \"GammaControl\" holds \""), 1) << mark.Since();
    EXPECT_EQ(testlog::CountOf(mark.Since(), "not an integer: 50 used\n"), 1) << mark.Since();
    dialog.SaveSettings();
    EXPECT_EQ(Values(kSettingsKey)["GammaControl"], "2: 50") << c.data;
  }
}

TEST_F(SettingsStoreTest, LanguageCodeTakesOnlyTheExactStoredTexts) {
  struct Case {
    const char* stored;  // null: no value
    const char* code;
    bool logged;
  } cases[] = {
      {nullptr, "en", false}, {"3: de", "de", false}, {"3: fr", "fr", false}, {"3: ru", "ru", false},
      {"3: en", "en", false}, {"3: De", "en", true},  {"3: de ", "en", true}, {"2: 1", "en", true},
  };
  // Only exact lowercase codes with the text prefix are taken. "De", "de " with a trailing space,
  // and an integer value each give "en" with one log line, while no value gives "en" silently.
  for (const Case& c : cases) {
    ClearKey(kSettingsKey);
    if (c.stored) SetRaw("Language", c.stored);
    testlog::LogMark mark;
    EXPECT_EQ(GetSiteLanguageCode(), c.code) << (c.stored ? c.stored : "none");
    EXPECT_EQ(testlog::CountOf(mark.Since(), "English used"), c.logged ? 1 : 0) << mark.Since();
  }
}

TEST_F(SettingsStoreTest, MemoryOfTheStoredMonitorAndAnIndexBeyondTheAdaptersUsesAdapterZero) {
  // Adapter 1's monitor has no display device, so only adapter 0 has a WMI figure; adapter 1 falls back
  // to DirectDraw's.
  ASSERT_TRUE(platform::SetTestMonitors("1024x768"));
  UseMachine(R"({"adapters": [{}, {}]})");
  WCHAR id[kDisplayDeviceIdChars] = {};
  ASSERT_EQ(FindDisplayDeviceId(HMONITOR(1), id), S_OK);
  // The id is read as char16_t units up to its terminator, and each unit is narrowed to a char.
  const std::string deviceId(id, id + std::char_traits<char16_t>::length(id));
  // 268435456 bytes is 256u << 20, the 256 MiB expected whenever adapter 0 is used.
  platform::SetAnswer("wmi.video_controllers", (deviceId + "\\4&1|268435456").c_str());
  // Adapter 1 has no WMI figure, so its memory comes from this 64 MiB answer, giving 64u << 20.
  platform::SetAnswer("video.memory_mib", "64");
  struct Case {
    const char* stored;
    DWORD bytes;
  } cases[] = {{nullptr, 256u << 20}, {"2: 1", 64u << 20}, {"2: 5", 256u << 20}, {"2: -1", 256u << 20}, {"2", 256u << 20}};
  for (const Case& c : cases) {
    ClearKey(kSettingsKey);
    if (c.stored) SetRaw("CurMonitor", c.stored);
    EXPECT_EQ(GetVideoMemoryForMonitor(), c.bytes) << (c.stored ? c.stored : "none");
  }
  // With that fallback failing, adapter 1 has no figure left, so the result is 0.
  platform::SetAnswer("ddraw.fail", "1");
  SetRaw("CurMonitor", "2: 1");
  EXPECT_EQ(GetVideoMemoryForMonitor(), 0u);
}

TEST_F(SettingsStoreTest, ARefusedSaveShowsTheErrorBoxOwnedByTheDialog) {
  CSettingsDlg dialog;
  dialog.LoadSettings();
  // The handle is never used as a window; it is only compared with the owner recorded by the hook.
  dialog.m_hWnd = HWND(0x1234);
  platform::SetRegistryHklmReadOnly(true);
  // SaveSettings still returns 0 when the registry refuses the write; the failure shows only
  // through LastSaveSucceeded and the box.
  EXPECT_EQ(dialog.SaveSettings(), 0);
  EXPECT_FALSE(dialog.LastSaveSucceeded());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, HWND(0x1234));
  EXPECT_EQ(boxes[0].caption, "Error!");
  EXPECT_EQ(boxes[0].text,
            "Error writing to the system registry. Please NOTE: You need to have sufficient administrative rights to "
            "run this program successfully.");
  EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONERROR));
}
