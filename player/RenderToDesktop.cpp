// The overlay mode's desktop settings and colour key, and desktop composition as overlay mode
// switches it.
#include "player/RenderToDesktop.h"

#include <dwmapi.h>
#include <win32/gdi_paint.h>

#include <cstring>

#include "engine/core/SystemHelpers.h"
#include "player/DesktopRenderer.h"

namespace {

// Registry path under HKEY_CURRENT_USER for the desktop values; SaveDesktop reads the style from
// here and RestoreDesktop writes it back to the same place.
const char kDesktopKey[] = "Control Panel\\Desktop";
// ApplyColorKey hands this to the renderer and records it in m_ColorKey; RestoreDesktop puts the
// old background colour back only while the system colour still equals the recorded key.
const COLORREF kColorKey = 0x100010;

// REG_SZ and not empty, else `fallback`.
std::string ReadDesktopString(const char* name, const std::string& fallback) {
  std::string value;
  if (FAILED(RegReadString(HKEY_CURRENT_USER, kDesktopKey, name, value, false)) || value.empty()) return fallback;
  return value;
}

// Creates the key if it is missing; when that fails nothing is written and the caller is not told.
// The flush pushes the value to disk before returning.
void WriteWallpaperStyle(const std::string& style) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExA(key, "WallpaperStyle", 0, REG_SZ, reinterpret_cast<const BYTE*>(style.c_str()), DWORD(style.size()));
  RegFlushKey(key);
  RegCloseKey(key);
}

// Gives an empty string when the query fails. The last byte is forced to NUL, so the buffer
// converts as a terminated string even when all 260 bytes are filled.
std::string CurrentWallpaper() {
  char path[260] = {};
  if (!SystemParametersInfoA(SPI_GETDESKWALLPAPER, sizeof path, path, 0)) return std::string();
  path[sizeof path - 1] = '\0';
  return path;
}

// SPIF_SENDCHANGE broadcasts the change so other windows see the new wallpaper; the result is not
// checked.
void SetWallpaper(const std::string& path) {
  SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(path.c_str()), SPIF_SENDCHANGE);
}

typedef HRESULT(WINAPI* EnableCompositionProc)(BOOL);

// Looks the function up by ordinal at every call, and the library is never freed. When the load or
// the lookup fails, the call silently does nothing.
void EnableComposition(BOOL on) {
  HMODULE dwmapi = LoadLibraryA("dwmapi.dll");  // stays loaded
  auto enable = reinterpret_cast<EnableCompositionProc>(
      reinterpret_cast<void (*)()>(dwmapi ? GetProcAddress(dwmapi, MAKEINTRESOURCEA(102)) : nullptr));
  if (enable) enable(on);
}

}  // namespace

// Keeps the path up to and including its last backslash, e.g. "C:\App\player.exe" gives
// "C:\App\Background.bmp". With no backslash the whole path is erased, leaving just
// "Background.bmp".
RenderToDesktop::RenderToDesktop() {
  char modulePath[MAX_PATH] = {};
  // Passing one less than the buffer size keeps the last byte zero, so a truncated path stays
  // terminated.
  GetModuleFileNameA(nullptr, modulePath, sizeof modulePath - 1);
  std::string folder = modulePath;
  folder.erase(folder.find_last_of('\\') == std::string::npos ? 0 : folder.find_last_of('\\') + 1);
  m_strBackgroundBitmap = folder + "Background.bmp";
}

RenderToDesktop::~RenderToDesktop() { delete m_pOverlayRenderer; }

// When the registry has no style, the previously saved style is kept as the fallback.
void RenderToDesktop::SaveDesktop() {
  m_bSaved = false;
  m_SavedBackgroundColor = GetSysColor(COLOR_BACKGROUND);
  m_strSavedWallpaperStyle = ReadDesktopString("WallpaperStyle", m_strSavedWallpaperStyle);
  m_strSavedWallpaper = CurrentWallpaper();
  m_bSaved = true;
}

// Style "2" is what IsWallpaperStyleStretch tests for. It is written before the wallpaper is set,
// and then the whole desktop is invalidated for a repaint.
void RenderToDesktop::ApplyBackground() {
  WriteWallpaperStyle("2");
  SetWallpaper(m_strBackgroundBitmap);
  InvalidateRect(nullptr, nullptr, TRUE);
}

// Returns E_FAIL before set-up or without an active renderer. Any renderer result other than
// exactly S_OK is passed back, and the background is then left uncoloured.
HRESULT RenderToDesktop::ApplyColorKey() {
  if (!m_bInitialized || !m_pActiveRenderer) return E_FAIL;
  m_ColorKey = kColorKey;
  const HRESULT hr = m_pActiveRenderer->ShowWithColorKey(kColorKey);
  if (hr != S_OK) return hr;
  if (m_bRecolorBackground) {
    const INT element = COLOR_BACKGROUND;
    if (!SetSysColors(1, &element, &kColorKey)) return E_FAIL;
  }
  return S_OK;
}

// Each step acts only while the desktop still shows what ApplyBackground left: the style only if
// it still reads "2", the wallpaper only if it is still our bitmap, the colour only if it still
// equals the key.
HRESULT RenderToDesktop::RestoreDesktop() {
  if (!m_bSaved) return E_FAIL;
  const bool styleStillOurs = IsWallpaperStyleStretch();
  if (styleStillOurs) WriteWallpaperStyle(m_strSavedWallpaperStyle);
  const std::string current = CurrentWallpaper();
  if (current == m_strBackgroundBitmap) {
    SetWallpaper(m_strSavedWallpaper);
  } else if (IsWallpaperStyleStretch()) {
    // The user chose another wallpaper meanwhile: it stays, shown once more under its style.
    SetWallpaper(current);
  }
  if (m_bRecolorBackground && GetSysColor(COLOR_BACKGROUND) == m_ColorKey) {
    const INT element = COLOR_BACKGROUND;
    if (!SetSysColors(1, &element, &m_SavedBackgroundColor)) return E_FAIL;
  }
  return S_OK;
}

// The active renderer pointer is only cleared, not deleted, here.
void RenderToDesktop::ReleaseRenderer() {
  if (m_pOverlayRenderer) m_pOverlayRenderer->Release();
  delete m_pOverlayRenderer;
  m_pOverlayRenderer = nullptr;
  m_pActiveRenderer = nullptr;
  m_bInitialized = false;
}

// An absent or empty value reads as "", so it gives false.
bool IsWallpaperStyleStretch() { return ReadDesktopString("WallpaperStyle", std::string()) == "2"; }

bool CompositionEnabled() {
  BOOL enabled = FALSE;
  return SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled > 0;
}

// True means the switch was requested; the result of the call made by ordinal is not checked.
bool SwitchCompositionOff() {
  if (!CompositionEnabled()) return false;
  EnableComposition(FALSE);
  return true;
}

bool SwitchCompositionOn() {
  BOOL enabled = FALSE;
  // Asks for composition on when the query fails as well as when it reports anything other than
  // TRUE.
  if (SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled == TRUE) return false;
  EnableComposition(TRUE);
  return true;
}
