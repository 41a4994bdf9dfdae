// Test control of the Direct3D layer (lumivale/d3d9_test.h) and its internal side (test_control.h).
#include "platform/d3d9/test_control.h"

#include "platform/d3d9/backend.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/machine.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace d3d9 {

namespace {

using namespace platform::d3d9test;

std::atomic<int> g_live[(int)ObjectType::Count + 1];
// Scripts waiting: every public call asks, so the common case (none) takes no lock.
std::atomic<size_t> g_scriptCount{0};

struct Scripts {
  std::mutex mutex;
  std::vector<CallScript> list;
  unsigned stillDrawing = 0;
  HRESULT validate = D3D_OK;
  BackendFactory factory;
};

Scripts& TheScripts() {
  static Scripts* s = new Scripts;  // lives to the end of the process: objects may go after main
  return *s;
}

thread_local int t_unscripted = 0;

}  // namespace

void CountLive(ObjectType type, int delta) { g_live[(int)type] += delta; }

bool TakeScript(const char* call, UINT width, UINT height, ScriptHit* hit) {
  if (t_unscripted || g_scriptCount.load(std::memory_order_relaxed) == 0) return false;
  Scripts& s = TheScripts();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto it = s.list.begin(); it != s.list.end(); ++it) {
    if (it->call != call) continue;
    if ((it->matchWidth && it->matchWidth != width) || (it->matchHeight && it->matchHeight != height)) continue;
    *hit = ScriptHit{it->action, it->result, it->width, it->height};
    if (it->count && --it->count == 0) s.list.erase(it);
    g_scriptCount = s.list.size();
    return true;
  }
  return false;
}

bool ScriptedCall(const char* call, HRESULT* hr, UINT width, UINT height) {
  ScriptHit hit;
  if (!TakeScript(call, width, height, &hit)) return false;
  *hr = hit.action == ScriptAction::Fail ? hit.result : D3D_OK;
  return true;
}

ScopedUnscripted::ScopedUnscripted() { ++t_unscripted; }
ScopedUnscripted::~ScopedUnscripted() { --t_unscripted; }

bool TakeStillDrawingPresent() {
  Scripts& s = TheScripts();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.stillDrawing) return false;
  --s.stillDrawing;
  return true;
}

HRESULT ValidateDeviceResult() {
  Scripts& s = TheScripts();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.validate;
}

bool HaveTestBackendFactory() {
  Scripts& s = TheScripts();
  std::lock_guard<std::mutex> lock(s.mutex);
  return (bool)s.factory;
}

std::unique_ptr<Backend> MakeTestBackend() {
  BackendFactory factory;
  {
    Scripts& s = TheScripts();
    std::lock_guard<std::mutex> lock(s.mutex);
    factory = s.factory;
  }
  return factory ? factory() : nullptr;
}

namespace {

// Each of these lines is written once per process, however many devices are made.
std::atomic<bool> g_fallbackReported{false};
std::atomic<bool> g_unknownReported{false};

// The OpenGL back end, unless a script makes its context fail (tests and child players take the
// fallback this way).
std::unique_ptr<Backend> MakeGlBackend(std::string* reason) {
  if (HRESULT hr; ScriptedCall("CreateGlContext", &hr) && FAILED(hr)) {
    *reason = "CreateGlContext failed";
    return nullptr;
  }
  return CreateGlBackend(reason);
}

}  // namespace

bool EnvironmentChoosesGl() {
  if (HaveTestBackendFactory()) return false;
  const char* name = std::getenv("LUMIVALE_D3D_BACKEND");
  return !name || std::strcmp(name, "null") != 0;
}

std::unique_ptr<Backend> CreateBackend(HRESULT* result) {
  *result = D3D_OK;
  if (HaveTestBackendFactory()) {
    std::unique_ptr<Backend> b = MakeTestBackend();
    if (!b) *result = D3DERR_NOTAVAILABLE;
    return b;
  }
  const char* name = std::getenv("LUMIVALE_D3D_BACKEND");
  if (name && std::strcmp(name, "null") == 0) return CreateNullBackend();
  const bool explicitGl = name && std::strcmp(name, "gl") == 0;
  if (name && *name && !explicitGl && !g_unknownReported.exchange(true))
    ReportProblem(std::string("unknown LUMIVALE_D3D_BACKEND \"") + name + "\": the default back end is used");
  std::string reason;
  std::unique_ptr<Backend> gl = MakeGlBackend(&reason);
  if (gl) return gl;
  if (explicitGl) {
    ReportProblem("no OpenGL 4.5 context (" + reason + "): LUMIVALE_D3D_BACKEND asks for gl, no device made");
    *result = D3DERR_NOTAVAILABLE;
    return nullptr;
  }
  if (!g_fallbackReported.exchange(true))
    ReportProblem("no OpenGL 4.5 context (" + reason + "): drawing on the null back end");
  return CreateNullBackend();
}

void LoseDeviceForTest(IDirect3DDevice9* device) {
  if (device) static_cast<Device*>(device)->LoseForTest();
}

void AllowResetForTest(IDirect3DDevice9* device) {
  if (device) static_cast<Device*>(device)->AllowResetForTest();
}

bool TakeDeviceLog(IDirect3DDevice9* device, std::vector<LogEntry>* entries) {
  return device && static_cast<Device*>(device)->backend().TakeLog(entries);
}

void RecordSetCallsForTest(IDirect3DDevice9* device, bool on) {
  if (device) static_cast<Device*>(device)->RecordSetCallsForTest(on);
}

}  // namespace d3d9

namespace platform::d3d9test {

bool SetTestMachineJson(const std::string& json, std::string* error) {
  auto m = std::make_shared<d3d9::Machine>();
  std::string message;
  if (!d3d9::ParseMachineJson(json, m.get(), &message)) {
    if (error) *error = message;
    return false;
  }
  for (const CallScript& script : m->scripts) ScriptCall(script);
  d3d9::SetMachineOverride(m);
  return true;
}

void ClearTestMachine() { d3d9::SetMachineOverride(nullptr); }

void LoseDevice(IDirect3DDevice9* device) { d3d9::LoseDeviceForTest(device); }
void AllowDeviceReset(IDirect3DDevice9* device) { d3d9::AllowResetForTest(device); }

void ScriptCall(const CallScript& script) {
  d3d9::Scripts& s = d3d9::TheScripts();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.list.push_back(script);
  d3d9::g_scriptCount = s.list.size();
}

void ClearScripts() {
  d3d9::Scripts& s = d3d9::TheScripts();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.list.clear();
  d3d9::g_scriptCount = 0;
}

void StillDrawingPresents(unsigned n) {
  d3d9::Scripts& s = d3d9::TheScripts();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.stillDrawing = n;
}

void SetValidateDeviceResult(HRESULT hr) {
  d3d9::Scripts& s = d3d9::TheScripts();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.validate = hr;
}

unsigned LiveObjects(ObjectType type) { return (unsigned)d3d9::g_live[(int)type].load(); }

unsigned LiveObjectsTotal() {
  unsigned n = 0;
  for (int i = 0; i < (int)ObjectType::Count; ++i) n += (unsigned)d3d9::g_live[i].load();
  return n;
}

std::vector<LogEntry> TakeDrawLog(IDirect3DDevice9* device) {
  std::vector<LogEntry> entries;
  d3d9::TakeDeviceLog(device, &entries);
  return entries;
}

void RecordSetCalls(IDirect3DDevice9* device, bool on) { d3d9::RecordSetCallsForTest(device, on); }

void SetBackendFactory(BackendFactory factory) {
  d3d9::Scripts& s = d3d9::TheScripts();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.factory = std::move(factory);
}

void SetGlDebug(bool on) { d3d9::SetGlDebugContexts(on); }

BackendCounters GetBackendCounters(IDirect3DDevice9* device) {
  BackendCounters c;
  if (device) static_cast<d3d9::Device*>(device)->backend().Counters(&c);
  return c;
}

void WaitForGpu(IDirect3DDevice9* device) {
  if (device) static_cast<d3d9::Device*>(device)->backend().WaitForGpu();
}

BackendFactory GlBackendFactory() {
  return [] {
    std::string reason;
    return d3d9::CreateGlBackend(&reason);
  };
}

void ResetTestControl() {
  ClearTestMachine();
  d3d9::Scripts& s = d3d9::TheScripts();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.list.clear();
  d3d9::g_scriptCount = 0;
  s.stillDrawing = 0;
  s.validate = D3D_OK;
}

}  // namespace platform::d3d9test
