// The machine the Direct3D layer models: adapters in ordinal order with their identifiers, modes,
// formats, caps, video memory, groups and monitors, plus display devices that are not adapters.
// Platform-internal. One description serves the whole process: a test's (SetTestMachineJson), the
// JSON file named by LUMIVALE_MACHINE, or the default (shader model 3, the platform's one video memory figure
// (512 MiB unless a test answers otherwise), one 1024 x 768 x 32
// monitor at 60 Hz). The window layer may later supply the default monitors (SetDefaultMonitors).
#pragma once

#include <d3d9.h>
#include <lumivale/d3d9_test.h>

#include <memory>
#include <string>
#include <vector>

namespace d3d9 {

struct MonitorDesc {
  std::string deviceName = "\\\\.\\DISPLAY1";
  RECT rect = {0, 0, 1024, 768};
  bool primary = true;
  UINT refresh = 60;
  D3DFORMAT format = D3DFMT_X8R8G8B8;
  UINT handle = 1;  // HMONITOR value; never 0
};

struct MultisampleDesc {
  D3DMULTISAMPLE_TYPE type;
  DWORD qualityLevels;
};

struct AdapterDesc {
  D3DADAPTER_IDENTIFIER9 identifier = {};
  D3DDISPLAYMODE desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
  std::vector<D3DDISPLAYMODE> modes;
  std::vector<D3DFORMAT> displayFormats;       // adapter / back-buffer formats CheckDeviceType accepts
  std::vector<D3DFORMAT> textureFormats;       // CheckDeviceFormat, D3DRTYPE_TEXTURE / CUBETEXTURE
  std::vector<D3DFORMAT> renderTargetFormats;  // with D3DUSAGE_RENDERTARGET
  std::vector<D3DFORMAT> depthFormats;         // with D3DUSAGE_DEPTHSTENCIL, CheckDepthStencilMatch
  std::vector<D3DFORMAT> unfilterableFormats;  // refused with D3DUSAGE_QUERY_FILTER
  std::vector<MultisampleDesc> multisample;    // beyond NONE, which always has one level
  D3DCAPS9 caps = {};
  ULONGLONG videoMemory = 256ull << 20;
  bool reference = false;  // a D3DDEVTYPE_REF device exists on this adapter
  UINT rowAlignment = 4;   // lock pitch: row bytes rounded up to this
  MonitorDesc monitor;
};

struct DisplayDeviceDesc {  // a display device that is no adapter (inactive, mirroring)
  std::string deviceName;
  std::string deviceString;
  DWORD stateFlags = 0;
};

struct Machine {
  std::vector<AdapterDesc> adapters;
  std::vector<DisplayDeviceDesc> otherDisplays;
  // Call scripts the description carries, so a child process started with LUMIVALE_MACHINE gets
  // them too; installed once, when the description is first taken.
  std::vector<platform::d3d9test::CallScript> scripts;
};

// Caps of a preset: "sm3", "sm2", "ps14" (ps 1.4 with vs 1.1), "ps13". False for another name.
bool CapsPreset(const std::string& name, D3DCAPS9* caps);
// The formats, modes and caps of a default adapter on a monitor.
AdapterDesc DefaultAdapter(const MonitorDesc& monitor, UINT ordinal);
// Reads a machine description. False with one message naming the key on malformed text.
bool ParseMachineJson(const std::string& text, Machine* machine, std::string* error);

// The machine for a new Direct3D object; null (after one logged message) when LUMIVALE_MACHINE
// names a file that cannot be read.
std::shared_ptr<const Machine> CurrentMachine();
// Test control: a machine to use instead of LUMIVALE_MACHINE; null restores it.
void SetMachineOverride(std::shared_ptr<const Machine> machine);
// The monitors the default machine mirrors (one adapter each); empty restores 1024 x 768.
void SetDefaultMonitors(const std::vector<MonitorDesc>& monitors);

// Row pitch of a lock: the row bytes of the format rounded up to the adapter's alignment.
UINT PitchFor(D3DFORMAT format, UINT width, UINT rowAlignment);

// One message to stderr (the layer's diagnostics channel before the engine log exists).
void ReportProblem(const std::string& message);

}  // namespace d3d9
