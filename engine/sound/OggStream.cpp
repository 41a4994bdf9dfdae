// Streamed playback (see OggStream.h).
//
//   1. DirectSoundStream   the ring buffer, its writes and its watcher thread
//   2. COggStream          decoding steps, the decoding thread, play/stop/pause, close
#include "engine/sound/OggStream.h"

#include "engine/core/Log.h"
#include "engine/sound/DirectSound.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// ---- 1. DirectSoundStream ----

DirectSoundStream::DirectSoundStream() { InitializeCriticalSection(&m_cs); }

DirectSoundStream::~DirectSoundStream() {
  Terminate();
  {
    CsGuard guard(&m_cs);
    if (m_pSoundBuffer) {
      m_pSoundBuffer->Release();
      m_pSoundBuffer = nullptr;
    }
  }
  DeleteCriticalSection(&m_cs);
}

bool DirectSoundStream::Create(IDirectSound8* device, const WAVEFORMATEX& format) {
  if (!device) return false;
  CsGuard guard(&m_cs);
  m_format = format;
  m_desc = DSBUFFERDESC{};
  m_desc.dwSize = sizeof(DSBUFFERDESC);
  m_desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC;
  m_desc.dwBufferBytes = 3 * format.nAvgBytesPerSec;
  m_desc.lpwfxFormat = &m_format;
  m_desc.guid3DAlgorithm = DS3DALG_DEFAULT;
  HRESULT hr = device->CreateSoundBuffer(&m_desc, &m_pSoundBuffer, nullptr);
  if (FAILED(hr)) {
    LogMessage("pDirectSound->CreateSoundBuffer FAILED: %x\n", unsigned(hr));
    m_pSoundBuffer = nullptr;
    return false;
  }
  m_caps = DSBCAPS{};
  m_caps.dwSize = sizeof(DSBCAPS);
  hr = m_pSoundBuffer->GetCaps(&m_caps);
  if (FAILED(hr)) {
    LogMessage("m_pSoundBuffer->GetCaps FAILED: %x\n", unsigned(hr));
    return false;
  }
  m_dwWriteOffset = 0;
  m_dwWritten = 0;
  m_bEnded = false;
  // A new buffer hears the volume of the one before it.
  if (m_bMuted || m_nVolume != 100) {
    hr = m_pSoundBuffer->SetVolume(m_bMuted ? DSBVOLUME_MIN : VolumeToAttenuation(m_nVolume));
    if (FAILED(hr)) LogMessage("m_pSoundBuffer->SetVolume FAILED: %x\n", unsigned(hr));
  }
  m_nState = 1;
  return true;
}

void DirectSoundStream::ReleaseBuffer() {
  CsGuard guard(&m_cs);
  if (!m_pSoundBuffer) return;
  StopLocked();
  m_pSoundBuffer->Release();
  m_pSoundBuffer = nullptr;
  m_nState = 0;
}

bool DirectSoundStream::HasBuffer() {
  CsGuard guard(&m_cs);
  return m_pSoundBuffer != nullptr;
}

DWORD DirectSoundStream::GetAvailableSize() {
  CsGuard guard(&m_cs);
  if (!m_pSoundBuffer) return 0;
  DWORD play = 0;
  HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&play, nullptr);
  if (FAILED(hr)) {
    LogMessage("m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", unsigned(hr));
    return 0;
  }
  const DWORD size = m_caps.dwBufferBytes;
  if (play == m_dwWriteOffset) return size;
  return (play + size - m_dwWriteOffset) % size;
}

DWORD DirectSoundStream::GetBufferSize() {
  CsGuard guard(&m_cs);
  return m_caps.dwBufferBytes;
}

DWORD DirectSoundStream::GetQueuedSize() {
  CsGuard guard(&m_cs);
  return m_caps.dwBufferBytes - GetAvailableSize();
}

bool DirectSoundStream::AddSoundData(const BYTE* data, DWORD bytes) {
  CsGuard guard(&m_cs);
  if (!m_pSoundBuffer || !data || !bytes) return false;
  if (GetAvailableSize() < bytes) {
    LogMessage("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
    return false;
  }
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0;
  DWORD n2 = 0;
  HRESULT hr = m_pSoundBuffer->Lock(m_dwWriteOffset, bytes, &p1, &n1, &p2, &n2, 0);
  if (hr == DSERR_BUFFERLOST) {
    m_pSoundBuffer->Restore();
    hr = m_pSoundBuffer->Lock(0, bytes, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR);
  }
  if (FAILED(hr)) {
    LogMessage("m_pSoundBuffer->Lock FAILED: %x\n", unsigned(hr));
    return false;
  }
  std::memcpy(p1, data, n1);
  if (p2 && n2) std::memcpy(p2, data + n1, n2);
  hr = m_pSoundBuffer->Unlock(p1, n1, p2, n2);
  if (FAILED(hr)) {
    LogMessage("m_pSoundBuffer->Unlock FAILED: %x\n", unsigned(hr));
    return false;
  }
  m_dwWritten += bytes;
  m_dwWriteOffset = (m_dwWriteOffset + bytes) % m_caps.dwBufferBytes;
  return true;
}

bool DirectSoundStream::AddSilence() {
  DWORD bytes;
  {
    CsGuard guard(&m_cs);
    bytes = DWORD(0.1 * m_format.nAvgBytesPerSec);
  }
  BYTE* silence = static_cast<BYTE*>(std::calloc(bytes ? bytes : 1, 1));
  if (!silence) {
    LogMessage("AddSilence::malloc FAILED\n");
    return false;
  }
  const bool ok = AddSoundData(silence, bytes);
  std::free(silence);
  return ok;
}

WAVEFORMATEX DirectSoundStream::GetFormat() {
  CsGuard guard(&m_cs);
  WAVEFORMATEX format{};
  if (!m_pSoundBuffer) return format;
  HRESULT hr = m_pSoundBuffer->GetFormat(&format, sizeof format, nullptr);
  if (FAILED(hr)) {
    LogMessage("m_pSoundBuffer->GetFormat FAILED: %x\n", unsigned(hr));
    return WAVEFORMATEX{};
  }
  return format;
}

bool DirectSoundStream::Play() {
  CsGuard guard(&m_cs);
  if (!m_pSoundBuffer) {
    LogMessage("DirectSoundStream == Can't play!\n");
    return false;
  }
  HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
  if (FAILED(hr)) {
    LogMessage("m_pSoundBuffer->Play FAILED: %x\n", unsigned(hr));
    return false;
  }
  m_bEnded = false;
  m_dwStartTime = timeGetTime();
  m_nState = 2;
  if (!CThreadImpl::Resume()) {
    LogMessage("DirectSoundStream: CreateThread FAILED for the watcher\n");
    StopLocked();
    return false;
  }
  return true;
}

bool DirectSoundStream::Stop() {
  CsGuard guard(&m_cs);
  return StopLocked();
}

bool DirectSoundStream::StopLocked() {
  if (!m_pSoundBuffer || m_nState != 2) return false;
  HRESULT hr = m_pSoundBuffer->Stop();
  if (FAILED(hr)) LogMessage("m_pSoundBuffer->Stop FAILED: %x\n", unsigned(hr));
  hr = m_pSoundBuffer->SetCurrentPosition(0);
  if (FAILED(hr)) LogMessage("m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", unsigned(hr));
  m_nState = 1;
  m_dwWriteOffset = 0;
  m_dwWritten = 0;
  return true;
}

bool DirectSoundStream::SetVolume(int percent) {
  CsGuard guard(&m_cs);
  if (m_bMuted) {
    m_nSavedVolume = percent;
    return true;
  }
  m_nVolume = percent;
  if (!m_pSoundBuffer) return true;  // applied when the buffer is made
  HRESULT hr = m_pSoundBuffer->SetVolume(VolumeToAttenuation(percent));
  if (FAILED(hr)) {
    LogMessage("m_pSoundBuffer->SetVolume FAILED: %x\n", unsigned(hr));
    return false;
  }
  return true;
}

int DirectSoundStream::GetVolume() {
  CsGuard guard(&m_cs);
  if (!m_pSoundBuffer) return m_bMuted ? 0 : m_nVolume;
  LONG attenuation = 0;
  HRESULT hr = m_pSoundBuffer->GetVolume(&attenuation);
  if (FAILED(hr)) {
    LogMessage("m_pSoundBuffer->GetVolume FAILED: %x\n", unsigned(hr));
    return 0;
  }
  return AttenuationToVolume(attenuation);
}

void DirectSoundStream::ToggleMute() {
  CsGuard guard(&m_cs);
  // Without a buffer only the flags change; the next buffer is made with them.
  if (m_bMuted) {
    m_bMuted = false;
    m_nVolume = m_nSavedVolume;
    if (!m_pSoundBuffer) return;
    HRESULT hr = m_pSoundBuffer->SetVolume(VolumeToAttenuation(m_nSavedVolume));
    if (FAILED(hr)) LogMessage("m_pSoundBuffer->SetVolume FAILED: %x\n", unsigned(hr));
  } else {
    m_nSavedVolume = GetVolume();
    m_bMuted = true;
    if (!m_pSoundBuffer) return;
    HRESULT hr = m_pSoundBuffer->SetVolume(DSBVOLUME_MIN);
    if (FAILED(hr)) LogMessage("m_pSoundBuffer->SetVolume FAILED: %x\n", unsigned(hr));
  }
}

bool DirectSoundStream::IsPlaying() {
  CsGuard guard(&m_cs);
  return m_pSoundBuffer && m_nState == 2;
}

bool DirectSoundStream::HasEnded() {
  CsGuard guard(&m_cs);
  return m_bEnded && !(m_pSoundBuffer && m_nState == 2);
}

bool DirectSoundStream::EndedFlag() {
  CsGuard guard(&m_cs);
  return m_bEnded;
}

DWORD DirectSoundStream::Run() {
  {
    CsGuard guard(&m_cs);
    if (!m_pSoundBuffer) return 1;
  }
  while (!StopRequested()) {
    bool idle = false;
    unsigned ticket = 0;
    {
      CsGuard guard(&m_cs);
      if (m_pSoundBuffer && m_nState == 2 && !m_bEnded) {
        const float elapsed = float(timeGetTime() - m_dwStartTime) * 0.001f;
        if (DWORD(float(m_format.nAvgBytesPerSec) * elapsed) >= m_dwWritten) {
          m_bEnded = true;
          StopLocked();
        }
      }
      if (!m_pSoundBuffer || m_nState != 2) {
        // Decided under the lock: a Play after this point keeps the thread going.
        idle = true;
        ticket = SuspendTicket();
      }
    }
    if (idle) {
      if (ExitUnlessResumed(ticket)) return 0;
      continue;
    }
    if (!SleepOrStop(50)) break;
  }
  return 0;
}

// ---- 2. COggStream ----

COggStream::COggStream() {
  InitializeCriticalSection(&m_cs);
  m_bLockReady = true;
}

COggStream::~COggStream() {
  Close();
  DeleteCriticalSection(&m_cs);
}

bool COggStream::Init() {
  CsGuard guard(&m_cs);
  m_nState = 1;
  return true;
}

bool COggStream::AllocScratchLocked() {
  if (m_hScratch) return true;
  m_hScratch = LocalAlloc(LMEM_FIXED, kChunk);
  if (!m_hScratch) {
    LogMessage("m_pOggStream->Init FAILED, LocalAlloc returned NULL\n");
    return false;
  }
  m_pScratch = static_cast<BYTE*>(LocalLock(m_hScratch));
  if (!m_pScratch) {
    LogMessage("m_pOggStream->Init FAILED, LocalLock returned NULL\n");
    LocalFree(m_hScratch);
    m_hScratch = nullptr;
    return false;
  }
  return true;
}

void COggStream::FreeScratchLocked() {
  if (!m_hScratch) return;
  LocalUnlock(m_hScratch);
  LocalFree(m_hScratch);
  m_hScratch = nullptr;
  m_pScratch = nullptr;
}

bool COggStream::Open(const char* name) {
  CsGuard guard(&m_cs);
  delete m_pOggStream;
  m_pOggStream = new COggSoundRead;
  HRESULT hr = m_pOggStream->Open(0, name);
  if (FAILED(hr)) {
    LogMessage("m_pOggStream->Open %u %s FAILED: %x\n", 0u, name ? name : "", unsigned(hr));
    delete m_pOggStream;
    m_pOggStream = nullptr;
    return false;
  }
  m_Name = name;
  m_fLength = float(m_pOggStream->GetTotalTime());
  delete m_pStream;
  m_pStream = new DirectSoundStream;
  // The ring is made once to check the format, then again at each play.
  const bool made = m_pStream->Create(GetDirectSound(), m_pOggStream->GetFormat());
  ReleaseLocked();
  if (!made) {
    delete m_pStream;
    m_pStream = nullptr;
    return false;
  }
  return true;
}

bool COggStream::StartLocked() {
  if (!AllocScratchLocked()) return false;
  if (!m_pOggStream->IsOpen()) {
    HRESULT hr = m_pOggStream->Open(0, m_Name.c_str());
    if (FAILED(hr)) {
      LogMessage("m_pOggStream->Open %u %s FAILED: %x\n", 0u, m_Name.c_str(), unsigned(hr));
      return false;
    }
  }
  return m_pStream->HasBuffer() || m_pStream->Create(GetDirectSound(), m_pOggStream->GetFormat());
}

void COggStream::ReleaseLocked() {
  if (m_pStream) m_pStream->ReleaseBuffer();
  if (m_pOggStream) m_pOggStream->Close();
  FreeScratchLocked();
}

DWORD COggStream::RefillThreshold(DWORD ring) {
  // Never below a chunk: a refill must find room for the chunk it decodes.
  const DWORD room = ring > DWORD(kChunk) ? ring - kChunk : 0;
  return std::max<DWORD>(std::min<DWORD>(kRefillThreshold, room), kChunk - 1);
}

DWORD COggStream::RecoveryThreshold(DWORD ring) {
  // The ring always reaches this much queued once it is topped up (less than a chunk free).
  const DWORD room = ring > DWORD(kChunk) ? ring - kChunk : 0;
  return std::min<DWORD>(kRefillThreshold, room);
}

void COggStream::ResetReader() {
  if (!m_pOggStream || !m_pOggStream->IsOpen()) return;
  HRESULT hr = m_pOggStream->Reset();
  if (FAILED(hr)) LogMessage("m_pOggStream->Reset FAILED: %x\n", unsigned(hr));
}

bool COggStream::FillNext() {
  CsGuard guard(&m_cs);
  if (!m_pOggStream || !m_pStream || !m_pScratch) return false;
  if (m_pStream->GetAvailableSize() < kChunk) return false;
  if (m_pOggStream->GetDataRemaining() == 0) {
    if (m_nState != 4) {
      m_pStream->AddSilence();
      m_nState = 3;
      return true;
    }
    ResetReader();
  }
  UINT read = 0;
  HRESULT hr = m_pOggStream->Read(kChunk, m_pScratch, &read);
  if (FAILED(hr)) {
    LogMessage("m_pOggStream->Read FAILED: %x\n", unsigned(hr));
    return false;
  }
  if (read > 0 && m_pStream->AddSoundData(m_pScratch, read)) {
    m_bWroteData = true;
    return true;
  }
  return false;
}

DWORD COggStream::Run() {
  {
    bool hasReader;
    {
      CsGuard guard(&m_cs);
      hasReader = m_pOggStream != nullptr;
    }
    if (!hasReader && !Init()) return 1;
  }
  while (!StopRequested()) {
    int state;
    unsigned ticket = 0;
    {
      CsGuard guard(&m_cs);
      state = m_nState;
      ticket = SuspendTicket();
    }
    if (state == 0 || state == 1 || state == 5 || state == 6) {
      // Nothing to decode: the thread ends. The state was read under the lock together with the
      // ticket, so a Play in between keeps it going instead.
      if (ExitUnlessResumed(ticket)) return 0;
      continue;
    }
    if (!m_pStream) {
      SleepOrStop(10);
      continue;
    }
    const DWORD ring = m_pStream->GetBufferSize();
    if (state == 3) {
      SleepOrStop(10);
    } else if (m_pStream->GetAvailableSize() <= RefillThreshold(ring)) {
      SleepOrStop(10);
    } else {
      for (;;) {
        CsGuard guard(&m_cs);
        // Draining (3): the silence is appended once; the ring then plays out.
        if (StopRequested() || m_nFails >= kMaxFails || m_nState == 0 || m_nState == 1 || m_nState == 3) break;
        if (m_pStream->GetAvailableSize() <= RefillThreshold(ring)) break;
        if (!FillNext()) ++m_nFails;
      }
      CsGuard guard(&m_cs);
      // Recovery after the decoder fell behind: the watcher stopped the ring at the point reached.
      if (m_pStream->EndedFlag() && !m_pStream->IsPlaying() && m_pStream->GetQueuedSize() > RecoveryThreshold(ring) &&
          (m_nState == 2 || m_nState == 4))
        m_pStream->Play();
    }
    CsGuard guard(&m_cs);
    // Read again under the lock: a Play since the read above may have made a new ring.
    const DWORD size = m_pStream->GetBufferSize();
    if ((m_nState == 2 || m_nState == 4) && m_pStream->HasBuffer() && size < DWORD(kChunk) && m_pOggStream &&
        m_pOggStream->GetDataRemaining() > 0) {
      // A ring smaller than one chunk can never take the data that is left: the track ends.
      LogMessage("COggStream: the ring (%u bytes) is smaller than a chunk; the track ends\n", unsigned(size));
      ReleaseLocked();
      m_nState = 1;
      m_bFailed = true;
      continue;
    }
    if ((m_nState == 2 || m_nState == 3 || m_nState == 4) && !m_pStream->IsPlaying()) {
      const bool recovering = m_pOggStream && m_pOggStream->GetDataRemaining() > 0 && m_pStream->EndedFlag();
      if (!recovering) {
        m_nState = 1;
        ReleaseLocked();  // played out: the file and the ring go until the next play
      }
    }
    if (m_nFails >= kMaxFails) {
      LogMessage("OggStream::Run NumFails >= 10\n");
      ReleaseLocked();
      m_nState = 1;
      // Stopped, not ended for good: the next Play starts decoding again with a fresh count.
      m_bFailed = true;
      m_nFails = 0;
    }
  }
  return 0;
}

bool COggStream::Play(bool loop) {
  CsGuard guard(&m_cs);
  if (!m_pOggStream || !m_pStream) return false;
  if (m_nState == 2 || m_nState == 3 || m_nState == 4) Stop();
  m_nFails = 0;
  m_bFailed = false;
  m_bWroteData = false;
  if (!StartLocked()) {
    ReleaseLocked();
    m_bFailed = true;
    return false;
  }
  ResetReader();
  FillNext();
  FillNext();
  m_nState = loop ? 4 : 2;
  m_pStream->Play();
  if (!CThreadImpl::Resume()) {
    LogMessage("COggStream: CreateThread FAILED for the decoder\n");
    Stop();
    m_bFailed = true;
    return false;
  }
  return true;
}

bool COggStream::Stop() {
  CsGuard guard(&m_cs);
  // The file and the ring go until the next play.
  ReleaseLocked();
  m_nState = 1;
  return true;
}

void COggStream::Pause() {
  CsGuard guard(&m_cs);
  if (m_pStream) m_pStream->Stop();
  m_nState = m_nState == 4 ? 6 : 5;
}

void COggStream::Resume() {
  CsGuard guard(&m_cs);
  m_nState = m_nState == 6 ? 4 : 2;
  if (m_pStream) m_pStream->Play();
  if (!CThreadImpl::Resume()) LogMessage("COggStream: CreateThread FAILED for the decoder\n");
}

bool COggStream::IsPlaying() {
  CsGuard guard(&m_cs);
  return m_nState == 2 || m_nState == 3 || m_nState == 4;
}

bool COggStream::HasFailed() {
  CsGuard guard(&m_cs);
  // Gave up, or ended without a byte of the track reaching the buffer.
  return m_bFailed || (m_nState == 1 && !m_bWroteData);
}

int COggStream::GetState() {
  CsGuard guard(&m_cs);
  return m_nState;
}

float COggStream::GetPosition() {
  CsGuard guard(&m_cs);
  return m_pOggStream ? float(m_pOggStream->GetTimePosition()) : 0.0f;
}

float COggStream::GetLength() {
  CsGuard guard(&m_cs);
  if (!m_pOggStream) return 0.0f;
  return m_pOggStream->IsOpen() ? float(m_pOggStream->GetTotalTime()) : m_fLength;
}

bool COggStream::SetVolume(int percent) { return m_pStream ? m_pStream->SetVolume(percent) : false; }

int COggStream::GetVolume() { return m_pStream ? m_pStream->GetVolume() : 0; }

void COggStream::ToggleMute() {
  if (m_pStream) m_pStream->ToggleMute();
}

void COggStream::Close() {
  if (m_bClosed) return;
  m_bClosed = true;
  {
    CsGuard guard(&m_cs);
    m_nState = 0;
    if (m_pStream) m_pStream->Stop();
    ResetReader();
    m_nState = 1;
  }
  // Stop and join the decoder before anything it uses goes.
  Terminate();
  CsGuard guard(&m_cs);
  delete m_pStream;  // joins the watcher
  m_pStream = nullptr;
  if (m_pOggStream) {
    m_pOggStream->Close();
    delete m_pOggStream;
    m_pOggStream = nullptr;
  }
  FreeScratchLocked();
}
