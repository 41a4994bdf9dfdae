// The music player: an ordered list of tracks, each bound to one back end when it is added (the
// BASS library when present, a DirectShow graph, an Ogg stream or a static sound buffer), and a
// queue of small commands stepped once per frame on the main thread.
#pragma once

#include "engine/core/Timer.h"

#include <windows.h>

#include <string>
#include <vector>

class SoundObject;
class DirectShowObject;
class COggStream;

// The BASS entry points the player binds by name.
struct BassApi {
  typedef unsigned long long QWORD;
  BOOL(WINAPI* Init)(int device, DWORD freq, DWORD flags, HWND win, const GUID* clsid) = nullptr;
  BOOL(WINAPI* Free)() = nullptr;
  BOOL(WINAPI* SetConfig)(DWORD option, DWORD value) = nullptr;
  DWORD(WINAPI* GetConfig)(DWORD option) = nullptr;
  DWORD(WINAPI* GetVersion)() = nullptr;
  DWORD(WINAPI* StreamCreateFile)(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) = nullptr;
  BOOL(WINAPI* StreamFree)(DWORD handle) = nullptr;
  BOOL(WINAPI* ChannelPlay)(DWORD handle, BOOL restart) = nullptr;
  BOOL(WINAPI* ChannelStop)(DWORD handle) = nullptr;
  int(WINAPI* ErrorGetCode)() = nullptr;
  DWORD(WINAPI* ChannelIsActive)(DWORD handle) = nullptr;
  DWORD(WINAPI* ChannelFlags)(DWORD handle, DWORD flags, DWORD mask) = nullptr;
  DWORD(WINAPI* PluginLoad)(const char* file, DWORD flags) = nullptr;
  QWORD(WINAPI* ChannelGetPosition)(DWORD handle, DWORD mode) = nullptr;
  double(WINAPI* ChannelBytes2Seconds)(DWORD handle, QWORD position) = nullptr;
  QWORD(WINAPI* ChannelGetLength)(DWORD handle, DWORD mode) = nullptr;

  // The library's one global stream volume is muted once for all BASS tracks.
  bool muted = false;
  DWORD savedVolume = 0;
};

class MusicTrack {
public:
  explicit MusicTrack(BassApi* bass) : m_pBass(bass) {}
  ~MusicTrack();
  MusicTrack(const MusicTrack&) = delete;
  MusicTrack& operator=(const MusicTrack&) = delete;

  void Play(bool loop);
  void Stop();
  void SetVolume(int percent);
  int GetVolume() const { return m_nVolume; }
  void SetRange(int low, int high) {
    m_nRangeLow = low;
    m_nRangeHigh = high;
  }
  void ToggleMute();
  bool IsPlaying();
  // The last play ended by its back end failing rather than by reaching the end.
  bool HasFailed();
  float GetPosition();
  float GetLength();

  SoundObject* m_pSoundObject = nullptr;
  DirectShowObject* m_pDirectShowObject = nullptr;
  COggStream* m_pOggStream = nullptr;
  DWORD m_hBassStream = 0;
  int m_nRangeLow = 0;
  int m_nRangeHigh = 100;
  int m_nVolume = 100;

private:
  BassApi* m_pBass;
};

struct MusicCommand {
  int code;
  int interrupt;
};

class CMusicPlayer {
public:
  CMusicPlayer();
  ~CMusicPlayer();
  CMusicPlayer(const CMusicPlayer&) = delete;
  CMusicPlayer& operator=(const CMusicPlayer&) = delete;

  bool AddTrack(const char* name, int type, int low, int high);
  bool AddPlaylist(const char* path, int low, int high);
  bool AddTrackFile(const char* name) { return AddTrack(name, 1, 0, 100); }
  void Play(bool loop, bool fade);
  void Stop(bool fade);
  void PlayNext(bool loop, bool fade);
  void Update();
  void SetVolume(unsigned percent);
  void ToggleMute();
  void SetCurrentTrack(int index) { m_nCurrentTrack = index; }
  void SetFadeInTime(float seconds) { m_fFadeInTime = seconds; }
  void SetFadeOutTime(float seconds) { m_fFadeOutTime = seconds; }
  MusicTrack* GetFirstTrack() { return m_Tracks.empty() ? nullptr : m_Tracks.front(); }
  void Reset();

  int GetState() const { return m_nState; }
  int GetPlayingTrack() const { return m_nPlayingTrack; }
  const std::vector<MusicCommand>& GetQueue() const { return m_Queue; }

  HMODULE m_hBass = nullptr;
  bool m_bBassUsable = false;
  std::vector<MusicTrack*> m_Tracks;
  int m_nCurrentTrack = -1;
  unsigned m_nVolumeOn = 100;
  unsigned m_nVolumeOff = 0;

private:
  void LoadBass();
  // Play without starting a new count of failed tracks (the next track of a playlist).
  void PlaySequence(bool loop, bool fade);
  void Push(int code, int interrupt);
  void Carry(int code);

  BassApi m_Bass;
  std::vector<MusicCommand> m_Queue;
  bool m_bFrontIsInterrupt = false;
  int m_nState = 0;
  int m_nPlayingTrack = -1;
  bool m_bLoop = false;
  bool m_bFade = false;
  CAdjustableLocalTimer m_FadeInTimer;
  CAdjustableLocalTimer m_FadeOutTimer;
  float m_fFadeInTime = 1.0f;
  float m_fFadeOutTime = 2.0f;
  // Tracks that ended by failing, one after another; a whole round of them idles the player.
  size_t m_nFailedInARow = 0;
};
