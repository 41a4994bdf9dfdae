// The screensaver application's life and its frame.
//
//   1. constructor, destructor        mode switches, registry switches, identity, version block
//   2. device objects and the frame   InitDeviceObjects, gamma, fonts, Render (overlay, frame-rate
//                                     text, messages), DestroyDeviceObjects, CustomFPSLimit
//   3. Run, MsgProc
//   4. interface operations           tuning changes, loading progress, texture size
// The wallpaper's Start, Stop, watch and settings are in WallpaperControl.cpp, the tray's operations
// in Tray.cpp.
#include "player/ScreensaverApp.h"

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "engine/debug/DebugInfo.h"
#include "engine/effects/EffectManager.h"
#include "engine/effects/Material.h"
#include "engine/render/BufferManager.h"
#include "engine/render/CachedText.h"
#include "engine/render/DXUtil.h"
#include "engine/render/DeviceObject.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/PackedFont.h"
#include "engine/render/RenderToTexture.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/devtools/TuningDraw.h"
#include "player/OnScreenMessageQueue.h"
#include "engine/sound/DirectSound.h"
#include "engine/sound/MusicPlayer.h"
#include "engine/sound/SoundObject.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// Plain case-sensitive substring search, so "/w" matches anywhere in the line but "/W" does not. A
// null command line gives false.
bool ContainsSwitch(const char* commandLine, const char* name) {
  return commandLine && std::strstr(commandLine, name) != nullptr;
}

}  // namespace

// ---- 1. constructor, destructor ----

CScreensaverApp::CScreensaverApp(const char* commandLine) : CD3DApplication(commandLine), m_StartupClock(nullptr, 1.0f) {
  m_bWallpaperMode = ContainsSwitch(commandLine, "/w") ? 1 : 0;
  m_bAutorunSwitch = ContainsSwitch(commandLine, "/a");

  // Built from m_strProductName as it stands when the constructor body runs; DestroyDeviceObjects
  // uses it as a registry subkey name.
  m_strProductTitle = m_strProductName + " 3D Screensaver";
  // The creation size is the primary screen's size in pixels.
  m_dwCreationWidth = DWORD(GetSystemMetrics(SM_CXSCREEN));
  m_dwCreationHeight = DWORD(GetSystemMetrics(SM_CYSCREEN));
  // Wallpaper mode is capped at 25 frames per second; InitDeviceObjects applies CustomFPSLimit
  // only outside this mode, so the cap stays.
  if (m_bWallpaperMode) m_fFPSLimit = 25.0f;

  std::string value;
  // "1" enables, any other present value disables, and a failed read keeps the initial value. In
  // wallpaper mode this switch is not read at all.
  if (!m_bWallpaperMode && SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kQuenvardisKey, "EnableShowFPS", value, true)))
    m_bFPSAllowed = value == "1" ? 1 : 0;
  if (SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kQuenvardisKey, "EnableVSync", value, true)))
    m_bVSync = value == "1" ? 1 : 0;

  char modulePath[MAX_PATH] = {};
  if (GetModuleFileNameA(nullptr, modulePath, MAX_PATH) != 0) {
    DWORD unused = 0;
    // A size of 0 means there is no version block; the vector still gets one byte so its data
    // pointer is usable.
    const DWORD size = GetFileVersionInfoSizeA(modulePath, &unused);
    std::vector<char> block(size ? size : 1);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!size || !GetFileVersionInfoA(modulePath, 0, size, block.data()) ||
        !VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&info), &infoSize) || !info)
      return;  // a program file without a version block: the constructor ends here
    // Major and minor come from the high DWORD, e.g. 0x00030002 gives "3.2".
    m_strVersion =
        FormatString("%u.%u", unsigned(HIWORD(info->dwFileVersionMS)), unsigned(LOWORD(info->dwFileVersionMS)));
  }
  if (m_bWallpaperMode && m_bAutorunSwitch) {
    // For this one write only: the tray reads the state back from the registry.
    m_bRunAtStartup = true;
    m_bAutorunChanged = true;
    WriteAutorunEntry();
    m_bRunAtStartup = false;
    m_bAutorunChanged = false;
  }
}

// DestroyDeviceObjects nulls each pointer it frees, so the deletes below are no-ops after it has
// run.
CScreensaverApp::~CScreensaverApp() {
  delete m_pMainScene;
  m_pMainScene = nullptr;
  // Left only when DestroyDeviceObjects did not run.
  delete m_pText;
  delete m_pFont;
  if (m_pLogoTexture) m_pLogoTexture->Release();
  if (m_hQuitEvent) CloseHandle(m_hQuitEvent);
  if (m_hPauseEvent) CloseHandle(m_hPauseEvent);
  m_Settings.DeleteChildren();
}

// ---- 2. device objects and the frame ----

namespace {

// Above 1 a power curve, otherwise a linear scale of the captured ramp.
WORD ShellGammaTransfer(WORD entry, double gamma) {
  return gamma > 1.0 ? DXUtil::GammaPower(entry, gamma) : DXUtil::GammaBrightness(entry, gamma);
}

// Bytes to mebibytes, e.g. 3145728 gives 3.0.
double Megabytes(uint32_t bytes) { return double(bytes) * (1.0 / 1048576.0); }

}  // namespace

HRESULT CScreensaverApp::InitDeviceObjects() {
  CDebugInfo::GetInstance();
  // The three tuning values reach the console area as floats truncated to int.
  m_Tuning.AddParameterLink3("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                             [](float x, float y, float lineHeight) {
                               CDebugInfo::GetInstance()->SetConsoleArea(int32_t(x), int32_t(y), int32_t(lineHeight));
                             });
  m_Tuning.AddParameterLink("Debug.VectorsLength", [](float length) { SetDebugVectorLength(length); });
  // The default is created only when the parameter is absent, so a stored value survives; the link
  // then applies it.
  if (!m_Tuning.HasParameter("MultipassDepthBias")) m_Tuning.Get("MultipassDepthBias", -0.00001f);
  m_Tuning.AddParameterLink("MultipassDepthBias", [](float bias) { SetMultipassDepthBias(bias); });

  SetSoundLoadingProgressHandler(this);
  Camera::SetDoubleWideAspectLimit();

  m_pd3dDevice->GetViewport(&m_Viewport);
  m_fAspectRatio = GetMonitorAspectRatio();
  LoadFonts();
  ApplyGammaControl();

  // GraphicsQuality above 1 means high-quality textures; without that integer setting, the
  // HighQualityTextures setting decides.
  if (m_Settings.Has("GraphicsQuality", NodeValue::kInt))
    m_bHighQualityTextures = m_Settings.Get("GraphicsQuality").GetInt() > 1;
  else
    m_bHighQualityTextures = m_Settings.Get("HighQualityTextures").GetInt();
  // From here on, ModifyTextureSize is asked about each texture, so the quality flag must already
  // be set.
  Map::SetTextureSizeModifier(this);

  if (!m_bWallpaperMode && !m_bWindowed) SetCursor(nullptr);
  ApplyTextureQuality();
  AddDefaultHotkeys();
  if (!m_bWallpaperMode) ApplyCustomFPSLimit();
  // Outside a running wallpaper both handles are nulled, so DestroyDeviceObjects skips closing
  // them.
  if (m_bWallpaperMode && m_bWallpaperReady) {
    SetUpWallpaperRun();
  } else {
    m_hWallpaperChangeEvent = nullptr;
    m_hDesktopKey = nullptr;
  }

  // A render target the size of the back buffer. If it cannot be created, it is deleted and
  // loading goes on without it.
  m_pSplash = new CRenderToTexture();
  if (FAILED(m_pSplash->Create(m_pd3dDevice, false, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height, false, false,
                               D3DFMT_UNKNOWN, nullptr))) {
    delete m_pSplash;
    m_pSplash = nullptr;
  }

  LoadScene();
  if (m_bSoundsToSetUp || m_bMusicToSetUp) {
    LogMessage("Sound initialization...\n");
    InitSounds();
    LogMessage("Sound initialization completed\n");
  }
  if (m_bWallpaperMode) {
    // These calls toggle rather than set the mute, so they flip whatever state sound set-up left.
    if (m_bSoundsReady && !GetSoundsInWallpaper()) ToggleSoundsMute();
    if (m_bMusicReady && !GetMusicInWallpaper() && m_pMusicPlayer) m_pMusicPlayer->ToggleMute();
  }
  // The FPS text needs both the registry allowance and the user's ShowFPS setting.
  m_bShowFPS = m_bFPSAllowed && m_Settings.Get("ShowFPS").GetInt() != 0;
  // The difference is signed, e.g. 95 of 100 logs "diff. -5".
  if (m_nLoadingCounter != m_nLoadingTotal)
    LogMessage("Loading index: %u of %u (diff. %i)\n", m_nLoadingCounter, m_nLoadingTotal,
               int(m_nLoadingCounter - m_nLoadingTotal));
  DrawLoadingScreen(100000);
  return 0;
}

void CScreensaverApp::ApplyGammaControl() {
  const int control = m_Settings.Get("GammaControl").GetInt();
  // Maps the 0..100 control to 0.5..1.5, with 50 giving 1.0. The ramp is applied only away from
  // that neutral value.
  m_fGamma = float(control) * 0.01f + 0.5f;
  if (control != 50) DXUtil::ApplyGammaRamp(m_pd3dDevice, m_fGamma, ShellGammaTransfer);
}

float CScreensaverApp::GetHelpScale() const {
  const UINT width = m_d3dsdBackBuffer.Width;
  // Chooses the scale by back-buffer width, e.g. 800 picks index 1; anything wider than 1280 uses
  // 1.0.
  if (width <= 640) return m_fHelpScale[0];
  if (width <= 800) return m_fHelpScale[1];
  if (width <= 1024) return m_fHelpScale[2];
  if (width <= 1280) return m_fHelpScale[3];
  return 1.0f;
}

void CScreensaverApp::LoadFonts() {
  if (!m_pFont) m_pFont = new PackedFont();
  // Russian loads its font from the resources; otherwise the file comes first, with the resource
  // as the fallback.
  if (GetLanguage() == "ru")
    m_pFont->LoadFromResource("rusfont.fnt");
  else if (!m_pFont->LoadFromFile("newfont.fnt"))
    m_pFont->LoadFromResource("newfont.fnt");
  // Without a font there is no line height to divide by; the overlay then draws nothing anyway.
  if (m_pFont->GetLineHeight() > 0)
    m_fTextScale = m_fScreenScaleY * 15.0f / float(m_pFont->GetLineHeight()) * GetHelpScale();
  // The font is reassigned at every call, so reloading the fonts also updates the existing text
  // batch.
  if (!m_pText) m_pText = new CachedText(m_pFont);
  m_pText->SetFont(m_pFont);
}

HRESULT CScreensaverApp::Render() {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  const bool firstCall = !m_bFirstFrameDone;
  // The first frame's time on the startup clock is the start of the average-FPS span logged at
  // teardown.
  if (firstCall) m_fFirstFrameTime = float(m_StartupClock.GetTime());

  if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
    // Mask 0xF lets the clear reach all four channels, including alpha, before the scene's mask is
    // set.
    states->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    DWORD flags = D3DCLEAR_TARGET;
    if (m_dwUseDepthBuffer) flags |= D3DCLEAR_ZBUFFER;
    // Stencil is cleared only together with a depth buffer that has stencil bits.
    if (m_dwUseDepthBuffer && m_dwMinStencilBits > 0) flags |= D3DCLEAR_STENCIL;
    m_pd3dDevice->Clear(0, nullptr, flags, m_BackgroundColor, 1.0f, 0);
    states->SetRenderState(D3DRS_COLORWRITEENABLE, 7);  // the scene never writes alpha
    m_bFrameRendered = 1;
    RenderScene();
    if (m_bSoundsReady) UpdateSoundListener();

    // Overlay texts are queued after the scene so they draw on top; Clear empties the batch for
    // the next frame.
    QueueOverlayTexts();
    if (m_pText) {
      m_pText->Render();
      m_pText->Clear();
    }

    m_pd3dDevice->EndScene();
    ++m_dwCountedFrames;
    // The range starts only once the rate exceeds 1, and the first such value seeds both the
    // lowest and the highest.
    if (m_fFPS > 1.0f) {
      if (!m_bFPSRangeStarted) {
        m_bFPSRangeStarted = true;
        m_fLowestFPS = m_fHighestFPS = m_fFPS;
      } else {
        if (m_fFPS < m_fLowestFPS) m_fLowestFPS = m_fFPS;
        if (m_fFPS > m_fHighestFPS) m_fHighestFPS = m_fFPS;
      }
    }
  }

  // Runs once, after the first frame, so the report includes what that frame created, whether or
  // not BeginScene succeeded.
  if (firstCall) {
    m_bFirstFrameDone = true;
    LogMessage("Total video memory used: %.1f\n", Megabytes(states->m_nTotalMemory));
    LogMessage(" vertex buffers: %.1f\n", Megabytes(states->m_nVertexBufferMemory));
    LogMessage(" index buffers: %.1f\n", Megabytes(states->m_nIndexBufferMemory));
    LogMessage(" created textures: %.1f\n", Megabytes(states->m_nCreatedTextureMemory));
    LogMessage(" loaded textures: %.1f\n", Megabytes(states->m_nLoadedTextureMemory));
  }
  // Checked every frame while active in wallpaper mode; a changed desktop wallpaper stops this
  // one.
  if (m_bWallpaperMode && HasDesktopWallpaperChanged() && m_bActive) {
    StopWallpaper();
    ShowBalloon("Wallpaper has been stopped.");
  }
  return S_OK;
}

void CScreensaverApp::QueueOverlayTexts() {
  // Read once and cached, so later changes to these tuning values do not reach the overlay. The
  // editor needs both switches above 0.5.
  if (!m_bOverlayValuesRead) {
    m_bOverlayValuesRead = true;
    m_bTuningEditorShown = *m_Tuning.Get("Tuning.EnableDraw", 0.0f) > 0.5f && *m_Tuning.Get("EnableControl", 0.0f) > 0.5f;
    m_fShadowShiftX = *m_Tuning.Get("NamesTextShadowShiftX", 0.0f);
    m_fShadowShiftY = *m_Tuning.Get("NamesTextShadowShiftY", 0.0f);
    m_LogoColor = GetLogoColor();
  }
  if (m_bTuningEditorShown && m_pText) {
    m_pd3dDevice->SetPixelShader(nullptr);
    m_Tuning.FillEditorStyle(m_EditorStyle, m_fTextScale);
    m_Tuning.Draw(*m_pText, m_EditorStyle);
    DrawTuningNode(m_Tuning.GetRoot(), *m_pText, m_EditorStyle, 0, 0, " --------", m_Tuning.GetCursorLine(),
                   m_Tuning.GetDetails());
  }
  const float sx = m_fScreenScaleX, sy = m_fScreenScaleY;
  if (m_bShowFPS && m_pText) {
    const std::string text = FormatString("FPS: %4.1f", m_fFPS);
    // The black copy sits at (8, 8) scaled and the coloured copy is drawn over it, moved back by
    // the shadow shift. For example, a shift of 2 at scale 1 puts the coloured text at (6, 6).
    m_pText->AddText(text, D3DXVECTOR2(8.0f * sx, 8.0f * sy), D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f), m_fTextScale);
    m_pText->AddText(text, D3DXVECTOR2(8.0f * sx - m_fShadowShiftX * sx, 8.0f * sy - m_fShadowShiftY * sy),
                     m_LogoColor, m_fTextScale);
  }
  OnScreenMessageQueue& messages = OnScreenMessageQueue::Instance();
  // The message queue gets the shadow shifts in screen units.
  messages.m_fShadowShiftX = m_fShadowShiftX * sx;
  messages.m_fShadowShiftY = m_fShadowShiftY * sy;
  if (m_pText) messages.Draw(*m_pText);
}

HRESULT CScreensaverApp::DestroyDeviceObjects() {
  if (m_pMusicPlayer) m_pMusicPlayer->Stop(false);
  const double now = m_StartupClock.GetTime();
  // Needs counted frames and a positive time span, e.g. 600 frames over 20 s gives 30.0.
  if (m_dwCountedFrames && now > double(m_fFirstFrameTime)) {
    LogMessage("\n");
    LogMessage("Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n",
               double(float(m_dwCountedFrames) / float(now - double(m_fFirstFrameTime))), double(m_fLowestFPS),
               double(m_fHighestFPS));
    LogMessage("\n");
  }
  // Written only when the FPS display was changed during the run, under a subkey named by the
  // product title.
  if (m_bFPSChanged) {
    RegWriteString(HKEY_LOCAL_MACHINE, std::string(kQuenvardisKey) + "\\" + m_strProductTitle, "ShowFPS",
                   FormatString("2: %u", m_bShowFPS ? 1u : 0u), true);
  }
  LogMessage("Deleting resources...\n");
  // The scene's objects go first, then the scene itself, then sounds and finally DirectSound.
  ReleaseSceneObjects();
  LogMessage("Delete m_pMainScene\n");
  delete m_pMainScene;
  m_pMainScene = nullptr;
  LogMessage("Delete sounds\n");
  ReleaseSounds();
  LogMessage("Releasing DirectSound\n");
  ReleaseDirectSound();

  // The overlay's text batch holds slices of the buffer managers: it goes before them.
  delete m_pText;
  m_pText = nullptr;
  delete m_pFont;
  m_pFont = nullptr;
  if (m_pLogoTexture) m_pLogoTexture->Release();
  m_pLogoTexture = nullptr;
  LogMessage("Releasing managers\n");
  // DetachInstance hands the singleton over, and it is deleted here.
  delete VertexBufferManager::DetachInstance();
  delete IndexBufferManager::DetachInstance();
  DestroyEffectManager();

  // No device resource may survive the device.
  std::vector<CDeviceObject*> objects(CDeviceStateManager::Instance()->m_DeviceObjects.begin(),
                                      CDeviceStateManager::Instance()->m_DeviceObjects.end());
  for (CDeviceObject* object : objects) object->OnLostDevice();
  LogMessage("Deleting resources completed\n");
  // The window title is a string member: it goes with the application (error boxes still use it).
  if (m_hQuitEvent) CloseHandle(m_hQuitEvent);
  // Nulled after closing so the destructor does not close these handles again.
  m_hQuitEvent = nullptr;
  if (m_hPauseEvent) CloseHandle(m_hPauseEvent);
  m_hPauseEvent = nullptr;
  if (m_hWallpaperChangeEvent) CloseHandle(m_hWallpaperChangeEvent);
  m_hWallpaperChangeEvent = nullptr;
  if (m_hDesktopKey) RegCloseKey(m_hDesktopKey);
  m_hDesktopKey = nullptr;
  return 0;
}

void CScreensaverApp::ApplyCustomFPSLimit() {
  std::string text;
  if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, kQuenvardisKey, "CustomFPSLimit", text, true))) return;
  char* end = nullptr;
  const long limit = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return;  // no digits: as if the value were absent
  // "60" gives 60, and "0" or a negative value gives the refresh rate. "30fps" gives 30, because
  // trailing text is ignored here.
  m_fFPSLimit = limit < 1 ? m_fRefreshRate : float(limit);
}

// ---- 3. Run, MsgProc ----

// Run is in Tray.cpp with the rest of the wallpaper run's end.

LRESULT CScreensaverApp::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Composition and tray messages are handled only while a wallpaper run is set up.
  const bool wallpaperRunning = m_bWallpaperMode && m_bWallpaperReady;
  if (wallpaperRunning) {
    if (message == WM_DWMCOMPOSITIONCHANGED) OnCompositionChanged();  // then on through the rest
    // A high word of 0 marks a menu command.
    if (message == WM_COMMAND && HIWORD(wParam) == 0) {
      OnTrayCommand(LOWORD(wParam));  // ids outside the menu are consumed as well
      return 0;
    }
    // OnTrayMessage returns 0 when it has handled the message.
    if (OnTrayMessage(window, message, wParam, lParam) == 0) return 0;
  }
  // The registered reload message rereads the settings and the autorun entry, then carries on
  // through the rest.
  if (m_uReloadMessage && message == m_uReloadMessage) {
    ReadSettings();
    ReadAutorunEntry();
  }
  // Behind the desktop icons the window takes no input of its own: only its end is handled here.
  if (m_bAttachedToDesktop && message != WM_DESTROY) return CD3DApplication::MsgProc(window, message, wParam, lParam);
  switch (message) {
    case WM_DESTROY:
      m_bActive = 0;
      PostMessageA(window, WM_CLOSE, 0, 0);
      break;
    case WM_ACTIVATEAPP:
      // Losing activation ends the screensaver, logging the new foreground window's title; a
      // running wallpaper ignores it.
      if (wParam == 0 && !wallpaperRunning) {
        if (HWND foreground = GetForegroundWindow()) {
          char title[2048] = {};
          if (GetWindowTextA(foreground, title, 2047) > 0)
            LogMessage("WM_ACTIVATE received. New foreground window: %s\n", title);
        }
        m_bActive = 0;
        PostMessageA(window, WM_CLOSE, 0, 0);
      }
      break;
    case WM_SETCURSOR:
      // Hides the cursor over the full-screen screensaver, and the message counts as handled.
      if (!m_bWallpaperMode && !m_bWindowed) {
        SetCursor(nullptr);
        return 1;
      }
      break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // Key and mouse input is acted on only outside wallpaper mode.
      if (!m_bWallpaperMode) OnKeyDown(window, message, wParam, lParam);
      break;
    case WM_SYSCOMMAND:
      // Swallows close and start-screensaver system commands.
      if (wParam == SC_CLOSE || wParam == SC_SCREENSAVE) return 0;
      break;
    case WM_MOUSEMOVE:
      if (!m_bWallpaperMode) OnMouseMove(window, message, wParam, lParam);
      break;
    case WM_USER:
      MuteSounds(window, message, wParam, lParam);
      break;
    default:
      break;
  }
  // Every case that does not return early also reaches the base handler.
  return CD3DApplication::MsgProc(window, message, wParam, lParam);
}

// ---- 4. interface operations ----

void CScreensaverApp::OnTuningChange(const std::string& /*name*/, float /*value*/) {}

int CScreensaverApp::OnLoadingProgress(unsigned /*done*/, unsigned /*total*/) {
  // Drawn and followed by a message pump, so the window keeps answering during loading.
  DrawLoadingScreen(1);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Closing while loading ends the process at once, without drawing anything further; the tray
    // icon and an overlay's desktop changes are tidied up first.
    if (msg.message == WM_CLOSE) {
      EndWallpaperRun();
      ExitProcess(0);
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

void CScreensaverApp::ModifyTextureSize(const std::string& /*name*/, UINT& width, UINT& height) {
  if (m_bHighQualityTextures) return;
  // Halves both sides, e.g. 1024x512 gives 512x256, and an odd 5 gives 2.
  width >>= 1;
  height >>= 1;
}

// The tray's operations are in Tray.cpp, the wallpaper's in WallpaperControl.cpp.
