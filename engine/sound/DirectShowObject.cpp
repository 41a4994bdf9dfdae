/*
 * Plays one file through a DirectShow filter graph and keeps a completion thread that loops it or
 * stops it at the end of the stream. Init creates the graph and queries its control, event,
 * position and audio interfaces (state 0 to 1). RenderFile builds the graph for a file, Play runs
 * it and starts the thread in Run (state 2), Pause sets 3, and Stop rewinds and returns to 1.
 * Members that change the state or the graph take m_cs, which Run also takes. Terminate is only
 * called with m_cs released, and OnTerminate wakes Run's wait by posting EC_USERABORT to the
 * graph.
 */
#include "engine/sound/DirectShowObject.h"

#include "engine/core/Log.h"
#include "engine/sound/DirectSound.h"
#include "platform/dshow/regular_file.h"

#include <vector>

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
    // Only a running graph (state 2) is stopped here, under the lock, before the thread is ended
    // outside it.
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
  // The sink is queried fresh from the builder, and without a builder nothing is posted.
  // WaitForCompletion returns on EC_USERABORT with that code, which Run treats as the end.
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
  // Any initialised state returns true without a new graph. A failed CoCreateInstance leaves state
  // 0, so a later Init tries again.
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
    // A missing interface is logged and left null, but Init still succeeds; the members that need
    // it then return false or 0.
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
  // Sized by characters, not bytes: a name in a multi-byte code page has fewer characters than bytes.
  const int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  std::vector<WCHAR> wide(size_t(count > 0 ? count : 1), 0);
  if (count <= 0 || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide.data(), count) != count) {
    LogMessage("MultiByteToWideChar FAILED: %x (%s)\n", unsigned(GetLastError()), name);
    return false;
  }
  HRESULT hr = m_pGraphBuilder->RenderFile(wide.data(), nullptr);
  if (FAILED(hr)) {
    LogMessage("m_pGraphBuilder->RenderFile FAILED: %x\n", unsigned(hr));
    if (hr == platform::dshow::kNotRegularFile) LogMessage("  RenderFile: %s is not a regular file\n", name);
    return false;
  }
  IVideoWindow* video = nullptr;
  // AutoShow is turned off so a video stream in the file does not open a window when the graph
  // runs; failure to query or set it is ignored.
  if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&video))) && video) {
    video->put_AutoShow(OAFALSE);
    video->Release();
  }
  return true;
}

bool DirectShowObject::Play(bool loop) {
  // Stop is called before the lock is taken, since it ends the earlier thread with m_cs released.
  if (IsPlaying()) Stop();  // ends the completion thread of the run before
  CsGuard guard(&m_cs);
  if (!m_pMediaControl) return false;
  m_bFailed = false;
  // Events left from an earlier run, such as an EC_USERABORT that no thread waited for, are
  // dropped so the new thread does not end on them at once.
  DrainEventsLocked();
  HRESULT hr = m_pMediaControl->Run();
  if (FAILED(hr)) {
    LogMessage("m_pMediaControl->Run FAILED: %x\n", unsigned(hr));
    m_bFailed = true;
    return false;
  }
  m_bLoop = loop;
  m_nState = 2;
  // The base class's Resume starts the completion thread, while this class's own Resume only runs
  // the graph. If the thread cannot start, the graph is stopped again and HasFailed reports it.
  if (!CThreadImpl::Resume()) {
    LogMessage("DirectShowObject: CreateThread FAILED for the completion thread\n");
    StopLocked();
    m_bFailed = true;
    return false;
  }
  return true;
}

void DirectShowObject::DrainEventsLocked() {
  if (!m_pMediaEvent) return;
  long code = 0;
  LONG_PTR p1 = 0;
  LONG_PTR p2 = 0;
  while (SUCCEEDED(m_pMediaEvent->GetEvent(&code, &p1, &p2, 0))) m_pMediaEvent->FreeEventParams(code, p1, p2);
}

bool DirectShowObject::Stop() {
  {
    CsGuard guard(&m_cs);
    if (!m_pMediaControl) return false;
    if (m_nState == 1) return true;
    if (!StopLocked()) return false;
    // From the completion thread itself: its loop ends when it sees the state.
    if (OnOwnThread()) return true;
  }
  // From another thread: the completion thread ends now (woken with EC_USERABORT), without the lock.
  Terminate();
  return true;
}

// The caller holds m_cs and has checked m_pMediaControl. On success the file is rewound so the
// next Play starts at its beginning; on failure the state is left unchanged.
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

// Runs the graph again without starting a thread; after Pause, the thread started by Play is still
// waiting.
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

// Takes no lock itself; StopLocked and Run call it under m_cs. A failed seek is only logged, and
// false means no position interface.
bool DirectShowObject::Rewind() {
  if (!m_pMediaPosition) return false;
  HRESULT hr = m_pMediaPosition->put_CurrentPosition(0);
  if (FAILED(hr)) LogMessage("m_pMediaPosition->put_CurrentPosition FAILED: %x\n", unsigned(hr));
  return true;
}

// REFTIME is in seconds as a double, narrowed to float; 0 stands both for the start and for a
// missing interface or failed read.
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
  // While muted, the percentage is only kept, and ToggleMute applies it on unmute. For example, 50
  // becomes floor(log10(0.5)·5000 + 0.5) = −1505.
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

// Reads the graph's volume, so while muted it reads DSBVOLUME_MIN and returns 0. It takes no lock,
// which lets ToggleMute call it while holding m_cs.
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

bool DirectShowObject::HasFailed() {
  CsGuard guard(&m_cs);
  return m_bFailed;
}

int DirectShowObject::GetState() {
  CsGuard guard(&m_cs);
  return m_nState;
}

// Unlike the destructor, does not stop the graph first; state 0 lets a later Init build a new
// graph.
void DirectShowObject::Release() {
  Terminate();
  ReleaseInterfaces();
  m_nState = 0;
}

// Returns 1 when the event interface is missing or the wait fails, and 0 otherwise. Any code other
// than EC_COMPLETE, such as OnTerminate's EC_USERABORT, ends the thread.
DWORD DirectShowObject::Run() {
  if (!m_pMediaEvent) return 1;
  while (!StopRequested()) {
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
      // The graph stays running after the end of stream, so rewinding replays the file when
      // looping. Otherwise, Stop called from this thread sets state 1 without calling Terminate.
      Rewind();
      loop = m_bLoop;
    }
    if (!loop) Stop();
    if (StopRequested()) break;
    unsigned ticket;
    int state;
    {
      CsGuard guard(&m_cs);
      state = m_nState;
      ticket = SuspendTicket();
    }
    // Stopped: the thread ends, unless a Play came after the state was read.
    if (state != 2 && ExitUnlessResumed(ticket)) return 0;
  }
  return 0;
}
