// The Direct3D framework of the player: render windows, the device with its fall-backs, the message
// loop with frame pacing, present, power management and the start-up error messages.
//
//   error codes              the shell's own HRESULTs shown by ShowErrorMessage
//   ModeRecord / DeviceRecord / AdapterRecord / MonitorRecord
//                            what the adapter and monitor enumeration keeps
//   CD3DApplication          the framework class; its virtual operations are listed in slot order
//   g_pApplication           the one application object (the class window procedure forwards to it)
//   DrawFullScreenColor      one alpha-blended colour over the whole target (also as DrawScreenQuad)
//   system report            LogSystemReport and the adapter, capability and format logs
//   video memory, cursor     GetVideoMemoryFromWmi, FindDisplayDeviceId, SetDeviceCursor
//   screenshots              Screenshot, GetScreenshotFileName
//
// Where each group is implemented:
//   D3DApplication.cpp   constructor, destructor, defaults, ReleaseEnvironment, internal error report
//   MainLoop.cpp         Run, ProcessFrame, Present, CopyToOtherMonitors, IsFrameDue, RunTestingMode,
//                        DrawFullScreenColor, the monitor-off and sleep countdowns
//   WindowMessages.cpp   the class window procedure, MsgProc, power set-up, CanPresent, CheckMonitorPower
//   D3DAppSetup.cpp      Create, EnumerateAdapters, ChooseDepthStencilFormat, EnumerateMonitors,
//                        FindModeIndex, the render windows
//   D3DAppDevice.cpp     CreateDevice, ShowErrorMessage
//   VideoMemory.cpp      GetVideoMemorySize, GetVideoMemoryFromWmi, FindDisplayDeviceId, SetDeviceCursor
//   Screenshot.cpp       Screenshot, GetScreenshotFileName
//   SystemReport.cpp     LogSystemReport and the other report functions, StartAnalytics
//   Wallpaper*.cpp       AttachToDesktop, RestoreDesktop, SetupWallpaperRendering, PresentToDesktop
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9math.h>

#include <memory>
#include <string>
#include <vector>

class CTimer;
class CMultimediaTimer;
class CRenderToTexture;
class CManagedTexture;
class RenderToDesktop;
class GoogleAnalytics4;

// ---- error codes of the shell (ShowErrorMessage chooses the text by them) ----
#define D3DAPPERR_NODIRECT3D ((HRESULT)0x82000001L)
#define D3DAPPERR_NOWINDOW ((HRESULT)0x82000002L)
#define D3DAPPERR_NOCOMPATIBLEDEVICES ((HRESULT)0x82000003L)
#define D3DAPPERR_NOWINDOWABLEDEVICES ((HRESULT)0x82000004L)
#define D3DAPPERR_NOHARDWAREDEVICE ((HRESULT)0x82000005L)
#define D3DAPPERR_HALNOTCOMPATIBLE ((HRESULT)0x82000006L)
#define D3DAPPERR_NOWINDOWEDHAL ((HRESULT)0x82000007L)
#define D3DAPPERR_NODESKTOPHAL ((HRESULT)0x82000008L)
#define D3DAPPERR_NOHALTHISMODE ((HRESULT)0x82000009L)
#define D3DAPPERR_NONZEROREFCOUNT ((HRESULT)0x8200000AL)
#define D3DAPPERR_MEDIANOTFOUND ((HRESULT)0x8200000BL)
#define D3DAPPERR_RESETFAILED ((HRESULT)0x8200000CL)
#define D3DAPPERR_WALLPAPERFAILED ((HRESULT)0x8200000DL)

// ---- limits of the enumeration ----
enum {
  kMaxAdapters = 10,
  kMaxMonitors = 9,
  kMaxDevicesPerAdapter = 5,
  kMaxModesPerDevice = 150,
  kMaxEnumeratedModes = 100,
};

struct ModeRecord {
  UINT Width;
  UINT Height;
  D3DFORMAT Format;
  DWORD dwBehavior;               // D3DCREATE_HARDWARE_ or D3DCREATE_SOFTWARE_VERTEXPROCESSING
  D3DFORMAT DepthStencilFormat;   // D3DFMT_UNKNOWN when no depth buffer is used
};

struct DeviceRecord {
  D3DDEVTYPE DeviceType;  // D3DDEVTYPE_HAL
  D3DCAPS9 d3dCaps;
  const char* strDesc;    // "HAL"
  BOOL bCanDoWindowed;
  BOOL bWindowed;
  DWORD dwNumModes;
  ModeRecord modes[kMaxModesPerDevice];
  DWORD dwCurrentMode;
};

struct AdapterRecord {
  D3DADAPTER_IDENTIFIER9 d3dAdapterIdentifier;
  D3DDISPLAYMODE d3ddmDesktop;  // at enumeration time
  DWORD dwNumDevices;
  DeviceRecord devices[kMaxDevicesPerAdapter];
  DWORD dwCurrentDevice;
};

struct MonitorRecord {
  char szDeviceString[128];   // the display device's DeviceString
  char szMonitorString[128];  // its first monitor's DeviceString
  HMONITOR hMonitor;          // null when the area is not a monitor
  RECT rcMonitor;             // desktop rectangle
  int nAdapter;               // position in the adapter records, -1 when none matches
  HWND hWnd;                  // render window on this monitor, null when none
  DWORD dwRefreshRate;        // Hz
};

class CD3DApplication {
public:
  // The class of the player's windows (the main one and one per further monitor).
  static constexpr char kWindowClass[] = "Direct3D Window";

  explicit CD3DApplication(const char* commandLine);
  CD3DApplication(const CD3DApplication&) = delete;
  CD3DApplication& operator=(const CD3DApplication&) = delete;

  // ---- virtual operations, in slot order ----
  virtual void OnFrameRendered() {}
  virtual int OnAdapterChosen(const AdapterRecord& /*adapter*/) { return 0; }
  virtual HRESULT AcceptDeviceCaps(D3DCAPS9* /*caps*/, DWORD /*behavior*/, D3DFORMAT /*format*/) { return S_OK; }
  virtual HRESULT PrepareDeviceSettings() { return S_OK; }
  virtual HRESULT InitDeviceObjects() { return S_OK; }
  virtual HRESULT RestoreDeviceObjects() { return S_OK; }
  virtual HRESULT UpdateFrame() { return 0; }
  virtual HRESULT Render() { return S_OK; }
  virtual HRESULT ReleaseDeviceObjects() { return S_OK; }
  virtual HRESULT DestroyDeviceObjects() { return S_OK; }
  virtual HRESULT FinalCleanup() { return S_OK; }
  virtual bool IsFrameDue();
  virtual bool CanPresent();
  virtual void CheckMonitorPower();
  virtual void OnIdle() {}
  virtual void SelectDisplayMode(UINT /*adapterInGroup*/) {}
  virtual HRESULT Create(HINSTANCE instance);
  virtual INT Run();
  virtual INT RunTestingMode();
  virtual LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual ~CD3DApplication();
  virtual std::string TranslateText(const std::string& text) { return text; }
  virtual void OnMonitorPowerChanged(bool /*monitorOn*/) {}
  virtual void OnResumeFromSuspend() {}
  virtual std::string GetProductName() { return "Undefined"; }
  virtual std::string GetProductKey() { return "Undefined"; }
  virtual std::string GetVersionString() { return "0.0.0"; }
  virtual std::string GetLanguage() { return "en"; }
  virtual std::string GetBuildHash() { return std::string(); }

  // ---- lifecycle (D3DApplication.cpp) ----
  // Final clean-up of the Direct3D environment: device objects, device, Direct3D, FinalCleanup.
  void ReleaseEnvironment();
  // Logs "Error in <source>, line <line>" and calls the crash callback when one is installed.
  static void ReportInternalError(unsigned line);

  // ---- main loop (MainLoop.cpp) ----
  HRESULT ProcessFrame();
  HRESULT Present();
  HRESULT CopyToOtherMonitors();
  // Sleep(milliseconds) between timeBeginPeriod and timeEndPeriod of the timer period.
  void SleepAtRaisedResolution(DWORD milliseconds);
  // One monitor-off and one sleep countdown step of an idle turn (called by Run).
  void UpdateMonitorOffCountdown();
  void UpdateSleepCountdown();
  // Clears and presents a black frame, mutes, pauses the clock and broadcasts SC_MONITORPOWER.
  void SwitchMonitorOff();

  // ---- messages and power (WindowMessages.cpp) ----
  // The last steps of Create: wallpaper notifications, or the screensaver's timeouts and countdowns.
  void SetupPowerManagement();

  // ---- Direct3D set-up (D3DAppSetup.cpp) ----
  HRESULT EnumerateAdapters();
  D3DFORMAT ChooseDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat);
  void EnumerateMonitors();
  UINT FindModeIndex(UINT adapter, UINT width, UINT height, D3DFORMAT format);
  // The render window of the current monitor; S_OK, or E_FAIL with the message already shown.
  HRESULT CreateRenderWindow();

  // ---- device (D3DAppDevice.cpp) ----
  HRESULT CreateDevice();
  HRESULT ShowErrorMessage(HRESULT code);

  // ---- video memory (VideoMemory.cpp) ----
  DWORD GetVideoMemorySize();

  // ---- usage reporting (SystemReport.cpp) ----
  void StartAnalytics();

  // ---- wallpaper hosting ----
  void DelayStart(DWORD milliseconds);
  void AttachToDesktop(bool force);
  void RestoreDesktop();
  HRESULT SetupWallpaperRendering();
  HRESULT PresentToDesktop();

  // ---- members ----
  // Identity and windows.
  std::string m_strWindowTitle;
  HINSTANCE m_hInstance = nullptr;
  HWND m_hWnd = nullptr;
  HWND m_hWndFocus = nullptr;
  DWORD m_dwWindowStyle = 0;
  RECT m_rcWindowBounds = {};
  RECT m_rcWindowClient = {};
  bool m_bWindowClassRegistered = false;
  DWORD m_dwCreationWidth = 400;
  DWORD m_dwCreationHeight = 300;

  // Frame pacing and present.
  float m_fFPSLimit = 100000.0f;
  float m_fRefreshRate = 30.0f;
  BYTE m_bVSync = 1;
  UINT m_dwTimerPeriod = 0;
  DWORD m_bFrameUpdate = 1;
  DWORD m_bSingleUpdate = 0;
  DWORD m_dwTotalFrames = 0;
  float m_fFPS = 0.0f;
  // State of the loop (one application per process, so these are the process's).
  bool m_bPresentedLastTurn = true;
  bool m_bFirstFrame = true;
  CMultimediaTimer* m_pLimiterClock = nullptr;  // created on first use
  CMultimediaTimer* m_pFPSClock = nullptr;      // created on first use
  DWORD m_dwFPSFrames = 0;
  double m_dFPSLastUpdate = 0.0;
  bool m_bMonitorCheckStarted = false;
  double m_dLastMonitorCheck = 0.0;             // seconds of the process-wide clock
  bool m_bSleepCheckStarted = false;
  DWORD m_dwLastSleepCheck = 0;                 // timeGetTime

  // Device requirements and choice.
  DWORD m_dwMinPixelShaderVersion = 0;
  DWORD m_dwMultiSampleType = 0;
  DWORD m_dwMultiSampleQuality = 0;
  DWORD m_dwUseDepthBuffer = 1;
  DWORD m_dwMinDepthBits = 16;
  DWORD m_dwMinStencilBits = 0;
  DWORD m_dwHwVertexProcessingNeedsVS = 1;

  // Monitors.
  DWORD m_dwCurrentMonitor = 0;   // adapter position of the monitor to render on
  DWORD m_dwMultiMonitor = 0;
  DWORD m_dwBlackScreens = 1;
  int m_nAdapterRamFromWmi = -1;  // -1: not measured

  // Run state.
  DWORD m_bActive = 0;
  DWORD m_bReady = 0;
  DWORD m_bWindowed = 0;
  DWORD m_dwDisableMonitorSleep = 0;
  BYTE m_bResetBeforeRelease = 0;

  // Wallpaper.
  BYTE m_bWallpaperMode = 0;
  BYTE m_bWallpaperReady = 0;
  BYTE m_bAttachedToDesktop = 0;
  BYTE m_bProgmanForced = 0;
  HWND m_hHostWindow = nullptr;
  bool m_bRenderErrorLogged = false;
  bool m_bColorKeyApplied = false;
  CManagedTexture* m_pSceneTarget = nullptr;
  CManagedTexture* m_pYuvTarget = nullptr;
  IDirect3DTexture9* m_pLockableTexture = nullptr;
  IDirect3DPixelShader9* m_pOverlayShader = nullptr;
  RenderToDesktop* m_pRenderToDesktop = nullptr;

  // Adapters and monitors.
  AdapterRecord m_Adapters[kMaxAdapters];
  DWORD m_dwNumAdapters = 0;
  DWORD m_dwCurrentAdapter = 0;   // set to 0 by the enumeration
  MonitorRecord m_Monitors[kMaxMonitors];
  DWORD m_dwNumMonitors = 0;
  D3DCAPS9 m_d3dCaps = {};        // capabilities of the device in use

  // Direct3D.
  IDirect3D9* m_pD3D = nullptr;
  IDirect3DDevice9* m_pd3dDevice = nullptr;
  D3DPRESENT_PARAMETERS m_d3dpp = {};
  // The records the device was created with: &m_d3dpp, or m_GroupPresentParameters.data().
  D3DPRESENT_PARAMETERS* m_pPresentParameters = nullptr;
  std::vector<D3DPRESENT_PARAMETERS> m_GroupPresentParameters;
  std::vector<IDirect3DSwapChain9*> m_AdditionalSwapChains;
  WORD m_wNumAdditionalSwapChains = 0;
  DWORD m_dwCreateFlags = 0;
  D3DSURFACE_DESC m_d3dsdBackBuffer = {};
  std::string m_strDeviceStats;   // "HAL (hw vp): <adapter description>"
  float m_fScreenScaleX = 1.0f;   // back-buffer width / 1024
  float m_fScreenScaleY = 1.0f;   // back-buffer height / 768

  // Testing mode ("/TESTINGMODE=N,B,C").
  BYTE m_bTestingMode = 0;
  DWORD m_dwTestShots = 0;
  DWORD m_dwTestLeadIn = 0;
  DWORD m_dwTestInterval = 0;

  // Clocks.
  CTimer* m_pGlobalTimer = nullptr;        // the process-wide clock, not owned
  CMultimediaTimer* m_pAppTimer = nullptr; // owned; 0 at the first rendered frame

  // Start-up fade and splash (read by ProcessFrame).
  CRenderToTexture* m_pSplash = nullptr;   // owned
  float m_fFade = 1.0f;                    // scene visibility
  D3DXCOLOR m_FadeColor = D3DXCOLOR(0.0f, 0.0f, 0.0f, 0.0f);

  // Usage reporting.
  std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
  std::string m_strAnalyticsScreen;
  float m_fLastAnalyticsTime = 0.0f;

  // Power management.
  float m_fIdleSeconds = 0.0f;             // measured at the start of Create
  int m_nMonitorOffTimeout = 0;            // seconds, 0 = never
  float m_fMonitorOffCountdown = 0.0f;
  DWORD m_bMonitorOff = 0;                 // this program switched the monitor off
  BYTE m_bMonitorOn = 1;                   // as Windows reports it (wallpaper mode)
  int m_nSleepTimeout = 0;                 // seconds, 0 = never
  float m_fSleepCountdown = 0.0f;
  HANDLE m_hPowerNotify = nullptr;         // GUID_MONITOR_POWER_ON registration
  HANDLE m_hMonitorDevice = nullptr;       // "\\.\LCD"
  DWORD m_bShowCursor = 0;
  HANDLE m_hMonitorPowerTimerStopEvent = nullptr;
  HANDLE m_hMonitorPowerTimerStartEvent = nullptr;
  HANDLE m_hMonitorPowerTimerRestartEvent = nullptr;
  HANDLE m_hMonitorPowerOffEvent = nullptr;
  // Last WM_MOUSEMOVE position seen by MsgProc.
  bool m_bMousePositionKnown = false;
  POINT m_ptLastMouse = {};
};

// The one application object; set by the constructor.
extern CD3DApplication* g_pApplication;

// The program entry's steps after construction: Create, Run, hide, release, destroy and delete the
// application. Returns the exit code (0 when Create failed).
int RunApplication(CD3DApplication* app, HINSTANCE instance);

// The window procedure of the class "Direct3D Window": forwards to g_pApplication->MsgProc.
LRESULT CALLBACK D3DApplicationWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// One alpha-blended colour over (0, 0)-(width, height), through the state cache, states undone.
void DrawFullScreenColor(IDirect3DDevice9* device, UINT width, UINT height, const D3DXCOLOR& color);
// The same operation under the name the scene code uses.
void DrawScreenQuad(IDirect3DDevice9* device, UINT width, UINT height, const D3DXCOLOR& color);
// The largest rectangle of the source's aspect ratio, centred in the target (copies to other monitors).
RECT FitIntoRect(UINT sourceWidth, UINT sourceHeight, UINT targetWidth, UINT targetHeight);

// ---- system report (SystemReport.cpp) ----
void LogSystemReport();
std::string GetWindowsVersionText();
void LogAdapterIdentifier(CD3DApplication* app, const D3DADAPTER_IDENTIFIER9& identifier);
void LogDeviceCaps(const D3DCAPS9& caps);
// GetFormatName (the D3DFMT_ name of a format) is engine/render/RenderToTexture.h's.
int LogSupportedTextureFormats(CD3DApplication* app, DWORD usage, D3DFORMAT displayFormat);
int LogSupportedDepthFormats(CD3DApplication* app, D3DFORMAT displayFormat);

// ---- video memory and cursor (VideoMemory.cpp) ----
HRESULT SetDeviceCursor(IDirect3DDevice9* device, HCURSOR cursor);

// ---- screenshots (Screenshot.cpp) ----
// Throws std::invalid_argument without a device and std::runtime_error on every other failure.
void Screenshot(UINT adapter, bool multiMonitor, IDirect3DDevice9* device, const std::string& prefix,
                const std::string& fileName);
void GetScreenshotFileName(std::string& name, const std::string& prefix);
