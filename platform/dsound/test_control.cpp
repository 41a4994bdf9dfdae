// Test control of the DirectSound layer: scripted failures, lost buffers, capabilities, the tap.
#include <lumivale/dsound_test.h>

#include "platform/dsound/sound_core.h"

#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace dsound {
namespace {

struct Rule {
  std::string call;
  HRESULT hr;
  int skip;   // matching calls still to let through
  int times;  // failures still to give; -1 for ever
  DWORD flags;
};

std::mutex g_lock;
std::vector<Rule> g_rules;
bool g_hasCaps = false;
DSCAPS g_caps{};
std::function<void(IDirectSoundBuffer*, const BYTE*, DWORD)> g_tap;

}  // namespace

HRESULT ScriptedResult(const char* call, DWORD flags) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (auto it = g_rules.begin(); it != g_rules.end(); ++it) {
    if (it->call != call || (it->flags != ~0u && it->flags != flags)) continue;
    if (it->skip > 0) {
      --it->skip;
      continue;
    }
    const HRESULT hr = it->hr;
    if (it->times > 0 && --it->times == 0) g_rules.erase(it);
    return hr;
  }
  return S_OK;
}

bool HasTestCaps(DSCAPS* caps) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_hasCaps) *caps = g_caps;
  return g_hasCaps;
}

void TapBytes(void* buffer, const BYTE* bytes, DWORD count) {
  std::function<void(IDirectSoundBuffer*, const BYTE*, DWORD)> tap;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    tap = g_tap;
  }
  if (tap) tap(static_cast<IDirectSoundBuffer*>(buffer), bytes, count);
}

}  // namespace dsound

namespace dsound_test {

using dsound::g_lock;

void FailCreate(HRESULT hr) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (auto it = dsound::g_rules.begin(); it != dsound::g_rules.end();)
    it = it->call == "DirectSoundCreate8" ? dsound::g_rules.erase(it) : it + 1;
  if (hr != S_OK) dsound::g_rules.push_back({"DirectSoundCreate8", hr, 0, -1, ~0u});
}

void FailCall(const char* call, HRESULT hr, int nth, int times, DWORD flags) {
  std::lock_guard<std::mutex> guard(g_lock);
  dsound::g_rules.push_back({call, hr, nth > 1 ? nth - 1 : 0, times, flags});
}

void LoseBuffer(IDirectSoundBuffer* buffer) {
  // The buffer's Restore clears it; mark through a scripted pair: Play and Lock answer
  // DSERR_BUFFERLOST and GetStatus shows the bit until Restore.
  dsound::MarkLost(buffer);
}

void SetCaps(const DSCAPS& caps) {
  std::lock_guard<std::mutex> guard(g_lock);
  dsound::g_caps = caps;
  dsound::g_hasCaps = true;
}

void SetTap(std::function<void(IDirectSoundBuffer*, const BYTE*, DWORD)> tap) {
  std::lock_guard<std::mutex> guard(g_lock);
  dsound::g_tap = std::move(tap);
}

void Reset() {
  std::lock_guard<std::mutex> guard(g_lock);
  dsound::g_rules.clear();
  dsound::g_hasCaps = false;
  dsound::g_tap = nullptr;
}

}  // namespace dsound_test
}  // namespace platform
