// The scene application class: construction and destruction, tuning changes, the release of what it
// owns on the device and the tuned texture preview.
#include "player/scene/Lumivale.h"

#include "player/scene/HeadRotationModifier.h"
#include "player/scene/TuningValues.h"

#include "engine/core/Log.h"
#include "engine/core/NumericConversion.h"
#include "engine/render/DXUtil.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/UnitController.h"
#include "engine/tuning/TuningControl.h"

#include <cstring>

namespace {

bool StartsWith(const std::string& name, const char* prefix) {
  return name.compare(0, std::strlen(prefix), prefix) == 0;
}

BYTE ColorByte(float value) {
  if (value >= 1.0f) return 255;
  if (!(value > 0.0f)) return 0;
  return BYTE(value * 255.0f + 0.5f);
}

}  // namespace

D3DCOLOR ColorFromFloats(float r, float g, float b) {
  return D3DCOLOR_ARGB(255, ColorByte(r), ColorByte(g), ColorByte(b));
}

Lumivale::Lumivale(const char* commandLine) : CScreensaverApp(commandLine) {
  m_strProductName = "Lumivale";
  m_strProductTitle = m_strProductName + " 3D Screensaver";
  m_strWallpaperTitle = m_strProductName + " 3D Animated Wallpaper";
  m_strProductKey = "lumivale";
  m_strVersion = "1.2";
  m_dwMinDepthBits = 24;
  m_dwMinStencilBits = 8;
}

Lumivale::~Lumivale() {
  ReleaseWater();
  for (CameraAwareTargetedHeadRotationModifier* modifier : m_HeadModifiers) delete modifier;
  m_HeadModifiers.clear();
  delete m_pSkyScene;
  m_pSkyScene = nullptr;
  // The unit controller lives to the end of the process: the scripts may still hold it.
}

void Lumivale::OnTuningChange(const std::string& name, float /*value*/) {
  if (StartsWith(name, "Debug")) {
    if (!m_pMainScene) return;
    // Only the axes (0x01) and name label (0x08) bits follow "Debug.DrawLabels"; the others stay.
    const bool on = m_Tuning.FindOrCreateLeaf("Debug.DrawLabels").GetFirstFloat() > 0.0f;
    for (const auto& entry : SelectObjectsByName<GeomObject>(*m_pMainScene, ".*")) {
      if (on)
        entry.second->m_dwDebugFlags |= 0x09;
      else
        entry.second->m_dwDebugFlags &= ~uint32_t(0x09);
    }
  } else if (StartsWith(name, "CameraSelector")) {
    ApplyCameraSelectorTuning();
  } else if (StartsWith(name, "Sounds")) {
    ApplySoundRolloff();
  }
}

void Lumivale::ReleaseFeatureState() {
  ReleaseWater();
  m_SkyItems.Clear();
  m_SunRayList.Clear();
  m_SunRaySpawner.Clear();
  m_SteamList.Clear();
  ReleaseFloorAndGlass();
  for (CameraAwareTargetedHeadRotationModifier* modifier : m_HeadModifiers) delete modifier;
  m_HeadModifiers.clear();
  m_pUnitController = nullptr;  // the controller itself lives to the end of the process
  // The camera selector and the per-camera looks name cameras of the previous main scene.
  if (m_CameraControl.GetCameraCount() > 0) m_CameraControl = CameraControl();
  m_CameraSettings.clear();
  m_pPreviousCamera = nullptr;
  // Handlers that hold objects of the previous scenes (the floor blur and the glass materials under
  // "Materials.", the water block and its pond under "Water."); the load registers them anew.
  m_Tuning.RemoveParameterLinks(
      "(Sun|SunRays|Glare|BlendAdd|BackgroundColor|CameraSettings|CameraSelector\\.CycleTimes|CameraSelector\\.Speeds|"
      "HeadRotation|Water|Materials)\\..*|Steam\\.FPS_(From|To)|ControlledCamera\\.(NearPlane|FarPlane)|Units\\.Enable|"
      "CameraSelector\\.(Min|Max)Consecutive(Forwards|Backwards)");
}

void Lumivale::ReleaseSceneObjects() {
  ReleaseFeatureState();
  delete m_pSkyScene;
  m_pSkyScene = nullptr;
  if (m_pEnvironmentTexture) m_pEnvironmentTexture->Release();
  m_pEnvironmentTexture = nullptr;
  if (m_pSpecularTexture) m_pSpecularTexture->Release();
  m_pSpecularTexture = nullptr;
}

void Lumivale::DrawTunedTexture(IDirect3DBaseTexture9* texture, const std::string& prefix) {
  if (m_Tuning.FindOrCreateLeaf(prefix + "Enable").GetFirstFloat() == 0.0f) return;
  HostileTuningValues hostile;
  auto integer = [&](const char* suffix) {
    return hostile.Truncate(m_Tuning.FindOrCreateLeaf(prefix + suffix).GetFirstFloat(), prefix + suffix);
  };
  const int x = integer("X");
  const int y = integer("Y");
  const int width = integer("Width");
  const int height = integer("Height");
  const DWORD alpha = DWORD(integer("Alpha")) & 0xFF;
  // The far edges in a wider type: x + width may pass the int range.
  const RECT rect = {x, y, TruncateToInteger<LONG>(double(x) + width), TruncateToInteger<LONG>(double(y) + height)};
  DXUtil::DrawScreenQuad(m_pd3dDevice, rect, texture, alpha, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true,
                         D3DCOLOR_ARGB(alpha, 255, 255, 255));
}
