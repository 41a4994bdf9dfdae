// The overlay mode's desktop: the saved and replaced desktop settings (wallpaper, style, background
// colour), the colour key the overlay shows through, and the desktop renderer frames go to.
//
//   RenderToDesktop          one per overlay set-up, owned by the application
//   IsWallpaperStyleStretch  HKCU "Control Panel\Desktop" "WallpaperStyle" reads "2"
//   CompositionEnabled, SwitchCompositionOff, SwitchCompositionOn   desktop composition as overlay
//                            mode reads and switches it (dwmapi ordinal 102)
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class DesktopRenderer;
class OverlayRenderer;

class RenderToDesktop {
 public:
  RenderToDesktop();
  ~RenderToDesktop();
  RenderToDesktop(const RenderToDesktop&) = delete;
  RenderToDesktop& operator=(const RenderToDesktop&) = delete;

  void SaveDesktop();
  void ApplyBackground();
  HRESULT ApplyColorKey();
  HRESULT RestoreDesktop();
  // Releases the overlay renderer's DirectDraw objects and drops the renderer (end of the run).
  void ReleaseRenderer();

  bool m_bInitialized = false;
  DesktopRenderer* m_pActiveRenderer = nullptr;
  OverlayRenderer* m_pOverlayRenderer = nullptr;
  bool m_bSaved = false;
  COLORREF m_SavedBackgroundColor = 0;
  std::string m_strSavedWallpaper;
  std::string m_strBackgroundBitmap;  // "<player folder>\Background.bmp"
  std::string m_strSavedWallpaperStyle;
  COLORREF m_ColorKey = 0;
  bool m_bRecolorBackground = false;
  // The set-up switched composition off: a failing set-up switches it on again, and only then.
  bool m_bCompositionSwitchedOff = false;
  // A frame whose lock pitch is not W x 4, packed to rows back to back (made at set-up).
  std::vector<BYTE> m_PackedFrame;
};

bool IsWallpaperStyleStretch();

// Composition reads as on when DwmIsCompositionEnabled reports a value greater than 0.
bool CompositionEnabled();
// Off only when it reads on; on whenever it does not read exactly TRUE. True when this call switched.
bool SwitchCompositionOff();
bool SwitchCompositionOn();
