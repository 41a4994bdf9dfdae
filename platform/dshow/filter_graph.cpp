// The DirectShow filter graph on libsndfile: RenderFile checks a music file (the content decides
// its format); while the graph runs, a decoding thread feeds 16-bit PCM into a streaming
// DirectSound buffer and signals EC_COMPLETE once a run has been heard to its end. The graph's
// state is guarded by one lock shared with that thread.
//
// A graph holds its file, its buffer and its thread only while it runs (or is paused): a playlist
// of many files costs one playing file. Every graph of the process plays on one shared DirectSound
// device, as the streamed tracks share the application's device.
//
//   1. the graph object     interfaces, reference count, class registration
//   2. building             RenderFile
//   3. running              Run, Pause, Stop and the decoding thread
//   4. events               WaitForCompletion, Notify
//   5. position and volume
#include <dshow.h>
#include <dsound.h>

#include <lumivale/paths.h>

#include "platform/dshow/regular_file.h"
#include "platform/win32/system/com_classes.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern const GUID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

namespace platform {
namespace dshow {
namespace {

constexpr DWORD kPumpPeriodMs = 10;

// The one DirectSound device of the graphs, opened by the first graph that renders a file and
// closed with the last graph.
class SharedDevice {
 public:
  static IDirectSound8* Acquire() {
    SharedDevice& d = Instance();
    std::lock_guard<std::mutex> guard(d.lock_);
    if (!d.device_) {
      if (FAILED(DirectSoundCreate8(nullptr, &d.device_, nullptr)) || !d.device_) {
        d.device_ = nullptr;
        return nullptr;
      }
      d.device_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    }
    ++d.users_;
    return d.device_;
  }
  static void Release() {
    SharedDevice& d = Instance();
    std::lock_guard<std::mutex> guard(d.lock_);
    if (d.users_ > 0 && --d.users_ == 0 && d.device_) {
      d.device_->Release();
      d.device_ = nullptr;
    }
  }

 private:
  static SharedDevice& Instance() {
    static SharedDevice device;
    return device;
  }
  std::mutex lock_;
  IDirectSound8* device_ = nullptr;
  int users_ = 0;
};

// ---- 1. the graph object ----

class FilterGraph final : public IGraphBuilder,
                    public IMediaControl,
                    public IMediaEvent,
                    public IMediaEventSink,
                    public IMediaPosition,
                    public IBasicAudio {
 public:
  FilterGraph() = default;

  ~FilterGraph() {
    std::lock_guard<std::mutex> control(control_);
    std::unique_lock<std::mutex> guard(lock_);
    EndDecoderLocked(guard);
    ReleaseRunLocked();
    if (device_) SharedDevice::Release();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IGraphBuilder)
      *object = static_cast<IGraphBuilder*>(this);
    else if (riid == IID_IMediaControl)
      *object = static_cast<IMediaControl*>(this);
    else if (riid == IID_IMediaEvent)
      *object = static_cast<IMediaEvent*>(this);
    else if (riid == IID_IMediaEventSink)
      *object = static_cast<IMediaEventSink*>(this);
    else if (riid == IID_IMediaPosition)
      *object = static_cast<IMediaPosition*>(this);
    else if (riid == IID_IBasicAudio)
      *object = static_cast<IBasicAudio*>(this);
    else
      return E_NOINTERFACE;  // IVideoWindow too: no video is rendered
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: automation is not offered.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(LONG, REFIID, LCID, WORD, void*, VARIANT*, void*, UINT*) override {
    return E_NOTIMPL;
  }

  // IFilterGraph / IGraphBuilder: only whole files are rendered.
  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return VFW_E_NOT_FOUND; }
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Connect(IPin*, IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Render(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Abort() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override { return S_OK; }

  // ---- 2. building ----

  // Checks the file (regular, a format libsndfile reads, a rate DirectSound plays) and the
  // device; the file is opened again when the graph runs.
  HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR wideName, LPCWSTR) override {
    if (!wideName) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    if (rendered_) return VFW_E_WRONG_STATE;
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wideName, -1, nullptr, 0, nullptr, nullptr);
    std::string name(size_t(bytes > 0 ? bytes : 1), '\0');
    if (bytes <= 0 || WideCharToMultiByte(CP_ACP, 0, wideName, -1, &name[0], bytes, nullptr, nullptr) != bytes)
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    name.resize(size_t(bytes) - 1);
    const std::string path = MapPath(name.c_str());
    SF_INFO info{};
    const HRESULT opened = OpenFile(path, &file_, &fd_, &info);
    if (FAILED(opened)) return opened;
    CloseFileLocked();
    if (info.frames <= 0 || info.channels <= 0 || info.samplerate < DSBFREQUENCY_MIN ||
        info.samplerate > DSBFREQUENCY_MAX)
      return VFW_E_UNSUPPORTED_STREAM;
    device_ = SharedDevice::Acquire();
    if (!device_) return VFW_E_NO_AUDIO_HARDWARE;
    format_ = WAVEFORMATEX{};
    format_.wFormatTag = WAVE_FORMAT_PCM;
    format_.nChannels = WORD(std::min(info.channels, 2));
    format_.nSamplesPerSec = DWORD(info.samplerate);
    format_.wBitsPerSample = 16;
    format_.nBlockAlign = WORD(format_.nChannels * 2);
    format_.nAvgBytesPerSec = format_.nSamplesPerSec * format_.nBlockAlign;
    ring_ = 2 * format_.nAvgBytesPerSec;  // two seconds of ring
    path_ = path;
    info_ = info;
    rendered_ = true;
    return S_OK;
  }

  // ---- 3. running ----

  HRESULT STDMETHODCALLTYPE Run() override {
    std::lock_guard<std::mutex> control(control_);
    std::unique_lock<std::mutex> guard(lock_);
    if (!rendered_) return VFW_E_WRONG_STATE;
    if (state_ == State_Running) return S_OK;
    if (HRESULT hr = AcquireRunLocked(); FAILED(hr)) {
      ReleaseRunLocked();
      state_ = State_Stopped;
      return hr;
    }
    state_ = State_Running;
    StartLocked();
    if (decoder_.joinable()) return S_OK;
    halt_ = false;
    try {
      decoder_ = std::thread([this] { DecodeLoop(); });
    } catch (const std::system_error&) {
      // No thread can be made: the run is refused, nothing is held.
      ReleaseRunLocked();
      state_ = State_Stopped;
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Pause() override {
    std::lock_guard<std::mutex> control(control_);
    std::unique_lock<std::mutex> guard(lock_);
    if (!rendered_) return VFW_E_WRONG_STATE;
    HaltLocked();
    state_ = State_Paused;
    EndDecoderLocked(guard);  // the file and the buffer stay for the next Run
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Stop() override {
    std::lock_guard<std::mutex> control(control_);
    std::unique_lock<std::mutex> guard(lock_);
    if (!rendered_) return S_OK;
    HaltLocked();
    state_ = State_Stopped;
    EndDecoderLocked(guard);
    ReleaseRunLocked();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState* state) override {
    if (!state) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RenderFile(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE StopWhenReady() override { return Stop(); }

  // ---- 4. events ----

  HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* handle) override {
    if (handle) *handle = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetEvent(long* code, LONG_PTR* p1, LONG_PTR* p2, long timeout) override {
    if (!code) return E_POINTER;
    if (p1) *p1 = 0;
    if (p2) *p2 = 0;
    return TakeEvent(timeout, code);
  }
  HRESULT STDMETHODCALLTYPE WaitForCompletion(long timeout, long* code) override {
    if (!code) return E_POINTER;
    return TakeEvent(timeout, code);
  }
  HRESULT STDMETHODCALLTYPE CancelDefaultHandling(long) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(long) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FreeEventParams(long, LONG_PTR, LONG_PTR) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE Notify(long code, LONG_PTR, LONG_PTR) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (code == EC_COMPLETE)
        ++completions_;
      else if (code == EC_USERABORT || code == EC_ERRORABORT)
        ++aborts_;
    }
    events_.notify_all();
    return S_OK;
  }

  // ---- 5. position and volume ----

  HRESULT STDMETHODCALLTYPE get_Duration(REFTIME* length) override {
    if (!length) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    if (!rendered_) return VFW_E_WRONG_STATE;
    *length = double(info_.frames) / info_.samplerate;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME t) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (!rendered_) return VFW_E_WRONG_STATE;
    if (!(t >= 0.0)) t = 0.0;
    position_ = std::min<sf_count_t>(sf_count_t(t * info_.samplerate), info_.frames);
    // Seeking flushes: a running graph starts again from the new position.
    if (state_ == State_Running) StartLocked();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME* t) override {
    if (!t) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    if (!rendered_) return VFW_E_WRONG_STATE;
    *t = double(CurrentFrameLocked()) / info_.samplerate;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME* t) override { return get_Duration(t); }
  HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME* t) override {
    if (t) *t = 0.0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_Rate(double rate) override { return rate == 1.0 ? S_OK : E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Rate(double* rate) override {
    if (rate) *rate = 1.0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CanSeekForward(LONG* can) override {
    if (can) *can = OATRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG* can) override {
    if (can) *can = OATRUE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE put_Volume(long volume) override {
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(lock_);
    volume_ = volume;
    if (buffer_) buffer_->SetVolume(volume);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Volume(long* volume) override {
    if (!volume) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    *volume = volume_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Balance(long balance) override {
    return balance < DSBPAN_LEFT || balance > DSBPAN_RIGHT ? E_INVALIDARG : S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Balance(long* balance) override {
    if (balance) *balance = 0;
    return S_OK;
  }

 private:
  FilterGraph(const FilterGraph&) = delete;

  HRESULT TakeEvent(long timeout, long* code) {
    std::unique_lock<std::mutex> guard(lock_);
    auto ready = [this] { return aborts_ > 0 || completions_ > 0; };
    if (timeout < 0 || DWORD(timeout) == INFINITE)
      events_.wait(guard, ready);
    else if (!events_.wait_for(guard, std::chrono::milliseconds(timeout), ready))
      return E_ABORT;
    if (aborts_ > 0) {
      --aborts_;
      *code = EC_USERABORT;
    } else {
      --completions_;
      *code = EC_COMPLETE;
    }
    return S_OK;
  }

  sf_count_t CurrentFrameLocked() {
    if (state_ != State_Running) return position_;
    return startFrame_ + sf_count_t(std::min(played_, dataBytes_) / format_.nBlockAlign);
  }

  // Opens `path` with libsndfile when it is a regular file; the descriptor is ours to close
  // (after sf_close).
  static HRESULT OpenFile(const std::string& path, SNDFILE** file, int* fd, SF_INFO* info) {
    bool notRegular = false;
    *fd = path.empty() ? -1 : OpenRegularFile(path, &notRegular);
    if (*fd < 0) return notRegular ? kNotRegularFile : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    *info = SF_INFO{};
    *file = sf_open_fd(*fd, SFM_READ, info, SF_FALSE);
    if (!*file) {
      ::close(*fd);
      *fd = -1;
      return VFW_E_UNSUPPORTED_STREAM;
    }
    return S_OK;
  }

  void CloseFileLocked() {
    if (file_) sf_close(file_);
    if (fd_ >= 0) ::close(fd_);
    file_ = nullptr;
    fd_ = -1;
  }

  // The file and the buffer of a run, made when the graph starts.
  HRESULT AcquireRunLocked() {
    if (!file_) {
      SF_INFO info{};
      HRESULT hr = OpenFile(path_, &file_, &fd_, &info);
      if (FAILED(hr)) return hr;
      if (info.channels != info_.channels || info.samplerate != info_.samplerate) return VFW_E_UNSUPPORTED_STREAM;
      info_ = info;  // the file may have grown or shrunk since it was rendered
    }
    if (!buffer_) {
      DSBUFFERDESC desc{};
      desc.dwSize = sizeof desc;
      desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
      desc.dwBufferBytes = ring_;
      desc.lpwfxFormat = &format_;
      if (FAILED(device_->CreateSoundBuffer(&desc, &buffer_, nullptr))) {
        buffer_ = nullptr;
        return VFW_E_NO_AUDIO_HARDWARE;
      }
      buffer_->SetVolume(volume_);
    }
    return S_OK;
  }

  void ReleaseRunLocked() {
    if (buffer_) buffer_->Release();
    buffer_ = nullptr;
    CloseFileLocked();
  }

  // Ends the decoding thread; the lock is let go while it is joined.
  void EndDecoderLocked(std::unique_lock<std::mutex>& guard) {
    if (!decoder_.joinable()) return;
    halt_ = true;
    wake_.notify_all();
    std::thread decoder = std::move(decoder_);
    guard.unlock();
    decoder.join();
    guard.lock();
  }

  // Restarts the ring at `position_`: flushed, pre-filled and playing.
  void StartLocked() {
    buffer_->Stop();
    buffer_->SetCurrentPosition(0);
    sf_seek(file_, position_, SEEK_SET);
    startFrame_ = position_;
    written_ = played_ = dataBytes_ = 0;
    writeOffset_ = lastCursor_ = 0;
    endOfData_ = ended_ = false;
    FillLocked();
    buffer_->Play(0, 0, DSBPLAY_LOOPING);
  }

  // Stops the ring; the position stays where playback was.
  void HaltLocked() {
    if (state_ == State_Running) position_ = CurrentFrameLocked();
    if (buffer_) buffer_->Stop();
  }

  // Writes `count` bytes (silence when `bytes` is null) at the write offset; the Lock's answer.
  HRESULT WriteLocked(const BYTE* bytes, DWORD count) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    const HRESULT hr = buffer_->Lock(writeOffset_, count, &p1, &n1, &p2, &n2, 0);
    if (FAILED(hr)) return hr;
    if (bytes) {
      std::memcpy(p1, bytes, n1);
      if (p2) std::memcpy(p2, bytes + n1, n2);
    } else {
      std::memset(p1, 0, n1);
      if (p2) std::memset(p2, 0, n2);
    }
    buffer_->Unlock(p1, n1, p2, n2);
    writeOffset_ = (writeOffset_ + count) % ring_;
    written_ += count;
    return S_OK;
  }

  // Tops the ring up in 50 ms blocks: decoded data, then silence once the data has ended (a
  // decode error or a short read ends the file too). Stops at the first write the buffer refuses;
  // the answer is that refusal.
  HRESULT FillLocked() {
    const DWORD align = format_.nBlockAlign;
    const DWORD blockFrames = std::max<DWORD>(1, format_.nSamplesPerSec / 20);
    while (ring_ - (written_ - played_) >= blockFrames * align) {
      if (!endOfData_) {
        scratch_.resize(size_t(blockFrames) * info_.channels);
        const sf_count_t got = sf_readf_short(file_, scratch_.data(), blockFrames);
        const bool shortRead = got < sf_count_t(blockFrames);
        if (got > 0) {
          pcm_.resize(size_t(got) * format_.nChannels);
          for (sf_count_t f = 0; f < got; ++f)
            for (int c = 0; c < format_.nChannels; ++c)
              pcm_[size_t(f) * format_.nChannels + c] = scratch_[size_t(f) * info_.channels + c];
          const HRESULT hr = WriteLocked(reinterpret_cast<const BYTE*>(pcm_.data()), DWORD(got) * align);
          if (FAILED(hr)) {
            sf_seek(file_, -got, SEEK_CUR);  // read again at the next write
            return hr;
          }
          dataBytes_ += uint64_t(got) * align;
          if (shortRead) endOfData_ = true;
          continue;
        }
        if (shortRead) endOfData_ = true;
      }
      const HRESULT hr = WriteLocked(nullptr, blockFrames * align);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  void PumpLocked() {
    DWORD status = 0;
    if (SUCCEEDED(buffer_->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST)) {
      RecoverLocked();
      return;
    }
    DWORD cursor = 0;
    if (FAILED(buffer_->GetCurrentPosition(&cursor, nullptr))) return;
    played_ += (cursor + ring_ - lastCursor_) % ring_;
    lastCursor_ = cursor;
    if (played_ > written_) played_ = written_;
    if (endOfData_ && played_ >= dataBytes_) {
      ended_ = true;
      buffer_->Stop();
      ++completions_;
      events_.notify_all();
      return;
    }
    const HRESULT hr = FillLocked();
    if (hr == DSERR_BUFFERLOST) {
      RecoverLocked();
    } else if (FAILED(hr) && !endOfData_) {
      // The buffer refuses to be written: the track ends where what it holds ends.
      endOfData_ = true;
    }
  }

  // The output lost the buffer (DSERR_BUFFERLOST): once it can be restored, playback starts again
  // where it was heard; until then each pump tries again.
  void RecoverLocked() {
    if (FAILED(buffer_->Restore())) return;
    position_ = CurrentFrameLocked();
    StartLocked();
  }

  void DecodeLoop() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!halt_) {
      if (state_ == State_Running && !ended_ && buffer_) PumpLocked();
      wake_.wait_for(guard, std::chrono::milliseconds(kPumpPeriodMs), [this] { return halt_; });
    }
  }

  std::atomic<ULONG> refs_{1};
  std::mutex control_;  // Run, Pause, Stop and destruction, one at a time (taken before lock_)
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable events_;
  bool halt_ = false;
  bool rendered_ = false;
  std::string path_;
  SNDFILE* file_ = nullptr;
  int fd_ = -1;
  SF_INFO info_{};
  IDirectSound8* device_ = nullptr;
  IDirectSoundBuffer* buffer_ = nullptr;
  WAVEFORMATEX format_{};
  DWORD ring_ = 0;
  OAFilterState state_ = State_Stopped;
  sf_count_t position_ = 0;
  sf_count_t startFrame_ = 0;
  uint64_t written_ = 0;
  uint64_t played_ = 0;
  uint64_t dataBytes_ = 0;
  DWORD writeOffset_ = 0;
  DWORD lastCursor_ = 0;
  bool endOfData_ = false;
  bool ended_ = false;
  int completions_ = 0;
  int aborts_ = 0;
  long volume_ = 0;
  std::vector<short> scratch_;
  std::vector<short> pcm_;
  std::thread decoder_;
};

HRESULT CreateFilterGraph(REFIID riid, void** ppv) {
  auto* graph = new (std::nothrow) FilterGraph;
  if (!graph) return E_OUTOFMEMORY;  // refused as CoCreateInstance refuses, not thrown
  HRESULT hr = static_cast<IGraphBuilder*>(graph)->QueryInterface(riid, ppv);
  static_cast<IGraphBuilder*>(graph)->Release();
  return hr;
}

struct RegisterAtStart {
  RegisterAtStart() { RegisterComClass(CLSID_FilterGraph, &CreateFilterGraph); }
} g_registerAtStart;

}  // namespace
}  // namespace dshow
}  // namespace platform
