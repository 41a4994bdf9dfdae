// The screensaver application: modes, single-instance control, log, settings, loading screen, sounds,
// hotkeys, wallpaper and tray, on top of the Direct3D framework.
//
//   HotkeyEntry       one key of the hotkey table
//   CScreensaverApp   the class; its added virtual operations are listed in slot order after the
//                     framework overrides
//
// Where each group is implemented:
//   ScreensaverApp.cpp     constructor, destructor, interface operations, the framework overrides of the
//                          device objects and the frame (Render, InitDeviceObjects, DestroyDeviceObjects),
//                          LoadFonts, MsgProc, and the neutral bodies of the wallpaper slots
//   Tray.cpp               the tray icon, balloon and menu, the commands, the settings program start,
//                          Restart, the autorun entry, Run and the wallpaper run's end
//   LoadingScreen.cpp      DrawLoadingScreen, DrawHelpText, DrawStartupLogo, GetMessageFlag
//   ShellInput.cpp         sounds, volumes, the listener, hotkeys, keys and mouse
//   ScreensaverStartup.cpp Create, FindDataFile, GetExternalDataDirectory, OnIdle
//   PlayerSettings.cpp     ReadSettings, SetDefaultSettings, PrepareDeviceSettings, SelectDisplayMode,
//                          RestoreDeviceObjects, ApplyTextureQuality, GetMonitorAspectRatio, TranslateText,
//                          GetLanguage and the identity operations
#pragma once

#include "player/D3DApplication.h"
#include "engine/sound/SoundObject.h"

#include "engine/core/Settings.h"
#include "engine/core/Timer.h"
#include "engine/render/TexMap.h"
#include "engine/scene/Scene.h"
#include "engine/tuning/TuningControl.h"

#include <shellapi.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CachedText;
class PackedFont;
class CMusicPlayer;
class SoundObject;

struct HotkeyEntry {
  UINT key = 0;          // virtual-key code
  UINT message = 0;      // WM_KEYDOWN
  std::function<bool(void*)> handler;  // true: the key is consumed
  std::string name;          // "F1"
  std::string description;   // translated, "- Help"
  void* userData = nullptr;  // the key code for the default entries
};

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public Scene::CLoadingProgressHandler,
                        public SoundObject::CLoadingProgressHandler,
                        public Map::CTextureSizeModifier {
public:
  explicit CScreensaverApp(const char* commandLine);
  ~CScreensaverApp() override;

  // ---- framework overrides ----
  HRESULT PrepareDeviceSettings() override;
  HRESULT InitDeviceObjects() override;
  HRESULT RestoreDeviceObjects() override;
  HRESULT Render() override;
  HRESULT DestroyDeviceObjects() override;
  void OnIdle() override;
  void SelectDisplayMode(UINT adapter) override;
  HRESULT Create(HINSTANCE instance) override;
  INT Run() override;
  LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  std::string TranslateText(const std::string& text) override;
  std::string GetProductName() override;
  std::string GetProductKey() override;
  std::string GetVersionString() override;
  std::string GetLanguage() override;
  std::string GetBuildHash() override;

  // ---- added virtual operations, in slot order ----
  virtual void OnFrameUpdated() {}
  virtual void DrawLoadingScreen(UINT increment);
  virtual void DrawHelpText(D3DCOLOR color, float x, float y, float step);
  virtual void OnLoadingScreenDrawn() {}
  virtual int GetMessageFlag();
  virtual void DrawStartupLogo();
  virtual std::string FindDataFile(const std::string& name);
  virtual std::string GetExternalDataDirectory();
  virtual bool OnKeyDown(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool OnMouseMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool MuteSounds(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool HandleSpecialKey(HWND window, UINT message, WPARAM key);
  virtual bool ToggleTuningControl(HWND window, UINT message, WPARAM key);
  virtual HRESULT LoadScene() = 0;
  virtual void InitSounds();
  virtual int ReadSettings();
  virtual void SetDefaultSettings();
  virtual void SetSoundsVolume(int percent, bool only3D);
  virtual void ReleaseSounds();
  virtual void ReleaseSceneObjects() = 0;
  virtual void UpdateSoundListener();
  virtual void RenderScene() = 0;
  virtual void ApplyTextureQuality();
  virtual bool OnCharHotkey(UINT key);
  // The default hotkey table, in its order and on its conditions.
  void AddDefaultHotkeys();
  // The frame limit from HKLM "CustomFPSLimit" (strtol: no digits counts as absent; below 1 the
  // monitor's refresh rate).
  void ApplyCustomFPSLimit();
  // The distance factor from the scene's "Dummy_meter01" and "Dummy_meter02" (metres per unit).
  void SetDistanceFactorFromScene();
  virtual void AddHotkey(UINT key, UINT modifiers, UINT message, const std::string& name,
                         const std::string& description, std::function<bool(void*)> handler, void* userData);

  // ---- interface operations ----
  void OnTuningChange(const std::string& name, float value) override;
  int OnLoadingProgress(unsigned done, unsigned total) override;
  void ModifyTextureSize(const std::string& name, UINT& width, UINT& height) override;

  // ---- settings ----
  float GetMonitorAspectRatio();
  void LoadFonts();
  // The help scale of the back-buffer width.
  float GetHelpScale() const;
  // Adds the progress bar's two quads (the whole bar, then the filled part) at the percentage.
  void DrawProgressBar(UINT windowWidth, UINT windowHeight, UINT percentage);
  // The tuning editor, the frame-rate text and the on-screen messages into the text batch.
  void QueueOverlayTexts();
  // ("LogoColorR", "LogoColorG", "LogoColorB") as integers / 255, alpha 1.
  D3DXVECTOR4 GetLogoColor();
  // Gamma from "GammaControl"; the device ramp is rewritten unless the value is 50.
  void ApplyGammaControl();

  // ---- wallpaper ----
  void StartWallpaper();
  void StopWallpaper();
  bool HasDesktopWallpaperChanged();
  bool GetSoundsInWallpaper();
  bool GetMusicInWallpaper();
  void ToggleSoundsInWallpaper();
  void ToggleMusicInWallpaper();
  // The end of InitDeviceObjects in a ready wallpaper: background, autorun, tray icon, the watch.
  void SetUpWallpaperRun();
  // WM_DWMCOMPOSITIONCHANGED in a ready wallpaper.
  void OnCompositionChanged();
  // Mute (and mark) or unmute (when marked) what plays in the wallpaper: Stop and Start, the pause.
  void MuteWallpaperSounds();
  void UnmuteWallpaperSounds();

  // ---- tray, settings program, autorun ----
  void ShowBalloon(const std::string& text);
  int OnTrayMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static DWORD WINAPI TrayMenuThread(LPVOID application);
  void Restart();
  void OpenSettingsProgram();
  void ReadAutorunEntry();
  void WriteAutorunEntry();
  std::string GetAutorunCommand();
  // The icon as the device objects add it; a menu command (false when the id is no command); the
  // tidying of a wallpaper run's end (also when it is closed while loading).
  void AddTrayIcon();
  bool OnTrayCommand(UINT command);
  void EndWallpaperRun();

  // ---- members ----
  // Identity (the scene class replaces them).
  std::string m_strProductName = "Simple";
  std::string m_strProductTitle;          // product name + " 3D Screensaver"
  std::string m_strWallpaperTitle;        // empty until the scene class sets it
  std::string m_strProductKey = "simple";
  std::string m_strVersion;               // "%u.%u" of the file version
  std::string m_strBuildHash;             // cache of the "BUILDHASH" resource

  // Owned sub-objects.
  Node m_Settings;
  TuningControl m_Tuning;
  CLocalTimer m_StartupClock;             // over the process-wide clock, started at construction
  std::vector<HotkeyEntry> m_Hotkeys;

  // Mode switches.
  bool m_bAutorunSwitch = false;          // "/a"
  bool m_bRunAtStartup = false;
  bool m_bAutorunChanged = false;
  bool m_bOpenSettingsAfterRun = false;

  // Single instance and named objects.
  HANDLE m_hInstanceMutex = nullptr;
  HANDLE m_hQuitEvent = nullptr;
  HANDLE m_hPauseEvent = nullptr;
  UINT m_uReloadMessage = 0;
  bool m_bPausedByScreensaver = false;
  // Sounds or music muted by the pause, by the wallpaper's Stop or by a toggle while stopped: unmuted at
  // the next resume or Start.
  bool m_bSoundsMutedByPause = false;
  bool m_bMusicMutedByPause = false;
  bool m_bPauseCheckStarted = false;
  DWORD m_dwLastPauseCheck = 0;           // timeGetTime

  // Display.
  float m_fAspectRatio = 4.0f / 3.0f;
  float m_fHelpScale[4] = {1.5f, 1.35f, 1.2f, 1.1f};  // widths up to 640, 800, 1024, 1280
  int m_bHighQualityTextures = 0;
  D3DCOLOR m_BackgroundColor = 0xFF000000;
  D3DVIEWPORT9 m_Viewport = {};
  float m_fGamma = 1.0f;

  // Text overlay and frame-rate display.
  CachedText* m_pText = nullptr;          // owned, made by LoadFonts
  PackedFont* m_pFont = nullptr;          // owned, made by LoadFonts
  float m_fTextScale = 1.0f;
  // The overlay's values, fixed at the first frame (later tuning changes do not reach them).
  bool m_bOverlayValuesRead = false;
  bool m_bTuningEditorShown = false;      // "Tuning.EnableDraw" and "EnableControl" both above 0.5
  float m_fShadowShiftX = 1.0f;           // "NamesTextShadowShiftX"
  float m_fShadowShiftY = 1.0f;
  D3DXVECTOR4 m_LogoColor = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f);  // "LogoColorR/G/B" / 255
  TuningControl::CEditorStyle m_EditorStyle;
  bool m_bFirstFrameDone = false;         // first-frame time and memory lines
  bool m_bFPSRangeStarted = false;
  BYTE m_bFPSAllowed = 0;                 // HKLM "EnableShowFPS" is "1"
  int m_bShowFPS = 0;
  BYTE m_bFPSChanged = 0;
  DWORD m_dwCountedFrames = 0;
  float m_fLowestFPS = 0.0f;
  float m_fHighestFPS = 0.0f;
  float m_fFirstFrameTime = 0.0f;
  BYTE m_bFrameRendered = 0;

  // Scene and loading.
  Scene* m_pMainScene = nullptr;
  UINT m_nLoadingCounter = 0;
  UINT m_nLoadingTotal = 0;
  // The loading screen (one per process, so the application's).
  IDirect3DTexture9* m_pLogoTexture = nullptr;
  RECT m_rcLogo = {};
  UINT m_nLogoWidth = 0;                  // the source image's size
  UINT m_nLogoHeight = 0;
  float m_fLowestLogoBottom = 0.0f;       // 0.75 x window height, fixed at the first draw with a logo
  bool m_bLowestLogoBottomSet = false;
  bool m_bLoadingDrawTimeSet = false;
  double m_dLastLoadingDraw = 0.0;        // seconds of timeGetTime
  BYTE m_nLastLoadingPercentage = 255;    // 255: none drawn yet
  bool m_bLogoTried = false;
  // The hotkey help of F1.
  std::unique_ptr<CLocalTimer> m_pHelpClock;  // made at the first call
  bool m_bHelpFirstCall = true;
  float m_fHelpStart = 0.0f;
  float m_fHelpDuration = 7.0f;

  // Sounds and music.
  BYTE m_bSoundsToSetUp = 1;
  BYTE m_bMusicToSetUp = 1;
  BYTE m_bSoundsReady = 0;
  BYTE m_bMusicReady = 0;
  CMusicPlayer* m_pMusicPlayer = nullptr;
  std::vector<SoundObject*> m_Sounds;
  int m_nMouseX = -1;
  int m_nMouseY = -1;

  // Wallpaper.
  HANDLE m_hWallpaperChangeEvent = nullptr;
  HKEY m_hDesktopKey = nullptr;
  std::string m_strLastDesktopWallpaper;

  // Tray (the notify-icon record comes with the tray).
  UINT m_uTaskbarCreatedMessage = 0;
  HWND m_hTrayWindow = nullptr;
  NOTIFYICONDATAA m_NotifyIconData = {};
  // What a menu thread shows, set on the main thread at the right click.
  std::atomic<bool> m_bMenuActive{false};
  std::atomic<bool> m_bMenuSoundsOn{false};
  std::atomic<bool> m_bMenuMusicOn{false};
  std::atomic<bool> m_bMenuRunAtStartup{false};
};

// Starts a program shown normally (its window in the foreground); its handles go to `process`, or are
// closed without one. False when it could not start (GetLastError tells why).
bool StartProgramShown(std::string commandLine, PROCESS_INFORMATION* process = nullptr);

// The crash handling of the player: the product title of the registry key and the two callbacks.
extern std::string g_strProductTitle;
typedef void (*ShellCallback)();
extern ShellCallback g_pfnReportSentCallback;
extern ShellCallback g_pfnCrashCallback;
// Stores today's date as the last report time.
void MarkErrorReportSent();
// Ends the process (exit code 1); never returns.
void RestartForCrashReport();
// The top-level exception filter.
struct _EXCEPTION_POINTERS;
LONG WINAPI CrashDumpFilter(struct _EXCEPTION_POINTERS* exception);
