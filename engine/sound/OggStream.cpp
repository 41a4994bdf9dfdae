// Streamed playback (see OggStream.h).
//
//   1. DirectSoundStream   the ring buffer, its writes and its watcher thread
//   2. COggStream          decoding steps, the decoding thread, play/stop/pause, close
#include "engine/sound/OggStream.h"

#include "engine/core/Log.h"
#include "engine/sound/DirectSound.h"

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
  m_nState = 1;
  return true;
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
  CThreadImpl::Resume();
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
  if (!m_pSoundBuffer) return false;
  HRESULT hr = m_pSoundBuffer->SetVolume(VolumeToAttenuation(percent));
  if (FAILED(hr)) {
    LogMessage("m_pSoundBuffer->SetVolume FAILED: %x\n", unsigned(hr));
    return false;
  }
  return true;
}

int DirectSoundStream::GetVolume() {
  CsGuard guard(&m_cs);
  if (!m_pSoundBuffer) return 0;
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
  if (!m_pSoundBuffer) return;
  if (m_bMuted) {
    m_bMuted = false;
    HRESULT hr = m_pSoundBuffer->SetVolume(VolumeToAttenuation(m_nSavedVolume));
    if (FAILED(hr)) LogMessage("m_pSoundBuffer->SetVolume FAILED: %x\n", unsigned(hr));
  } else {
    m_nSavedVolume = GetVolume();
    HRESULT hr = m_pSoundBuffer->SetVolume(DSBVOLUME_MIN);
    if (FAILED(hr)) LogMessage("m_pSoundBuffer->SetVolume FAILED: %x\n", unsigned(hr));
    m_bMuted = true;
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
    bool park = false;
    unsigned ticket = 0;
    {
      CsGuard guard(&m_cs);
      if (!m_pSoundBuffer) break;
      if (m_nState == 2 && !m_bEnded) {
        const float elapsed = float(timeGetTime() - m_dwStartTime) * 0.001f;
        if (DWORD(float(m_format.nAvgBytesPerSec) * elapsed) >= m_dwWritten) {
          m_bEnded = true;
          StopLocked();
        }
      }
      if (m_nState != 2) {
        // Decided under the lock: a Play after this point resumes the park below.
        park = true;
        ticket = SuspendTicket();
      }
    }
    if (park) {
      ParkUntilResumed(ticket);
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
  if (!m_hScratch) {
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
  }
  m_nState = 1;
  return true;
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
  delete m_pStream;
  m_pStream = new DirectSoundStream;
  if (!m_pStream->Create(GetDirectSound(), m_pOggStream->GetFormat())) {
    delete m_pStream;
    m_pStream = nullptr;
    return false;
  }
  return true;
}

void COggStream::ResetReader() {
  if (!m_pOggStream) return;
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
      if (state == 0 || state == 1 || state == 5 || state == 6) ticket = SuspendTicket();
    }
    if (state == 0 || state == 1 || state == 5 || state == 6) {
      // The state was read under the lock together with the ticket: a Play in between resumes us.
      ParkUntilResumed(ticket);
      continue;
    }
    if (!m_pStream) {
      SleepOrStop(10);
      continue;
    }
    if (state == 3) {
      SleepOrStop(10);
    } else if (m_pStream->GetAvailableSize() <= kRefillThreshold) {
      SleepOrStop(10);
    } else {
      for (;;) {
        CsGuard guard(&m_cs);
        // Draining (3): the silence is appended once; the ring then plays out.
        if (StopRequested() || m_nFails >= kMaxFails || m_nState == 0 || m_nState == 1 || m_nState == 3) break;
        if (m_pStream->GetAvailableSize() <= kRefillThreshold) break;
        if (!FillNext()) ++m_nFails;
      }
      CsGuard guard(&m_cs);
      // Recovery after the decoder fell behind: the watcher stopped the ring at the point reached.
      if (m_pStream->EndedFlag() && !m_pStream->IsPlaying() && m_pStream->GetQueuedSize() > kRefillThreshold &&
          (m_nState == 2 || m_nState == 4))
        m_pStream->Play();
    }
    CsGuard guard(&m_cs);
    if ((m_nState == 2 || m_nState == 3 || m_nState == 4) && !m_pStream->IsPlaying()) {
      const bool recovering = m_pOggStream && m_pOggStream->GetDataRemaining() > 0 && m_pStream->EndedFlag();
      if (!recovering) m_nState = 1;
    }
    if (m_nFails >= kMaxFails) {
      LogMessage("OggStream::Run NumFails >= 10\n");
      m_pStream->Stop();
      ResetReader();
      m_nState = 1;
      // Parked, not ended: the next Play starts decoding again with a fresh count.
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
  ResetReader();
  m_nFails = 0;
  m_bFailed = false;
  m_bWroteData = false;
  FillNext();
  FillNext();
  m_nState = loop ? 4 : 2;
  m_pStream->Play();
  CThreadImpl::Resume();
  return true;
}

bool COggStream::Stop() {
  CsGuard guard(&m_cs);
  if (m_pStream) m_pStream->Stop();
  ResetReader();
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
  CThreadImpl::Resume();
  if (m_pStream) m_pStream->Play();
  m_nState = m_nState == 6 ? 4 : 2;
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
  return m_pOggStream ? float(m_pOggStream->GetTotalTime()) : 0.0f;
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
  if (m_hScratch) {
    LocalUnlock(m_hScratch);
    LocalFree(m_hScratch);
    m_hScratch = nullptr;
    m_pScratch = nullptr;
  }
}
