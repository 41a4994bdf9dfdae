// The layer's side of the test control (lumivale/d3d9_test.h): live-object counts, scripted call
// results, still-drawing presents, the ValidateDevice answer and the back-end factory.
// Platform-internal; platform/d3dx9 uses ScopedUnscripted around its own device calls.
#pragma once

#include <lumivale/d3d9_test.h>

namespace d3d9 {

using platform::d3d9test::ObjectType;

void CountLive(ObjectType type, int delta);

struct ScriptHit {
  platform::d3d9test::ScriptAction action;
  HRESULT result;
  UINT width, height;
};
// True when a script matches this call (and uses one of its counts). Never true inside a
// ScopedUnscripted on this thread.
bool TakeScript(const char* call, UINT width, UINT height, ScriptHit* hit);

// A script's answer to a public call that gives no object: true, with *hr, when one answers
// (NullObject: success without effect).
bool ScriptedCall(const char* call, HRESULT* hr, UINT width = 0, UINT height = 0);
// The same for a call with an object out: NullObject succeeds with null in *out.
template <class T>
bool ScriptedCall(const char* call, HRESULT* hr, T** out) {
  ScriptHit hit;
  if (!TakeScript(call, 0, 0, &hit)) return false;
  const bool null = hit.action != platform::d3d9test::ScriptAction::Fail;
  if (out && null) *out = nullptr;
  *hr = null ? D3D_OK : hit.result;
  return true;
}

// A public Get of a plain value: the script's answer, else the value copied to *out.
template <class T>
HRESULT ScriptedGet(const char* call, const T& value, T* out) {
  if (HRESULT hr; ScriptedCall(call, &hr)) return hr;
  if (!out) return D3DERR_INVALIDCALL;
  *out = value;
  return D3D_OK;
}

// Calls made by the layer itself (D3DX creating its textures) are not hit by scripts.
class ScopedUnscripted {
 public:
  ScopedUnscripted();
  ~ScopedUnscripted();
  ScopedUnscripted(const ScopedUnscripted&) = delete;
  ScopedUnscripted& operator=(const ScopedUnscripted&) = delete;
};

bool TakeStillDrawingPresent();
HRESULT ValidateDeviceResult();
// The test's factory, when one is set.
bool HaveTestBackendFactory();
std::unique_ptr<Backend> MakeTestBackend();
// Test control of loss, implemented by the device.
void LoseDeviceForTest(IDirect3DDevice9* device);
void AllowResetForTest(IDirect3DDevice9* device);
bool TakeDeviceLog(IDirect3DDevice9* device, std::vector<platform::d3d9test::LogEntry>* entries);
void RecordSetCallsForTest(IDirect3DDevice9* device, bool on);

}  // namespace d3d9
