// Test control of the Direct3D 9 layer: machine, loss, scripted results, live objects, the draw
// log of the null back end and the back-end factory. Never included by engine code.
//
//   machine           SetTestMachineJson, ClearTestMachine
//   loss              LoseDevice, AllowDeviceReset
//   scripted calls    ScriptCall, ClearScripts
//   presents, checks  StillDrawingPresents, SetValidateDeviceResult
//   leaks             LiveObjects
//   draw log          LogEntry, TakeDrawLog, RecordSetCalls
//   back end          SetBackendFactory
//   ResetTestControl  everything above but the factory back to normal
#pragma once

#include <d3d9.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace d3d9 {
class Backend;
}

namespace platform::d3d9test {

// ---- machine ----
// Replaces the machine description (the JSON form LUMIVALE_MACHINE names) for the next
// Direct3DCreate9; the call scripts it carries ("scripts": [{"call", "action": "fail" | "null" |
// "resize", "result", "count", "matchWidth", "matchHeight", "width", "height"}]) are in force at
// once (those of a LUMIVALE_MACHINE file from the process's first Direct3DCreate9). False, with
// the message in *error, when the text is malformed.
bool SetTestMachineJson(const std::string& json, std::string* error = nullptr);
// Back to LUMIVALE_MACHINE, or the default machine.
void ClearTestMachine();

// ---- loss ----
// From now on the device is lost: TestCooperativeLevel and Present answer D3DERR_DEVICELOST.
void LoseDevice(IDirect3DDevice9* device);
// The lost device may be reset: TestCooperativeLevel answers D3DERR_DEVICENOTRESET.
void AllowDeviceReset(IDirect3DDevice9* device);

// ---- scripted calls ----
// Scripted by method name: Direct3DCreate9, CreateDevice, every IDirect3DDevice9 and
// IDirect3DSwapChain9 call that returns an HRESULT (a device call and a swap-chain call of one
// name, such as "Present", share it), LockRect and Lock. The calls D3DX makes itself are never hit.
enum class ScriptAction {
  Fail,        // the call returns `result`
  NullObject,  // the call succeeds and its out pointer receives null; a call with no object out
               // succeeds without effect
  Resize,      // a texture creation succeeds with a texture of width x height
};
struct CallScript {
  std::string call;  // method name: "Direct3DCreate9", "CreateDevice", "CreateTexture", "SetTexture", ...
  ScriptAction action = ScriptAction::Fail;
  HRESULT result = D3DERR_INVALIDCALL;
  unsigned count = 1;                      // the next `count` matching calls; 0 = every one
  UINT matchWidth = 0, matchHeight = 0;    // match only calls of this size (0 = any; creations,
                                           // Reset and CreateAdditionalSwapChain have sizes)
  UINT width = 0, height = 0;              // Resize: the size the object really gets
};
void ScriptCall(const CallScript& script);
void ClearScripts();

// ---- presents, checks ----
// The next n presents with D3DPRESENT_DONOTWAIT answer D3DERR_WASSTILLDRAWING.
void StillDrawingPresents(unsigned n);
// What ValidateDevice answers (D3D_OK by default).
void SetValidateDeviceResult(HRESULT hr);

// ---- leaks ----
enum class ObjectType {
  Direct3D, Device, SwapChain, Texture, CubeTexture, Surface, VertexBuffer, IndexBuffer,
  VertexDeclaration, VertexShader, PixelShader, Count
};
// Objects of that type alive now (surfaces of textures count with their texture, not here).
unsigned LiveObjects(ObjectType type);
unsigned LiveObjectsTotal();

// ---- draw log ----
// Object pointers in entries are for identity only: the object may be gone.
enum class LogKind {
  BeginScene, EndScene, Clear, ColorFill, StretchRect, UpdateSurface, GetRenderTargetData,
  GetFrontBufferData, Present, Draw, BeginEvent, EndEvent, Lock, Reset,
  SetCall  // with RecordSetCalls on: a state-setting call as made
};
enum class DrawCall { Primitive, IndexedPrimitive, PrimitiveUP, IndexedPrimitiveUP };

struct StateChange { DWORD index; DWORD value; };                  // render state
struct UnitStateChange { DWORD unit; DWORD type; DWORD value; };    // stage or sampler state
struct TransformChange { DWORD type; D3DMATRIX matrix; };
enum class ConstantKind { VertexF, VertexI, VertexB, PixelF, PixelI, PixelB };
struct ConstantChange { ConstantKind kind; UINT reg; DWORD value[4]; };  // F as float bits; B in value[0]
struct StreamBinding { UINT stream; IDirect3DVertexBuffer9* buffer; UINT offset; UINT stride; };

struct LogEntry {
  LogKind kind = LogKind::Draw;
  HRESULT result = D3D_OK;  // a refused call is logged with the failure it returned

  // Draw. States, transforms and constants: only those changed since the previous draw entry
  // (since the device's initial states for the first draw after creation or Reset).
  DrawCall call = DrawCall::Primitive;
  D3DPRIMITIVETYPE primitive = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  UINT startVertex = 0;   // DrawPrimitive
  INT baseVertex = 0;     // DrawIndexedPrimitive
  UINT minIndex = 0, numVertices = 0, startIndex = 0;
  DWORD fvf = 0;
  IDirect3DVertexDeclaration9* declaration = nullptr;
  IDirect3DVertexShader9* vertexShader = nullptr;
  IDirect3DPixelShader9* pixelShader = nullptr;
  std::vector<StreamBinding> streams;          // bound streams (UP draws: stream 0 with the user stride)
  IDirect3DIndexBuffer9* indices = nullptr;
  std::vector<IDirect3DBaseTexture9*> textures;  // per sampler 0..15
  IDirect3DSurface9* renderTargets[4] = {};
  IDirect3DSurface9* depthStencil = nullptr;
  D3DVIEWPORT9 viewport = {};
  std::vector<StateChange> renderStates;
  std::vector<UnitStateChange> stageStates;
  std::vector<UnitStateChange> samplerStates;
  std::vector<TransformChange> transforms;
  std::vector<ConstantChange> constants;
  std::vector<BYTE> userVertices;  // UP draws: the vertex bytes the draw reads
  std::vector<BYTE> userIndices;   // DrawIndexedPrimitiveUP: the index bytes
  D3DFORMAT indexFormat = D3DFMT_UNKNOWN;

  // Clear, ColorFill
  DWORD flags = 0;  // Clear flags; Present flags; Lock flags
  D3DCOLOR color = 0;
  float z = 0;
  DWORD stencil = 0;
  std::vector<D3DRECT> rects;

  // ColorFill, StretchRect, UpdateSurface, GetRenderTargetData, GetFrontBufferData
  IDirect3DSurface9* source = nullptr;
  IDirect3DSurface9* dest = nullptr;
  RECT sourceRect = {};
  RECT destRect = {};
  D3DTEXTUREFILTERTYPE filter = D3DTEXF_NONE;

  // Lock (vertex and index buffers)
  IDirect3DResource9* resource = nullptr;
  UINT offset = 0, size = 0;

  // Present, GetFrontBufferData
  UINT swapChain = 0;

  // BeginEvent: the marker's name. SetCall: the method's name ("SetRenderState", ...).
  std::string name;

  // SetCall: the arguments in order, each a DWORD (floats as their bits; what a pointer argument
  // points to, copied word by word: matrix, viewport, material, light, plane, rectangle,
  // constants, gamma ramp; nothing for a null pointer); the object argument in `object`.
  std::vector<DWORD> args;
  IUnknown* object = nullptr;
};

// Reads and empties the device's log. Empty when its back end keeps none.
std::vector<LogEntry> TakeDrawLog(IDirect3DDevice9* device);
// Off by default. While on, every state-setting call of the device (the Set* calls, LightEnable,
// MultiplyTransform) adds a SetCall entry as it is made, refused and redundant ones included,
// before its effect; draw entries still carry only the states changed since the previous draw.
void RecordSetCalls(IDirect3DDevice9* device, bool on);

// ---- back end ----
// Makes the back end of every device created from now on ("null" is what LUMIVALE_D3D_BACKEND
// selects by default). An empty function restores the normal choice.
using BackendFactory = std::function<std::unique_ptr<d3d9::Backend>()>;
void SetBackendFactory(BackendFactory factory);

// The OpenGL back end's test control. SetGlDebug: devices made from now on get a debug context
// whose messages are printed and counted. GetBackendCounters: zeros for a back end keeping none.
// WaitForGpu: returns when the device's GPU work is done.
struct BackendCounters {
  unsigned programsBuilt = 0;  // GLSL programs linked
  unsigned cacheHits = 0;      // draws whose program was already built
  unsigned glslFailures = 0;   // compile or link failures
  unsigned glErrors = 0;       // errors the debug context reported
};
void SetGlDebug(bool on);
BackendCounters GetBackendCounters(IDirect3DDevice9* device);
void WaitForGpu(IDirect3DDevice9* device);
// A factory making the OpenGL back end (null when no context can be made).
BackendFactory GlBackendFactory();

// Machine, scripts, presents and ValidateDevice back to normal (the back-end factory stays).
void ResetTestControl();

}  // namespace platform::d3d9test
