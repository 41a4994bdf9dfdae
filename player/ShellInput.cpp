// The shell's sounds and input: DirectSound and the music player, volumes, the listener on the
// camera, the hotkey table and what ends a screensaver run.
//
//   sounds      InitSounds, SetSoundsVolume, MuteSounds, ReleaseSounds, UpdateSoundListener
//   keys        AddDefaultHotkeys, AddHotkey, OnCharHotkey, OnKeyDown, OnMouseMove, HandleSpecialKey,
//               ToggleTuningControl
#include "player/ScreensaverApp.h"

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "engine/scene/Camera.h"
#include "engine/scene/ControlledCamera.h"
#include "engine/scene/Object.h"
#include "engine/scene/Scene.h"
#include "engine/sound/DirectSound.h"
#include "engine/sound/MusicPlayer.h"
#include "engine/sound/SoundObject.h"
#include "player/OnScreenMessageQueue.h"

#include <cmath>
#include <cstdint>
#include <exception>

namespace {

// The int value of a setting, else 0.
int IntSetting(Node& settings, const char* name) {
  const NodeValue& value = settings.Get(name);
  return value.GetKind() == NodeValue::kInt ? value.GetInt() : 0;
}

void SetIntSetting(Node& settings, const char* name, int value) {
  NodeValue& entry = settings.Get(name);
  entry.m_iKind = NodeValue::kInt;
  entry.m_iValue = value;
  entry.m_sValue.clear();
}

// A sound attached to a scene-graph object sits where the object is in the world.
D3DXVECTOR3 SceneObjectWorldPosition(Object* object) {
  const float* position = object->GetWorldPosition();
  return D3DXVECTOR3(position[0], position[1], position[2]);
}

}  // namespace

void CScreensaverApp::AddDefaultHotkeys() {
  std::string videoRecording;
  RegReadString(HKEY_LOCAL_MACHINE, kQuenvardisKey, "EnableVideoRecording", videoRecording, true);
  struct Default {
    UINT key;
    const char* name;
    const char* description;
    bool added;
  } defaults[] = {
      {VK_F1, "F1", "- Help", true},
      {'F', "F", "- Show FPS", m_bFPSAllowed != 0},
      {'M', "M", "- Mute", true},
      {'P', "P", "- Take a screenshot to My Pictures", true},
      {'S', "S", "- Open settings", !m_bWallpaperMode},
      {VK_F9, "F9", "- Start/stop video recording", videoRecording == "1"},
  };
  for (const Default& d : defaults) {
    if (!d.added) continue;
    AddHotkey(d.key, 0, WM_KEYDOWN, d.name, TranslateText(d.description),
              [this](void* key) { return OnCharHotkey(UINT(reinterpret_cast<uintptr_t>(key))); },
              reinterpret_cast<void*>(uintptr_t(d.key)));
  }
}

bool CScreensaverApp::OnKeyDown(HWND window, UINT message, WPARAM wParam, LPARAM) {
  // The on-screen tuning editor takes the keys while it is drawn.
  if (m_bTuningEditorShown && ToggleTuningControl(window, message, wParam)) return true;
  const bool ctrl = (GetKeyState(VK_LCONTROL) & 0x8000) || (GetKeyState(VK_RCONTROL) & 0x8000);
  if (!ctrl) {
    for (HotkeyEntry& entry : m_Hotkeys)
      if (entry.key == wParam && entry.message == message && entry.handler && entry.handler(entry.userData))
        return true;
  }
  // The controlled camera uses its keys (with Ctrl held, its store keys too).
  Camera* current = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
  if (current && current->GetName() == "ControlledCamera") {
    CControlledCamera* controlled = dynamic_cast<CControlledCamera*>(current);
    if (controlled && controlled->IsControlKey(int(wParam))) return true;
  }
  if (!m_bFrameRendered) return true;
  if (wParam == VK_SNAPSHOT) return false;
  if (!(m_bWallpaperMode && m_bWallpaperReady)) {
    m_bActive = 0;
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
  return false;
}

bool CScreensaverApp::OnMouseMove(HWND window, UINT, WPARAM, LPARAM lParam) {
  if (!m_bFrameRendered) return true;
  if (IntSetting(m_Settings, "DisableOnMouseActivate") != 0 || (m_bWallpaperMode && m_bWallpaperReady)) return false;
  const int x = short(LOWORD(lParam));
  const int y = short(HIWORD(lParam));
  if (m_nMouseX == -1 || m_nMouseY == -1) {
    m_nMouseX = x;
    m_nMouseY = y;
  }
  if (x == m_nMouseX && y == m_nMouseY) {
    m_nMouseX = x;
    m_nMouseY = y;
  } else {
    m_bActive = 0;
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
  return false;
}

bool CScreensaverApp::MuteSounds(HWND, UINT, WPARAM wParam, LPARAM) {
  const int percent = wParam ? 0 : IntSetting(m_Settings, "MusicVolumePercentage");
  SetSoundsVolume(wParam ? 0 : 100, false);
  if (m_pMusicPlayer) {
    m_pMusicPlayer->SetVolume(unsigned(percent));
    if (m_pMusicPlayer->m_nCurrentTrack >= 0 && size_t(m_pMusicPlayer->m_nCurrentTrack) < m_pMusicPlayer->m_Tracks.size())
      m_pMusicPlayer->m_Tracks[size_t(m_pMusicPlayer->m_nCurrentTrack)]->SetVolume(percent);
  }
  return false;
}

bool CScreensaverApp::HandleSpecialKey(HWND, UINT message, WPARAM key) {
  if (message != WM_KEYDOWN || !m_pMainScene) return false;
  if (key == VK_F1) {
    // The first camera in name order from "Camera01" on; none without a "Camera01".
    Camera* camera = nullptr;
    const Scene::ObjectRegistry& objects = m_pMainScene->GetObjects();
    for (auto it = objects.find("Camera01"); it != objects.end(); ++it) {
      if (it->second && it->second->GetType() == OBJECT_CAMERA) {
        camera = static_cast<Camera*>(it->second);
        break;
      }
    }
    m_pMainScene->SetCurrentCamera(camera);
    return true;
  }
  if (key == VK_F2) {
    m_pMainScene->UseControlledCamera();
    return true;
  }
  return false;
}

bool CScreensaverApp::ToggleTuningControl(HWND window, UINT message, WPARAM key) {
  if (!(*m_Tuning.Get("EnableControl", 0.0f) > 0.0f)) return false;
  if (message != WM_KEYDOWN) return true;
  if (key == VK_ESCAPE) {
    if (m_Tuning.GetRoot().HasChangedValues()) m_Tuning.Save("values.txt");
    m_bActive = 0;
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
  m_Tuning.OnKey(unsigned(key));
  return true;
}

void CScreensaverApp::InitSounds() {
  // The sound library knows no scene graph: it reads its sources' positions through this.
  SetSoundSourcePositionHook(SceneObjectWorldPosition);
  bool started = false;
  if (m_bSoundsToSetUp) {
    m_bSoundsToSetUp = 0;
    if (IntSetting(m_Settings, "DisableSound") == 0) started = SUCCEEDED(InitDirectSound(m_hWnd));
  }
  if (started) {
    m_bSoundsReady = 1;
    SetDistanceFactorFromScene();
  } else if (IntSetting(m_Settings, "DisableSound") == 0) {
    LogMessage("Warning: DirectSound init failed!\n");
    SetIntSetting(m_Settings, "DisableSound", 1);
  }
  if (m_bMusicToSetUp) {
    m_bMusicToSetUp = 0;
    m_pMusicPlayer = new CMusicPlayer;
    if (IntSetting(m_Settings, "DisableMusic") == 0) {
      if (!m_bSoundsReady && FAILED(InitDirectSound(m_hWnd))) {
        LogMessage("Warning: DirectSound init failed!\n");
        SetIntSetting(m_Settings, "DisableMusic", 1);
      } else {
        m_bMusicReady = 1;
      }
    }
  }
}

void CScreensaverApp::SetSoundsVolume(int percent, bool only3D) {
  const int volume = IntSetting(m_Settings, "SoundsVolumePercentage");
  for (SoundObject* sound : m_Sounds)
    if (sound && (!only3D || sound->m_pDS3DBuffer)) sound->SetVolume(unsigned(float(percent) * 0.01f * float(volume)));
}

void CScreensaverApp::ReleaseSounds() {
  for (SoundObject*& sound : m_Sounds) {
    if (!sound) continue;
    sound->Stop();
    delete sound;
    sound = nullptr;
  }
  m_Sounds.clear();
  if (m_pMusicPlayer) {
    m_pMusicPlayer->Stop(false);
    delete m_pMusicPlayer;  // destroys every track and frees the outside audio library
    m_pMusicPlayer = nullptr;
  }
}

void CScreensaverApp::SetDistanceFactorFromScene() {
  Object* first = m_pMainScene ? m_pMainScene->GetObject("Dummy_meter01", OBJECT_PLAIN) : nullptr;
  Object* second = m_pMainScene ? m_pMainScene->GetObject("Dummy_meter02", OBJECT_PLAIN) : nullptr;
  if (!first || !second) return;
  const D3DXMATRIX& a = first->GetWorldMatrix();
  const D3DXMATRIX& b = second->GetWorldMatrix();
  const D3DXVECTOR3 difference(b._41 - a._41, b._42 - a._42, b._43 - a._43);
  // Two markers at one place give an infinite factor, which DirectSound refuses and the log shows.
  const float factor = 1.0f / D3DXVec3Length(&difference);
  // Kept even when refused; without a listener only the error line is logged.
  if (SUCCEEDED(SetDistanceFactor(factor)))
    LogMessage(" SetDistanceFactor: %f\n", double(factor));
  else
    LogMessage("Error in %s, line %u\n", "Src\\D3DApplication\\ScreensaverAppInclude", 2705u);
}

void CScreensaverApp::UpdateSoundListener() {
  UpdateSoundObjects();
  Camera* camera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
  if (!camera) return;
  const float* p = camera->GetWorldPosition();
  const D3DXVECTOR3 position(p[0], p[1], p[2]);
  camera->UpdateViewMatrix();
  const D3DXMATRIX& view = camera->m_matView;
  const D3DXVECTOR3 front(view._13, view._23, view._33);
  D3DXVECTOR3 top = camera->GetUpVector();
  // SetListener exchanges y and z; an up vector already in that order is exchanged back first.
  if (camera->GetSwapYZ()) std::swap(top.y, top.z);
  SetListener(position, D3DXVECTOR3(0.0f, 0.0f, 0.0f), front, top);
}

bool CScreensaverApp::OnCharHotkey(UINT key) {
  switch (key) {
    case 'F':
      if (!m_bFPSAllowed) return false;
      m_bFPSChanged = 1;
      m_bShowFPS = !m_bShowFPS;
      return true;
    case 'M':
      ToggleSoundsMute();
      if (m_pMusicPlayer) m_pMusicPlayer->ToggleMute();
      return true;
    case 'P':
      m_pGlobalTimer->Pause();
      try {
        Screenshot(m_dwCurrentMonitor, m_dwMultiMonitor != 0, m_pd3dDevice, GetProductName(), "");
      } catch (const std::exception& error) {
        // A failed screenshot costs the picture, never the run: the error is logged and shown for
        // three seconds where the help's first line goes.
        m_pGlobalTimer->Resume();
        LogMessage("%s\n", error.what());
        OnScreenMessageQueue::Instance().Add(error.what(), float(int(37.0f * m_fScreenScaleX)), 100.0f * m_fScreenScaleY,
                                             GetLogoColor(), m_fTextScale, 0.0f, 3.0f);
        return true;
      }
      m_pGlobalTimer->Resume();
      return true;
    case 'S':
      m_bResetBeforeRelease = 1;
      m_bOpenSettingsAfterRun = true;
      return false;
    case VK_F1:
      DrawStartupLogo();
      return true;
    case VK_F9:
      return true;
    default:
      return false;
  }
}

void CScreensaverApp::AddHotkey(UINT key, UINT /*modifiers*/, UINT message, const std::string& name,
                                const std::string& description, std::function<bool(void*)> handler, void* userData) {
  HotkeyEntry entry;
  entry.key = key;
  entry.message = message;
  entry.handler = std::move(handler);
  entry.name = name;
  entry.description = description;
  entry.userData = userData;
  m_Hotkeys.push_back(std::move(entry));
}

