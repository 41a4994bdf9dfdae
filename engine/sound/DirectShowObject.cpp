#include "engine/sound/DirectShowObject.h"

#include "engine/core/Log.h"
#include "engine/sound/DirectSound.h"

namespace {

template <class I>
void SafeRelease(I*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}

}  // namespace

DirectShowObject::DirectShowObject() { InitializeCriticalSection(&m_cs); }

DirectShowObject::~DirectShowObject() {
  {
    CsGuard guard(&m_cs);
    if (m_nState == 2) StopLocked();
  }
  // Wakes the completion wait with EC_USERABORT and joins the thread before the graph goes.
  Terminate();
  ReleaseInterfaces();
  m_nState = 0;
  DeleteCriticalSection(&m_cs);
}

void DirectShowObject::OnTerminate() {
  IMediaEventSink* sink = nullptr;
  if (m_pGraphBuilder &&
      SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
    sink->Notify(EC_USERABORT, 0, 0);
    sink->Release();
  }
}

void DirectShowObject::ReleaseInterfaces() {
  SafeRelease(m_pBasicAudio);
  SafeRelease(m_pMediaPosition);
  SafeRelease(m_pMediaEvent);
  SafeRelease(m_pMediaControl);
  SafeRelease(m_pGraphBuilder);
}

bool DirectShowObject::Init() {
  CsGuard guard(&m_cs);
  if (m_nState != 0) return true;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_pGraphBuilder));
  if (FAILED(hr)) {
    LogMessage("CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", unsigned(hr));
    m_pGraphBuilder = nullptr;
    return false;
  }
  struct Query {
    const GUID& iid;
    void** out;
    const char* name;
  };
  const Query queries[] = {
      {IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl), "IID_IMediaControl"},
      {IID_IMediaEvent, reinterpret_cast<void**>(&m_pMediaEvent), "IID_IMediaEvent"},
      {IID_IMediaPosition, reinterpret_cast<void**>(&m_pMediaPosition), "IID_IMediaPosition"},
      {IID_IBasicAudio, reinterpret_cast<void**>(&m_pBasicAudio), "IID_IBasicAudio"},
  };
  for (const Query& q : queries) {
    hr = m_pGraphBuilder->QueryInterface(q.iid, q.out);
    if (FAILED(hr)) {
      LogMessage("m_pGraphBuilder->QueryInterface(%s) FAILED: %x\n", q.name, unsigned(hr));
      *q.out = nullptr;
    }
  }
  m_nState = 1;
  return true;
}

bool DirectShowObject::RenderFile(const char* name) {
  if (!m_pGraphBuilder || !name) return false;
  WCHAR wide[261] = {0};
  MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 261);
  wide[260] = 0;
  HRESULT hr = m_pGraphBuilder->RenderFile(wide, nullptr);
  if (FAILED(hr)) {
    LogMessage("m_pGraphBuilder->RenderFile FAILED: %x\n", unsigned(hr));
    return false;
  }
  IVideoWindow* video = nullptr;
  if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&video))) && video) {
    video->put_AutoShow(OAFALSE);
    video->Release();
  }
  return true;
}

bool DirectShowObject::Play(bool loop) {
  CsGuard guard(&m_cs);
  if (!m_pMediaControl) return false;
  if (m_nState == 2) StopLocked();
  HRESULT hr = m_pMediaControl->Run();
  if (FAILED(hr)) {
    LogMessage("m_pMediaControl->Run FAILED: %x\n", unsigned(hr));
    return false;
  }
  m_bLoop = loop;
  m_nState = 2;
  CThreadImpl::Resume();
  return true;
}

bool DirectShowObject::Stop() {
  bool self;
  unsigned ticket;
  {
    CsGuard guard(&m_cs);
    self = OnOwnThread();
    if (!m_pMediaControl) return false;
    if (m_nState == 1) return true;
    if (!StopLocked()) return false;
    if (!self) {
      Suspend();  // the thread parks at its next check
      return true;
    }
    ticket = SuspendTicket();  // taken under the lock: a Play from now on wakes the park below
  }
  // From the completion thread itself: park (without the lock) until the next Play resumes it.
  ParkUntilResumed(ticket);
  return true;
}

bool DirectShowObject::StopLocked() {
  HRESULT hr = m_pMediaControl->Stop();
  if (FAILED(hr)) {
    LogMessage("m_pMediaControl->Stop FAILED: %x\n", unsigned(hr));
    return false;
  }
  Rewind();
  m_nState = 1;
  return true;
}

bool DirectShowObject::Pause() {
  CsGuard guard(&m_cs);
  if (!m_pMediaControl) return false;
  HRESULT hr = m_pMediaControl->Pause();
  if (FAILED(hr)) {
    LogMessage("m_pMediaControl->Pause FAILED: %x\n", unsigned(hr));
    return false;
  }
  m_nState = 3;
  return true;
}

bool DirectShowObject::Resume() {
  CsGuard guard(&m_cs);
  if (!m_pMediaControl) return false;
  HRESULT hr = m_pMediaControl->Run();
  if (FAILED(hr)) {
    LogMessage("m_pMediaControl->Run FAILED: %x\n", unsigned(hr));
    return false;
  }
  m_nState = 2;
  return true;
}

bool DirectShowObject::Rewind() {
  if (!m_pMediaPosition) return false;
  HRESULT hr = m_pMediaPosition->put_CurrentPosition(0);
  if (FAILED(hr)) LogMessage("m_pMediaPosition->put_CurrentPosition FAILED: %x\n", unsigned(hr));
  return true;
}

float DirectShowObject::GetPosition() {
  if (!m_pMediaPosition) return 0.0f;
  REFTIME t = 0;
  HRESULT hr = m_pMediaPosition->get_CurrentPosition(&t);
  if (FAILED(hr)) {
    LogMessage("m_pMediaPosition->get_CurrentPosition FAILED: %x\n", unsigned(hr));
    return 0.0f;
  }
  return float(t);
}

float DirectShowObject::GetLength() {
  if (!m_pMediaPosition) return 0.0f;
  REFTIME t = 0;
  HRESULT hr = m_pMediaPosition->get_Duration(&t);
  if (FAILED(hr)) {
    LogMessage("m_pMediaPosition->get_Duration FAILED: %x\n", unsigned(hr));
    return 0.0f;
  }
  return float(t);
}

bool DirectShowObject::SetVolume(int percent) {
  CsGuard guard(&m_cs);
  if (!m_pBasicAudio) return false;
  if (m_bMuted) {
    m_nSavedVolume = percent;
    return true;
  }
  HRESULT hr = m_pBasicAudio->put_Volume(VolumeToAttenuation(percent));
  if (FAILED(hr)) {
    LogMessage("m_pBasicAudio->put_Volume FAILED: %x\n", unsigned(hr));
    return false;
  }
  return true;
}

int DirectShowObject::GetVolume() {
  if (!m_pBasicAudio) return 0;
  long attenuation = 0;
  HRESULT hr = m_pBasicAudio->get_Volume(&attenuation);
  if (FAILED(hr)) {
    LogMessage("m_pBasicAudio->get_Volume FAILED: %x\n", unsigned(hr));
    return 0;
  }
  return AttenuationToVolume(int(attenuation));
}

void DirectShowObject::ToggleMute() {
  CsGuard guard(&m_cs);
  if (!m_pBasicAudio) return;
  if (m_bMuted) {
    m_bMuted = false;
    HRESULT hr = m_pBasicAudio->put_Volume(VolumeToAttenuation(m_nSavedVolume));
    if (FAILED(hr)) LogMessage("m_pBasicAudio->put_Volume FAILED: %x\n", unsigned(hr));
  } else {
    m_nSavedVolume = GetVolume();
    HRESULT hr = m_pBasicAudio->put_Volume(DSBVOLUME_MIN);
    if (FAILED(hr)) LogMessage("m_pBasicAudio->put_Volume FAILED: %x\n", unsigned(hr));
    m_bMuted = true;
  }
}

bool DirectShowObject::IsPlaying() {
  CsGuard guard(&m_cs);
  return m_nState == 2;
}

int DirectShowObject::GetState() {
  CsGuard guard(&m_cs);
  return m_nState;
}

void DirectShowObject::Release() {
  Terminate();
  ReleaseInterfaces();
  m_nState = 0;
}

DWORD DirectShowObject::Run() {
  if (!m_pMediaEvent) return 1;
  while (!StopRequested()) {
    CheckGate();
    if (StopRequested()) break;
    long code = 0;
    HRESULT hr = m_pMediaEvent->WaitForCompletion(INFINITE, &code);
    if (FAILED(hr)) {
      LogMessage("m_pMediaEvent->WaitForCompletion FAILED: %x\n", unsigned(hr));
      return 1;
    }
    if (code != EC_COMPLETE) return 0;
    bool loop;
    {
      CsGuard guard(&m_cs);
      Rewind();
      loop = m_bLoop;
    }
    if (!loop) Stop();
    if (StopRequested()) break;
    if (GetState() != 2) return 0;
  }
  return 0;
}
