// Test control of the DirectSound layer. Never included by engine code.
#pragma once

#include <dsound.h>

#include <functional>

namespace platform {
namespace dsound_test {

// DirectSoundCreate8 answers `hr` (S_OK: normal creation again).
void FailCreate(HRESULT hr);
// The call named `call` ("CreateSoundBuffer", "SetCooperativeLevel", "GetCaps", "Restore", ...)
// answers `hr`: from its `nth` call on (1 = the next one), `times` times (-1 = for ever). With
// `flags` other than ~0u, only calls with those flags count (buffer flags for CreateSoundBuffer).
void FailCall(const char* call, HRESULT hr, int nth = 1, int times = 1, DWORD flags = ~0u);
// Marks the buffer lost: Play and Lock answer DSERR_BUFFERLOST until Restore.
void LoseBuffer(IDirectSoundBuffer* buffer);
// Capabilities GetCaps reports instead of the software defaults.
void SetCaps(const DSCAPS& caps);
// Null back end: every byte a playing cursor passes, as it passes.
void SetTap(std::function<void(IDirectSoundBuffer* buffer, const BYTE* bytes, DWORD count)> tap);
// Back to normal behaviour (no failures, default caps, no tap).
void Reset();

}  // namespace dsound_test
}  // namespace platform
