// One frame of the scene: the start-up ramp and volumes (UpdateFrame), then the fixed render order
// (RenderScene) with the camera step (UpdateCamera).
//
// Without any current camera (no loaded file held one) the camera-bound steps are skipped: the
// activation, the per-camera looks, the water pre-pass, the spawner, the floor mirrors, the sun and the
// glare; the rest draws as usual.
#include "player/scene/Lumivale.h"
#include "player/scene/TuningValues.h"

#include "engine/core/Log.h"
#include "engine/debug/DebugInfo.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/UnitController.h"
#include "engine/sound/MusicPlayer.h"
#include "engine/tuning/TuningControl.h"

#include <cmath>
#include <cstring>

namespace {

DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

const float kHalfPi = 1.5707964f;
const double kStartupRampSeconds = 3.0;

}  // namespace

HRESULT Lumivale::UpdateFrame() {
  const double t = m_StartupClock.GetTime();
  if (t < kStartupRampSeconds) {
    const float x = float(t / kStartupRampSeconds);
    m_fFade = std::sin(x * kHalfPi);
    if (m_bSoundsReady) SetSoundsVolume(int(x * 100.0f), false);  // linear, not the sine
    if (m_bMusicReady && m_pMusicPlayer) {
      m_pMusicPlayer->SetVolume(unsigned(int(float(GetIntSetting("MusicVolumePercentage")) * m_fFade)));
      if (m_bMusicToStart) {
        m_pMusicPlayer->SetVolume(0);
        m_pMusicPlayer->Play(GetIntSetting("UsePlaylist") == 0, false);
        m_bMusicToStart = false;
      }
    }
  } else {
    // The sounds dip with each camera fade only while the camera selector drives the view.
    int percent = 100;
    if (m_Tuning.FindOrCreateLeaf("ControlledCamera.Enable").GetFirstFloat() <= 0.0f &&
        m_Tuning.FindOrCreateLeaf("CameraSelector.Enable").GetFirstFloat() > 0.5f)
      percent = int(m_CameraControl.GetFadeFactor() * 100.0f);
    SetSoundsVolume(percent, false);
  }
  OnFrameUpdated();
  if (m_pMusicPlayer) m_pMusicPlayer->Update();
  return 0;
}

void Lumivale::UpdateCamera() {
  m_CameraControl.SetBlackTime(m_Tuning.FindOrCreateLeaf("CameraSelector.BlackTime").GetFirstFloat());
  Camera* chosen = m_CameraControl.UpdateRandom();
  if (m_StartupClock.GetTime() > kStartupRampSeconds) m_fFade = m_CameraControl.GetFadeFactor();
  if (chosen) m_pMainScene->SetCurrentCamera(chosen);
  Camera* camera = m_pMainScene->GetCurrentCamera();
  if (!camera) {
    if (!m_bNoCameraLogged) LogMessage("Scene has no camera\n");
    m_bNoCameraLogged = true;
    return;
  }
  ApplyCameraSettings();
  camera->Activate();
  if (camera != m_pPreviousCamera) {
    if (m_pUnitController) m_pUnitController->OnCameraChanged();
    m_pPreviousCamera = camera;
  }
}

void Lumivale::RenderScene() {
  if (!m_pMainScene) return;
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  CDebugInfo::GetInstance()->Clear();

  // Read once, at the first frame: later changes of these values do not reach the device.
  FrameValues& v = m_FrameValues;
  if (!v.read) {
    v.read = true;
    auto value = [this](const char* name) { return m_Tuning.FindOrCreateLeaf(name).GetFirstFloat(); };
    v.mipMapLodBias = value("MipMapLODBias");
    v.ambient = ColorFromFloats(value("Ambient.r"), value("Ambient.g"), value("Ambient.b"));
    v.fogColorRgb[0] = value("Fog.Color.r");
    v.fogColorRgb[1] = value("Fog.Color.g");
    v.fogColorRgb[2] = value("Fog.Color.b");
    v.fogColor = ColorFromFloats(v.fogColorRgb[0], v.fogColorRgb[1], v.fogColorRgb[2]);
    v.fogMode = HostileTuningValues().Truncate(value("Fog.Mode"), "Fog.Mode");
    v.fogDensity = value("Fog.Density");
    v.fogStart = value("Fog.LinearStart");
    v.fogEnd = value("Fog.LinearEnd");
  }
  states->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, FloatBits(v.mipMapLodBias));
  states->SetSamplerState(1, D3DSAMP_MIPMAPLODBIAS, FloatBits(v.mipMapLodBias));
  states->SetRenderState(D3DRS_AMBIENT, v.ambient);

  UpdateCamera();
  UpdateUnits();
  m_pMainScene->GetRoot()->UpdateHierarchy();
  Camera* camera = m_pMainScene->GetCurrentCamera();

  states->SetRenderState(D3DRS_FOGENABLE, v.fogMode != 0 ? TRUE : FALSE);
  states->SetRenderState(D3DRS_FOGCOLOR, v.fogColor);
  states->SetRenderState(D3DRS_FOGVERTEXMODE, DWORD(v.fogMode));
  if (v.fogMode == D3DFOG_LINEAR) {
    states->SetRenderState(D3DRS_FOGSTART, FloatBits(v.fogStart));
    states->SetRenderState(D3DRS_FOGEND, FloatBits(v.fogEnd));
  } else {
    states->SetRenderState(D3DRS_FOGDENSITY, FloatBits(v.fogDensity));
  }
  std::memcpy(m_Water.m_fFogColor, v.fogColorRgb, sizeof v.fogColorRgb);
  m_Water.m_fFogDensity = v.fogDensity;

  if (camera) {
    m_Water.RenderTextures(camera);
    if (m_bSunRays) m_SunRaySpawner.Update(camera);
    RenderFloorReflection(m_FloorMirrors[0]);
    RenderFloorReflection(m_FloorMirrors[1]);
  }
  // A refused target marks the stage failed for good; the frame then goes straight to the back buffer.
  if (m_Offscreen.IsActive()) m_Offscreen.BeginRender();
  if (camera) UpdateSun();
  m_pMainScene->Render();
  m_Water.Render();
  m_GlassList.Render();
  states->SetRenderState(D3DRS_FOGENABLE, TRUE);
  states->SetRenderState(D3DRS_FOGENABLE, FALSE);
  m_SteamList.Render();
  m_SunRayList.Render();

  m_GlareFader.UpdateAndDraw(camera);

  // A stage that was never created (quality below 3) has no target and an empty post-effect list:
  // nothing to end, create or pass along.
  if (m_Offscreen.IsActive() || m_Offscreen.GetTarget().IsValid()) m_Offscreen.EndRender();
  if (m_Offscreen.IsActive()) m_Offscreen.Render();
}
