// DirectSound 8 front end: the device, primary and secondary buffers, the 3D listener and 3D
// buffers. Every state lives here under the device's lock; the back end only renders it.
//
//   1. helpers            checks of formats and parameters
//   2. 3D buffer          IDirectSound3DBuffer of a CTRL3D secondary buffer
//   3. listener           IDirectSound3DListener of the primary buffer
//   4. buffer             IDirectSoundBuffer, primary and secondary
//   5. device             IDirectSound8
//   6. entry points       DirectSoundEnumerateA, DirectSoundCreate8
#include <dsound.h>

#include "platform/dsound/sound_core.h"
#include "platform/win32/system/answers.h"
#include "platform/win32/system/com_stand_ins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace platform {
namespace dsound {
namespace {

// ---- 1. helpers ----

using Guard = std::lock_guard<std::mutex>;

// Accepts only 8- or 16-bit PCM with one or two channels and a rate within the DirectSound
// frequency limits, and requires the derived fields to agree. For example, 44100 Hz 16-bit stereo
// needs nBlockAlign 2*16/8 = 4 and nAvgBytesPerSec 44100*4 = 176400; any other value is refused.
bool ValidFormat(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels != 1 && f.nChannels != 2) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX) return false;
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  return f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

bool Finite(float v) { return std::isfinite(v); }

// The getters of one field of a 3D parameter block (DS3DBUFFER, DS3DLISTENER): `read` is the object's
// Read; the field reaches *out only when the block could be read.
template <class Object, class Block, class Field>
HRESULT ReadField(Object* object, HRESULT (Object::*read)(Block*), Field Block::*field, Field* out) {
  // A null out pointer is refused before the lock is taken. Field is deduced from both the member
  // pointer and out, so the out type must match the block's member type exactly, such as LONG for
  // lConeOutsideVolume.
  if (!out) return DSERR_INVALIDPARAM;
  Block block;
  const HRESULT hr = (object->*read)(&block);
  if (SUCCEEDED(hr)) *out = block.*field;
  return hr;
}

// The change of one field of a 3D parameter block, for the setters' Write.
template <class Block, class Field>
auto SetField(Field Block::*field, Field value) {
  // The lambda captures field and value by copy, so it can outlive the setter's arguments. It
  // returns S_OK, which is zero, so Write goes on to validate the block.
  return [field, value](Block& block) -> HRESULT {
    block.*field = value;
    return S_OK;
  };
}

class Buffer;

// ---- 2. 3D buffer ----

class Buffer3D : public ComObject<IDirectSound3DBuffer> {
 public:
  // Takes a reference on the owning Buffer and drops it in the destructor, so owner_ stays valid
  // for this object's whole life.
  explicit Buffer3D(Buffer* owner);
  ~Buffer3D() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DBUFFER p) override;
  HRESULT STDMETHODCALLTYPE GetConeAngles(LPDWORD inside, LPDWORD outside) override;
  HRESULT STDMETHODCALLTYPE GetConeOrientation(D3DVECTOR* v) override;
  HRESULT STDMETHODCALLTYPE GetConeOutsideVolume(LPLONG v) override;
  HRESULT STDMETHODCALLTYPE GetMaxDistance(float* v) override;
  HRESULT STDMETHODCALLTYPE GetMinDistance(float* v) override;
  HRESULT STDMETHODCALLTYPE GetMode(LPDWORD v) override;
  HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR* v) override;
  HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR* v) override;
  HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DBUFFER p, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetConeOrientation(float x, float y, float z, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetConeOutsideVolume(LONG v, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetMaxDistance(float v, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetMinDistance(float v, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetMode(DWORD v, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetPosition(float x, float y, float z, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetVelocity(float x, float y, float z, DWORD apply) override;

 private:
  // Reads the parameters (deferred ones included) under the lock.
  HRESULT Read(DS3DBUFFER* out);
  // Changes the parameters with `change`, at once or at the listener's CommitDeferredSettings.
  template <class Change>
  HRESULT Write(DWORD apply, Change change);

  // Not owned in the C++ sense; kept alive only by the AddRef and Release pair in the constructor
  // and destructor.
  Buffer* owner_;
};

// ---- 3. listener ----

class Listener : public ComObject<IDirectSound3DListener> {
 public:
  // Holds a reference on the primary buffer for its lifetime, as Buffer3D does with its owner.
  explicit Listener(Buffer* primary);
  ~Listener() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DLISTENER p) override;
  HRESULT STDMETHODCALLTYPE GetDistanceFactor(float* v) override;
  HRESULT STDMETHODCALLTYPE GetDopplerFactor(float* v) override;
  HRESULT STDMETHODCALLTYPE GetOrientation(D3DVECTOR* front, D3DVECTOR* top) override;
  HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR* v) override;
  HRESULT STDMETHODCALLTYPE GetRolloffFactor(float* v) override;
  HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR* v) override;
  HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DLISTENER p, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetDistanceFactor(float v, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetDopplerFactor(float v, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetOrientation(float xf, float yf, float zf, float xt, float yt, float zt,
                                           DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetPosition(float x, float y, float z, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetRolloffFactor(float v, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetVelocity(float x, float y, float z, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE CommitDeferredSettings() override;

 private:
  HRESULT Read(DS3DLISTENER* out);
  template <class Change>
  HRESULT Write(DWORD apply, Change change);

  // Used only to reach the device's DeviceCore; the listener state itself lives in the core and in
  // g_pending.
  Buffer* primary_;
};

// ---- 4. buffer ----

class Buffer : public ComObject<IDirectSoundBuffer> {
 public:
  // A primary buffer keeps only its flags and owner pointer, because its format, volume and
  // listener live in DeviceCore. A secondary buffer copies the caller's format, fills its sample
  // bytes with silence (0x80 for unsigned 8-bit PCM, 0 for signed 16-bit), takes default 3D
  // parameters, and registers its voice with the core under the lock.
  Buffer(std::shared_ptr<DeviceCore> core, const DSBUFFERDESC& desc)
      : ComObject(IID_IDirectSoundBuffer), core_(std::move(core)) {
    primary_ = (desc.dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
    voice_.flags = desc.dwFlags;
    voice_.owner = static_cast<IDirectSoundBuffer*>(this);
    if (!primary_) {
      voice_.format = *desc.lpwfxFormat;
      voice_.format.cbSize = 0;
      voice_.bytes.assign(desc.dwBufferBytes, voice_.format.wBitsPerSample == 8 ? 0x80 : 0);
      voice_.frequency = voice_.format.nSamplesPerSec;
      voice_.params.dwSize = sizeof(DS3DBUFFER);
      voice_.params.dwInsideConeAngle = DS3D_DEFAULTCONEANGLE;
      voice_.params.dwOutsideConeAngle = DS3D_DEFAULTCONEANGLE;
      voice_.params.vConeOrientation = {0.0f, 0.0f, 1.0f};
      voice_.params.flMinDistance = DS3D_DEFAULTMINDISTANCE;
      voice_.params.flMaxDistance = DS3D_DEFAULTMAXDISTANCE;
      // pending_ starts equal to params, so a later deferred write that reads it begins from the
      // defaults. hasPending_ stays false until such a write.
      pending_ = voice_.params;
      Guard guard(core_->lock);
      core_->voices.push_back(&voice_);
    }
  }
  ~Buffer() override {
    if (primary_) return;
    Guard guard(core_->lock);
    // The back end is told about the removal only while the device is alive. After the device's
    // destructor has run Shutdown, the voice is just dropped from the list.
    if (core_->alive && core_->backEnd) core_->backEnd->OnRemove(voice_);
    // Removes every entry equal to this voice's address. This keeps the core's list from pointing
    // at a destroyed Voice, which CommitDeferredSettings would otherwise cast and touch.
    core_->voices.erase(std::remove(core_->voices.begin(), core_->voices.end(), &voice_), core_->voices.end());
  }

  DeviceCore& Core() { return *core_; }
  Voice& VoiceState() { return voice_; }
  // Pending and HasPending return references so Buffer3D::Write and
  // Listener::CommitDeferredSettings can update them in place. Callers hold the core lock while
  // they do.
  DS3DBUFFER& Pending() { return pending_; }
  bool& HasPending() { return hasPending_; }
  bool IsPrimary() const { return primary_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
      *object = static_cast<IDirectSoundBuffer*>(this);
      AddRef();
      return S_OK;
    }
    // A listener is offered only by a primary buffer created with DSBCAPS_CTRL3D, and a 3D buffer
    // only by a secondary one with that flag. Each successful query creates a new wrapper object.
    if (primary_ && riid == IID_IDirectSound3DListener && (voice_.flags & DSBCAPS_CTRL3D)) {
      *object = static_cast<IDirectSound3DListener*>(new Listener(this));
      return S_OK;
    }
    if (!primary_ && riid == IID_IDirectSound3DBuffer && (voice_.flags & DSBCAPS_CTRL3D)) {
      *object = static_cast<IDirectSound3DBuffer*>(new Buffer3D(this));
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override {
    if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
    Guard guard(core_->lock);
    if (!core_->alive) return DSERR_NODRIVER;
    // Always reports software mixing: the hardware and defer location bits are cleared and
    // LOCSOFTWARE is set. A primary buffer reports a fixed 4096 bytes, since it holds no sample
    // storage of its own.
    caps->dwFlags = (voice_.flags & ~(DSBCAPS_LOCHARDWARE | DSBCAPS_LOCDEFER)) | DSBCAPS_LOCSOFTWARE;
    caps->dwBufferBytes = primary_ ? 4096 : DWORD(voice_.bytes.size());
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override {
    Guard guard(core_->lock);
    if (!core_->alive) return DSERR_NODRIVER;
    // A nonzero answer from ScriptedResult for this call is returned in place of the normal
    // result. The same pattern appears in the other methods that call it.
    if (HRESULT hr = ScriptedResult("GetCurrentPosition", ~0u)) return hr;
    if (primary_) {
      if (play) *play = 0;
      if (write) *write = 0;
      return DS_OK;
    }
    // Update runs before the cursor is read, so the positions returned reflect the back end's
    // latest handling of the voice. While stopped, the write cursor equals the play cursor. While
    // playing, it is WriteLead bytes ahead and wraps at the buffer size: cursor 16000, lead 880
    // and size 16384 give (16000+880)%16384 = 496.
    core_->backEnd->Update(voice_);
    const DWORD size = DWORD(voice_.bytes.size());
    if (play) *play = voice_.cursor;
    if (write) *write = voice_.playing ? DWORD((voice_.cursor + WriteLead()) % size) : voice_.cursor;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD allocated, LPDWORD written) override {
    Guard guard(core_->lock);
    if (!core_->alive) return DSERR_NODRIVER;
    const WAVEFORMATEX& f = primary_ ? core_->primaryFormat : voice_.format;
    // With a null format, only the needed size is reported through written. Otherwise the copy is
    // cut to allocated bytes, so a short buffer receives a truncated WAVEFORMATEX and written says
    // how much was copied.
    if (!format) {
      if (!written) return DSERR_INVALIDPARAM;
      *written = sizeof(WAVEFORMATEX);
      return DS_OK;
    }
    const DWORD n = std::min<DWORD>(allocated, sizeof(WAVEFORMATEX));
    std::memcpy(format, &f, n);
    if (written) *written = n;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override {
    if (!volume) return DSERR_INVALIDPARAM;
    Guard guard(core_->lock);
    if (!core_->alive) return DSERR_NODRIVER;
    if (!(voice_.flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    *volume = primary_ ? core_->primaryVolume : voice_.volume;
    return DS_OK;
  }

  // Pan is never stored, so this reports centre whenever the pan control was requested. It reads
  // only the flags and takes no lock.
  HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override {
    if (!pan) return DSERR_INVALIDPARAM;
    if (!(voice_.flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    *pan = 0;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override {
    if (!frequency) return DSERR_INVALIDPARAM;
    Guard guard(core_->lock);
    if (!core_->alive) return DSERR_NODRIVER;
    if (primary_ || !(voice_.flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    *frequency = voice_.frequency;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override {
    if (!status) return DSERR_INVALIDPARAM;
    Guard guard(core_->lock);
    if (!core_->alive) return DSERR_NODRIVER;
    if (HRESULT hr = ScriptedResult("GetStatus", ~0u)) return hr;
    // The primary buffer always reports itself as playing and looping, whatever Play or Stop was
    // called on it.
    if (primary_) {
      *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING | DSBSTATUS_LOCSOFTWARE;
      return DS_OK;
    }
    core_->backEnd->Update(voice_);
    DWORD s = 0;
    if (voice_.playing) s |= DSBSTATUS_PLAYING | DSBSTATUS_LOCSOFTWARE;
    if (voice_.playing && voice_.looping) s |= DSBSTATUS_LOOPING;
    // lost is reported even while stopped; MarkLost clears playing when it sets lost.
    if (voice_.lost) s |= DSBSTATUS_BUFFERLOST;
    *status = s;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE Initialize(IDirectSound8*, LPCDSBUFFERDESC) override { return DSERR_ALREADYINITIALIZED; }

  HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD n1, LPVOID* p2, LPDWORD n2,
                                 DWORD flags) override {
    // Both first-region pointers are required; the second region's pointers are optional and
    // filled only when given.
    if (!p1 || !n1) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(core_->lock);
    if (!core_->alive) return DSERR_NODRIVER;
    if (primary_) return DSERR_PRIOLEVELNEEDED;
    if (HRESULT hr = ScriptedResult("Lock", flags)) return hr;
    if (voice_.lost) return DSERR_BUFFERLOST;
    const DWORD size = DWORD(voice_.bytes.size());
    // With DSBLOCK_FROMWRITECURSOR, the caller's offset is replaced by the current write cursor,
    // computed as in GetCurrentPosition.
    if (flags & DSBLOCK_FROMWRITECURSOR) {
      core_->backEnd->Update(voice_);
      offset = voice_.playing ? DWORD((voice_.cursor + WriteLead()) % size) : voice_.cursor;
    }
    // DSBLOCK_ENTIREBUFFER overrides bytes before the range check, so the lock then spans the
    // whole buffer starting at offset.
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    // The region wraps at the end of the buffer. For size 1000, offset 800 and bytes 400, the
    // first region is 200 bytes at 800 and the second is the remaining 200 from the start. The
    // pointers address voice_.bytes directly, so writes through them land in the voice's storage
    // with no copy on Unlock.
    const DWORD first = std::min(bytes, size - offset);
    *p1 = voice_.bytes.data() + offset;
    *n1 = first;
    if (p2) *p2 = bytes > first ? voice_.bytes.data() : nullptr;
    if (n2) *n2 = bytes - first;
    return DS_OK;
  }

  // The reserved argument and the priority argument are ignored.
  HRESULT STDMETHODCALLTYPE Play(DWORD, DWORD, DWORD flags) override {
    std::lock_guard<std::mutex> guard(core_->lock);
    if (!core_->alive) return DSERR_NODRIVER;
    if (HRESULT hr = ScriptedResult("Play", flags)) return hr;
    if (primary_) return DS_OK;
    // A lost buffer cannot start until Restore clears the flag.
    if (voice_.lost) return DSERR_BUFFERLOST;
    core_->backEnd->Update(voice_);
    // The looping flag is updated even when the voice is already playing, so a second Play can
    // switch looping on or off without restarting. OnPlay and restartCount change only on the step
    // from stopped to playing.
    voice_.looping = (flags & DSBPLAY_LOOPING) != 0;
    if (!voice_.playing) {
      voice_.playing = true;
      ++voice_.restartCount;
      core_->backEnd->OnPlay(voice_);
    }
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override {
    std::lock_guard<std::mutex> guard(core_->lock);
    if (!core_->alive) return DSERR_NODRIVER;
    if (primary_) return DSERR_INVALIDCALL;
    if (position >= voice_.bytes.size()) return DSERR_INVALIDPARAM;
    core_->backEnd->Update(voice_);
    // The cursor is rounded down to a whole block: position 1003 with nBlockAlign 4 becomes 1000.
    // The max with 1 keeps a zero nBlockAlign from dividing by zero.
    voice_.cursor = position - position % std::max<WORD>(1, voice_.format.nBlockAlign);
    ++voice_.restartCount;
    // Moving the cursor counts as a restart. A playing voice is handed to OnPlay again, so
    // playback continues from the new cursor.
    if (voice_.playing) core_->backEnd->OnPlay(voice_);
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override {
    if (!format) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(core_->lock);
    if (!core_->alive) return DSERR_NODRIVER;
    if (!primary_) return DSERR_INVALIDCALL;
    if (!ValidFormat(*format)) return DSERR_BADFORMAT;
    // Recorded only: the mix stays at the output's own rate.
    core_->primaryFormat = *format;
    core_->primaryFormat.cbSize = 0;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override {
    std::lock_guard<std::mutex> guard(core_->lock);
    if (!core_->alive) return DSERR_NODRIVER;
    if (!(voice_.flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    if (HRESULT hr = ScriptedResult("SetVolume", ~0u)) return hr;
    if (primary_) {
      core_->primaryVolume = volume;
      // A primary volume change bumps listenerCount rather than a voice's paramCount, because it
      // is device-wide state kept in the core.
      ++core_->listenerCount;
    } else {
      voice_.volume = volume;
      ++voice_.paramCount;
    }
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override {
    // Only the flag and the range are checked; the pan value itself is not kept, so GetPan still
    // reports 0.
    if (!(voice_.flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    return pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT ? DSERR_INVALIDPARAM : DS_OK;
  }

  HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override {
    std::lock_guard<std::mutex> guard(core_->lock);
    if (!core_->alive) return DSERR_NODRIVER;
    if (primary_ || !(voice_.flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
      return DSERR_INVALIDPARAM;
    core_->backEnd->Update(voice_);
    // DSBFREQUENCY_ORIGINAL resets the rate to the format's own sample rate, and any other value
    // must lie within the DirectSound frequency limits.
    voice_.frequency = frequency == DSBFREQUENCY_ORIGINAL ? voice_.format.nSamplesPerSec : frequency;
    ++voice_.paramCount;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE Stop() override {
    std::lock_guard<std::mutex> guard(core_->lock);
    if (!core_->alive) return DSERR_NODRIVER;
    if (HRESULT hr = ScriptedResult("Stop", ~0u)) return hr;
    if (primary_) return DS_OK;
    core_->backEnd->Update(voice_);
    // Only the playing flag is cleared and the cursor is kept, so a later Play resumes from where
    // Update last left it.
    voice_.playing = false;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE Unlock(LPVOID p1, DWORD, LPVOID, DWORD) override {
    std::lock_guard<std::mutex> guard(core_->lock);
    if (!core_->alive) return DSERR_NODRIVER;
    if (primary_) return DSERR_INVALIDCALL;
    if (HRESULT hr = ScriptedResult("Unlock", ~0u)) return hr;
    // Data already sits in voice_.bytes, so Unlock only checks that a non-null first pointer lies
    // inside the buffer. The region sizes and the second pointer are not examined.
    if (p1 && (static_cast<BYTE*>(p1) < voice_.bytes.data() ||
               static_cast<BYTE*>(p1) >= voice_.bytes.data() + voice_.bytes.size()))
      return DSERR_INVALIDPARAM;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE Restore() override {
    std::lock_guard<std::mutex> guard(core_->lock);
    if (!core_->alive) return DSERR_NODRIVER;
    if (HRESULT hr = ScriptedResult("Restore", ~0u)) return hr;
    // Restore clears the lost state but does not restart playback; the caller must call Play
    // again.
    voice_.lost = false;
    return DS_OK;
  }

 private:
  // How far ahead of the play cursor the write cursor stays while playing: 10 ms.
  DWORD WriteLead() const {
    // Rounded down to whole blocks so the write cursor stays block aligned. At 22050 Hz 16-bit
    // stereo, 88200/100 = 882, and 882 - 882%4 = 880 bytes.
    const DWORD lead = voice_.format.nAvgBytesPerSec / 100;
    return lead - lead % std::max<WORD>(1, voice_.format.nBlockAlign);
  }

  // Shared with the Device, so the core outlives a destroyed device while buffers still hold it;
  // methods then see alive false.
  std::shared_ptr<DeviceCore> core_;
  // Fixed at construction from DSBCAPS_PRIMARYBUFFER and decides which branch nearly every method
  // takes.
  bool primary_ = false;
  Voice voice_;
  // Deferred 3D parameters of a secondary buffer, valid only while hasPending_ is true. They are
  // applied by an immediate Write or by the listener's CommitDeferredSettings.
  DS3DBUFFER pending_{};
  bool hasPending_ = false;
};

// ---- 2. 3D buffer (bodies) ----

Buffer3D::Buffer3D(Buffer* owner) : ComObject(IID_IDirectSound3DBuffer), owner_(owner) { owner_->AddRef(); }
// Releasing the owner may destroy the Buffer, so nothing may use owner_ after this.
Buffer3D::~Buffer3D() { owner_->Release(); }

HRESULT Buffer3D::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // Queries for anything other than its own interfaces go to the owning buffer. That buffer's
  // check for IDirectSound3DBuffer creates a new wrapper, not this one.
  if (riid == IID_IUnknown || riid == IID_IDirectSound3DBuffer) {
    *object = static_cast<IDirectSound3DBuffer*>(this);
    AddRef();
    return S_OK;
  }
  return owner_->QueryInterface(riid, object);
}

HRESULT Buffer3D::Read(DS3DBUFFER* out) {
  Guard guard(owner_->Core().lock);
  if (!owner_->Core().alive) return DSERR_NODRIVER;
  *out = owner_->HasPending() ? owner_->Pending() : owner_->VoiceState().params;
  return DS_OK;
}

template <class Change>
HRESULT Buffer3D::Write(DWORD apply, Change change) {
  Guard guard(owner_->Core().lock);
  if (!owner_->Core().alive) return DSERR_NODRIVER;
  Voice& voice = owner_->VoiceState();
  // Starting from the pending block when there is one lets several deferred writes accumulate. It
  // also means an immediate write carries along earlier deferred changes, not just its own field.
  DS3DBUFFER next = owner_->HasPending() ? owner_->Pending() : voice.params;
  if (HRESULT hr = change(next)) return hr;
  next.dwSize = sizeof(DS3DBUFFER);
  // The whole resulting block is checked, not only the changed field. The negated comparisons also
  // reject NaN distances, and a failed check leaves both the live and the pending parameters
  // untouched.
  if (next.dwMode > DS3DMODE_DISABLE || !(next.flMinDistance > 0.0f) || !(next.flMaxDistance > 0.0f) ||
      next.dwInsideConeAngle > 360 || next.dwOutsideConeAngle > 360 || next.lConeOutsideVolume < DSBVOLUME_MIN ||
      next.lConeOutsideVolume > DSBVOLUME_MAX)
    return DSERR_INVALIDPARAM;
  // Only the exact value DS3D_DEFERRED defers; any other apply value takes effect at once and
  // bumps paramCount.
  if (apply == DS3D_DEFERRED) {
    owner_->Pending() = next;
    owner_->HasPending() = true;
  } else {
    voice.params = next;
    owner_->HasPending() = false;
    ++voice.paramCount;
  }
  return DS_OK;
}

HRESULT Buffer3D::GetAllParameters(LPDS3DBUFFER p) {
  if (!p || p->dwSize != sizeof(DS3DBUFFER)) return DSERR_INVALIDPARAM;
  if (HRESULT hr = ScriptedResult("GetAllParameters", ~0u)) return hr;
  return Read(p);
}
HRESULT Buffer3D::GetConeAngles(LPDWORD inside, LPDWORD outside) {
  DS3DBUFFER p;
  const HRESULT hr = Read(&p);
  if (FAILED(hr)) return hr;
  // Either output may be null, but the read must still succeed before anything is written.
  if (inside) *inside = p.dwInsideConeAngle;
  if (outside) *outside = p.dwOutsideConeAngle;
  return hr;
}
HRESULT Buffer3D::GetConeOrientation(D3DVECTOR* v) {
  return ReadField(this, &Buffer3D::Read, &DS3DBUFFER::vConeOrientation, v);
}
HRESULT Buffer3D::GetConeOutsideVolume(LPLONG v) {
  return ReadField(this, &Buffer3D::Read, &DS3DBUFFER::lConeOutsideVolume, v);
}
HRESULT Buffer3D::GetMaxDistance(float* v) {
  return ReadField(this, &Buffer3D::Read, &DS3DBUFFER::flMaxDistance, v);
}
HRESULT Buffer3D::GetMinDistance(float* v) {
  return ReadField(this, &Buffer3D::Read, &DS3DBUFFER::flMinDistance, v);
}
HRESULT Buffer3D::GetMode(LPDWORD v) {
  return ReadField(this, &Buffer3D::Read, &DS3DBUFFER::dwMode, v);
}
HRESULT Buffer3D::GetPosition(D3DVECTOR* v) {
  return ReadField(this, &Buffer3D::Read, &DS3DBUFFER::vPosition, v);
}
HRESULT Buffer3D::GetVelocity(D3DVECTOR* v) {
  return ReadField(this, &Buffer3D::Read, &DS3DBUFFER::vVelocity, v);
}
HRESULT Buffer3D::SetAllParameters(LPCDS3DBUFFER p, DWORD apply) {
  if (!p || p->dwSize != sizeof(DS3DBUFFER)) return DSERR_INVALIDPARAM;
  if (HRESULT hr = ScriptedResult("SetAllParameters", ~0u)) return hr;
  // The whole block is copied from the caller, including fields Write then checks. dwSize is
  // already known to match and is set again by Write.
  return Write(apply, [p](DS3DBUFFER& b) {
    b = *p;
    return S_OK;
  });
}
HRESULT Buffer3D::SetConeAngles(DWORD inside, DWORD outside, DWORD apply) {
  return Write(apply, [=](DS3DBUFFER& b) {
    b.dwInsideConeAngle = inside;
    b.dwOutsideConeAngle = outside;
    return S_OK;
  });
}
HRESULT Buffer3D::SetConeOrientation(float x, float y, float z, DWORD apply) {
  return Write(apply, SetField(&DS3DBUFFER::vConeOrientation, D3DVECTOR{x, y, z}));
}
HRESULT Buffer3D::SetConeOutsideVolume(LONG v, DWORD apply) {
  return Write(apply, SetField(&DS3DBUFFER::lConeOutsideVolume, v));
}
HRESULT Buffer3D::SetMaxDistance(float v, DWORD apply) {
  return Write(apply, SetField(&DS3DBUFFER::flMaxDistance, v));
}
HRESULT Buffer3D::SetMinDistance(float v, DWORD apply) {
  return Write(apply, SetField(&DS3DBUFFER::flMinDistance, v));
}
HRESULT Buffer3D::SetMode(DWORD v, DWORD apply) {
  return Write(apply, SetField(&DS3DBUFFER::dwMode, v));
}
HRESULT Buffer3D::SetPosition(float x, float y, float z, DWORD apply) {
  return Write(apply, SetField(&DS3DBUFFER::vPosition, D3DVECTOR{x, y, z}));
}
HRESULT Buffer3D::SetVelocity(float x, float y, float z, DWORD apply) {
  return Write(apply, SetField(&DS3DBUFFER::vVelocity, D3DVECTOR{x, y, z}));
}

// ---- 3. listener (bodies) ----

struct ListenerPending {
  // Deferred listener parameters for one device, meaningful only while set is true.
  DS3DLISTENER params;
  bool set = false;
};

// Deferred listener settings per device (one primary buffer per device).
std::mutex g_pendingLock;
// Keyed by the DeviceCore address with one entry per device, guarded by g_pendingLock. Listener
// methods take the core lock first and g_pendingLock second, always in that order.
std::vector<std::pair<DeviceCore*, ListenerPending>> g_pending;

// Caller must hold g_pendingLock. A device seen for the first time gets a fresh entry with set
// false.
ListenerPending& PendingFor(DeviceCore* core) {
  for (auto& entry : g_pending)
    if (entry.first == core) return entry.second;
  g_pending.push_back({core, ListenerPending{}});
  return g_pending.back().second;
}

Listener::Listener(Buffer* primary) : ComObject(IID_IDirectSound3DListener), primary_(primary) { primary_->AddRef(); }
Listener::~Listener() {
  {
    std::lock_guard<std::mutex> guard(g_pendingLock);
    DeviceCore* core = &primary_->Core();
    // Drops the deferred listener state of the whole device, so settings deferred through any
    // listener object of that device and not yet committed are lost when this one is destroyed.
    g_pending.erase(std::remove_if(g_pending.begin(), g_pending.end(),
                                   [core](const auto& entry) { return entry.first == core; }),
                    g_pending.end());
  }
  // Released last, after the core has been used for the lookup; this may destroy the primary
  // buffer.
  primary_->Release();
}

HRESULT Listener::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirectSound3DListener) {
    *object = static_cast<IDirectSound3DListener*>(this);
    AddRef();
    return S_OK;
  }
  return primary_->QueryInterface(riid, object);
}

HRESULT Listener::Read(DS3DLISTENER* out) {
  DeviceCore& core = primary_->Core();
  Guard guard(core.lock);
  if (!core.alive) return DSERR_NODRIVER;
  std::lock_guard<std::mutex> pendingGuard(g_pendingLock);
  ListenerPending& pending = PendingFor(&core);
  *out = pending.set ? pending.params : core.listener;
  return DS_OK;
}

template <class Change>
HRESULT Listener::Write(DWORD apply, Change change) {
  DeviceCore& core = primary_->Core();
  Guard guard(core.lock);
  if (!core.alive) return DSERR_NODRIVER;
  std::lock_guard<std::mutex> pendingGuard(g_pendingLock);
  ListenerPending& pending = PendingFor(&core);
  DS3DLISTENER next = pending.set ? pending.params : core.listener;
  if (HRESULT hr = change(next)) return hr;
  next.dwSize = sizeof(DS3DLISTENER);
  // The distance factor must be finite and positive. The rolloff and doppler factors must lie
  // within their DirectSound limits; the negated comparisons reject NaN too.
  if (!Finite(next.flDistanceFactor) || !(next.flDistanceFactor > 0.0f)) return DSERR_INVALIDPARAM;
  if (!(next.flRolloffFactor >= DS3D_MINROLLOFFFACTOR && next.flRolloffFactor <= DS3D_MAXROLLOFFFACTOR))
    return DSERR_INVALIDPARAM;
  if (!(next.flDopplerFactor >= DS3D_MINDOPPLERFACTOR && next.flDopplerFactor <= DS3D_MAXDOPPLERFACTOR))
    return DSERR_INVALIDPARAM;
  if (apply == DS3D_DEFERRED) {
    pending.params = next;
    pending.set = true;
  } else {
    // An immediate write replaces the live listener and discards the pending block, whose earlier
    // changes are already in next.
    core.listener = next;
    pending.set = false;
    ++core.listenerCount;
  }
  return DS_OK;
}

HRESULT Listener::GetAllParameters(LPDS3DLISTENER p) {
  if (!p || p->dwSize != sizeof(DS3DLISTENER)) return DSERR_INVALIDPARAM;
  if (HRESULT hr = ScriptedResult("GetAllParameters", ~0u)) return hr;
  return Read(p);
}
HRESULT Listener::GetDistanceFactor(float* v) {
  // The null check comes before the scripted result, so a null pointer is refused even when a
  // scripted answer exists.
  if (!v) return DSERR_INVALIDPARAM;
  if (HRESULT hr = ScriptedResult("GetDistanceFactor", ~0u)) return hr;
  return ReadField(this, &Listener::Read, &DS3DLISTENER::flDistanceFactor, v);
}
HRESULT Listener::GetDopplerFactor(float* v) {
  return ReadField(this, &Listener::Read, &DS3DLISTENER::flDopplerFactor, v);
}
HRESULT Listener::GetOrientation(D3DVECTOR* front, D3DVECTOR* top) {
  // Unlike the buffer's GetConeAngles, both outputs are required here.
  if (!front || !top) return DSERR_INVALIDPARAM;
  DS3DLISTENER p;
  const HRESULT hr = Read(&p);
  if (FAILED(hr)) return hr;
  *front = p.vOrientFront;
  *top = p.vOrientTop;
  return hr;
}
HRESULT Listener::GetPosition(D3DVECTOR* v) {
  return ReadField(this, &Listener::Read, &DS3DLISTENER::vPosition, v);
}
HRESULT Listener::GetRolloffFactor(float* v) {
  return ReadField(this, &Listener::Read, &DS3DLISTENER::flRolloffFactor, v);
}
HRESULT Listener::GetVelocity(D3DVECTOR* v) {
  return ReadField(this, &Listener::Read, &DS3DLISTENER::vVelocity, v);
}
HRESULT Listener::SetAllParameters(LPCDS3DLISTENER p, DWORD apply) {
  if (!p || p->dwSize != sizeof(DS3DLISTENER)) return DSERR_INVALIDPARAM;
  if (HRESULT hr = ScriptedResult("SetAllParameters", ~0u)) return hr;
  return Write(apply, [p](DS3DLISTENER& l) {
    l = *p;
    return S_OK;
  });
}
HRESULT Listener::SetDistanceFactor(float v, DWORD apply) {
  if (HRESULT hr = ScriptedResult("SetDistanceFactor", ~0u)) return hr;
  return Write(apply, SetField(&DS3DLISTENER::flDistanceFactor, v));
}
HRESULT Listener::SetDopplerFactor(float v, DWORD apply) {
  return Write(apply, SetField(&DS3DLISTENER::flDopplerFactor, v));
}
HRESULT Listener::SetOrientation(float xf, float yf, float zf, float xt, float yt, float zt, DWORD apply) {
  return Write(apply, [=](DS3DLISTENER& l) {
    l.vOrientFront = {xf, yf, zf};
    l.vOrientTop = {xt, yt, zt};
    return S_OK;
  });
}
HRESULT Listener::SetPosition(float x, float y, float z, DWORD apply) {
  return Write(apply, SetField(&DS3DLISTENER::vPosition, D3DVECTOR{x, y, z}));
}
HRESULT Listener::SetRolloffFactor(float v, DWORD apply) {
  if (HRESULT hr = ScriptedResult("SetRolloffFactor", ~0u)) return hr;
  return Write(apply, SetField(&DS3DLISTENER::flRolloffFactor, v));
}
HRESULT Listener::SetVelocity(float x, float y, float z, DWORD apply) {
  return Write(apply, SetField(&DS3DLISTENER::vVelocity, D3DVECTOR{x, y, z}));
}
// Applies the device's deferred listener block and then every secondary buffer's deferred 3D
// block. Each applied block bumps the matching counter, and nothing is bumped when nothing was
// pending.
HRESULT Listener::CommitDeferredSettings() {
  DeviceCore& core = primary_->Core();
  Guard guard(core.lock);
  if (!core.alive) return DSERR_NODRIVER;
  {
    std::lock_guard<std::mutex> pendingGuard(g_pendingLock);
    ListenerPending& pending = PendingFor(&core);
    if (pending.set) {
      core.listener = pending.params;
      pending.set = false;
      ++core.listenerCount;
    }
  }
  // Deferred buffer settings of this device's buffers.
  for (Voice* voice : core.voices) {
    // voice->owner was set in the Buffer constructor to the Buffer viewed as IDirectSoundBuffer,
    // so casting back down yields that Buffer. Only secondary buffers register voices, so the
    // primary never appears here.
    auto* buffer = static_cast<Buffer*>(static_cast<IDirectSoundBuffer*>(voice->owner));
    if (buffer->HasPending()) {
      voice->params = buffer->Pending();
      buffer->HasPending() = false;
      ++voice->paramCount;
    }
  }
  return DS_OK;
}

// ---- 5. device ----

DSCAPS SoftwareCaps() {
  // Describes software mixing of mono or stereo, 8- or 16-bit sound at any rate within the
  // frequency limits, with a single primary buffer.
  DSCAPS caps{};
  caps.dwSize = sizeof(DSCAPS);
  caps.dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                 DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                 DSCAPS_SECONDARY16BIT;
  caps.dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
  caps.dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
  caps.dwPrimaryBuffers = 1;
  return caps;
}

class Device : public ComObject<IDirectSound8> {
 public:
  explicit Device(std::unique_ptr<BackEnd> backEnd)
      : ComObject(IID_IDirectSound8), core_(std::make_shared<DeviceCore>()) {
    // The default primary format is 22050 Hz 16-bit stereo, with nBlockAlign 4 and 88200 bytes per
    // second, which agrees with ValidFormat.
    core_->backEnd = std::move(backEnd);
    core_->listener.dwSize = sizeof(DS3DLISTENER);
    core_->listener.vOrientFront = {0.0f, 0.0f, 1.0f};
    core_->listener.vOrientTop = {0.0f, 1.0f, 0.0f};
    core_->listener.flDistanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
    core_->listener.flRolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
    core_->listener.flDopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;
    core_->primaryFormat = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    core_->caps = SoftwareCaps();
  }
  // Callable once the back end exists; an openal back end needs the core for its feeder.
  std::shared_ptr<DeviceCore> Core() { return core_; }

  ~Device() override {
    {
      Guard guard(core_->lock);
      // alive is cleared in its own scope so the lock is released before Shutdown runs. Every
      // buffer method checks alive under that lock and fails from then on.
      core_->alive = false;
    }
    // Joins the feeder, then closes the output; buffers still held answer DSERR_NODRIVER.
    core_->backEnd->Shutdown();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectSound8 || riid == IID_IDirectSound) {
      *object = static_cast<IDirectSound8*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** out, LPUNKNOWN outer) override {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (!desc || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
    // Any buffer creation, primary included, requires an earlier SetCooperativeLevel.
    if (!cooperative_) return DSERR_PRIOLEVELNEEDED;
    if (HRESULT hr = ScriptedResult("CreateSoundBuffer", desc->dwFlags)) return hr;
    const DWORD flags = desc->dwFlags;
    if ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE)) return DSERR_INVALIDPARAM;
    if ((flags & DSBCAPS_LOCHARDWARE)) return DSERR_INVALIDCALL;  // no hardware mixing here
    // A 3D buffer may not also request pan, and a secondary 3D buffer must be mono.
    if ((flags & DSBCAPS_CTRL3D) && (flags & DSBCAPS_CTRLPAN)) return DSERR_INVALIDPARAM;
    if (flags & DSBCAPS_PRIMARYBUFFER) {
      // A primary buffer takes no size or format, since its format is the core's primaryFormat.
      if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
    } else {
      if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
      if (!desc->lpwfxFormat) return DSERR_INVALIDPARAM;
      if (!ValidFormat(*desc->lpwfxFormat)) return DSERR_BADFORMAT;
      if ((flags & DSBCAPS_CTRL3D) && desc->lpwfxFormat->nChannels != 1) return DSERR_INVALIDPARAM;
    }
    {
      Guard guard(core_->lock);
      // The alive check only holds the lock briefly; the Buffer constructor takes the lock again
      // itself when it registers a secondary voice.
      if (!core_->alive) return DSERR_NODRIVER;
    }
    *out = new Buffer(core_, *desc);
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override {
    if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    if (HRESULT hr = ScriptedResult("GetCaps", ~0u)) return hr;
    DSCAPS test;
    *caps = HasTestCaps(&test) ? test : core_->caps;
    caps->dwSize = sizeof(DSCAPS);
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(IDirectSoundBuffer*, IDirectSoundBuffer** out) override {
    if (out) *out = nullptr;
    return DSERR_UNSUPPORTED;
  }

  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD level) override {
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    if (HRESULT hr = ScriptedResult("SetCooperativeLevel", level)) return hr;
    // Any level in range enables buffer creation; the level itself is not stored.
    cooperative_ = true;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE Compact() override { return DS_OK; }

  HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override {
    if (!config) return DSERR_INVALIDPARAM;
    if (HRESULT hr = ScriptedResult("GetSpeakerConfig", ~0u)) return hr;
    *config = DWORD(AnswerNumber("dsound.speaker_config",
                                 DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_WIDE)));
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD) override { return DS_OK; }
  HRESULT STDMETHODCALLTYPE Initialize(const GUID*) override { return DSERR_ALREADYINITIALIZED; }
  HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD certified) override {
    if (!certified) return DSERR_INVALIDPARAM;
    *certified = 0;  // DS_UNCERTIFIED
    return DS_OK;
  }

 private:
  std::shared_ptr<DeviceCore> core_;
  // Set only by SetCooperativeLevel and read only by CreateSoundBuffer.
  bool cooperative_ = false;
};

}  // namespace

// Stops the voice and marks it lost, so Lock and Play return DSERR_BUFFERLOST until Restore. A
// primary buffer is ignored. The pointer must be a Buffer created by this file, because it is cast
// down without a check.
void MarkLost(IDirectSoundBuffer* buffer) {
  if (!buffer) return;
  auto* b = static_cast<Buffer*>(buffer);
  Guard guard(b->Core().lock);
  if (b->IsPrimary()) return;
  b->VoiceState().lost = true;
  b->VoiceState().playing = false;
}

// Attenuation is in hundredths of a decibel. DSBVOLUME_MIN or lower gives silence; otherwise gain
// = 10^(a/2000), so 0 gives 1.0 and -2000 gives 0.1.
float AttenuationToGain(LONG attenuation) {
  if (attenuation <= DSBVOLUME_MIN) return 0.0f;
  return std::pow(10.0f, float(attenuation) / 2000.0f);
}

bool UseNullBackEnd() {
  // Only the exact value "null" selects the null back end; an unset variable or any other value
  // leads DirectSoundCreate8 to the OpenAL back end.
  const char* backEnd = std::getenv("LUMIVALE_SOUND_BACKEND");
  return backEnd && std::string(backEnd) == "null";
}

}  // namespace dsound
}  // namespace platform

using namespace platform::dsound;

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context) {
  if (!callback) return DSERR_INVALIDPARAM;
  // The primary driver is offered first with a null GUID. If the callback returns FALSE there, no
  // output devices are listed.
  if (!callback(nullptr, "Primary Sound Driver", "", context)) return DS_OK;
  const std::vector<std::string> names = OutputDeviceNames();
  for (size_t i = 0; i < names.size(); ++i) {
    // A GUID per device, stable for the run: its index in the list.
    GUID id{0x4C554D49, 0x5653, 0x4E44, {0, 0, 0, 0, 0, 0, 0, BYTE(i + 1)}};
    // Enumeration stops as soon as the callback returns FALSE, and the result is DS_OK either way.
    if (!callback(&id, names[i].c_str(), "OpenAL", context)) break;
  }
  return DS_OK;
}

// The device GUID argument is ignored, so every call opens the default output.
HRESULT DirectSoundCreate8(const GUID*, LPDIRECTSOUND8* out, LPUNKNOWN outer) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  if (HRESULT hr = ScriptedResult("DirectSoundCreate8", ~0u)) return hr;
  if (UseNullBackEnd()) {
    *out = new Device(CreateNullBackEnd());
    return DS_OK;
  }
  // The openal back end needs the core for its feeder, so the device comes first with a null
  // back end that is replaced before anyone else can see the device.
  auto* device = new Device(CreateNullBackEnd());
  std::shared_ptr<DeviceCore> core = device->Core();
  std::unique_ptr<BackEnd> openAl = CreateOpenAlBackEnd(core.get());
  if (!openAl) {
    // Undoes the new Device if OpenAL cannot be opened. Its destructor then shuts down the
    // temporary null back end, and the caller gets DSERR_NODRIVER with *out still null.
    device->Release();
    return DSERR_NODRIVER;
  }
  // The swap happens without the core lock, before *out is set; the device has not yet been handed
  // to any caller.
  core->backEnd = std::move(openAl);
  *out = device;
  return DS_OK;
}
