// The seam between the device front end and what draws. The front end owns objects, counts,
// states, validation and the CPU copy of every resource; a back end is told when resources are
// created, written and destroyed, makes CPU copies current when the front end needs their bytes,
// and performs clears, fills, copies, draws and presents. Arguments reaching a back end are
// already validated. Platform-internal: the "null" back end (CPU pixels, a draw log) is here; a
// back end on OpenGL plugs in through the same interface.
#pragma once

#include "platform/d3d9/device_state.h"

#include <lumivale/d3d9_test.h>

#include <memory>
#include <string>
#include <vector>

namespace d3d9 {

class Resource;
class SwapChain;

struct DrawArgs {
  platform::d3d9test::DrawCall call = platform::d3d9test::DrawCall::Primitive;
  D3DPRIMITIVETYPE primitive = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  UINT vertexCount = 0;  // vertices the draw reads (from its start)
  UINT startVertex = 0;
  INT baseVertex = 0;
  UINT minIndex = 0, numVertices = 0, startIndex = 0;
  // UP draws: the caller's memory, valid during the call only
  const void* userVertices = nullptr;
  UINT userVertexBytes = 0;
  UINT userStride = 0;
  const void* userIndices = nullptr;
  UINT userIndexBytes = 0;
  D3DFORMAT userIndexFormat = D3DFMT_UNKNOWN;
};

struct ClearArgs {
  std::vector<D3DRECT> rects;  // as given (empty: the viewport)
  RECT area;                   // the viewport, clipped by the scissor rectangle when that test is on
  DWORD flags = 0;
  D3DCOLOR color = 0;
  float z = 0;
  DWORD stencil = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;

  // Device life: the states a new or reset device starts from.
  virtual void Reset(const DeviceState& initial) = 0;

  // Resources. `region` null: the whole level.
  virtual HRESULT ResourceCreated(Resource& resource) = 0;
  virtual void ResourceWritten(Resource& resource, UINT level, UINT face, const RECT* region) = 0;
  virtual void ResourceDestroyed(Resource& resource) = 0;
  // Make the CPU copy of a surface current (before a lock, a read back, a save).
  virtual HRESULT ReadBack(Surface& surface) = 0;
  virtual void BufferLocked(Resource& buffer, UINT offset, UINT size, DWORD flags) = 0;
  virtual HRESULT DeclarationCreated(VertexDeclaration& declaration) = 0;
  virtual HRESULT ShaderCreated(Shader& shader) = 0;

  // Pixels.
  virtual HRESULT Clear(const ClearArgs& args, const DeviceState& state) = 0;
  virtual HRESULT ColorFill(Surface& surface, const RECT& rect, D3DCOLOR color) = 0;
  virtual HRESULT StretchRect(Surface& src, const RECT& srcRect, Surface& dst, const RECT& dstRect,
                              D3DTEXTUREFILTERTYPE filter) = 0;
  virtual HRESULT UpdateSurface(Surface& src, const RECT& srcRect, Surface& dst, POINT dstPoint) = 0;
  virtual HRESULT GetRenderTargetData(Surface& renderTarget, Surface& dst) = 0;
  // Fill `dst` (A8R8G8B8, display-mode size) with the last presented image at `origin`, black elsewhere.
  virtual HRESULT GetFrontBufferData(SwapChain& swapChain, Surface& dst, POINT origin) = 0;
  virtual HRESULT Present(SwapChain& swapChain, DWORD flags) = 0;

  // Scenes, markers, draws. `changes` lists the states set since the previous Draw.
  virtual void Scene(bool begin) = 0;
  virtual void Marker(bool begin, D3DCOLOR color, const std::string& name) = 0;
  virtual HRESULT Draw(const DrawArgs& args, const DeviceState& state, const ChangeList& changes) = 0;
  // A draw the front end refused, with the result it returns.
  virtual void DrawRefused(const DrawArgs& args, const DeviceState& state, HRESULT result) = 0;

  // An entry the front end made for the log (the test control's record of state-setting calls);
  // a back end that keeps no log drops it.
  virtual void Record(platform::d3d9test::LogEntry&& entry) = 0;
  // The draw log, read and emptied; false when this back end keeps none.
  virtual bool TakeLog(std::vector<platform::d3d9test::LogEntry>* entries) = 0;

  // Objects whose going a back end with its own copies must hear of (null ignores them).
  virtual void SwapChainCreated(SwapChain&) {}
  virtual void SwapChainDestroyed(SwapChain&) {}
  virtual void DeclarationDestroyed(VertexDeclaration&) {}
  virtual void ShaderDestroyed(Shader&) {}
  // ValidateDevice after the test control's answer: what this back end cannot draw.
  virtual HRESULT Validate(const DeviceState&) { return D3D_OK; }
  // The device's caps, narrowed to what this back end draws.
  virtual void LimitCaps(D3DCAPS9*) {}
  // Test control: counters (false when this back end keeps none) and waiting for the GPU.
  virtual bool Counters(platform::d3d9test::BackendCounters*) { return false; }
  virtual void WaitForGpu() {}
};

// The null back end: draws nothing, keeps real pixels on the CPU and logs in call order.
std::unique_ptr<Backend> CreateNullBackend();

// The OpenGL back end; null with *reason set when no OpenGL 4.5 context can be made.
std::unique_ptr<Backend> CreateGlBackend(std::string* reason);
// Devices made from now on get a debug context whose messages are printed and counted.
void SetGlDebugContexts(bool on);
// The caps mask of the OpenGL back end (what it does not draw is taken out).
void LimitCapsForGl(D3DCAPS9* caps);

// The back end a test's factory or LUMIVALE_D3D_BACKEND selects: unset or empty means gl, or null
// after one line when no OpenGL context can be made; "gl" gl or D3DERR_NOTAVAILABLE; "null" null.
// Null with *result set when the choice is unavailable.
std::unique_ptr<Backend> CreateBackend(HRESULT* result);
// True when the environment chooses the OpenGL back end (unset, empty, "gl" or an unknown name).
bool EnvironmentChoosesGl();

}  // namespace d3d9
