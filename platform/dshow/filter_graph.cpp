// The DirectShow filter graph on libsndfile: RenderFile opens a music file (the content decides
// its format) and keeps it open; a decoding thread feeds 16-bit PCM into a streaming DirectSound
// buffer of its own device while the graph runs, and signals EC_COMPLETE once a run has been
// heard to its end. The graph's state is guarded by one lock shared with that thread.
//
//   1. the graph object     interfaces, reference count, class registration
//   2. building             RenderFile
//   3. running              Run, Pause, Stop and the decoding thread
//   4. events               WaitForCompletion, Notify
//   5. position and volume
#include <dshow.h>
#include <dsound.h>

#include <lumivale/paths.h>

#include "platform/win32/system/com_classes.h"

#include <sndfile.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The class id under which the registration below offers CreateFilterGraph to COM creation.
extern const GUID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

namespace platform {
namespace dshow {
namespace {

// How often the decoding thread reads the play cursor and tops up the ring. A pump must come round
// well within one ring length (two seconds), or cursor travel of a whole ring would go uncounted.
constexpr DWORD kPumpPeriodMs = 10;

// ---- 1. the graph object ----

class FilterGraph final : public IGraphBuilder,
                    public IMediaControl,
                    public IMediaEvent,
                    public IMediaEventSink,
                    public IMediaPosition,
                    public IBasicAudio {
 public:
  // The thread starts at once and takes lock_. decoder_ is declared last, so every other member,
  // lock_ and wake_ included, is built before the thread runs; it must stay the last member.
  FilterGraph() : decoder_([this] { DecodeLoop(); }) {}

  // quit_ is set under the lock so the thread's wait predicate cannot miss it. The join comes
  // before the releases, so the thread never touches a freed buffer, device or file.
  ~FilterGraph() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    decoder_.join();
    if (buffer_) buffer_->Release();
    if (device_) device_->Release();
    if (file_) sf_close(file_);
  }

  // IUnknown answers with the IGraphBuilder base, so every interface yields the same identity
  // pointer. Only a successful lookup adds a reference.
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
  // One count covers all six interfaces; the last Release deletes the graph, which joins the
  // decoding thread.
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
  // The graph holds no filters, so any name search misses.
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

  HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR wideName, LPCWSTR) override {
    // A null name fails before the lock is taken.
    if (!wideName) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    // A graph renders one file for its life; a second RenderFile is refused.
    if (file_) return VFW_E_WRONG_STATE;
    char name[1024];
    // The name is converted to the system ANSI code page. A name too long for 1024 bytes fails the
    // conversion and is reported as not found.
    if (WideCharToMultiByte(CP_ACP, 0, wideName, -1, name, sizeof name, nullptr, nullptr) <= 0)
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const std::string path = MapPath(name);
    struct stat st;
    // Folders, FIFOs and devices are turned away here, before libsndfile opens them. An empty
    // mapped path counts as not found.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return VFW_E_UNSUPPORTED_STREAM;
    // Files of zero or unknown length, and sample rates outside the range a DirectSound buffer
    // accepts, are unsupported.
    if (info.frames <= 0 || info.channels <= 0 || info.samplerate < DSBFREQUENCY_MIN ||
        info.samplerate > DSBFREQUENCY_MAX) {
      sf_close(file);
      return VFW_E_UNSUPPORTED_STREAM;
    }
    IDirectSound8* device = nullptr;
    // Each graph has a DirectSound device of its own.
    if (FAILED(DirectSoundCreate8(nullptr, &device, nullptr))) {
      sf_close(file);
      return VFW_E_NO_AUDIO_HARDWARE;
    }
    device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    // Files with more than two channels are played as their first two; FillLocked copies only
    // channels 0 and 1 of each frame.
    format.nChannels = WORD(std::min(info.channels, 2));
    format.nSamplesPerSec = DWORD(info.samplerate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = WORD(format.nChannels * 2);
    // For example, stereo at 44100 Hz gives 4-byte frames, 176400 bytes a second, and a ring of
    // 352800 bytes.
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    // GETCURRENTPOSITION2 gives the play cursor PumpLocked counts from. GLOBALFOCUS keeps the
    // sound audible when the program's window is not in the foreground.
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = 2 * format.nAvgBytesPerSec;  // two seconds of ring
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    HRESULT hr = device->CreateSoundBuffer(&desc, &buffer, nullptr);
    if (FAILED(hr)) {
      device->Release();
      sf_close(file);
      return VFW_E_NO_AUDIO_HARDWARE;
    }
    // A volume set before RenderFile takes effect here.
    buffer->SetVolume(volume_);
    // Members are assigned only after every step has succeeded, so a failed RenderFile leaves the
    // graph empty.
    file_ = file;
    info_ = info;
    device_ = device;
    buffer_ = buffer;
    format_ = format;
    ring_ = desc.dwBufferBytes;
    return S_OK;
  }

  // ---- 3. running ----

  HRESULT STDMETHODCALLTYPE Run() override {
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_) return VFW_E_WRONG_STATE;
    // Running again keeps playback where it is; any other state restarts the ring from position_.
    if (state_ == State_Running) return S_OK;
    state_ = State_Running;
    StartLocked();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Pause() override {
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_) return VFW_E_WRONG_STATE;
    // HaltLocked runs before state_ changes, because it reads state_ to decide whether to save the
    // position.
    HaltLocked();
    state_ = State_Paused;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Stop() override {
    std::lock_guard<std::mutex> guard(lock_);
    // Stop does not rewind: position_ keeps the halt point, and the next Run resumes there.
    if (!file_) return S_OK;
    HaltLocked();
    state_ = State_Stopped;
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
    // No waitable handle is offered; callers wait through GetEvent or WaitForCompletion.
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

  // Only completion and abort codes are counted. Every code wakes the waiters, who recheck the
  // counts.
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
    if (!file_) return VFW_E_WRONG_STATE;
    *length = double(info_.frames) / info_.samplerate;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME t) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_) return VFW_E_WRONG_STATE;
    // The negated comparison also catches NaN.
    if (!(t >= 0.0)) t = 0.0;
    // The time is clamped to the file's end; 2.5 s at 44100 Hz gives frame 110250.
    position_ = std::min<sf_count_t>(sf_count_t(t * info_.samplerate), info_.frames);
    // Seeking flushes: a running graph starts again from the new position.
    if (state_ == State_Running) StartLocked();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME* t) override {
    if (!t) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_) return VFW_E_WRONG_STATE;
    *t = double(CurrentFrameLocked()) / info_.samplerate;
    return S_OK;
  }
  // The stop time is always the file's end.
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
    // The range is checked before the lock is taken; out-of-range values leave the volume
    // unchanged.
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

  // A negative or INFINITE timeout waits for ever; otherwise an expired wait gives E_ABORT. Each
  // successful call consumes one event, aborts before completions.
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
    // played_ is capped at dataBytes_ so trailing silence does not push the position past the
    // data. For example, 88200 bytes played in stereo is 22050 frames past startFrame_.
    return startFrame_ + sf_count_t(std::min(played_, dataBytes_) / format_.nBlockAlign);
  }

  // Restarts the ring at `position_`: flushed, pre-filled and playing.
  void StartLocked() {
    // The buffer's cursor goes back to 0 to match the writeOffset_ and lastCursor_ reset below.
    buffer_->Stop();
    buffer_->SetCurrentPosition(0);
    sf_seek(file_, position_, SEEK_SET);
    startFrame_ = position_;
    written_ = played_ = dataBytes_ = 0;
    writeOffset_ = lastCursor_ = 0;
    endOfData_ = ended_ = false;
    // The whole ring is filled before Play, so playback starts on data.
    FillLocked();
    buffer_->Play(0, 0, DSBPLAY_LOOPING);
  }

  // Stops the ring; the position stays where playback was.
  void HaltLocked() {
    // Only a running graph's counters describe playback; otherwise position_ is already current.
    if (state_ == State_Running) position_ = CurrentFrameLocked();
    buffer_->Stop();
  }

  void WriteLocked(const BYTE* bytes, DWORD count) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // Lock may split the region into two pieces when it wraps past the ring's end. A null `bytes`
    // writes silence.
    if (FAILED(buffer_->Lock(writeOffset_, count, &p1, &n1, &p2, &n2, 0))) return;
    if (bytes) {
      std::memcpy(p1, bytes, n1);
      if (p2) std::memcpy(p2, bytes + n1, n2);
    } else {
      std::memset(p1, 0, n1);
      if (p2) std::memset(p2, 0, n2);
    }
    buffer_->Unlock(p1, n1, p2, n2);
    // The write offset wraps modulo the ring, while written_ keeps growing.
    writeOffset_ = (writeOffset_ + count) % ring_;
    written_ += count;
  }

  // Tops the ring up in 50 ms blocks: decoded data, then silence once the data has ended (a
  // decode error or a short read ends the file too).
  void FillLocked() {
    const DWORD align = format_.nBlockAlign;
    // A block is a twentieth of a second, at least one frame: 2205 frames, or 8820 bytes, for
    // stereo at 44100 Hz.
    const DWORD blockFrames = std::max<DWORD>(1, format_.nSamplesPerSec / 20);
    // Free space is the ring less what has been written but not yet played.
    while (ring_ - (written_ - played_) >= blockFrames * align) {
      if (!endOfData_) {
        // scratch_ holds interleaved frames in the file's own channel count.
        scratch_.resize(size_t(blockFrames) * info_.channels);
        const sf_count_t got = sf_readf_short(file_, scratch_.data(), blockFrames);
        if (got < sf_count_t(blockFrames)) endOfData_ = true;
        if (got > 0) {
          pcm_.resize(size_t(got) * format_.nChannels);
          for (sf_count_t f = 0; f < got; ++f)
            for (int c = 0; c < format_.nChannels; ++c)
              pcm_[size_t(f) * format_.nChannels + c] = scratch_[size_t(f) * info_.channels + c];
          WriteLocked(reinterpret_cast<const BYTE*>(pcm_.data()), DWORD(got) * align);
          dataBytes_ += uint64_t(got) * align;
          // Silence is written only once no decoded data is left.
          continue;
        }
      }
      // After the data ends the ring is filled with zeros, so the looping buffer does not replay
      // old audio before the end is detected.
      WriteLocked(nullptr, blockFrames * align);
    }
  }

  void PumpLocked() {
    DWORD cursor = 0;
    if (FAILED(buffer_->GetCurrentPosition(&cursor, nullptr))) return;
    // Cursor travel since the last pump, modulo the ring: with a 352800-byte ring, going from
    // 350000 to 1000 adds 3800 bytes.
    played_ += (cursor + ring_ - lastCursor_) % ring_;
    lastCursor_ = cursor;
    if (played_ > written_) played_ = written_;
    // Once every decoded byte has been heard, the buffer stops and one completion is posted.
    // ended_ holds pumping off until the next StartLocked.
    if (endOfData_ && played_ >= dataBytes_) {
      ended_ = true;
      buffer_->Stop();
      ++completions_;
      events_.notify_all();
      return;
    }
    FillLocked();
  }

  void DecodeLoop() {
    std::unique_lock<std::mutex> guard(lock_);
    // The lock is held except during the wait, which releases it for about 10 ms, or until quit_
    // is set.
    while (!quit_) {
      // Before RenderFile there is no buffer to pump.
      if (state_ == State_Running && !ended_ && buffer_) PumpLocked();
      wake_.wait_for(guard, std::chrono::milliseconds(kPumpPeriodMs), [this] { return quit_; });
    }
  }

  // The count starts at 1, the creator's reference.
  std::atomic<ULONG> refs_{1};
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable events_;
  bool quit_ = false;
  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
  IDirectSound8* device_ = nullptr;
  IDirectSoundBuffer* buffer_ = nullptr;
  WAVEFORMATEX format_{};
  DWORD ring_ = 0;
  OAFilterState state_ = State_Stopped;
  sf_count_t position_ = 0;
  sf_count_t startFrame_ = 0;
  // Bytes written since the last StartLocked, silence included.
  uint64_t written_ = 0;
  // Bytes the play cursor has passed, never more than written_.
  uint64_t played_ = 0;
  // Decoded bytes only, without the trailing silence.
  uint64_t dataBytes_ = 0;
  DWORD writeOffset_ = 0;
  DWORD lastCursor_ = 0;
  bool endOfData_ = false;
  bool ended_ = false;
  // Completions and aborts not yet taken by TakeEvent.
  int completions_ = 0;
  int aborts_ = 0;
  long volume_ = 0;
  std::vector<short> scratch_;
  std::vector<short> pcm_;
  std::thread decoder_;
};

HRESULT CreateFilterGraph(REFIID riid, void** ppv) {
  // The creator's reference is dropped after the lookup. When the lookup fails, this Release
  // deletes the graph and joins its thread.
  auto* graph = new FilterGraph;
  HRESULT hr = static_cast<IGraphBuilder*>(graph)->QueryInterface(riid, ppv);
  static_cast<IGraphBuilder*>(graph)->Release();
  return hr;
}

// Registration runs during static initialisation, before main, so the class can be created from
// the start.
struct RegisterAtStart {
  RegisterAtStart() { RegisterComClass(CLSID_FilterGraph, &CreateFilterGraph); }
} g_registerAtStart;

}  // namespace
}  // namespace dshow
}  // namespace platform
