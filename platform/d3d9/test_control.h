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

}  // namespace d3d9
