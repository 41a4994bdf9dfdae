// The scene application class. The scene itself arrives with its subsystems; until then the class
// gives the product's identity, its depth and stencil needs and the start-up fade.
#include "player/scene/Lumivale.h"

#include <cmath>

Lumivale::Lumivale(const char* commandLine) : CScreensaverApp(commandLine) {
  m_strProductName = "Lumivale";
  m_strProductTitle = m_strProductName + " 3D Screensaver";
  m_strWallpaperTitle = m_strProductName + " 3D Animated Wallpaper";
  m_strProductKey = "lumivale";
  m_strVersion = "1.2";
  m_dwMinDepthBits = 24;
  m_dwMinStencilBits = 8;
}

Lumivale::~Lumivale() = default;

HRESULT Lumivale::UpdateFrame() {
  // The scene fades in over the first three seconds of the application's clock.
  const double t = m_StartupClock.GetTime();
  if (t < 3.0) m_fFade = float(std::sin(t / 3.0 * (M_PI / 2.0)));
  OnFrameUpdated();
  return 0;
}

HRESULT Lumivale::LoadScene() { return S_OK; }

void Lumivale::InitSounds() { CScreensaverApp::InitSounds(); }

void Lumivale::ReleaseSceneObjects() {}

void Lumivale::RenderScene() {}

void Lumivale::OnTuningChange(const std::string& /*name*/, float /*value*/) {}
