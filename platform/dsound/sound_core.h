// What the DirectSound front end shares with its output back ends (platform-internal).
//
// The front end keeps every buffer's bytes, cursor, status and 3D parameters in a Voice, under the
// device's lock; a back end turns them into sound: the openal back end feeds each voice to an
// OpenAL source from a feeder thread, the null back end advances playing cursors by timeGetTime.
#pragma once

#include <dsound.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

namespace platform {
namespace dsound {

struct Voice {
  std::vector<BYTE> bytes;
  WAVEFORMATEX format{};
  DWORD flags = 0;
  bool playing = false;
  bool looping = false;
  bool lost = false;
  DWORD cursor = 0;  // play cursor, bytes
  LONG volume = 0;
  DWORD frequency = 0;  // current rate in Hz
  DS3DBUFFER params{};  // applied 3D parameters
  // Bumped when playback restarts or the cursor is moved, so a back end starts again at `cursor`.
  uint32_t restartCount = 0;
  // Bumped when volume, frequency or 3D parameters change.
  uint32_t paramCount = 0;
  // Null back end: time of the last advance and the sub-frame remainder (frames × 1000).
  DWORD lastTick = 0;
  uint64_t frameRemainder = 0;
  void* owner = nullptr;  // the IDirectSoundBuffer, for the test tap
};

struct DeviceCore;

class BackEnd {
 public:
  virtual ~BackEnd() = default;
  // Brings the voice's cursor and playing flag up to date (caller holds the core lock).
  virtual void Update(Voice&) {}
  // A voice starts playing (caller holds the core lock).
  virtual void OnPlay(Voice&) {}
  // A voice leaves the device (caller holds the core lock).
  virtual void OnRemove(Voice&) {}
  // Ends every thread and output; called once, without the core lock.
  virtual void Shutdown() {}
};

struct DeviceCore {
  std::mutex lock;
  bool alive = true;
  std::vector<Voice*> voices;
  DS3DLISTENER listener{};
  uint32_t listenerCount = 0;  // bumped on each applied listener change
  LONG primaryVolume = 0;
  WAVEFORMATEX primaryFormat{};
  DSCAPS caps{};
  // The output was lost (unplugged, failing): every buffer is lost and Restore answers
  // DSERR_BUFFERLOST until the back end has opened the output again.
  bool deviceLost = false;
  std::unique_ptr<BackEnd> backEnd;
};

// Back ends. Null when the output cannot be opened (no device).
std::unique_ptr<BackEnd> CreateOpenAlBackEnd(DeviceCore* core);
std::unique_ptr<BackEnd> CreateNullBackEnd();
bool UseNullBackEnd();
// Names of the output devices for DirectSoundEnumerateA.
std::vector<std::string> OutputDeviceNames();

// Test control (see <lumivale/dsound_test.h>): the scripted answer for a call, else S_OK.
HRESULT ScriptedResult(const char* call, DWORD flags);
bool HasTestCaps(DSCAPS* caps);
void TapBytes(void* buffer, const BYTE* bytes, DWORD count);
// Marks a secondary buffer lost (it stops; Play and Lock answer DSERR_BUFFERLOST until Restore).
void MarkLost(IDirectSoundBuffer* buffer);

// Attenuation in hundredths of a decibel as an amplitude factor: 10^(a / 2000); -10000 is silence.
float AttenuationToGain(LONG attenuation);

}  // namespace dsound
}  // namespace platform
