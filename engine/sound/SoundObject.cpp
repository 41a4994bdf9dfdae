// Sound objects (see SoundObject.h).
//
//   1. process-wide list, handler, default distance function and the free operations
//   2. creation: CreateStaticBuffer, FillBuffer, RestoreBuffers
//   3. play, stop, volume, mute
//   4. 3D position, distances, frequency, cones
//   5. the per-frame step
#include "engine/sound/SoundObject.h"

#include "engine/core/Log.h"
#include "engine/core/NumericConversion.h"
#include "engine/sound/DirectSound.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

// ---- 1. process-wide state ----

namespace {

std::vector<SoundObject*> s_sounds;
SoundDistanceFunction* s_defaultDistanceFunction = nullptr;
SoundObject::CLoadingProgressHandler* s_loadingHandler = nullptr;
float s_soundVectorScale = 1.0f;
SoundSourcePositionHook s_positionHook = nullptr;

}  // namespace

void SetSoundLoadingProgressHandler(SoundObject::CLoadingProgressHandler* handler) { s_loadingHandler = handler; }

int ToggleSoundsMute() {
  for (SoundObject* sound : s_sounds) sound->ToggleMute();
  return int(s_sounds.size());
}

void UpdateSoundObjects() {
  // A step never creates or destroys sounds, so the list is stable while it runs.
  for (SoundObject* sound : s_sounds) sound->Update();
}

void UpdateSoundPositions(float scale) {
  s_soundVectorScale = scale;
  for (SoundObject* sound : s_sounds) sound->UpdatePosition();
}

D3DXVECTOR3 ScaleSoundVector(const D3DXVECTOR3& v) {
  return D3DXVECTOR3(v.x * s_soundVectorScale, v.y * s_soundVectorScale, v.z * s_soundVectorScale);
}

SoundObject* FindSoundByObject(Object* object) {
  for (SoundObject* sound : s_sounds)
    if (sound->GetAttachedObject() == object) return sound;
  return nullptr;
}

const std::vector<SoundObject*>& GetSoundObjects() { return s_sounds; }

void SetDefaultSoundDistanceFunction(SoundDistanceFunction* function) { s_defaultDistanceFunction = function; }

void SetSoundSourcePositionHook(SoundSourcePositionHook hook) { s_positionHook = hook; }

SoundObject::SoundObject() {
  std::memset(&m_dsBufferParams, 0, sizeof m_dsBufferParams);
  m_dsBufferParams.dwSize = sizeof(DS3DBUFFER);
  s_sounds.push_back(this);
}

SoundObject::~SoundObject() {
  delete m_pWaveSoundRead;
  m_pWaveSoundRead = nullptr;
  if (m_pDS3DBuffer) m_pDS3DBuffer->Release();
  if (m_pDSBuffer) m_pDSBuffer->Release();
  s_sounds.erase(std::remove(s_sounds.begin(), s_sounds.end(), this), s_sounds.end());
}

// ---- 2. creation ----

HRESULT SoundObject::Create(const char* name, int readerType, bool is3D, bool frequencyControl) {
  if (!g_pDS) {
    LogMessage("  SoundObject error: No DirectSound interface\n");
    return E_FAIL;
  }
  HRESULT hr = CreateStaticBuffer(name, readerType, is3D, frequencyControl);
  if (FAILED(hr)) return hr;
  hr = FillBuffer();
  if (FAILED(hr)) return hr;
  DSBCAPS caps = GetCaps();
  (void)caps;
  m_pWaveSoundRead->Close();
  m_Name = name && *name ? name : FormatString("Sound id %u", 0u);
  return S_OK;
}

HRESULT SoundObject::CreateStaticBuffer(const char* name, int readerType, bool is3D, bool frequencyControl) {
  if (!g_pDS || !g_pDSListener) {
    LogMessage("  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
    return E_FAIL;
  }
  delete m_pWaveSoundRead;
  m_pWaveSoundRead = nullptr;
  if (m_pDS3DBuffer) {
    m_pDS3DBuffer->Release();
    m_pDS3DBuffer = nullptr;
  }
  if (m_pDSBuffer) {
    m_pDSBuffer->Release();
    m_pDSBuffer = nullptr;
  }
  if (readerType == 0)
    m_pWaveSoundRead = new CWaveSoundRead;
  else if (readerType == 1)
    m_pWaveSoundRead = new COggSoundRead;
  else
    return E_FAIL;
  HRESULT hr = m_pWaveSoundRead->Open(0, name);
  if (FAILED(hr)) return hr;
  const char* shown = name ? name : "";
  WAVEFORMATEX format = m_pWaveSoundRead->GetFormat();
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(DSBUFFERDESC);
  desc.dwFlags = (is3D ? DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D : DSBCAPS_CTRLVOLUME) |
                 (frequencyControl ? DSBCAPS_CTRLFREQUENCY : 0) | DSBCAPS_GLOBALFOCUS;
  desc.dwBufferBytes = m_pWaveSoundRead->GetSize();
  desc.lpwfxFormat = &format;
  desc.guid3DAlgorithm = DS3DALG_DEFAULT;
  hr = g_pDS->CreateSoundBuffer(&desc, &m_pDSBuffer, nullptr);
  if (FAILED(hr)) {
    LogMessage("  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n", shown,
               GetErrorName(hr));
    m_pDSBuffer = nullptr;
    return hr;
  }
  m_dwDataBytes = desc.dwBufferBytes;
  m_fDuration = format.nAvgBytesPerSec ? float(m_dwDataBytes) / float(format.nAvgBytesPerSec) : 0.0f;
  m_pDSBuffer->GetFrequency(&m_dwBaseFrequency);
  if (!is3D) return S_OK;
  if (hr == DS_NO_VIRTUALIZATION)
    LogMessage("  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned DS_NO_VIRTUALIZATION\n");
  hr = m_pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&m_pDS3DBuffer));
  if (FAILED(hr)) {
    LogMessage("  SoundObject::CreateStaticBuffer error: QueryInterface for %s returned %s\n", shown, GetErrorName(hr));
    m_pDS3DBuffer = nullptr;
    return hr;
  }
  m_dsBufferParams.dwSize = sizeof(DS3DBUFFER);
  hr = m_pDS3DBuffer->GetAllParameters(&m_dsBufferParams);
  if (FAILED(hr)) {
    LogMessage("  SoundObject::CreateStaticBuffer error: GetAllParameters for %s returned %s\n", shown,
               GetErrorName(hr));
    return hr;
  }
  m_dsBufferParams.dwMode = DS3DMODE_NORMAL;
  hr = m_pDS3DBuffer->SetAllParameters(&m_dsBufferParams, DS3D_IMMEDIATE);
  if (FAILED(hr)) {
    LogMessage("  SoundObject::CreateStaticBuffer error: SetAllParameters for %s returned %s\n", shown,
               GetErrorName(hr));
    return hr;
  }
  if (s_defaultDistanceFunction) m_pDistanceFunction = s_defaultDistanceFunction;
  return S_OK;
}

HRESULT SoundObject::FillBuffer() {
  if (!m_pWaveSoundRead || !m_pDSBuffer) return E_FAIL;
  const DWORD size = m_dwDataBytes;
  BYTE* data = static_cast<BYTE*>(std::malloc(size ? size : 1));
  if (!data) return E_OUTOFMEMORY;
  DWORD done = 0;
  while (done < size) {
    const UINT piece = std::min<DWORD>(size - done, 100000);
    UINT read = 0;
    HRESULT hr = m_pWaveSoundRead->Read(piece, data + done, &read);
    if (s_loadingHandler) s_loadingHandler->OnLoadingProgress(0, 0);
    if (FAILED(hr)) {
      std::free(data);
      return hr;
    }
    if (read == 0) break;
    done += read;
  }
  m_pWaveSoundRead->Reset();
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0;
  DWORD n2 = 0;
  HRESULT hr = m_pDSBuffer->Lock(0, size, &p1, &n1, &p2, &n2, 0);
  if (FAILED(hr)) {
    LogMessage("  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n", m_Name.c_str(),
               GetErrorName(hr));
    std::free(data);
    return hr;
  }
  std::memcpy(p1, data, std::min(n1, size));
  if (p2 && n2) std::memcpy(p2, data + n1, std::min(n2, size - n1));
  m_pDSBuffer->Unlock(p1, n1, p2, n2);
  std::free(data);
  return S_OK;
}

HRESULT SoundObject::RestoreBuffers() {
  if (!m_pDSBuffer) return E_FAIL;
  DWORD status = 0;
  HRESULT hr = m_pDSBuffer->GetStatus(&status);
  if (FAILED(hr)) {
    LogMessage("  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned %s\n", m_Name.c_str(),
               GetErrorName(hr));
    return hr;
  }
  if (!(status & DSBSTATUS_BUFFERLOST)) return S_OK;
  // A lost buffer is usually restorable at once; a lasting failure must not hang the frame.
  for (int attempt = 0;; ++attempt) {
    hr = m_pDSBuffer->Restore();
    if (SUCCEEDED(hr)) break;
    if (hr != DSERR_BUFFERLOST || attempt + 1 >= 100) {
      LogMessage("  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for %s returned %s\n", m_Name.c_str(),
                 GetErrorName(hr));
      return hr;
    }
    Sleep(10);
  }
  if (!m_pWaveSoundRead) return S_OK;
  // The reader was closed after loading: open it again for the refill.
  hr = m_pWaveSoundRead->Open(0, m_Name.c_str());
  if (FAILED(hr)) return hr;
  hr = FillBuffer();
  m_pWaveSoundRead->Close();
  return hr;
}

// ---- 3. play, stop, volume, mute ----

HRESULT SoundObject::PlayBuffer(bool loop) {
  if (!m_pDSBuffer) return E_FAIL;
  HRESULT hr = RestoreBuffers();
  if (FAILED(hr)) return hr;
  DWORD status = 0;
  hr = m_pDSBuffer->GetStatus(&status);
  if (FAILED(hr)) {
    LogMessage("  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n", m_Name.c_str(),
               GetErrorName(hr));
    return hr;
  }
  if (m_bSilenced || (status & DSBSTATUS_PLAYING)) {
    SetPlayPosition(0.0f);
  } else {
    hr = m_pDSBuffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
    if (FAILED(hr)) return hr;
  }
  m_nRepeatsLeft = 1;
  m_bLooping = loop;
  m_bPlaying = TRUE;
  return S_OK;
}

HRESULT SoundObject::PlayTimes(int count) {
  HRESULT hr = PlayBuffer(false);
  if (FAILED(hr)) return hr;
  m_nRepeatsLeft = count;
  return S_OK;
}

HRESULT SoundObject::Stop() {
  if (!m_pDSBuffer) return E_FAIL;
  if (!m_bSilenced) {
    HRESULT hr = m_pDSBuffer->Stop();
    if (FAILED(hr)) return hr;
  }
  m_bPlaying = FALSE;
  m_bSilenced = FALSE;
  m_pDSBuffer->SetCurrentPosition(0);
  return S_OK;
}

HRESULT SoundObject::SetVolume(unsigned percent) {
  m_nVolume = percent;
  if (!m_pDSBuffer) return E_FAIL;
  unsigned v = percent;
  if (m_nRangeLow != 0 || m_nRangeHigh != 100)
    v = unsigned(float(m_nRangeLow) + float(int(m_nRangeHigh) - int(m_nRangeLow)) * (float(percent) * 0.01f));
  if (m_pDistanceFunction) v = unsigned(float(v) * m_fDistanceFactor);
  if (m_bMuted) return E_FAIL;
  HRESULT hr = m_pDSBuffer->SetVolume(VolumeToAttenuation(int(v)));
  if (FAILED(hr))
    LogMessage("  SoundObject::SetVolume error: SetVolume for %s returned %s\n", m_Name.c_str(), GetErrorName(hr));
  return hr;
}

unsigned SoundObject::GetVolume() {
  if (!m_pDSBuffer) return 0;
  LONG attenuation = 0;
  HRESULT hr = m_pDSBuffer->GetVolume(&attenuation);
  if (FAILED(hr)) {
    LogMessage("  SoundObject::GetVolume error: GetVolume for %s returned %s\n", m_Name.c_str(), GetErrorName(hr));
    return 0;
  }
  return unsigned(AttenuationToVolume(attenuation));
}

void SoundObject::SetVolumeRange(unsigned low, unsigned high) {
  SetVolumeRangeOnly(low, high);
  SetVolume(m_nVolume);
}

void SoundObject::SetVolumeRangeOnly(unsigned low, unsigned high) {
  m_nRangeLow = low;
  m_nRangeHigh = high;
}

void SoundObject::ToggleMute() {
  if (m_bMuted) {
    m_bMuted = FALSE;
    SetVolume(m_nVolume);
  } else {
    if (m_pDSBuffer) m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
    m_bMuted = TRUE;
  }
}

bool SoundObject::IsPlaying() {
  if (!m_pDSBuffer) return false;
  DWORD status = 0;
  if (SUCCEEDED(m_pDSBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING)) return true;
  return m_bPlaying && m_bSilenced;
}

DSBCAPS SoundObject::GetCaps() {
  DSBCAPS caps{};
  caps.dwSize = sizeof(DSBCAPS);
  if (m_pDSBuffer) m_pDSBuffer->GetCaps(&caps);
  return caps;
}

bool SoundObject::IsSoftware() { return !(GetCaps().dwFlags & DSBCAPS_LOCHARDWARE); }

// ---- 4. 3D position, distances, frequency, cones ----

DWORD SoundObject::CursorFor(float seconds) const {
  return m_fDuration > 0.0f ? TruncateToInteger<DWORD>(seconds / m_fDuration * float(m_dwDataBytes)) : 0;
}

HRESULT SoundObject::SetPlayPosition(float seconds) {
  if (!m_pDS3DBuffer || !m_pDSBuffer) return E_FAIL;
  if (!(seconds < m_fDuration)) return E_FAIL;
  seconds = std::max(seconds, 0.0f);  // before the start is the start
  if (m_bSilenced) {
    m_fSilencedPosition = seconds;
    m_dwSilencedTime = timeGetTime();
  }
  return m_pDSBuffer->SetCurrentPosition(CursorFor(seconds));
}

float SoundObject::GetPlayPosition() {
  if (!m_pDS3DBuffer || !m_pDSBuffer || m_dwDataBytes == 0) return -1.0f;
  DWORD play = 0;
  if (FAILED(m_pDSBuffer->GetCurrentPosition(&play, nullptr))) return -1.0f;
  return float(play) / float(m_dwDataBytes) * m_fDuration;
}

void SoundObject::SetBufferPosition(const D3DXVECTOR3& p) {
  if (!m_pDS3DBuffer) return;
  const D3DVECTOR s = Swapped(p);
  m_pDS3DBuffer->SetPosition(s.x, s.y, s.z, DS3D_IMMEDIATE);
}

void SoundObject::SetPosition(const D3DXVECTOR3& position) {
  m_vPosition = position;
  SetBufferPosition(position);
}

D3DXVECTOR3 SoundObject::GetPosition() {
  D3DVECTOR v{0.0f, 0.0f, 0.0f};
  if (m_pDS3DBuffer) m_pDS3DBuffer->GetPosition(&v);
  return Unswapped(v);
}

D3DXVECTOR3 SoundObject::GetVelocity() {
  D3DVECTOR v{0.0f, 0.0f, 0.0f};
  if (m_pDS3DBuffer) m_pDS3DBuffer->GetVelocity(&v);
  return Unswapped(v);
}

void SoundObject::SetVelocity(const D3DXVECTOR3& velocity) {
  if (!m_pDS3DBuffer) return;
  const D3DVECTOR s = Swapped(velocity);
  m_pDS3DBuffer->SetVelocity(s.x, s.y, s.z, DS3D_IMMEDIATE);
}

HRESULT SoundObject::SetObjectProperties(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity, float minDistance,
                                         float maxDistance) {
  m_vPosition = position;
  if (!m_pDS3DBuffer) return E_FAIL;
  m_dsBufferParams.dwSize = sizeof(DS3DBUFFER);
  m_dsBufferParams.vPosition = Swapped(position);
  m_dsBufferParams.vVelocity = Swapped(velocity);
  m_fMinDistance = std::max(minDistance, FLT_EPSILON);
  m_fMaxDistance = maxDistance;
  m_dsBufferParams.flMinDistance = m_fMinDistance;
  m_dsBufferParams.flMaxDistance = m_fMaxDistance;
  if (m_pDistanceFunction) {
    // The distance function attenuates instead of DirectSound.
    m_dsBufferParams.flMinDistance = FLT_MAX;
    m_dsBufferParams.flMaxDistance = FLT_MAX;
  }
  HRESULT hr = m_pDS3DBuffer->SetAllParameters(&m_dsBufferParams, m_dwDeferred ? DS3D_DEFERRED : DS3D_IMMEDIATE);
  if (FAILED(hr))
    LogMessage("  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n", m_Name.c_str(),
               GetErrorName(hr));
  return hr;
}

HRESULT SoundObject::SetObjectProperties(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity,
                                         const SoundDistances& distances) {
  return SetObjectProperties(position, velocity, distances.minDistance, distances.maxDistance);
}

HRESULT SoundObject::SetObjectProperties(float minDistance, float maxDistance) {
  if (!m_pDS3DBuffer) return E_FAIL;
  return SetObjectProperties(GetPosition(), GetVelocity(), minDistance, maxDistance);
}

void SoundObject::ReadParameters() {
  if (!m_pDS3DBuffer) return;
  m_dsBufferParams.dwSize = sizeof(DS3DBUFFER);
  m_pDS3DBuffer->GetAllParameters(&m_dsBufferParams);
  if (m_pDistanceFunction) {
    m_dsBufferParams.flMinDistance = m_fMinDistance;
    m_dsBufferParams.flMaxDistance = m_fMaxDistance;
  }
}

DWORD SoundObject::GetFrequency() {
  DWORD hz = 0;
  if (m_pDSBuffer) m_pDSBuffer->GetFrequency(&hz);
  return hz;
}

void SoundObject::SetFrequency(DWORD hz) {
  if (!m_pDSBuffer) return;
  const DSCAPS& caps = GetSoundDeviceCaps();
  hz = std::max(hz, caps.dwMinSecondarySampleRate);
  if (caps.dwMaxSecondarySampleRate) hz = std::min(hz, caps.dwMaxSecondarySampleRate);
  m_pDSBuffer->SetFrequency(hz);
}

void SoundObject::SetConeAngles(DWORD inside, DWORD outside) {
  if (m_pDS3DBuffer) m_pDS3DBuffer->SetConeAngles(inside, outside, DS3D_IMMEDIATE);
}

void SoundObject::AttachToObject(Object* object) {
  if (!object) return;
  m_pPositionSource = object;
  Update();
}

void SoundObject::UpdatePosition() {
  if (m_pPositionSource && s_positionHook) m_vPosition = s_positionHook(m_pPositionSource);
  SetBufferPosition(m_vPosition);
}

// ---- 5. the per-frame step ----

void SoundObject::Update() {
  if (m_pPositionSource && s_positionHook) {
    m_vPosition = s_positionHook(m_pPositionSource);
    SetBufferPosition(m_vPosition);
  }
  if (m_nRepeatsLeft != 0) {
    DWORD status = 0;
    const bool bufferPlays = m_pDSBuffer && SUCCEEDED(m_pDSBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
    const bool finished = !m_pDSBuffer || (!bufferPlays && !(m_bPlaying && m_bSilenced));
    if (finished) {
      const int old = m_nRepeatsLeft--;
      if (old != 1 && m_pDSBuffer && SUCCEEDED(RestoreBuffers())) {
        HRESULT hr = m_pDSBuffer->GetStatus(&status);
        if (FAILED(hr))
          LogMessage("  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n", m_Name.c_str(),
                     GetErrorName(hr));
        if (m_bSilenced || (SUCCEEDED(hr) && (status & DSBSTATUS_PLAYING))) {
          SetPlayPosition(0.0f);
          m_bLooping = FALSE;
          m_bPlaying = TRUE;
        } else if (SUCCEEDED(m_pDSBuffer->Play(0, 0, 0))) {
          m_bLooping = FALSE;
          m_bPlaying = TRUE;
        }
      }
    }
  }
  if (!m_pDistanceFunction) return;
  const D3DXVECTOR3& listener = GetLastListenerPosition();
  const float dx = m_vPosition.x - listener.x;
  const float dy = m_vPosition.y - listener.y;
  const float dz = m_vPosition.z - listener.z;
  const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  m_fDistanceFactor = (*m_pDistanceFunction)(distance, m_fMinDistance, m_fMaxDistance);
  if (!(m_fDistanceFactor > FLT_MIN)) {
    if (m_bPlaying && !m_bSilenced && m_pDSBuffer) {
      m_bSilenced = TRUE;
      m_fSilencedPosition = GetPlayPosition();
      m_dwSilencedTime = timeGetTime();
      m_pDSBuffer->Stop();
    }
  } else if (m_bSilenced && m_pDSBuffer) {
    m_bSilenced = FALSE;
    const float elapsed = float(timeGetTime() - m_dwSilencedTime) * 0.001f;
    float t = m_fSilencedPosition + elapsed;
    if (m_bLooping) {
      t = m_fDuration > 0.0f ? std::fmod(t, m_fDuration) : 0.0f;
    } else if (elapsed > m_fDuration - m_fSilencedPosition) {
      // It would have ended meanwhile.
      m_bPlaying = FALSE;
      if (m_dwDataBytes) m_pDSBuffer->SetCurrentPosition(m_dwDataBytes - 1);
      SetVolume(m_nVolume);
      return;
    }
    SetPlayPosition(t);
    m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
    m_pDSBuffer->Play(0, 0, m_bLooping ? DSBPLAY_LOOPING : 0);
  }
  SetVolume(m_nVolume);
}
