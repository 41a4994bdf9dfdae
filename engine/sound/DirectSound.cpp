/*
 * Creates and holds the process's DirectSound 8 device, its primary buffer and the 3D listener
 * queried from that buffer, and logs the device's description. InitDirectSound fills the globals
 * in order and stops at the first failed step, leaving what it made for ReleaseDirectSound to
 * release. The other functions check their global and return E_FAIL, 0 or a default when it is
 * null. s_listener mirrors the listener parameters last read or written, because SetListener
 * writes all of them at once. The rolloff and distance factors are also kept separately, so they
 * survive without a listener.
 */
#include "engine/sound/DirectSound.h"

#include "engine/core/Log.h"

#include <cmath>

// Null until InitDirectSound creates them; ReleaseDirectSound releases and nulls each one.
IDirectSound8* g_pDS = nullptr;
IDirectSoundBuffer* g_pDSBPrimary = nullptr;
IDirectSound3DListener* g_pDSListener = nullptr;

namespace {

DSCAPS s_caps{};
DS3DLISTENER s_listener{};
D3DXVECTOR3 s_lastListenerPosition(0.0f, 0.0f, 0.0f);
// The primary volume read at the end of initialisation; unmuting always restores this value, not
// one read at mute time.
LONG s_savedPrimaryVolume = 0;
bool s_primaryMuted = false;
float s_rolloffFactor = 1.0f;
float s_distanceFactor = 1.0f;
// CoInitialize's S_FALSE (already initialised on this thread) also counts as success and also
// needs its CoUninitialize, which this flag balances.
bool s_comInitialized = false;

// Called once per enumerated device; returning TRUE continues the enumeration, and a null string
// is logged as empty.
BOOL CALLBACK LogSoundDevice(GUID*, LPCSTR description, LPCSTR module, LPVOID) {
  LogMessage(" Sound device: %s\n", description ? description : "");
  LogMessage(" Device module: %s\n", module ? module : "");
  return TRUE;
}

}  // namespace

HRESULT InitDirectSound(HWND window) {
  HRESULT hr = CoInitialize(nullptr);
  if (FAILED(hr)) {
    LogMessage("  InitDirectSound error: CoInitialize returned %s\n", GetErrorName(hr));
    return hr;
  }
  s_comInitialized = true;
  DirectSoundEnumerateA(LogSoundDevice, nullptr);
  hr = DirectSoundCreate8(nullptr, &g_pDS, nullptr);
  if (FAILED(hr)) {
    LogMessage("  InitDirectSound error: DirectSoundCreate8 returned %s\n", GetErrorName(hr));
    return hr;
  }
  s_caps = GetSoundDeviceBufferCaps();
  LogMessage(" Sound device parameters:\n");
  struct CapsLine {
    DWORD bit;
    const char* text;
  };
  static const CapsLine kLines[] = {
      {DSCAPS_EMULDRIVER, "  is being emulated through the waveform-audio functions\n"},
      {DSCAPS_PRIMARY16BIT, "  supports primary sound buffers with 16-bit samples\n"},
      {DSCAPS_PRIMARYSTEREO, "  supports stereo primary buffers\n"},
      {DSCAPS_SECONDARY16BIT, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n"},
      {DSCAPS_SECONDARYSTEREO, "  supports hardware-mixed stereo secondary buffers\n"},
  };
  for (const CapsLine& line : kLines)
    if (s_caps.dwFlags & line.bit) LogMessage("%s", line.text);
  LogMessage("  supports sample rates from %u Hz to %u Hz\n", s_caps.dwMinSecondarySampleRate,
             s_caps.dwMaxSecondarySampleRate);
  LogMessage("  number of unallocated static buffers %u\n", s_caps.dwFreeHwMixingStaticBuffers);
  LogMessage("  maximum number of static buffers %u\n", s_caps.dwMaxHwMixingStaticBuffers);
  LogMessage("  number of unallocated 3-D buffers %u\n", s_caps.dwFreeHw3DStaticBuffers);
  LogMessage("  maximum number of static 3-D buffers %u\n", s_caps.dwMaxHw3DStaticBuffers);
  LogMessage("%s\n", GetSoundDeviceSpeakerConfig().c_str());

  // The priority level is needed before the primary buffer's format can be set below.
  hr = g_pDS->SetCooperativeLevel(window, DSSCL_PRIORITY);
  if (FAILED(hr)) {
    LogMessage("  InitDirectSound error: SetCooperativeLevel returned %s\n", GetErrorName(hr));
    return hr;
  }
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(DSBUFFERDESC);
  // Volume control is requested so the primary volume can be muted; if the driver refuses it, a
  // second try is made without it.
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
  desc.guid3DAlgorithm = DS3DALG_DEFAULT;
  hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
  if (FAILED(hr)) {
    LogMessage("  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned %s\n", GetErrorName(hr));
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
    if (FAILED(hr)) {
      LogMessage("  InitDirectSound error: CreateSoundBuffer returned %s\n", GetErrorName(hr));
      return hr;
    }
  }
  // The listener comes from the primary buffer, which works only because DSBCAPS_CTRL3D was set on
  // both tries.
  hr = g_pDSBPrimary->QueryInterface(IID_IDirectSound3DListener8, reinterpret_cast<void**>(&g_pDSListener));
  if (FAILED(hr)) {
    LogMessage("  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned %s\n", GetErrorName(hr));
    return hr;
  }
  s_listener = DS3DLISTENER{};
  s_listener.dwSize = sizeof(DS3DLISTENER);
  // The device defaults fill s_listener completely and replace any factor stored before
  // initialisation.
  g_pDSListener->GetAllParameters(&s_listener);
  s_rolloffFactor = s_listener.flRolloffFactor;
  s_distanceFactor = s_listener.flDistanceFactor;
  s_lastListenerPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);

  // 16-bit stereo at 44100 Hz: each block is 2 channels × 2 bytes = 4 bytes, and 44100 × 4 =
  // 176400 bytes per second.
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.nAvgBytesPerSec = 176400;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  hr = g_pDSBPrimary->SetFormat(&format);
  if (FAILED(hr)) {
    LogMessage("  InitDirectSound error: SetFormat returned %s\n", GetErrorName(hr));
    return hr;
  }
  g_pDSBPrimary->GetVolume(&s_savedPrimaryVolume);
  return S_OK;
}

void ReleaseDirectSound() {
  // A muted primary buffer gets its saved volume back while it still exists.
  if (s_primaryMuted && g_pDSBPrimary) {
    g_pDSBPrimary->SetVolume(s_savedPrimaryVolume);
    s_primaryMuted = false;
  }
  // The buffer is released before the listener queried from it, and the device last. COM is
  // uninitialised only if this module's CoInitialize succeeded.
  if (g_pDSBPrimary) {
    LogMessage(" Release g_pDSBPrimary\n");
    g_pDSBPrimary->Release();
    g_pDSBPrimary = nullptr;
  }
  if (g_pDSListener) {
    LogMessage(" Release g_pDSListener\n");
    g_pDSListener->Release();
    g_pDSListener = nullptr;
  }
  if (g_pDS) {
    LogMessage(" Release g_pDS\n");
    g_pDS->Release();
    g_pDS = nullptr;
  }
  if (s_comInitialized) {
    CoUninitialize();
    s_comInitialized = false;
  }
}

IDirectSound8* GetDirectSound() { return g_pDS; }

// The factor is stored first, so the stored copy changes even without a listener or when the call
// fails; s_listener changes only on success.
HRESULT SetRolloffFactor(float factor) {
  s_rolloffFactor = factor;
  if (!g_pDSListener) return E_FAIL;
  HRESULT hr = g_pDSListener->SetRolloffFactor(factor, DS3D_IMMEDIATE);
  if (FAILED(hr))
    LogMessage("  SetRolloffFactor error: SetRolloffFactor returned %s\n", GetErrorName(hr));
  else
    s_listener.flRolloffFactor = factor;  // SetListener rewrites every parameter: keep the value set
  return hr;
}

HRESULT SetDistanceFactor(float factor) {
  s_distanceFactor = factor;
  if (!g_pDSListener) return E_FAIL;
  HRESULT hr = g_pDSListener->SetDistanceFactor(factor, DS3D_IMMEDIATE);
  if (FAILED(hr))
    LogMessage("  SetDistanceFactor error: SetDistanceFactor returned %s\n", GetErrorName(hr));
  else
    s_listener.flDistanceFactor = factor;
  return hr;
}

// Reads the device's current value rather than the stored copy, and returns 0 when there is no
// listener.
float GetDistanceFactor() {
  if (!g_pDSListener) return 0.0f;
  float factor = 0.0f;
  HRESULT hr = g_pDSListener->GetDistanceFactor(&factor);
  if (FAILED(hr)) LogMessage("  GetDistanceFactor error: GetDistanceFactor returned %s\n", GetErrorName(hr));
  return factor;
}

float GetStoredRolloffFactor() { return s_rolloffFactor; }
float GetStoredDistanceFactor() { return s_distanceFactor; }

// The position is kept even without a listener. Every parameter goes in one call: the rolloff and
// distance factors come from s_listener, and Doppler is always 0. For example, engine position (1,
// 2, 3) is sent as (1, 3, 2).
HRESULT SetListener(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity, const D3DXVECTOR3& front,
                    const D3DXVECTOR3& top) {
  s_lastListenerPosition = position;
  if (!g_pDSListener) return E_FAIL;
  s_listener.dwSize = sizeof(DS3DLISTENER);
  s_listener.vPosition = Swapped(position);
  s_listener.vVelocity = Swapped(velocity);
  s_listener.vOrientFront = Swapped(front);
  s_listener.vOrientTop = Swapped(top);
  s_listener.flDopplerFactor = 0.0f;
  return g_pDSListener->SetAllParameters(&s_listener, DS3D_IMMEDIATE);
}

const D3DXVECTOR3& GetLastListenerPosition() { return s_lastListenerPosition; }
const DS3DLISTENER& GetListenerParameters() { return s_listener; }
const DSCAPS& GetSoundDeviceCaps() { return s_caps; }

// dwSize must be set before GetCaps; without a device, the result is all zero except dwSize.
DSCAPS GetSoundDeviceBufferCaps() {
  DSCAPS caps{};
  caps.dwSize = sizeof(DSCAPS);
  if (!g_pDS) return caps;
  HRESULT hr = g_pDS->GetCaps(&caps);
  if (FAILED(hr)) LogMessage("  GetSoundDeviceBufferCaps error: GetCaps returned %s\n", GetErrorName(hr));
  return caps;
}

std::string GetSoundDeviceSpeakerConfig() {
  if (!g_pDS) return "unknown speaker config";
  DWORD config = 0;
  HRESULT hr = g_pDS->GetSpeakerConfig(&config);
  if (FAILED(hr)) {
    LogMessage("  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n", GetErrorName(hr));
    return "unknown speaker config";
  }
  // DSSPEAKER_CONFIG takes the configuration part of the value. The geometry part is read only for
  // stereo, and a geometry other than the four named adds no line.
  switch (DSSPEAKER_CONFIG(config)) {
    case DSSPEAKER_DIRECTOUT:
      return "The audio is passed through directly, without being configured for speakers.";
    case DSSPEAKER_HEADPHONE:
      return "The audio is played through headphones.";
    case DSSPEAKER_MONO:
      return "The audio is played through a single speaker.";
    case DSSPEAKER_QUAD:
      return "The audio is played through quadraphonic speakers.";
    case DSSPEAKER_STEREO: {
      std::string text = "The audio is played through stereo speakers.\n";
      switch (DSSPEAKER_GEOMETRY(config)) {
        case DSSPEAKER_GEOMETRY_MIN:
          text += "The speakers are directed over an arc of 5 degrees.";
          break;
        case DSSPEAKER_GEOMETRY_NARROW:
          text += "The speakers are directed over an arc of 10 degrees.";
          break;
        case DSSPEAKER_GEOMETRY_WIDE:
          text += "The speakers are directed over an arc of 20 degrees.";
          break;
        case DSSPEAKER_GEOMETRY_MAX:
          text += "The speakers are directed over an arc of 180 degrees.";
          break;
        default:
          break;
      }
      return text;
    }
    case DSSPEAKER_SURROUND:
      return "The audio is played through surround speakers.";
    case DSSPEAKER_5POINT1:
      return "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.";
    case DSSPEAKER_7POINT1:
      return "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.";
    default:
      return "unknown speaker config";
  }
}

// Alternates between DSBVOLUME_MIN and the volume saved at initialisation.
void TogglePrimaryMute() {
  if (!g_pDSBPrimary) return;
  if (s_primaryMuted) {
    g_pDSBPrimary->SetVolume(s_savedPrimaryVolume);
    s_primaryMuted = false;
  } else {
    g_pDSBPrimary->SetVolume(DSBVOLUME_MIN);
    s_primaryMuted = true;
  }
}

// Rounds log10(percent/100)·5000 to the nearest integer by adding 0.5 and flooring. For example,
// 100 gives 0 and 10 gives floor(−4999.5) = −5000. 0 maps straight to DSBVOLUME_MIN, since
// log10(0) is not finite.
int VolumeToAttenuation(int percent) {
  if (percent == 0) return DSBVOLUME_MIN;
  const float a = std::log10(float(percent) * 0.01f) * 5000.0f + 0.5f;
  return int(std::floor(a));
}

// The inverse, rounded the same way: −5000 gives floor(10^−1·100 + 0.5) = 10. DSBVOLUME_MIN
// returns 0 directly, where the formula would give floor(1.5) = 1.
int AttenuationToVolume(int attenuation) {
  if (attenuation == DSBVOLUME_MIN) return 0;
  const float v = std::pow(10.0f, float(attenuation) * 0.0002f) * 100.0f + 0.5f;
  return int(std::floor(v));
}
