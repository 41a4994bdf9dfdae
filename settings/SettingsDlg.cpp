// The settings dialog on the dialog layer: its message map, the initialisation, OK, the switches,
// sliders and buttons with the enable rules, and the display lists put into their controls.
//
//   1. map        ProcessWindowMessage
//   2. init       OnInitDialog, the start-up entry check, labels, the widescreen rule
//   3. handlers   OnOK, OnHScroll, OnEnableSounds, OnEnableMusic, OnEditPlaylist, OnVisitWebsite,
//                 OnRunAtStartup
//   4. lists      FillMonitorCombo, FillModeCombo, FillAspectRatioCombo and the three display handlers
#include "settings/SettingsDlg.h"

#include <commctrl.h>
#include <shellapi.h>

#include "engine/core/Analytics.h"
#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "engine/core/Translation.h"
#include "settings/PlaylistDlg.h"
#include "settings/SettingsProgram.h"

namespace {

const char kRunValue[] = "QuenvardisAnimatedWallpaper";

void Enable(HWND window, bool enabled) { EnableWindow(window, enabled ? TRUE : FALSE); }
// Sets the box only; BM_SETCHECK sends no BN_CLICKED, so no settings entry changes.
void Check(HWND box, bool checked) { SendMessageA(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0); }

// Range 0 to 100, then the stored value as it is: the control keeps the thumb inside its range.
void SetUpTrackbar(HWND trackbar, int position) {
  SendMessageA(trackbar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
  SendMessageA(trackbar, TBM_SETPOS, TRUE, position);
}

// Emptied first, so a refill after a monitor change replaces the items; each item's data goes to
// the index CB_ADDSTRING returned, and a selected of -1 leaves no selection.
void FillCombo(HWND list, const ComboContent& content) {
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  for (const ComboItem& item : content.items) {
    const LRESULT index = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text.c_str()));
    SendMessageA(list, CB_SETITEMDATA, WPARAM(index), LPARAM(item.data));
  }
  if (content.selected >= 0) SendMessageA(list, CB_SETCURSEL, WPARAM(content.selected), 0);
}

DWORD_PTR SelectedItemData(HWND list) {
  const LRESULT selected = SendMessageA(list, CB_GETCURSEL, 0, 0);
  // DWORD_PTR(-1) means no selection; each caller tests it before using the data.
  if (selected == CB_ERR) return DWORD_PTR(-1);
  return DWORD_PTR(SendMessageA(list, CB_GETITEMDATA, WPARAM(selected), 0));
}

// The command the run-at-startup value holds when the box is ticked.
std::string ExpectedStartupCommand() {
  // No known folder gives an empty command, which never ticks the box at initialisation.
  const std::string folder = GetInstallationFolder();
  if (folder.empty()) return std::string();
  // A folder "C:\App" gives a quote, "C:\App\", kPlayerFileName, a quote, then " /w".
  return "\"" + folder + "\\" + kPlayerFileName + "\" /w";
}

}  // namespace

int CSettingsDlg::IntEntry(const char* name) { return m_Settings.Get(name).GetInt(); }
void CSettingsDlg::SetIntEntry(const char* name, int value) { m_Settings.Get(name) = NodeValue::FromInt(value); }
// Only BST_CHECKED counts, so an indeterminate box reads as unticked.
bool CSettingsDlg::IsChecked(HWND box) const { return SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// ---- 1. map ----

BOOL CSettingsDlg::ProcessWindowMessage(HWND /*window*/, UINT message, WPARAM wParam, LPARAM lParam,
                                        LRESULT& result, DWORD msgMapId) {
  if (msgMapId != 0) return FALSE;
  result = 0;
  switch (message) {
    case WM_INITDIALOG:
      result = OnInitDialog();
      return TRUE;
    case WM_CLOSE:
      EndDialog(0);
      return TRUE;
    // The dialog owns m_hIcon from OnInitDialog and frees it here; the quit message ends this
    // thread's message loop.
    case WM_DESTROY:
      if (m_hIcon) DestroyIcon(m_hIcon);
      m_hIcon = nullptr;
      PostQuitMessage(0);
      return TRUE;
    // lParam is the sending trackbar, or null for a window scroll bar.
    case WM_HSCROLL:
      OnHScroll(reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_COMMAND:
      break;
    default:
      return FALSE;
  }
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  // Lists 1001, 1002 and 1058 act once a choice is committed; 1058 also re-applies the widescreen
  // rule on each selection change below, without storing anything.
  if (code == CBN_SELENDOK) {
    switch (id) {
      case 1001: OnDisplayModeChanged(); return TRUE;
      case 1002: OnMonitorChanged(); return TRUE;
      case 1058: SetIntEntry("MonitorAspectRatio", int(SelectedItemData(m_wndAspectRatio))); return TRUE;
      default: return FALSE;
    }
  }
  if (code == CBN_SELCHANGE) {
    if (id != 1058) return FALSE;
    ApplyWidescreenRule(int(SelectedItemData(m_wndAspectRatio)));
    return TRUE;
  }
  if (code != BN_CLICKED) return FALSE;
  switch (id) {
    case IDOK: OnOK(); return TRUE;
    case IDCANCEL: EndDialog(0); return TRUE;
    case 1012: OnUseDesktopResolution(); return TRUE;
    // Each box stores its state at once: 1023 stores the inverse, and 1073 stores 4 or 0, 4 being
    // the value OnInitDialog ticks it for.
    case 1013: SetIntEntry("ShowBlackScreens", IsChecked(m_wndBlankScreens) ? 1 : 0); return TRUE;
    case 1023: SetIntEntry("DisableOnMouseActivate", IsChecked(m_wndExitOnMouse) ? 0 : 1); return TRUE;
    case 1059: SetIntEntry("WidescreenMode", IsChecked(m_wndWidescreen) ? 1 : 0); return TRUE;
    case 1073: SetIntEntry("GraphicsQuality", IsChecked(m_wndHighQuality) ? 4 : 0); return TRUE;
    case 1022: OnEnableSounds(); return TRUE;
    case 1032: OnEnableMusic(); return TRUE;
    case 1069:
      SetIntEntry("UsePlaylist", IsChecked(m_wndPlayMyMusic) ? 1 : 0);
      // The edit button follows the value just stored.
      Enable(m_wndEditPlaylist, IntEntry("UsePlaylist") != 0);
      return TRUE;
    case 4: OnEditPlaylist(); return TRUE;
    case 1072: OnRunAtStartup(); return TRUE;
    case 6: OnVisitWebsite(); return TRUE;
    default: return FALSE;
  }
}

// ---- 2. init ----

BOOL CSettingsDlg::OnInitDialog() {
  // Language and static texts come first; the labels formatted below are translated separately
  // through Translate.
  CTranslationTable* table = GetTranslationTable();
  table->SetLanguage(GetSiteLanguageCode());
  table->SetTextBlock("Screensaver Settings Dialog");
  table->TranslateWindow(m_hWnd);

  // All handles are looked up before anything below or any handler sends to them.
  m_wndMonitorList = GetDlgItem(1002);
  m_wndBlankScreens = GetDlgItem(1013);
  m_wndModeList = GetDlgItem(1001);
  m_wndUseDesktop = GetDlgItem(1012);
  m_wndGammaSlider = GetDlgItem(1043);
  m_wndGammaLabel = GetDlgItem(1042);
  m_wndEnableSounds = GetDlgItem(1022);
  m_wndSoundsSlider = GetDlgItem(1047);
  m_wndSoundsLabel = GetDlgItem(1046);
  m_wndEnableMusic = GetDlgItem(1032);
  m_wndMusicSlider = GetDlgItem(1044);
  m_wndMusicLabel = GetDlgItem(1045);
  m_wndExitOnMouse = GetDlgItem(1023);
  m_wndRunAtStartup = GetDlgItem(1072);
  m_wndAspectRatio = GetDlgItem(1058);
  m_wndWidescreen = GetDlgItem(1059);
  m_wndPlayMyMusic = GetDlgItem(1069);
  m_wndEditPlaylist = GetDlgItem(4);
  m_wndHighQuality = GetDlgItem(1073);

  // The tree is loaded before any IntEntry below reads it.
  LoadSettings();
  EnumerateDisplays();

  // Boxes are only ticked here, and Check sends no click, so the entries stay as loaded.
  if (IntEntry("DisableOnMouseActivate") == 0) Check(m_wndExitOnMouse, true);

  // Gamma slider and label are enabled only when adapter 0's caps report full-screen gamma; the
  // slider is set up either way.
  const bool gamma = (m_d3dCaps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) != 0;
  Enable(m_wndGammaSlider, gamma);
  Enable(m_wndGammaLabel, gamma);
  SetUpTrackbar(m_wndGammaSlider, IntEntry("GammaControl"));
  FormatGammaLabel();

  if (IntEntry("WidescreenMode") != 0) Check(m_wndWidescreen, true);
  // The rule reads the stored code, before the aspect-ratio list is filled.
  ApplyWidescreenRule(IntEntry("MonitorAspectRatio"));

  FillAspectRatioCombo(m_wndAspectRatio);

  if (IntEntry("DisableSound") == 0) Check(m_wndEnableSounds, true);
  SetUpTrackbar(m_wndSoundsSlider, IntEntry("SoundsVolumePercentage"));
  FormatLabel(m_wndSoundsLabel, "Sounds volume: %.01i%%", IntEntry("SoundsVolumePercentage"));
  if (IntEntry("DisableSound") != 0) {
    Enable(m_wndSoundsSlider, false);
    Enable(m_wndSoundsLabel, false);
  }

  // The start-up entry check: byte for byte, case included.
  const std::string expected = ExpectedStartupCommand();
  std::string present;
  RegReadString(HKEY_CURRENT_USER, kRunKey, kRunValue, present, true);
  if (!expected.empty() && present == expected) Check(m_wndRunAtStartup, true);

  if (IntEntry("DisableMusic") == 0) Check(m_wndEnableMusic, true);
  if (IntEntry("UsePlaylist") != 0) Check(m_wndPlayMyMusic, true);
  SetUpTrackbar(m_wndMusicSlider, IntEntry("MusicVolumePercentage"));
  FormatLabel(m_wndMusicLabel, "Music volume: %.01i%%", IntEntry("MusicVolumePercentage"));
  // The edit button needs music on and UsePlaylist set: this greys it when the playlist is off,
  // and the block below greys it with the other music controls when music is off.
  if (IntEntry("UsePlaylist") == 0) Enable(m_wndEditPlaylist, false);
  if (IntEntry("DisableMusic") != 0) {
    for (HWND window : {m_wndMusicSlider, m_wndMusicLabel, m_wndPlayMyMusic, m_wndEditPlaylist}) Enable(window, false);
  }

  if (IntEntry("GraphicsQuality") == 4) Check(m_wndHighQuality, true);

  // FillMonitorCombo also sets the blank-screens box; the mode list follows.
  FillMonitorCombo(m_wndMonitorList);
  FillModeCombo(m_wndModeList);

  SetWindowTextA(m_hWnd, FormatString(Translate("%s %s Configuration").c_str(), kProductTitle, "1.2").c_str());

  ShowWindow(m_hWnd, SW_SHOWNORMAL);
  // Loaded at the system's large-icon size and freed on WM_DESTROY.
  m_hIcon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  return TRUE;
}

void CSettingsDlg::FormatLabel(HWND label, const char* key, int value) {
  SetWindowTextA(label, FormatString(Translate(key).c_str(), value).c_str());
}

void CSettingsDlg::FormatGammaLabel() {
  // The slider's 0 to 100 maps to gamma 0.50 to 1.50: 50 gives 1.00 and 20 gives 0.70.
  const float gamma = float(IntEntry("GammaControl")) / 100.0f + 0.5f;
  SetWindowTextA(m_wndGammaLabel, FormatString(Translate("Gamma control: %.2f").c_str(), double(gamma)).c_str());
}

void CSettingsDlg::ApplyWidescreenRule(int code) {
  // Codes 0 and 1 enable the box, code 4 only on a desktop narrower than 1.59 to 1, and any other
  // code disables it.
  bool enabled = code == 0 || code == 1;
  if (code == 4) {
    const int monitor = IntEntry("CurMonitor");
    enabled = false;
    if (monitor >= 0 && DWORD(monitor) < m_dwNumAdapters) {
      const D3DDISPLAYMODE& desktop = m_Adapters[monitor].d3ddmDesktop;
      // 1280x1024 gives 1.25 and enables; 1680x1050 gives 1.6 and 1920x1080 about 1.78, both
      // disabling. A zero height, or a CurMonitor outside the enumerated adapters, disables.
      enabled = desktop.Height != 0 && float(desktop.Width) / float(desktop.Height) < 1.59f;
    }
  }
  Enable(m_wndWidescreen, enabled);
}

// ---- 3. handlers ----

// Save, tell the player, end: in this order whatever the save did (a failed save showed its box).
void CSettingsDlg::OnOK() {
  SaveSettings();
  NotifyPlayerSettingsChanged();
  EndDialog(0);
}

void CSettingsDlg::OnHScroll(HWND trackbar) {
  struct Slider {
    HWND trackbar, label;
    const char* entry;
    const char* key;
  } sliders[] = {
      {m_wndSoundsSlider, m_wndSoundsLabel, "SoundsVolumePercentage", "Sounds volume: %.01i%%"},
      {m_wndMusicSlider, m_wndMusicLabel, "MusicVolumePercentage", "Music volume: %.01i%%"},
      {m_wndGammaSlider, m_wndGammaLabel, "GammaControl", nullptr},
  };
  // Only the slider whose handle matches is acted on; any other trackbar is ignored.
  for (const Slider& slider : sliders) {
    // The null test keeps a scroll bar message from matching a slider whose handle lookup returned
    // null.
    if (!trackbar || trackbar != slider.trackbar) continue;
    // Stored first; the label then reads the value back from the tree.
    SetIntEntry(slider.entry, int(SendMessageA(trackbar, TBM_GETPOS, 0, 0)));
    if (slider.key)
      FormatLabel(slider.label, slider.key, IntEntry(slider.entry));
    else
      FormatGammaLabel();
    return;
  }
}

void CSettingsDlg::OnEnableSounds() {
  // A ticked box stores DisableSound 0; the enable state is then read back from the stored value.
  SetIntEntry("DisableSound", IsChecked(m_wndEnableSounds) ? 0 : 1);
  const bool enabled = IntEntry("DisableSound") == 0;
  Enable(m_wndSoundsSlider, enabled);
  Enable(m_wndSoundsLabel, enabled);
}

void CSettingsDlg::OnEnableMusic() {
  SetIntEntry("DisableMusic", IsChecked(m_wndEnableMusic) ? 0 : 1);
  const bool enabled = IntEntry("DisableMusic") == 0;
  Enable(m_wndMusicSlider, enabled);
  Enable(m_wndMusicLabel, enabled);
  Enable(m_wndPlayMyMusic, enabled);
  // Needs music on and UsePlaylist set, the same rule as at initialisation.
  Enable(m_wndEditPlaylist, enabled && IntEntry("UsePlaylist") != 0);
}

void CSettingsDlg::OnEditPlaylist() {
  // The playlist dialog writes its own value on its OK, so that list is kept even if this dialog
  // is then cancelled; the modal result is unused.
  CPlaylistDlg playlist(kProductTitle);
  playlist.DoModal(GetActiveWindow());
}

void CSettingsDlg::OnVisitWebsite() {
  // Sent only when enumeration made an analytics client.
  if (m_pAnalytics) m_pAnalytics->SendEvent("VisitWebsiteClicked");
  const std::string tag = GetTranslationTable()->GetLanguageTag();
  std::string address = "https://www.lumivale.example/";
  // Tags de, fr and ru get their own path segment; any other tag opens the site root.
  if (tag == "de" || tag == "fr" || tag == "ru") address += tag + "/";
  address += "?source=lumivale&url=settings_more";
  // A null verb opens the address with its default handler.
  ShellExecuteA(m_hWnd, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// A refused write showed its box; the check goes back to what the stored value still says.
void CSettingsDlg::OnRunAtStartup() {
  const bool ticked = IsChecked(m_wndRunAtStartup);
  if (!WriteRunAtStartup(ticked)) Check(m_wndRunAtStartup, !ticked);
}

// ---- 4. lists ----

void CSettingsDlg::FillMonitorCombo(HWND list) {
  const MonitorListContent content = GetMonitorListContent();
  Check(m_wndBlankScreens, content.blankChecked);
  Enable(m_wndBlankScreens, content.blankEnabled);
  Enable(list, content.listEnabled);
  FillCombo(list, content.list);
}

void CSettingsDlg::FillModeCombo(HWND list) {
  const ModeListContent content = GetModeListContent();
  Check(m_wndUseDesktop, content.useDesktop);
  // The list is greyed while "Use desktop settings" is ticked.
  Enable(list, !content.useDesktop);
  FillCombo(list, content.list);
}

void CSettingsDlg::FillAspectRatioCombo(HWND list) { FillCombo(list, GetAspectRatioContent()); }

LRESULT CSettingsDlg::OnUseDesktopResolution() {
  const bool checked = IsChecked(m_wndUseDesktop);
  const int selection = SetUseDesktopResolution(checked);
  Enable(m_wndModeList, !checked);
  // A -1, meaning no listed adapter for the monitor, keeps the current selection.
  if (selection >= 0) SendMessageA(m_wndModeList, CB_SETCURSEL, WPARAM(selection), 0);
  return 0;
}

LRESULT CSettingsDlg::OnDisplayModeChanged() {
  const DWORD_PTR data = SelectedItemData(m_wndModeList);
  // No selection leaves the mode as it was.
  if (data != DWORD_PTR(-1)) ChooseMode(data);
  return 0;
}

LRESULT CSettingsDlg::OnMonitorChanged() {
  const DWORD_PTR data = SelectedItemData(m_wndMonitorList);
  if (data == DWORD_PTR(-1)) return 0;
  const bool single = ChooseMonitor(data);
  // Refilled as ChooseMonitor requires; its result decides whether the blank-screens box is
  // enabled.
  FillModeCombo(m_wndModeList);
  Enable(m_wndBlankScreens, single);
  return 0;
}
