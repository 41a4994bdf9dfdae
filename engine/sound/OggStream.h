// Streamed playback: DirectSoundStream, a looping three-second DirectSound buffer used as a ring
// with a watcher thread that stops it once everything written has been played, and COggStream, an
// Ogg Vorbis reader feeding that ring from a decoding thread in 40960-byte chunks.
//
// A stream holds its file, its ring and its threads only while it plays: Open checks the file and
// the ring's format, then lets both go; Play opens the file and makes the ring again, Stop (and the
// end of a single play) gives them back. So a playlist of many tracks costs one playing track.
//
// Every field the main thread and a stream's threads share is read and written under a lock: the
// ring's own lock for DirectSoundStream, the stream's lock for COggStream (taken first when both are).
#pragma once

#include "engine/sound/SoundRead.h"
#include "engine/sound/Thread.h"

#include <dsound.h>

#include <string>

class DirectSoundStream : public CThreadImpl<DirectSoundStream, CThreadT<1>> {
public:
  DirectSoundStream();
  ~DirectSoundStream() override;

  bool Create(IDirectSound8* device, const WAVEFORMATEX& format);
  // Stops and releases the buffer (its memory); the volume and mute state stay for the next Create.
  void ReleaseBuffer();
  bool HasBuffer();
  DWORD GetAvailableSize();
  DWORD GetBufferSize();
  bool AddSoundData(const BYTE* data, DWORD bytes);
  bool AddSilence();
  WAVEFORMATEX GetFormat();
  bool Play();
  bool Stop();
  bool SetVolume(int percent);
  int GetVolume();
  void ToggleMute();
  bool IsPlaying();
  bool HasEnded();
  // The ended flag alone (the watcher stopped the buffer because everything written was played).
  bool EndedFlag();
  // Bytes written and not yet played: ring size − free space.
  DWORD GetQueuedSize();

  // The watcher thread.
  DWORD Run();

  IDirectSoundBuffer* m_pSoundBuffer = nullptr;

private:
  bool StopLocked();

  CRITICAL_SECTION m_cs;
  DSBCAPS m_caps{};
  DSBUFFERDESC m_desc{};
  WAVEFORMATEX m_format{};
  DWORD m_dwWriteOffset = 0;
  int m_nSavedVolume = 0;
  int m_nVolume = 100;  // the volume last set, applied to each new buffer
  bool m_bMuted = false;
  bool m_bEnded = false;
  DWORD m_dwWritten = 0;
  DWORD m_dwStartTime = 0;
  int m_nState = 0;
};

class COggStream : public CThreadImpl<COggStream, CThreadT<1>> {
public:
  enum { kChunk = 40960, kRefillThreshold = 81920, kMaxFails = 10 };

  COggStream();
  ~COggStream() override;

  bool Init();
  bool Open(const char* name);
  bool Play(bool loop);
  bool Stop();
  void Pause();
  void Resume();
  bool IsPlaying();
  float GetPosition();
  float GetLength();
  bool SetVolume(int percent);
  int GetVolume();
  void ToggleMute();
  void Close();
  // The last play failed: its decoder gave up (ten failed decoding steps), or it ended without
  // any of the track's data reaching the buffer.
  bool HasFailed();
  int GetState();

  DirectSoundStream* GetStream() { return m_pStream; }
  COggSoundRead* GetReader() { return m_pOggStream; }

  // The decoding thread.
  DWORD Run();
  bool FillNext();

  // Free space above which the decoder refills, and queued bytes above which a ring the watcher
  // stopped starts again: 81920 bytes, capped by what a ring of `ring` bytes can hold (a mono
  // file at a low rate has a ring smaller than 81920 bytes).
  static DWORD RefillThreshold(DWORD ring);
  static DWORD RecoveryThreshold(DWORD ring);

  COggSoundRead* m_pOggStream = nullptr;

private:
  void ResetReader();
  // Opens the reader and makes the ring when the stream starts (caller holds the lock).
  bool StartLocked();
  // Lets the reader's file, the ring and the scratch block go (caller holds the lock).
  void ReleaseLocked();
  // The 40960-byte decoding block, held while the stream plays (caller holds the lock).
  bool AllocScratchLocked();
  void FreeScratchLocked();

  DirectSoundStream* m_pStream = nullptr;
  BYTE* m_pScratch = nullptr;
  HLOCAL m_hScratch = nullptr;
  CRITICAL_SECTION m_cs;
  bool m_bLockReady = false;
  int m_nState = 0;
  int m_nFails = 0;
  bool m_bFailed = false;
  bool m_bWroteData = false;
  bool m_bClosed = false;
  std::string m_Name;      // what Open was given, opened again at each play
  float m_fLength = 0.0f;  // the total time, read at Open
};
