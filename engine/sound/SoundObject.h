// Sound objects: a sound held whole in one static DirectSound buffer, optionally in 3D, with a
// volume range, mute, repeats and an optional distance-volume function that silences the sound
// while it cannot be heard and resumes it at the right point later. Every live sound object is in
// one process-wide list, stepped once per frame by UpdateSoundObjects (main thread only).
#pragma once

#include "engine/sound/SoundRead.h"

#include <d3dx9math.h>
#include <dsound.h>

#include <string>
#include <vector>

class Object;

// Volume factor (0..1) of a sound at `distance` from the listener.
class SoundDistanceFunction {
public:
  virtual ~SoundDistanceFunction() = default;
  virtual float operator()(float distance, float minDistance, float maxDistance) = 0;
};

// Minimum and maximum distance, for SetObjectProperties' record variant.
struct SoundDistances {
  float minDistance = 0.0f;
  float maxDistance = 0.0f;
};

class SoundObject {
public:
  class CLoadingProgressHandler {
  public:
    virtual int OnLoadingProgress(unsigned done, unsigned total) = 0;

  protected:
    ~CLoadingProgressHandler() = default;
  };

  SoundObject();
  virtual ~SoundObject();
  SoundObject(const SoundObject&) = delete;
  SoundObject& operator=(const SoundObject&) = delete;

  HRESULT Create(const char* name, int readerType, bool is3D, bool frequencyControl);
  HRESULT PlayBuffer(bool loop);
  HRESULT PlayTimes(int count);
  HRESULT Stop();
  HRESULT SetVolume(unsigned percent);
  unsigned GetVolume();
  void SetVolumeRange(unsigned low, unsigned high);
  void SetVolumeRangeOnly(unsigned low, unsigned high);
  void ToggleMute();
  bool IsPlaying();
  float GetDuration() const { return m_fDuration; }
  std::string GetName() const { return m_Name; }
  DSBCAPS GetCaps();
  bool Is3D() const { return m_pDS3DBuffer != nullptr; }
  bool IsSoftware();
  HRESULT SetPlayPosition(float seconds);
  float GetPlayPosition();
  void SetPosition(const D3DXVECTOR3& position);
  D3DXVECTOR3 GetPosition();
  D3DXVECTOR3 GetVelocity();
  void SetVelocity(const D3DXVECTOR3& velocity);
  HRESULT SetObjectProperties(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity, float minDistance,
                              float maxDistance);
  HRESULT SetObjectProperties(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity,
                              const SoundDistances& distances);
  HRESULT SetObjectProperties(float minDistance, float maxDistance);
  SoundDistances GetDistances() const { return SoundDistances{m_fMinDistance, m_fMaxDistance}; }
  void ReadParameters();
  void SetDistanceFunction(SoundDistanceFunction* function) { m_pDistanceFunction = function; }
  DWORD GetFrequency();
  DWORD GetBaseFrequency() const { return m_dwBaseFrequency; }
  void SetFrequency(DWORD hz);
  void SetConeAngles(DWORD inside, DWORD outside);
  void AttachToObject(Object* object);
  void DetachObject() { m_pPositionSource = nullptr; }
  Object* GetAttachedObject() const { return m_pPositionSource; }
  void UpdatePosition();
  // The per-frame step of this sound (the body of UpdateSoundObjects for one sound).
  void Update();

  bool IsMuted() const { return m_bMuted; }
  bool IsSilenced() const { return m_bSilenced; }
  bool IsMarkedPlaying() const { return m_bPlaying; }

  // Fields the shell reads at release.
  IDirectSoundBuffer* m_pDSBuffer = nullptr;
  IDirectSound3DBuffer* m_pDS3DBuffer = nullptr;
  CSoundRead* m_pWaveSoundRead = nullptr;

private:
  HRESULT CreateStaticBuffer(const char* name, int readerType, bool is3D, bool frequencyControl);
  HRESULT FillBuffer();
  HRESULT RestoreBuffers();
  void SetBufferPosition(const D3DXVECTOR3& position);
  DWORD CursorFor(float seconds) const;

  DS3DBUFFER m_dsBufferParams{};
  DWORD m_dwDataBytes = 0;
  float m_fDuration = 0.0f;
  DWORD m_dwDeferred = 0;
  BOOL m_bPlaying = FALSE;
  std::string m_Name;
  unsigned m_nRangeLow = 0;
  unsigned m_nRangeHigh = 100;
  unsigned m_nVolume = 100;
  BOOL m_bMuted = FALSE;
  int m_nRepeatsLeft = 0;
  D3DXVECTOR3 m_vPosition{0.0f, 0.0f, 0.0f};
  Object* m_pPositionSource = nullptr;
  DWORD m_dwBaseFrequency = 0;
  BOOL m_bLooping = FALSE;
  SoundDistanceFunction* m_pDistanceFunction = nullptr;
  float m_fDistanceFactor = 1.0f;
  float m_fMinDistance = 0.0f;
  float m_fMaxDistance = 0.0f;
  BOOL m_bSilenced = FALSE;
  float m_fSilencedPosition = 0.0f;
  DWORD m_dwSilencedTime = 0;
};

void SetSoundLoadingProgressHandler(SoundObject::CLoadingProgressHandler* handler);
// Mutes or restores every sound object; the number of sound objects.
int ToggleSoundsMute();
void UpdateSoundObjects();
void UpdateSoundPositions(float scale);
D3DXVECTOR3 ScaleSoundVector(const D3DXVECTOR3& vector);
SoundObject* FindSoundByObject(Object* object);
// Every live sound object in creation order.
const std::vector<SoundObject*>& GetSoundObjects();
void SetDefaultSoundDistanceFunction(SoundDistanceFunction* function);

// The world position of a position source; filled by the scene graph (null: sources are not read).
typedef D3DXVECTOR3 (*SoundSourcePositionHook)(Object* object);
void SetSoundSourcePositionHook(SoundSourcePositionHook hook);
