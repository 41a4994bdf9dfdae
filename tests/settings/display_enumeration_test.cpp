// Display enumeration: adapters, their modes, monitors and names, the per-monitor entries and the
// capacities, on machine fixtures.
#include "settings/SettingsDlg.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/core/Analytics.h"
#include "settings_fixture.h"

namespace {

// Reads the whole fixture file of that name from the machines folder into one string, the machine
// description that Enumerate hands to UseMachine.
std::string Fixture(const char* name) {
  std::ifstream file(std::string(LUMIVALE_MACHINES_DIR) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Adds two helpers to the settings fixture: one sets up a machine and runs the dialog's
// enumeration, the other lists an adapter's modes as short strings that the tests can compare.
class DisplayEnumerationTest : public SettingsProgramTest {
protected:
  // The machine, as many monitors as it has adapters, then LoadSettings and EnumerateDisplays.
  HRESULT Enumerate(CSettingsDlg& dialog, const std::string& machine, const char* monitors) {
    // The monitors string gives one "WxH" size per monitor, separated by semicolons. The check is
    // an EXPECT, so a rejected list marks the test failed but enumeration still runs.
    EXPECT_TRUE(platform::SetTestMonitors(monitors));
    UseMachine(machine);
    // LoadSettings comes before EnumerateDisplays because enumeration reads and corrects stored
    // entries such as "CurMonitor"; without it those corrections are not exercised.
    dialog.LoadSettings();
    return dialog.EnumerateDisplays();
  }
  // Each mode of the adapter's first device becomes "WxH/format", with the D3DFORMAT as an
  // integer: 22 is D3DFMT_X8R8G8B8 and 23 is D3DFMT_R5G6B5.
  static std::vector<std::string> Modes(const CSettingsDlg& dialog, UINT adapter) {
    std::vector<std::string> modes;
    const DeviceEntry& device = dialog.m_Adapters[adapter].devices[0];
    for (DWORD i = 0; i < device.dwNumModes; ++i)
      modes.push_back(FormatString("%ux%u/%d", device.modes[i].Width, device.modes[i].Height, int(device.modes[i].Format)));
    return modes;
  }
};

}  // namespace

// The comparator orders wider modes first, then taller ones, then the lower format value; refresh
// rate is ignored. For example, 1920x1200 against 1920x1080 gives a negative result, so 1200 comes
// first.
TEST(DisplayModes, CompareWiderThenTallerThenSmallerFormat) {
  struct Case {
    D3DDISPLAYMODE a, b;
    int sign;
  } cases[] = {
      {{1920, 1200, 60, D3DFMT_X8R8G8B8}, {1920, 1080, 60, D3DFMT_X8R8G8B8}, -1},
      {{1680, 1050, 60, D3DFMT_X8R8G8B8}, {1920, 1080, 60, D3DFMT_X8R8G8B8}, 1},
      {{1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 85, D3DFMT_R5G6B5}, -1},  // 22 before 23
      {{1024, 768, 60, D3DFMT_R5G6B5}, {1024, 768, 75, D3DFMT_R5G6B5}, 0},     // refresh plays no part
      {{0x80000000u, 1, 0, D3DFMT_X8R8G8B8}, {1, 1, 0, D3DFMT_X8R8G8B8}, -1},  // sizes compare unsigned
      {{800, 600, 0, D3DFORMAT(-1)}, {800, 600, 0, D3DFMT_X8R8G8B8}, -1},      // formats compare signed
  };
  for (const Case& c : cases) {
    const int result = CompareDisplayModes(c.a, c.b);
    // The result is folded to -1, 0 or 1 so that any magnitude the comparator returns matches the
    // expected sign.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a.Width << "x" << c.a.Height;
  }
}

TEST_F(DisplayEnumerationTest, ModesOfEachAdapterAndTheSkippedAdapterKeepsTheOrdinals) {
  CSettingsDlg dialog;
  // A stored "CurMonitor" of 5 lies past the two monitors that survive enumeration, so the dialog
  // must reset it.
  SetRaw("CurMonitor", "2: 5");
  // The middle monitor's adapter, sized 512x384 in the list, offers no usable mode. It is dropped,
  // leaving two adapters, while the third keeps its own ordinal.
  ASSERT_EQ(Enumerate(dialog, Fixture("adapter_without_usable_mode.json"), "1920x1200;512x384;1024x768"), S_OK);
  ASSERT_EQ(dialog.m_dwNumAdapters, 2u);
  ASSERT_EQ(dialog.m_dwNumMonitors, 2u);
  // 32-bit modes of at least 640 x 480, once per size, largest first; no 16-bit mode beside them.
  EXPECT_EQ(Modes(dialog, 0), (std::vector<std::string>{"1920x1200/22", "1920x1080/22", "1680x1050/22"}));
  // Without a 32-bit mode the 16-bit ones; 1024 x 768 at two refresh rates is listed once.
  EXPECT_EQ(Modes(dialog, 1), (std::vector<std::string>{"1024x768/23", "800x600/23"}));
  EXPECT_TRUE(dialog.m_Adapters[0].devices[0].bWindowed);
  EXPECT_EQ(dialog.m_Adapters[0].devices[0].modes[0].dwBehavior, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
  EXPECT_STREQ(dialog.m_Adapters[1].d3dAdapterIdentifier.Description, "Lumivale Office 16");
  EXPECT_EQ(dialog.m_Monitors[0].nAdapterIndex, 0);
  // The second listed monitor still points at adapter ordinal 2, not at its position 1 in the
  // list.
  EXPECT_EQ(dialog.m_Monitors[1].nAdapterIndex, 2);
  EXPECT_EQ(dialog.m_Monitors[1].hMonitor, HMONITOR(3));
  EXPECT_EQ(dialog.m_Monitors[1].rcMonitor.right - dialog.m_Monitors[1].rcMonitor.left, 1024);
  // "CurMonitor" beyond the list comes back to 0.
  EXPECT_EQ(dialog.m_Settings.Get("CurMonitor").GetInt(), 0);

  // Monitor 1's desktop mode is the third adapter's.
  dialog.WriteMonitorInt("UseDesktopRes", 1, 1);
  // With "UseDesktopRes" set for monitor 1, the target mode is that monitor's desktop mode:
  // 1024x768 from the monitor list, in that adapter's 16-bit format.
  const D3DDISPLAYMODE desktop = dialog.GetTargetMode(1);
  EXPECT_EQ(desktop.Width, 1024u);
  EXPECT_EQ(desktop.Height, 768u);
  EXPECT_EQ(desktop.Format, D3DFMT_R5G6B5);
  // FindModeIndex matches on width, height and format but not refresh, so 800x600 at 75 Hz finds
  // index 1. A format the monitor does not offer falls back to index 0.
  EXPECT_EQ(dialog.FindModeIndex(1, desktop), 0u);
  EXPECT_EQ(dialog.FindModeIndex(1, {800, 600, 75, D3DFMT_R5G6B5}), 1u);
  EXPECT_EQ(dialog.FindModeIndex(1, {800, 600, 75, D3DFMT_X8R8G8B8}), 0u);  // not offered: the first
  // Writing for monitor 1 stores the entry under the name with the monitor number appended.
  EXPECT_TRUE(dialog.m_Settings.Has("UseDesktopRes1", NodeValue::kInt));
}

TEST_F(DisplayEnumerationTest, PerMonitorEntriesFallBackToMonitorZerosAndWriteTheirOwn) {
  CSettingsDlg dialog;
  // Only monitor 0 (bare names) and monitor 2 ("ModeWidth2") have stored entries; monitor 1 has
  // none of its own.
  SetRaw("ModeWidth", "2: 1680");
  SetRaw("ModeHeight", "2: 1050");
  SetRaw("ModeWidth2", "2: 800");
  SetRaw("UseDesktopRes", "2: 0");
  ASSERT_EQ(Enumerate(dialog, Fixture("adapter_without_usable_mode.json"), "1920x1200;512x384;1024x768"), S_OK);
  // The stored plain mode is adapter 0's current mode.
  EXPECT_EQ(dialog.m_Adapters[0].devices[0].dwCurrentMode, 2u);
  EXPECT_EQ(dialog.ReadMonitorInt("ModeWidth", 0), 1680);
  // Monitor 1 has no "ModeWidth1", so reading it falls back to monitor 0's 1680.
  EXPECT_EQ(dialog.ReadMonitorInt("ModeWidth", 1), 1680);
  EXPECT_EQ(dialog.ReadMonitorInt("ModeWidth", 2), 800);
  dialog.WriteMonitorInt("ModeWidth", 0, 1920);
  dialog.WriteMonitorInt("ModeWidth", 1, 1024);
  // Monitor 0 writes to the bare name and monitor 1 to the suffixed one; neither write touches the
  // other's entry.
  EXPECT_EQ(dialog.m_Settings.Get("ModeWidth").GetInt(), 1920);
  EXPECT_EQ(dialog.m_Settings.Get("ModeWidth1").GetInt(), 1024);
  // The target mode mixes monitor 1's own width (1024) with the height it still inherits from
  // monitor 0 (1050).
  const D3DDISPLAYMODE target = dialog.GetTargetMode(1);
  EXPECT_EQ(target.Width, 1024u);
  EXPECT_EQ(target.Height, 1050u);
}

TEST_F(DisplayEnumerationTest, TwelveAdaptersWithLongDescriptionsAreCutToTheLists) {
  CSettingsDlg dialog;
  ASSERT_EQ(Enumerate(dialog, Fixture("twelve_adapters_long_names.json"),
                      "1024x768;1024x768;1024x768;1024x768;1024x768;1024x768;1024x768;1024x768;1024x768;1024x768;"
                      "1024x768;1024x768"),
            S_OK);
  // Twelve adapters come in but only nine are listed, and each monitor entry is matched to the
  // adapter of the same index.
  EXPECT_EQ(dialog.m_dwNumAdapters, 9u);
  EXPECT_EQ(dialog.m_dwNumMonitors, 9u);
  for (DWORD i = 0; i < dialog.m_dwNumMonitors; ++i) {
    // Each long description is cut to 127 characters, the first 127 of the adapter identifier's
    // description.
    EXPECT_EQ(std::strlen(dialog.m_Monitors[i].szAdapterDescription), 127u);
    EXPECT_EQ(std::string(dialog.m_Monitors[i].szAdapterDescription),
              std::string(dialog.m_Adapters[i].d3dAdapterIdentifier.Description, 127));
    EXPECT_EQ(dialog.m_Monitors[i].nAdapterIndex, int(i));
  }
}

TEST_F(DisplayEnumerationTest, MonitorNamesFromWmiElseTheMonitorDevice) {
  // Two default adapters; the cases below show that the WMI keys LMV0001 and LMV0002 belong to
  // monitors 0 and 1.
  const std::string machine = R"({"adapters": [{}, {}]})";
  struct Case {
    // Each answer is a semicolon-separated list of "device key|name" entries. A monitor with no
    // matching entry keeps "Generic PnP Monitor".
    const char* answer;  // null: none
    const char* first;
    const char* second;
  } cases[] = {
      {nullptr, "Generic PnP Monitor", "Generic PnP Monitor"},
      {"DISPLAY\\LMV0002\\5&1|Studio Screen", "Generic PnP Monitor", "Studio Screen"},
      // The last matching object wins; a key only beginning like the monitor's does not match.
      {"DISPLAY\\LMV0001\\5&1|Early;DISPLAY\\LMV00011\\5&2|Other;DISPLAY\\LMV0001\\5&3|Late", "Late",
       "Generic PnP Monitor"},
      {"DISPLAY\\LMV0001\\5&1|" "A name that runs well beyond the sixty-four characters of the property itself",
       "A name that runs well beyond the sixty-four characters of the pr", "Generic PnP Monitor"},
  };
  for (const Case& c : cases) {
    // Answers are cleared before each case so that an earlier case's WMI entries cannot name a
    // monitor in a later one.
    platform::ClearAnswers();
    if (c.answer) platform::SetAnswer("wmi.monitor_ids", c.answer);
    CSettingsDlg dialog;
    ASSERT_EQ(Enumerate(dialog, machine, "1024x768;1024x768"), S_OK);
    EXPECT_STREQ(dialog.m_Monitors[0].szMonitorString, c.first) << (c.answer ? c.answer : "none");
    EXPECT_STREQ(dialog.m_Monitors[1].szMonitorString, c.second) << (c.answer ? c.answer : "none");
  }
}

TEST_F(DisplayEnumerationTest, DepthStencilChoiceAndNoDirect3D) {
  CSettingsDlg dialog;
  UseMachine(R"({"adapters": [{"depthFormats": ["D16", "D24S8"]}]})");
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DFORMAT format = D3DFMT_UNKNOWN;
  // When both D16 and D24S8 are offered, D24S8 is chosen.
  EXPECT_TRUE(dialog.FindDepthStencilFormat(d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &format));
  EXPECT_EQ(format, D3DFMT_D24S8);
  d3d->Release();
  UseMachine(R"({"adapters": [{"depthFormats": []}]})");
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  format = D3DFMT_UNKNOWN;
  // When no depth format is found the call returns false and leaves the output untouched.
  EXPECT_FALSE(dialog.FindDepthStencilFormat(d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &format));
  EXPECT_EQ(format, D3DFMT_UNKNOWN);
  // Without a depth format no format is confirmed and no adapter listed.
  EXPECT_EQ(dialog.EnumerateDisplays(), E_FAIL);
  d3d->Release();

  // The script makes Direct3DCreate9 return a null object for the dialog built next.
  platform::d3d9test::CallScript script;
  script.call = "Direct3DCreate9";
  script.action = platform::d3d9test::ScriptAction::NullObject;
  script.count = 0;
  platform::d3d9test::ScriptCall(script);
  SetRaw("CurMonitor", "2: 5");
  CSettingsDlg none;
  none.LoadSettings();
  EXPECT_EQ(none.EnumerateDisplays(), E_FAIL);
  EXPECT_EQ(none.m_dwNumMonitors, 0u);
  // With no monitors enumerated, "CurMonitor" keeps its stored 5; the reset seen in the first
  // enumeration test does not happen here.
  EXPECT_EQ(none.m_Settings.Get("CurMonitor").GetInt(), 5);
  // A failed enumeration leaves no usage-data object.
  EXPECT_EQ(none.m_pAnalytics, nullptr);
}

TEST_F(DisplayEnumerationTest, UsageDataDescribesTheProgramAndItsScreensUnlessDisabled) {
  const std::string record = std::string(std::getenv("LUMIVALE_HOME")) + "/usage-record.txt";
  // Points the network layer at a file so the request it would send can be checked below.
  setenv("LUMIVALE_NET_RECORD", record.c_str(), 1);
  // Removing "DisableAnalytics" turns usage data on; the language comes from the stored "fr"
  // setting.
  RegRemoveValue(HKEY_LOCAL_MACHINE, kQuenvardisRootKey, "DisableAnalytics", true);
  SetRaw("Language", "3: fr");
  {
    CSettingsDlg dialog;
    ASSERT_EQ(Enumerate(dialog, R"({"adapters": [{}, {"monitor": {"rect": [1024, 0, 2304, 1024]}}]})",
                        "1024x768;1280x1024"),
              S_OK);
    ASSERT_NE(dialog.m_pAnalytics, nullptr);
    const GoogleAnalytics4& analytics = *dialog.m_pAnalytics;
    EXPECT_EQ(analytics.m_strAppName, "Lumivale");
    EXPECT_EQ(analytics.m_strAppVersion, "1.2.3");
    EXPECT_EQ(analytics.m_strUserLanguage, "fr");
    EXPECT_EQ(analytics.m_UserProperties.at("language"), "fr");
    // The screen count and sizes come from the two monitors: 1024x768, and 1280x1024 from the
    // second adapter's monitor rect.
    EXPECT_EQ(analytics.m_UserProperties.at("screen_count"), "2");
    EXPECT_EQ(analytics.m_UserProperties.at("screen_size"), "1024x768");
    EXPECT_EQ(analytics.m_UserProperties.at("screen_size2"), "1280x1024");
    EXPECT_EQ(analytics.m_UserProperties.count("os_version"), 1u);
  }
  // The record is read only after the block has destroyed the dialog.
  std::ifstream file(record);
  std::stringstream text;
  text << file.rdbuf();
  // "%2F" is the URL-encoded slash, so the record must hold "Lumivale/Settings".
  EXPECT_NE(text.str().find("Lumivale%2FSettings"), std::string::npos) << text.str();

  // The value merely existing, even as an empty string, is enough to disable usage data.
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kQuenvardisRootKey, "DisableAnalytics", "", true), S_OK);
  CSettingsDlg disabled;
  ASSERT_EQ(Enumerate(disabled, R"({"adapters": [{}]})", "1024x768"), S_OK);
  EXPECT_EQ(disabled.m_pAnalytics, nullptr);
  unsetenv("LUMIVALE_NET_RECORD");
}

TEST_F(DisplayEnumerationTest, MonitorListOfAnAdapterGroupAndTheMultiMonitorChoice) {
  CSettingsDlg dialog;
  ASSERT_EQ(Enumerate(dialog, Fixture("two_adapter_group.json"), "1280x1024;1024x768"), S_OK);
  std::strcpy(dialog.m_Monitors[0].szMonitorString, "Left");
  std::strcpy(dialog.m_Monitors[1].szMonitorString, "Right");
  MonitorListContent content = dialog.GetMonitorListContent();
  std::vector<std::string> texts;
  std::vector<DWORD_PTR> data;
  // Each monitor is listed with its index as data, followed by one multi-monitor item per possible
  // master, with data 1000 plus the master's index.
  for (const ComboItem& item : content.list.items) {
    texts.push_back(item.text);
    data.push_back(item.data);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Left", "Right", "Multi-monitor: Left master", "Multi-monitor: Right master"}));
  EXPECT_EQ(data, (std::vector<DWORD_PTR>{0, 1, 1000, 1001}));
  // The "blank" box is checked but disabled while multi-monitor mode is selected.
  EXPECT_EQ(content.list.selected, 2);  // multi-monitor mode is the default, monitor 0 its master
  EXPECT_TRUE(content.listEnabled);
  EXPECT_FALSE(content.blankEnabled);
  EXPECT_TRUE(content.blankChecked);

  // Choosing item 1001 turns on multi-monitor mode with monitor 1 as master and returns false.
  EXPECT_FALSE(dialog.ChooseMonitor(1001));
  EXPECT_EQ(dialog.m_Settings.Get("EnableMultiMonitorMode").GetInt(), 1);
  EXPECT_EQ(dialog.m_Settings.Get("CurMonitor").GetInt(), 1);
  EXPECT_EQ(dialog.GetMonitorListContent().list.selected, 3);
  // Choosing a single monitor returns true, turns multi-monitor mode off and enables the "blank"
  // box.
  EXPECT_TRUE(dialog.ChooseMonitor(1));
  EXPECT_EQ(dialog.m_Settings.Get("EnableMultiMonitorMode").GetInt(), 0);
  content = dialog.GetMonitorListContent();
  EXPECT_EQ(content.list.selected, 1);
  EXPECT_TRUE(content.blankEnabled);
}

TEST_F(DisplayEnumerationTest, OneMonitorDisablesTheListAndOffersNoMultiMonitorItem) {
  CSettingsDlg single;
  ASSERT_EQ(Enumerate(single, R"({"adapters": [{}]})", "1024x768"), S_OK);
  const MonitorListContent content = single.GetMonitorListContent();
  // With one monitor there is a single item and no multi-monitor entry, and both controls are
  // disabled.
  EXPECT_EQ(content.list.items.size(), 1u);
  EXPECT_FALSE(content.listEnabled);
  EXPECT_FALSE(content.blankEnabled);
}

TEST_F(DisplayEnumerationTest, ModeListTextsSelectionAndPerMonitorChoices) {
  CSettingsDlg dialog;
  SetRaw("UseDesktopRes", "2: 0");
  SetRaw("ModeWidth", "2: 1920");
  SetRaw("ModeHeight", "2: 1080");
  ASSERT_EQ(Enumerate(dialog, Fixture("adapter_without_usable_mode.json"), "1920x1200;512x384;1024x768"), S_OK);
  // Each item reads "W x H". The stored 1920x1080 selects item 1, and the stored "UseDesktopRes"
  // of 0 leaves useDesktop false.
  ModeListContent modes = dialog.GetModeListContent();
  ASSERT_EQ(modes.list.items.size(), 3u);
  EXPECT_EQ(modes.list.items[0].text, "1920 x 1200");
  EXPECT_EQ(modes.list.items[1].text, "1920 x 1080");
  EXPECT_EQ(modes.list.items[2].text, "1680 x 1050");
  EXPECT_EQ(modes.list.selected, 1);
  EXPECT_FALSE(modes.useDesktop);

  // Choosing a mode stores its width and moves the adapter's current mode to that index.
  dialog.ChooseMode(2);
  EXPECT_EQ(dialog.m_Settings.Get("ModeWidth").GetInt(), 1680);
  EXPECT_EQ(dialog.m_Adapters[0].devices[0].dwCurrentMode, 2u);
  // SetUseDesktopResolution returns the list index to select: 0 for the desktop mode, and 2 when
  // going back to the chosen mode.
  EXPECT_EQ(dialog.SetUseDesktopResolution(true), 0);   // the desktop's mode, 1920 x 1200
  EXPECT_EQ(dialog.m_Settings.Get("UseDesktopRes").GetInt(), 1);
  EXPECT_EQ(dialog.SetUseDesktopResolution(false), 2);  // back to the chosen mode
  EXPECT_EQ(dialog.m_Settings.Get("UseDesktopRes").GetInt(), 0);

  // Monitor 1 (the third adapter) shows monitor 0's choice until it has its own.
  dialog.ChooseMonitor(1);
  modes = dialog.GetModeListContent();
  EXPECT_EQ(modes.list.items[0].text, "1024 x 768");
  // Monitor 1 inherits 1680x1050 from monitor 0, which its adapter does not offer, so the first
  // item is selected.
  EXPECT_EQ(modes.list.selected, 0);  // 1680 x 1050 is not offered there: the first
  dialog.ChooseMode(1);
  // The choice is written under monitor 1's suffixed names; monitor 0's "ModeWidth" keeps 1680.
  EXPECT_EQ(dialog.m_Settings.Get("ModeWidth1").GetInt(), 800);
  EXPECT_EQ(dialog.m_Settings.Get("ModeFormat1").GetInt(), int(D3DFMT_R5G6B5));
  EXPECT_EQ(dialog.m_Settings.Get("ModeWidth").GetInt(), 1680);
  EXPECT_EQ(dialog.SetUseDesktopResolution(true), 0);
  EXPECT_EQ(dialog.m_Settings.Get("UseDesktopRes1").GetInt(), 1);
}

TEST_F(DisplayEnumerationTest, AspectRatioListSelectsTheStoredCodeOrTheFirst) {
  struct Case {
    const char* stored;
    int selected;
  } cases[] = {{"2: 4", 5}, {"2: 5", 4}, {"2: 0", 0}, {"2: 7", 0}};
  for (const Case& c : cases) {
    // The key is cleared for each case so that only that case's stored ratio is loaded.
    ClearKey(kSettingsKey);
    SetRaw("MonitorAspectRatio", c.stored);
    CSettingsDlg dialog;
    dialog.LoadSettings();
    const ComboContent content = dialog.GetAspectRatioContent();
    ASSERT_EQ(content.items.size(), 6u);
    EXPECT_EQ(content.items[0].text, "5:4 (most LCDs 17-19\")");
    EXPECT_EQ(content.items[4].data, 5u);
    EXPECT_EQ(content.items[5].text, "Autodetect");
    EXPECT_EQ(content.selected, c.selected) << c.stored;
    // Skipping the three characters "2: " leaves the code. Building the list must not rewrite the
    // stored value, even when the code is unknown.
    EXPECT_EQ(dialog.m_Settings.Get("MonitorAspectRatio").GetInt(), std::atoi(c.stored + 3));  // unchanged
  }
}
