// OpenAL Soft output: one context per device object; a feeder thread hands each playing voice to
// its OpenAL source in blocks of at most 20 ms, read at the voice's feed position (wrapping while
// looping), so bytes written ahead of the cursor are heard, and the play cursor advances by what
// OpenAL has played. DirectSound is left-handed: z is negated on the way in.
//
// A lost output (ALC_EXT_disconnect: unplugged, or failing to write) is noticed by the feeder: as
// DirectSound does, every buffer is then lost (stopped, DSERR_BUFFERLOST) and the feeder tries
// to open the default output again every half second; once it opens, Restore brings the buffers
// back.
#include "platform/dsound/sound_core.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

#include <dlfcn.h>

namespace platform {
namespace dsound {
namespace {

// alcMakeContextCurrent is process-wide: one lock for every AL call of every device.
std::mutex g_alLock;

constexpr int kBlocksPerSource = 4;
constexpr int kFeedPeriodMs = 5;
constexpr int kReopenPeriodMs = 500;

struct Source {
  ALuint source = 0;
  std::vector<ALuint> free;
  std::deque<std::pair<ALuint, DWORD>> queued;  // buffer and its byte count, oldest first
  DWORD feed = 0;                                // next byte to hand over
  bool fedToEnd = false;                         // a single play has handed over its last byte
  uint32_t restartCount = 0;
  uint32_t paramCount = 0;
  uint32_t listenerCount = 0;
};

// libasound's error handler, without its header (only the library itself is needed, and only
// when it is there): every message dropped.
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

// OpenAL Soft and the ALSA library it loads write their own errors to standard error: on a
// machine without sound that is a dozen lines at every start, where one line of ours says it
// (NoOutputLine). Both stay quiet unless the user asks for OpenAL Soft's output by setting
// ALSOFT_LOGLEVEL. Runs before the first OpenAL call (caller holds g_alLock).
void QuietSoundLibraries() {
  static bool done = false;
  if (done) return;
  done = true;
  if (std::getenv("ALSOFT_LOGLEVEL")) return;
  setenv("ALSOFT_LOGLEVEL", "0", 0);  // read by OpenAL Soft at its first call
  // OpenAL Soft's ALSA back end loads "libasound.so.2" by that name: loaded first, the same
  // library gets a handler that drops its messages. Where it is missing, OpenAL cannot use ALSA
  // either. The library stays loaded: the handler is its state.
  if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&SilentAlsaError);
  }
}

// Our one line when no output opens: the back end and why (once per process; each graph of a
// playlist asks for the device again). Called right after the failed open, whose error it reads.
void NoOutputLine() {
  const ALCenum error = alcGetError(nullptr);
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  // OpenAL's error code does not tell why; the kernel's list of sound cards often does.
  std::string cards;
  if (FILE* f = std::fopen("/proc/asound/cards", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) cards += line;
    std::fclose(f);
  }
  const char* why = cards.empty() || cards.find("no soundcards") != std::string::npos
                        ? "no sound card"
                        : "the default device refused to open";
  const char* drivers = std::getenv("ALSOFT_DRIVERS");
  std::fprintf(stderr, "sound: OpenAL Soft opens no output device: %s (ALC error 0x%x, drivers %s); no sound is played\n",
               why, unsigned(error), drivers ? drivers : "all");
}

// The default output with a context set up for DirectSound's model, or null (caller holds g_alLock).
ALCcontext* OpenOutput(ALCdevice** deviceOut) {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) return nullptr;
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context) {
    alcCloseDevice(device);
    return nullptr;
  }
  alcMakeContextCurrent(context);
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  alDopplerFactor(0.0f);  // the distance factor is only stored: no Doppler shift
  alcMakeContextCurrent(nullptr);
  *deviceOut = device;
  return context;
}

ALenum FormatOf(const WAVEFORMATEX& f) {
  if (f.nChannels == 1) return f.wBitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
  return f.wBitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

class OpenAlBackEnd : public BackEnd {
 public:
  OpenAlBackEnd(DeviceCore* core, ALCdevice* device, ALCcontext* context)
      : core_(core), device_(device), context_(context) {
    disconnectKnown_ = alcIsExtensionPresent(device_, "ALC_EXT_disconnect") == ALC_TRUE;
    feeder_ = std::thread([this] { FeedLoop(); });
  }
  ~OpenAlBackEnd() override { Shutdown(); }

  void OnRemove(Voice& voice) override {
    auto it = sources_.find(&voice);
    if (it == sources_.end()) return;
    retired_.push_back(it->second);
    sources_.erase(it);
  }

  void Shutdown() override {
    {
      std::lock_guard<std::mutex> guard(stopLock_);
      if (stopped_) return;
      stopped_ = true;
    }
    stopWake_.notify_all();
    if (feeder_.joinable()) feeder_.join();
    std::lock_guard<std::mutex> alGuard(g_alLock);
    CloseOutput();
  }

 private:
  void FeedLoop() {
    std::unique_lock<std::mutex> stopGuard(stopLock_);
    while (!stopped_) {
      stopGuard.unlock();
      {
        std::lock_guard<std::mutex> guard(core_->lock);
        std::lock_guard<std::mutex> alGuard(g_alLock);
        if (context_ && !Connected()) LoseOutput();
        if (!context_) TryReopen();
        if (context_) {
          alcMakeContextCurrent(context_);
          DeleteRetired();
          const bool listenerChanged = listenerCount_ != core_->listenerCount;
          if (listenerChanged) ApplyListener();
          for (Voice* voice : core_->voices) Feed(*voice, listenerChanged);
        }
      }
      stopGuard.lock();
      stopWake_.wait_for(stopGuard, std::chrono::milliseconds(kFeedPeriodMs), [this] { return stopped_; });
    }
  }

  bool Connected() {
    if (!disconnectKnown_) return true;
    ALCint connected = ALC_TRUE;
    alcGetIntegerv(device_, ALC_CONNECTED, 1, &connected);
    return connected != ALC_FALSE;
  }

  // The output is gone: every buffer is lost and stops, its source and the output are let go
  // (caller holds the core and AL locks).
  void LoseOutput() {
    for (Voice* voice : core_->voices) {
      voice->lost = true;
      voice->playing = false;
    }
    core_->deviceLost = true;
    CloseOutput();
    lastReopen_ = std::chrono::steady_clock::now();
  }

  void CloseOutput() {
    if (!context_) return;
    alcMakeContextCurrent(context_);
    for (auto& entry : sources_) retired_.push_back(entry.second);
    sources_.clear();
    DeleteRetired();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
    context_ = nullptr;
    device_ = nullptr;
  }

  // Opens the default output again, at most every kReopenPeriodMs (caller holds both locks).
  void TryReopen() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReopen_ < std::chrono::milliseconds(kReopenPeriodMs)) return;
    lastReopen_ = now;
    ALCdevice* device = nullptr;
    ALCcontext* context = OpenOutput(&device);
    if (!context) return;
    device_ = device;
    context_ = context;
    disconnectKnown_ = alcIsExtensionPresent(device_, "ALC_EXT_disconnect") == ALC_TRUE;
    listenerCount_ = ~0u;  // the new context hears the listener again
    core_->deviceLost = false;
  }

  void DeleteRetired() {
    for (Source& s : retired_) {
      alSourceStop(s.source);
      alSourcei(s.source, AL_BUFFER, 0);
      alDeleteSources(1, &s.source);
      for (auto& q : s.queued) s.free.push_back(q.first);
      alDeleteBuffers(ALsizei(s.free.size()), s.free.data());
    }
    retired_.clear();
  }

  void ApplyListener() {
    const DS3DLISTENER& l = core_->listener;
    listenerCount_ = core_->listenerCount;
    alListenerf(AL_GAIN, AttenuationToGain(core_->primaryVolume));
    alListener3f(AL_POSITION, l.vPosition.x, l.vPosition.y, -l.vPosition.z);
    const ALfloat orientation[6] = {l.vOrientFront.x, l.vOrientFront.y, -l.vOrientFront.z,
                                    l.vOrientTop.x,   l.vOrientTop.y,   -l.vOrientTop.z};
    alListenerfv(AL_ORIENTATION, orientation);
  }

  void ApplyParams(const Voice& v, Source& s) {
    alSourcef(s.source, AL_GAIN, AttenuationToGain(v.volume));
    alSourcef(s.source, AL_PITCH, v.format.nSamplesPerSec ? float(v.frequency) / float(v.format.nSamplesPerSec) : 1.0f);
    const DS3DBUFFER& p = v.params;
    if ((v.flags & DSBCAPS_CTRL3D) && p.dwMode != DS3DMODE_DISABLE) {
      alSourcei(s.source, AL_SOURCE_RELATIVE, p.dwMode == DS3DMODE_HEADRELATIVE ? AL_TRUE : AL_FALSE);
      alSource3f(s.source, AL_POSITION, p.vPosition.x, p.vPosition.y, -p.vPosition.z);
      alSourcef(s.source, AL_REFERENCE_DISTANCE, p.flMinDistance);
      alSourcef(s.source, AL_MAX_DISTANCE, p.flMaxDistance);
      alSourcef(s.source, AL_ROLLOFF_FACTOR, core_->listener.flRolloffFactor);
      alSourcef(s.source, AL_CONE_INNER_ANGLE, float(p.dwInsideConeAngle));
      alSourcef(s.source, AL_CONE_OUTER_ANGLE, float(p.dwOutsideConeAngle));
      alSourcef(s.source, AL_CONE_OUTER_GAIN, AttenuationToGain(p.lConeOutsideVolume));
      alSource3f(s.source, AL_DIRECTION, p.vConeOrientation.x, p.vConeOrientation.y, -p.vConeOrientation.z);
    } else {
      // Not positioned (2D, or 3D processing disabled): at the listener, never attenuated by distance.
      alSourcei(s.source, AL_SOURCE_RELATIVE, AL_TRUE);
      alSource3f(s.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
      alSourcef(s.source, AL_ROLLOFF_FACTOR, 0.0f);
    }
  }

  void UnqueueAll(Source& s) {
    alSourceStop(s.source);
    alSourcei(s.source, AL_BUFFER, 0);
    for (auto& q : s.queued) s.free.push_back(q.first);
    s.queued.clear();
  }

  void Feed(Voice& v, bool listenerChanged) {
    auto it = sources_.find(&v);
    if (it == sources_.end()) {
      Source s;
      alGenSources(1, &s.source);
      s.free.resize(kBlocksPerSource);
      alGenBuffers(kBlocksPerSource, s.free.data());
      s.restartCount = v.restartCount - 1;
      s.paramCount = v.paramCount - 1;
      it = sources_.emplace(&v, s).first;
    }
    Source& s = it->second;
    if (s.paramCount != v.paramCount || listenerChanged) {
      s.paramCount = v.paramCount;
      ApplyParams(v, s);
    }
    const DWORD size = DWORD(v.bytes.size());
    // What OpenAL has played moves the cursor.
    ALint processed = 0;
    alGetSourcei(s.source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !s.queued.empty()) {
      ALuint done = 0;
      alSourceUnqueueBuffers(s.source, 1, &done);
      v.cursor = DWORD((uint64_t(v.cursor) + s.queued.front().second) % size);
      s.queued.pop_front();
      s.free.push_back(done);
    }
    if (s.restartCount != v.restartCount) {
      s.restartCount = v.restartCount;
      UnqueueAll(s);
      s.feed = v.cursor;
      s.fedToEnd = false;
    }
    if (!v.playing) {
      if (!s.queued.empty()) UnqueueAll(s);
      return;
    }
    if (v.looping && s.fedToEnd) {
      s.feed = 0;
      s.fedToEnd = false;
    }
    const DWORD align = v.format.nBlockAlign ? v.format.nBlockAlign : 1;
    const DWORD block = std::max<DWORD>(align, v.format.nSamplesPerSec / 50 * align);
    while (!s.free.empty() && !s.fedToEnd) {
      const DWORD n = std::min(block, size - s.feed);
      const ALuint buffer = s.free.back();
      s.free.pop_back();
      alBufferData(buffer, FormatOf(v.format), v.bytes.data() + s.feed, ALsizei(n), ALsizei(v.format.nSamplesPerSec));
      alSourceQueueBuffers(s.source, 1, &buffer);
      s.queued.push_back({buffer, n});
      s.feed += n;
      if (s.feed >= size) {
        if (v.looping)
          s.feed = 0;
        else
          s.fedToEnd = true;
      }
    }
    ALint state = 0;
    alGetSourcei(s.source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING && !s.queued.empty()) alSourcePlay(s.source);
    if (s.fedToEnd && s.queued.empty()) {
      v.playing = false;  // a single play has been heard to its end
      v.cursor = 0;
    }
  }

  DeviceCore* core_;
  ALCdevice* device_;
  ALCcontext* context_;
  bool disconnectKnown_ = false;
  std::chrono::steady_clock::time_point lastReopen_{};
  std::map<Voice*, Source> sources_;
  std::vector<Source> retired_;
  uint32_t listenerCount_ = ~0u;
  std::thread feeder_;
  std::mutex stopLock_;
  std::condition_variable stopWake_;
  bool stopped_ = false;
};

}  // namespace

std::unique_ptr<BackEnd> CreateOpenAlBackEnd(DeviceCore* core) {
  std::lock_guard<std::mutex> alGuard(g_alLock);
  QuietSoundLibraries();
  ALCdevice* device = nullptr;
  ALCcontext* context = OpenOutput(&device);
  if (!context) {
    NoOutputLine();
    return nullptr;
  }
  return std::make_unique<OpenAlBackEnd>(core, device, context);
}

std::vector<std::string> OutputDeviceNames() {
  if (UseNullBackEnd()) return {"Null sound output"};
  std::lock_guard<std::mutex> alGuard(g_alLock);
  QuietSoundLibraries();
  const ALCenum which =
      alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER;
  std::vector<std::string> names;
  const ALCchar* list = alcGetString(nullptr, which);
  while (list && *list) {
    names.emplace_back(list);
    list += std::strlen(list) + 1;
  }
  return names;
}

}  // namespace dsound
}  // namespace platform
