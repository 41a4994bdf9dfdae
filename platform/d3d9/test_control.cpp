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

std::unique_ptr<Backend> CreateBackend(HRESULT* result) {
  *result = D3D_OK;
  if (HaveTestBackendFactory()) {
    std::unique_ptr<Backend> b = MakeTestBackend();
    if (!b) *result = D3DERR_NOTAVAILABLE;
    return b;
  }
  const char* name = std::getenv("LUMIVALE_D3D_BACKEND");
  if (!name || !*name || std::strcmp(name, "null") == 0) return CreateNullBackend();
  if (std::strcmp(name, "gl") != 0) ReportProblem(std::string("unknown LUMIVALE_D3D_BACKEND \"") + name + "\"");
  *result = D3DERR_NOTAVAILABLE;  // the OpenGL back end does not exist yet
  return nullptr;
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
