// Null output: nothing is heard; a playing cursor advances by timeGetTime at the buffer's
// frequency, and the test tap is shown every byte the cursor passes.
#include "platform/dsound/sound_core.h"

#include <windows.h>

namespace platform {
namespace dsound {
namespace {

class NullBackEnd : public BackEnd {
 public:
  void Update(Voice& voice) override {
    const DWORD now = timeGetTime();
    const DWORD elapsed = now - voice.lastTick;
    voice.lastTick = now;
    if (!voice.playing || voice.bytes.empty()) {
      voice.frameRemainder = 0;
      return;
    }
    const DWORD block = voice.format.nBlockAlign ? voice.format.nBlockAlign : 1;
    const uint64_t scaled = uint64_t(elapsed) * voice.frequency + voice.frameRemainder;
    uint64_t frames = scaled / 1000;
    voice.frameRemainder = scaled % 1000;
    const uint64_t size = voice.bytes.size();
    uint64_t bytes = frames * block;
    while (bytes > 0 && voice.playing) {
      const uint64_t run = std::min<uint64_t>(bytes, size - voice.cursor);
      TapBytes(voice.owner, voice.bytes.data() + voice.cursor, DWORD(run));
      bytes -= run;
      voice.cursor = DWORD((voice.cursor + run) % size);
      if (voice.cursor == 0 && !voice.looping) {
        voice.playing = false;  // a single play ends at the buffer's end, the cursor back at 0
        voice.frameRemainder = 0;
      }
    }
  }

  void OnPlay(Voice& voice) override {
    voice.lastTick = timeGetTime();
    voice.frameRemainder = 0;
  }
};

}  // namespace

std::unique_ptr<BackEnd> CreateNullBackEnd() { return std::make_unique<NullBackEnd>(); }

}  // namespace dsound
}  // namespace platform
