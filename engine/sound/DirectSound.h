// The process-wide DirectSound 8 device: primary buffer, 3D listener, the device's description in
// the log, and the one conversion between volume percentages and attenuation.
//
// Engine positions and vectors (x, y, z) are handed to DirectSound as (x, z, y).
#pragma once

#include <dsound.h>
#include <d3dx9math.h>

#include <string>

// An engine vector as DirectSound takes it, and back.
inline D3DVECTOR Swapped(const D3DXVECTOR3& v) { return D3DVECTOR{v.x, v.z, v.y}; }
inline D3DXVECTOR3 Unswapped(const D3DVECTOR& v) { return D3DXVECTOR3(v.x, v.z, v.y); }

extern IDirectSound8* g_pDS;
extern IDirectSoundBuffer* g_pDSBPrimary;
extern IDirectSound3DListener* g_pDSListener;

HRESULT InitDirectSound(HWND window);
// Restores a muted primary volume, releases primary buffer, listener and device (logging each)
// and uninitialises COM.
void ReleaseDirectSound();
IDirectSound8* GetDirectSound();

HRESULT SetRolloffFactor(float factor);
HRESULT SetDistanceFactor(float factor);
float GetDistanceFactor();
// The stored copies of the last values set.
float GetStoredRolloffFactor();
float GetStoredDistanceFactor();

// Position, velocity, front and top in engine axes; applied immediately.
HRESULT SetListener(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity, const D3DXVECTOR3& front,
                    const D3DXVECTOR3& top);
// The listener position last set, in engine axes.
const D3DXVECTOR3& GetLastListenerPosition();
// The listener parameters as last written.
const DS3DLISTENER& GetListenerParameters();
// The capabilities read at initialisation.
const DSCAPS& GetSoundDeviceCaps();

DSCAPS GetSoundDeviceBufferCaps();
std::string GetSoundDeviceSpeakerConfig();
void TogglePrimaryMute();

// Percent 0..100 <-> hundredths of a decibel; a tenfold drop of the percentage is 50 dB.
int VolumeToAttenuation(int percent);
int AttenuationToVolume(int attenuation);
