// The running wallpaper's control: "Start" and "Stop", the desktop wallpaper watch, the sound and music
// settings of the wallpaper, and the reaction to a composition change.
//
//   1. set-up          the end of InitDeviceObjects in a ready wallpaper (background, autorun, icon, watch)
//   2. Start, Stop     resume or stop rendering and presenting; overlay mode puts the desktop back or
//                      replaces it again, hosted mode hides or shows the window
//   3. the watch       HasDesktopWallpaperChanged
//   4. sounds, music   the two settings, their toggles and their "2: %u" registry values
//   5. composition     WM_DWMCOMPOSITIONCHANGED
#include "player/ScreensaverApp.h"

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "engine/core/Timer.h"
#include "engine/sound/MusicPlayer.h"
#include "engine/sound/SoundObject.h"

#include "player/RenderToDesktop.h"

#include <dwmapi.h>


namespace {

const char kDesktopKey[] = "Control Panel\\Desktop";
const char kSettingsKey[] = "Software\\Quenvardis\\Lumivale 3D Screensaver";

bool CompositionReadsOn() {
  BOOL enabled = FALSE;
  return SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled > 0;
}

// Overlay mode: the render-to-desktop object exists and its renderer was initialised.
bool OverlayRuns(RenderToDesktop* desktop) {
  return desktop && desktop->m_bInitialized;
}

void ApplyOverlayBackground(RenderToDesktop* desktop) {
  if (desktop) desktop->ApplyBackground();
}

// Start: the background, the colour key, composition off.
void ReplaceDesktopForOverlay(RenderToDesktop* desktop) {
  desktop->ApplyBackground();
  desktop->ApplyColorKey();
  SwitchCompositionOff();
}

// Stop: the user's desktop back, composition on.
void RestoreDesktopAfterOverlay(RenderToDesktop* desktop) {
  desktop->RestoreDesktop();
  SwitchCompositionOn();
}

// The REG_SZ "WallPaper" of HKCU "Control Panel\Desktop"; empty when missing or of another type.
std::string ReadDesktopWallpaper() {
  std::string value;
  RegReadString(HKEY_CURRENT_USER, kDesktopKey, "WallPaper", value, false);
  return value;
}

}  // namespace

// ---- 1. set-up ----

void CScreensaverApp::SetUpWallpaperRun() {
  if (!m_bAttachedToDesktop) ApplyOverlayBackground(m_pRenderToDesktop);
  ReadAutorunEntry();
  AddTrayIcon();

  m_strLastDesktopWallpaper = ReadDesktopWallpaper();
  m_hWallpaperChangeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_NOTIFY, &m_hDesktopKey) != ERROR_SUCCESS) {
    m_hDesktopKey = nullptr;
    return;
  }
  if (m_hWallpaperChangeEvent)
    RegNotifyChangeKeyValue(m_hDesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hWallpaperChangeEvent, TRUE);
}

// ---- 2. Start, Stop ----

void CScreensaverApp::StartWallpaper() {
  const bool composition = CompositionReadsOn();
  LogMessage("Start wallpaper: composition %s\n", composition ? "Enabled" : "Disabled");

  D3DDISPLAYMODE mode = {};
  bool modeChanged = false;
  if (m_pD3D && SUCCEEDED(m_pD3D->GetAdapterDisplayMode(m_dwCurrentAdapter, &mode))) {
    const D3DDISPLAYMODE& desktop = m_Adapters[m_dwCurrentAdapter].d3ddmDesktop;
    modeChanged = mode.Width != desktop.Width || mode.Height != desktop.Height;
  }
  if (modeChanged || (m_bAttachedToDesktop && !composition)) {
    Restart();
  } else {
    m_pGlobalTimer->SetTime(float(m_pGlobalTimer->GetTime()));  // the stopped time does not count
    m_bActive = 1;
    if (OverlayRuns(m_pRenderToDesktop)) {
      ReplaceDesktopForOverlay(m_pRenderToDesktop);
    } else if (m_bAttachedToDesktop) {
      ShowWindow(m_hWnd, SW_SHOWNA);
      RestoreDesktop();
    }
  }

  UnmuteWallpaperSounds();
}

void CScreensaverApp::StopWallpaper() {
  m_bActive = 0;
  if (OverlayRuns(m_pRenderToDesktop)) {
    RestoreDesktopAfterOverlay(m_pRenderToDesktop);
  } else if (m_bAttachedToDesktop) {
    ShowWindow(m_hWnd, SW_HIDE);
    RestoreDesktop();
  }
  MuteWallpaperSounds();
}

// Stop and the pause by a screensaver: what plays in the wallpaper is muted and marked.
void CScreensaverApp::MuteWallpaperSounds() {
  if (m_bSoundsReady && GetSoundsInWallpaper()) {
    ToggleSoundsMute();
    m_bSoundsMutedByPause = true;
  }
  if (m_pMusicPlayer && GetMusicInWallpaper()) {
    m_pMusicPlayer->ToggleMute();
    m_bMusicMutedByPause = true;
  }
}

// Start and the resume: what is enabled for the wallpaper and marked muted is unmuted.
void CScreensaverApp::UnmuteWallpaperSounds() {
  if (m_bSoundsReady && GetSoundsInWallpaper() && m_bSoundsMutedByPause) {
    ToggleSoundsMute();
    m_bSoundsMutedByPause = false;
  }
  if (m_pMusicPlayer && GetMusicInWallpaper() && m_bMusicMutedByPause) {
    m_pMusicPlayer->ToggleMute();
    m_bMusicMutedByPause = false;
  }
}

// ---- 3. the watch ----

bool CScreensaverApp::HasDesktopWallpaperChanged() {
  if (!m_hWallpaperChangeEvent || WaitForSingleObject(m_hWallpaperChangeEvent, 0) != WAIT_OBJECT_0) return false;
  if (m_hDesktopKey)
    RegNotifyChangeKeyValue(m_hDesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hWallpaperChangeEvent, TRUE);
  const std::string current = ReadDesktopWallpaper();
  const bool changed = current != m_strLastDesktopWallpaper;
  m_strLastDesktopWallpaper = current;
  return changed;
}

// ---- 4. sounds, music ----

bool CScreensaverApp::GetSoundsInWallpaper() {
  const NodeValue& value = m_Settings.Get("SoundsInWallpaper");
  return value.GetKind() == NodeValue::kInt && value.GetInt() > 0;
}

bool CScreensaverApp::GetMusicInWallpaper() {
  const NodeValue& value = m_Settings.Get("MusicInWallpaper");
  return value.GetKind() == NodeValue::kInt && value.GetInt() > 0;
}

namespace {

// The entry's new value (1 when it read less than 1 or no integer, else 0), stored as an integer.
unsigned FlipWallpaperEntry(Node& settings, const char* name) {
  NodeValue& value = settings.Get(name);
  const unsigned flipped = (value.GetKind() != NodeValue::kInt || value.GetInt() < 1) ? 1u : 0u;
  value = NodeValue(int(flipped));
  return flipped;
}

void WriteWallpaperEntry(const char* name, unsigned value) {
  RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, name, FormatString("2: %u", value), IsWow64());
}

}  // namespace

void CScreensaverApp::ToggleSoundsInWallpaper() {
  const unsigned value = FlipWallpaperEntry(m_Settings, "SoundsInWallpaper");
  if (m_bActive)
    ToggleSoundsMute();
  else
    m_bSoundsMutedByPause = value != 0;
  WriteWallpaperEntry("SoundsInWallpaper", value);
}

void CScreensaverApp::ToggleMusicInWallpaper() {
  if (!m_pMusicPlayer) return;
  const unsigned value = FlipWallpaperEntry(m_Settings, "MusicInWallpaper");
  if (m_bActive)
    m_pMusicPlayer->ToggleMute();
  else
    m_bMusicMutedByPause = value != 0;
  WriteWallpaperEntry("MusicInWallpaper", value);
}

// ---- 5. composition ----

void CScreensaverApp::OnCompositionChanged() {
  LogMessage("WM_DWMCOMPOSITIONCHANGED\n");
  ShowBalloon("Wallpaper has been stopped.");
  m_bActive = 0;
  ShowWindow(m_hWnd, SW_HIDE);
  RestoreDesktop();
}
