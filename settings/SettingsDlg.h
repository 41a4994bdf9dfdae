// The settings dialog's class: its settings tree, the display records it enumerates, the operations on
// them, and the dialog (template 2003) with its handlers.
//
//   ModeEntry, DeviceEntry, AdapterEntry, MonitorEntry   the enumeration's records
//   CSettingsDlg   LoadSettings, SetDefaults, SaveSettings    (SettingsStore.cpp)
//                  EnumerateDisplays, FindModeIndex, FindDepthStencilFormat, ConfirmDevice and the
//                  per-monitor entries                       (DisplayEnumeration.cpp)
//                  the display lists' contents and choices   (DisplayLists.cpp)
//                  WriteRunAtStartup                         (PlayerNotification.cpp)
//                  the message map, initialisation, OK, the switches, sliders and buttons, the enable
//                  rules and the lists put into their controls  (SettingsDlg.cpp)
//   GetVideoMemoryForMonitor, GetSiteLanguageCode (SettingsStore.cpp), GetMonitorFriendlyNames,
//   CompareDisplayModes (DisplayEnumeration.cpp)
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <win32/dialog_impl.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Settings.h"

class GoogleAnalytics4;

// Capacities of the enumeration; a larger machine is cut down to them.
enum {
  kMaxAdapterEntries = 10,
  kMaxMonitorEntries = 9,  // also the most adapters listed, since both lists grow together
  kMaxCollectedModes = 100,
  kMaxDeviceModes = 150,
  kMaxFormats = 20,
  kMaxDevices = 5,
  kEntryTextChars = 128,  // 127 characters and the zero
};

struct ModeEntry {
  UINT Width;
  UINT Height;
  D3DFORMAT Format;
  DWORD dwBehavior;               // D3DCREATE_HARDWARE_VERTEXPROCESSING or D3DCREATE_SOFTWARE_VERTEXPROCESSING
  D3DFORMAT DepthStencilFormat;
};

struct DeviceEntry {
  D3DDEVTYPE DeviceType;
  D3DCAPS9 d3dCaps;
  const char* strDesc;
  BOOL bCanDoWindowed;
  BOOL bWindowed;
  DWORD dwNumModes;
  ModeEntry modes[kMaxDeviceModes];
  DWORD dwCurrentMode;  // what "Use desktop settings" returns to when unticked
  D3DMULTISAMPLE_TYPE MultiSampleType;
};

struct AdapterEntry {
  D3DADAPTER_IDENTIFIER9 d3dAdapterIdentifier;
  D3DDISPLAYMODE d3ddmDesktop;
  DWORD dwNumDevices;
  DeviceEntry devices[kMaxDevices];
  DWORD dwCurrentDevice;
};

// What a drop-down list shows: its items with their item data, and the selected item (-1: none).
struct ComboItem {
  std::string text;
  DWORD_PTR data;
};
struct ComboContent {
  std::vector<ComboItem> items;
  int selected = -1;
};

// The monitor list (1002) with "Show a blank screen on all monitors" (1013).
struct MonitorListContent {
  ComboContent list;
  bool listEnabled = false;
  bool blankChecked = false;
  bool blankEnabled = false;
};

// The display-mode list (1001) with "Use desktop settings" (1012); the list is enabled when the box is not.
struct ModeListContent {
  ComboContent list;
  bool useDesktop = false;
};

struct MonitorEntry {
  char szAdapterDescription[kEntryTextChars];
  char szMonitorString[kEntryTextChars];
  HMONITOR hMonitor;
  RECT rcMonitor;
  // The Direct3D ordinal of the adapter: an adapter without a usable mode is skipped, so list index and
  // ordinal part after it.
  int nAdapterIndex;
};

class CSettingsDlg : public CDialogImpl<CSettingsDlg> {
public:
  enum { IDD = 2003 };

  CSettingsDlg();
  ~CSettingsDlg() override;

  // ---- the dialog (SettingsDlg.cpp) ----
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD msgMapId) override;
  BOOL OnInitDialog();
  void OnOK();
  void OnHScroll(HWND trackbar);
  void OnEnableSounds();
  void OnEnableMusic();
  void OnEditPlaylist();
  void OnVisitWebsite();
  void OnRunAtStartup();
  LRESULT OnUseDesktopResolution();
  LRESULT OnDisplayModeChanged();
  LRESULT OnMonitorChanged();
  void FillMonitorCombo(HWND list);
  void FillModeCombo(HWND list);
  void FillAspectRatioCombo(HWND list);

  // ---- store ----
  // Adapter 0's records, the defaults, then the registry through the checked load. Returns 0.
  LRESULT LoadSettings();
  void SetDefaults();
  // The whole tree to the registry; the translated "Error!" box on failure. Returns 0.
  LRESULT SaveSettings();
  // Whether the last SaveSettings wrote everything.
  bool LastSaveSucceeded() const { return m_bLastSaveSucceeded; }

  // ---- display enumeration ----
  HRESULT EnumerateDisplays();
  // The index of the first mode of adapter entry `adapterIndex` with the mode's width, height and
  // format (refresh rate ignored); 0 when none matches.
  UINT FindModeIndex(UINT adapterIndex, const D3DDISPLAYMODE& mode) const;
  bool FindDepthStencilFormat(IDirect3D9* d3d, UINT adapterOrdinal, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                              D3DFORMAT* depthStencilFormat);
  // Per-monitor entries: monitor m >= 1 reads "<name><m>", falling back to "<name>"; monitor 0 reads
  // "<name>0" first the same way. Writing uses the plain name below 1.
  int ReadMonitorInt(const char* name, int monitor);
  void WriteMonitorInt(const char* name, int monitor, int value);
  // The mode the display-mode list selects for monitor m: the adapter's desktop mode when "Use desktop
  // settings" holds for it, else the stored one; zero when neither is known.
  D3DDISPLAYMODE GetTargetMode(int monitor);

  // ---- the display lists' contents and choices (DisplayLists.cpp) ----
  // What FillMonitorCombo, FillModeCombo and FillAspectRatioCombo put into their lists.
  MonitorListContent GetMonitorListContent();
  ModeListContent GetModeListContent();
  ComboContent GetAspectRatioContent();
  // The settings side of the three display handlers. ChooseMonitor takes the chosen item's data and
  // tells whether 1013 is enabled afterwards (the caller then refills the mode list); ChooseMode takes
  // the chosen mode's item data; SetUseDesktopResolution takes the box's state and gives the mode item
  // to select, -1 when the monitor names no listed adapter.
  bool ChooseMonitor(DWORD_PTR itemData);
  void ChooseMode(DWORD_PTR itemData);
  int SetUseDesktopResolution(bool checked);

  // ---- autorun ----
  // Writes the run-at-startup value for a ticked or unticked box; on a refused write shows the same box
  // as SaveSettings and returns false, so the caller puts the check back.
  bool WriteRunAtStartup(bool ticked);

  // Accepts every device; the last of the class's virtual operations.
  virtual HRESULT ConfirmDevice(D3DCAPS9* caps, DWORD behavior, D3DFORMAT format);

  Node m_Settings;
  D3DCAPS9 m_d3dCaps;  // adapter 0, HAL
  AdapterEntry m_Adapters[kMaxAdapterEntries];
  DWORD m_dwNumAdapters = 0;
  MonitorEntry m_Monitors[kMaxMonitorEntries];
  DWORD m_dwNumMonitors = 0;
  // The program's analytics client, made by a successful enumeration; the web-site button uses it.
  std::shared_ptr<GoogleAnalytics4> m_pAnalytics;

private:
  void SendUsageData();
  // The widescreen availability rule for aspect-ratio code `code`.
  void ApplyWidescreenRule(int code);
  // The label beside a trackbar from its translated key and the entry's value.
  void FormatLabel(HWND label, const char* key, int value);
  void FormatGammaLabel();
  bool IsChecked(HWND box) const;
  // Int entries of the tree by name: a missing or non-int one reads 0.
  int IntEntry(const char* name);
  void SetIntEntry(const char* name, int value);

  bool m_bLastSaveSucceeded = true;
  // The controls the handlers address, looked up at initialisation.
  HWND m_wndMonitorList = nullptr;   // 1002
  HWND m_wndBlankScreens = nullptr;  // 1013
  HWND m_wndModeList = nullptr;      // 1001
  HWND m_wndUseDesktop = nullptr;    // 1012
  HWND m_wndGammaSlider = nullptr;   // 1043
  HWND m_wndGammaLabel = nullptr;    // 1042
  HWND m_wndEnableSounds = nullptr;  // 1022
  HWND m_wndSoundsSlider = nullptr;  // 1047
  HWND m_wndSoundsLabel = nullptr;   // 1046
  HWND m_wndEnableMusic = nullptr;   // 1032
  HWND m_wndMusicSlider = nullptr;   // 1044
  HWND m_wndMusicLabel = nullptr;    // 1045
  HWND m_wndExitOnMouse = nullptr;   // 1023
  HWND m_wndRunAtStartup = nullptr;  // 1072
  HWND m_wndAspectRatio = nullptr;   // 1058
  HWND m_wndWidescreen = nullptr;    // 1059
  HWND m_wndPlayMyMusic = nullptr;   // 1069
  HWND m_wndEditPlaylist = nullptr;  // 4
  HWND m_wndHighQuality = nullptr;   // 1073
  HICON m_hIcon = nullptr;
};

// Video memory in bytes of the adapter of the stored "CurMonitor", 0 when nothing could be found.
DWORD GetVideoMemoryForMonitor();
// "de", "fr", "ru" or "en" from the stored "Language".
std::string GetSiteLanguageCode();
// The friendly name WMI gives the monitor device, "" when none.
std::string GetMonitorFriendlyNames(const DISPLAY_DEVICEA& device);
// Negative when a goes first in the display-mode list: wider, then taller, then the smaller format.
int CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b);
