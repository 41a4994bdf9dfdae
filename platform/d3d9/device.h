// The device front end: IDirect3DDevice9 keeping every state, every resource's CPU copy, the
// validation rules, loss and reset; drawing goes to its back end (backend.h). Platform-internal.
//
// Sources: device.cpp (creation, presentation, loss, reset, swap chains), device_states.cpp
// (Set/Get of every state), device_pixels.cpp (resource creation, targets, clears, copies),
// device_draw.cpp (declarations, shaders, streams, draws).
#pragma once

#include "platform/d3d9/backend.h"
#include "platform/d3d9/direct3d.h"
#include "platform/d3d9/objects.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace d3d9 {

// Implements IDirect3DDevice9 on top of ComObject, and being final nothing overrides it further.
// The public methods are the COM interface; the section after them serves the device's own
// objects; everything the device keeps lives in the private fields at the end.
class Device final : public ComObject<IDirect3DDevice9> {
 public:
  // Validates the creation (Windows' rules) and makes the device.
  static HRESULT Create(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                        D3DPRESENT_PARAMETERS* params, std::unique_ptr<Backend> backend, IDirect3DDevice9** out);
  ~Device() override;
  // Returns this same device seen as its ObjectBase, so code written for any object of this layer
  // can take the device as well; no new object is made.
  ObjectBase& Object() { return *this; }

  // presentation, loss
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
  UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
  HRESULT STDMETHODCALLTYPE EvictManagedResources() override;
  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override;
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* pCaps) override;
  HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
  HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT XHotSpot, UINT YHotSpot,
                                                IDirect3DSurface9* pCursorBitmap) override;
  void STDMETHODCALLTYPE SetCursorPosition(int X, int Y, DWORD Flags) override;
  // Takes and returns a Windows BOOL rather than bool, which is the type cursorShown_ is kept in.
  BOOL STDMETHODCALLTYPE ShowCursor(BOOL bShow) override;
  HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                                      IDirect3DSwapChain9** pSwapChain) override;
  HRESULT STDMETHODCALLTYPE GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override;
  UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override;
  // Takes the new presentation parameters by non-const pointer, as the interface declares, while
  // the private CheckPresentParameters only reads a const reference to them.
  HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
  HRESULT STDMETHODCALLTYPE Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                                    const RGNDATA* pDirtyRegion) override;
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                          IDirect3DSurface9** ppBackBuffer) override;
  void STDMETHODCALLTYPE SetGammaRamp(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) override;
  void STDMETHODCALLTYPE GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;
  // resources
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                          D3DPOOL Pool, IDirect3DTexture9** ppTexture,
                                          HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                              D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture,
                                              HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                               IDirect3DVertexBuffer9** ppVertexBuffer,
                                               HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                                      D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                                      BOOL Discard, IDirect3DSurface9** ppSurface,
                                                      HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                        IDirect3DSurface9** ppSurface,
                                                        HANDLE* pSharedHandle) override;
  // pixels
  HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                          IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override;
  HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                                IDirect3DSurface9* pDestSurface) override;
  HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override;
  HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                        IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                                        D3DTEXTUREFILTERTYPE Filter) override;
  HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;
  HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
  HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
  HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
  HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
  HRESULT STDMETHODCALLTYPE BeginScene() override;
  HRESULT STDMETHODCALLTYPE EndScene() override;
  HRESULT STDMETHODCALLTYPE Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                                  DWORD Stencil) override;
  // fixed-function states
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
  HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
  HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* pViewport) override;
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* pViewport) override;
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* pMaterial) override;
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* pMaterial) override;
  HRESULT STDMETHODCALLTYPE SetLight(DWORD Index, const D3DLIGHT9* pLight) override;
  HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT9* pLight) override;
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, BOOL Enable) override;
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, BOOL* pEnable) override;
  HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD Index, const float* pPlane) override;
  HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD Index, float* pPlane) override;
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
  HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
  HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
  HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) override;
  HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* pRect) override;
  HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* pRect) override;
  // draws
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                          UINT PrimitiveCount) override;
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex,
                                                 UINT MinVertexIndex, UINT NumVertices, UINT startIndex,
                                                 UINT primCount) override;
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                            const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex,
                                                   UINT NumVertices, UINT PrimitiveCount, const void* pIndexData,
                                                   D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData,
                                                   UINT VertexStreamZeroStride) override;
  // geometry and shaders
  HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                                    IDirect3DVertexDeclaration9** ppDecl) override;
  HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
  HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
  HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override;
  HRESULT STDMETHODCALLTYPE GetFVF(DWORD* pFVF) override;
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
  HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) override;
  HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** ppShader) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData,
                                                     UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT StartRegister, float* pConstantData,
                                                     UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData,
                                                     UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT StartRegister, int* pConstantData,
                                                     UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                                     UINT BoolCount) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData,
                                                     UINT BoolCount) override;
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                            UINT Stride) override;
  HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                            UINT* pOffsetInBytes, UINT* pStride) override;
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
  HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;
  HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) override;
  HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** ppShader) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData,
                                                    UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT StartRegister, float* pConstantData,
                                                    UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData,
                                                    UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT StartRegister, int* pConstantData,
                                                    UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                                    UINT BoolCount) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;

  // ---- for the objects of this device ----
  Backend& backend() { return *backend_; }
  // Hands back the focus window given at construction; nothing in this class changes focus_
  // afterwards.
  HWND focusWindow() const { return focus_; }
  // Looks up the device's own adapter in the machine description that d3d_ holds; the index is not
  // checked here, so adapter_ has to stay a valid index into adapters for the device's whole life.
  const AdapterDesc& adapter() const { return d3d_->machine().adapters[adapter_]; }
  // The same lookup for any ordinal the caller names; nothing here bounds it, so the caller must
  // pass an ordinal below the number of adapters in the machine description.
  const AdapterDesc& adapterOf(UINT ordinal) const { return d3d_->machine().adapters[ordinal]; }
  // Returns a reference through d3d_, so the Direct3D object the device was created from must
  // outlive the device.
  Direct3D& d3d() { return *d3d_; }
  // Gives read-only access to the caps_ copy kept in the device, avoiding a fresh copy for each
  // caller the way the D3DCAPS9 out-parameter of GetDeviceCaps would need.
  const D3DCAPS9& caps() const { return caps_; }
  // Creation and destruction of resources: video memory and the backend.
  HRESULT RegisterResource(Resource& resource);
  void UnregisterResource(Resource& resource);
  // Told when a swap chain goes away. Because additional_ keeps its chains without holding a
  // reference, the device relies on this call to learn that a chain is gone.
  void SwapChainGone(SwapChain* chain);
  // Reports lost_, which both the test hook below and the device's own loss handling set.
  bool lost() const { return lost_; }
  // Uses the comma operator to set both flags in one statement: the device becomes lost and, until
  // AllowResetForTest runs, a reset is not yet allowed.
  void LoseForTest() { lost_ = true, resetAllowed_ = false; }
  // Does nothing on a device that is not lost, so resetAllowed_ can only become true through this
  // hook after LoseForTest or a real loss; for example, calling it on a fresh device leaves
  // resetAllowed_ false.
  void AllowResetForTest() { if (lost_) resetAllowed_ = true; }
  // Switches the recording that RecordSet gates; it starts off, as recordSetCalls_ defaults to
  // false.
  void RecordSetCallsForTest(bool on) { recordSetCalls_ = on; }
  // The per-chain helpers below take the SwapChain itself rather than an index, so a swap chain
  // object can ask the device for its mode, front buffer contents or presentation directly.
  D3DDISPLAYMODE ModeOfSwapChain(const SwapChain& chain) const;
  HRESULT FrontBufferData(SwapChain& chain, IDirect3DSurface9* dest);
  HRESULT PresentSwapChain(SwapChain& chain, DWORD flags);

 protected:
  void* Cast(REFIID riid) override;
  void OnLastPublicRelease() override;

 private:
  // Private, and no friend is declared, so a Device can only be built inside Create, which runs
  // the creation checks first.
  Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, std::unique_ptr<Backend> backend);
  // Reads the presentation parameters through a const pointer and returns an HRESULT, so building
  // the implicit chains can fail without changing the caller's parameters.
  HRESULT BuildSwapChains(const D3DPRESENT_PARAMETERS* params);
  void ReleaseSwapChains();
  void ResetStates();
  void UnbindAll();
  // Takes the adapter ordinal as an argument instead of using adapter_, so the same check can be
  // run against any adapter; being const, it only inspects and never changes the device.
  HRESULT CheckPresentParameters(const D3DPRESENT_PARAMETERS& p, UINT adapter) const;
  // Width, height and levels are taken by non-const reference, so the check can write adjusted
  // values back into the caller's variables, which the caller then uses for creation; usage,
  // format, pool and type are only read.
  HRESULT CheckTextureCreation(UINT& width, UINT& height, UINT& levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                               D3DRESOURCETYPE type);
  ULONGLONG AvailableVideoMemory() const;
  // Takes the draw arguments as const and so only inspects them, whereas RunDraw takes them
  // mutable and may change them while carrying out the draw.
  HRESULT ValidateDraw(const DrawArgs& args);
  HRESULT RunDraw(DrawArgs& args);
  // A const member counterpart of the free ToSurface below, for use inside the device's own
  // methods.
  Surface* AsSurface(IDirect3DSurface9* s) const;
  // Render states share one key space with the other changes, offset by key::kRender: render state
  // 7, for example, is marked as key::kRender + 7, so two render states never collide with each
  // other or with keys below the offset.
  void MarkRender(DWORD state) { changes_.Mark(key::kRender + state); }
  // The test control's record of a state-setting call: its scalar arguments, then the words of
  // what its pointer argument points to, and its object argument.
  void RecordSet(const char* call, std::initializer_list<DWORD> args, IUnknown* object = nullptr,
                 const void* data = nullptr, size_t bytes = 0) {
    // The flag is tested inline, so when recording is off RecordSetCall is never entered; the
    // arguments at the call site are still built, since they are evaluated before the test.
    if (recordSetCalls_) RecordSetCall(call, args, object, data, bytes);
  }
  // The out-of-line half of RecordSet; data and bytes describe the memory the call's pointer
  // argument points to, which is recorded as words after the scalar arguments.
  void RecordSetCall(const char* call, std::initializer_list<DWORD> args, IUnknown* object, const void* data,
                     size_t bytes);
  HRESULT StoreTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
  // Set of shader constant registers (float or int vectors, or BOOLs); defined in device_draw.cpp.
  template <class T, size_t N>
  HRESULT SetRegisters(const char* call, T (&regs)[N], UINT start, const void* data, UINT count, uint32_t firstKey);

  // Not owned: a raw pointer that adapter(), adapterOf() and d3d() dereference without a check.
  Direct3D* d3d_;
  // The ordinal into the machine's adapter list that adapter() reads.
  UINT adapter_;
  D3DDEVTYPE type_;
  HWND focus_;
  DWORD flags_;
  // The device's own copy of its capabilities, handed out by caps().
  D3DCAPS9 caps_;
  // Sole owner of the backend; it is destroyed with the device.
  std::unique_ptr<Backend> backend_;
  std::vector<SwapChain*> swapChains_;  // implicit, one per group adapter; held
  std::vector<SwapChain*> additional_;  // alive additional swap chains (not held)
  Surface* autoDepth_ = nullptr;        // held
  // The states kept on the CPU side, which the Get methods read from.
  DeviceState state_;
  // Collects the keys of states that have changed; MarkRender adds render state keys here.
  ChangeList changes_;
  // Raw pointers without ownership; each entry must be removed through UnregisterResource before
  // its resource is freed.
  std::vector<Resource*> resources_;    // registered, alive
  // A running byte count that starts at zero.
  ULONGLONG defaultPoolBytes_ = 0;
  // Starts false, so a new device is not inside a scene.
  bool inScene_ = false;
  bool lost_ = false;
  // Only meaningful while lost_ is true; the test hook above never sets it on a device that is not
  // lost.
  bool resetAllowed_ = false;
  bool fullScreen_ = false;
  // A Windows BOOL, matching the type ShowCursor reports, while the other flags use bool.
  BOOL cursorShown_ = FALSE;
  bool unbinding_ = false;
  // Off by default, so RecordSet records nothing until RecordSetCallsForTest(true) is called.
  bool recordSetCalls_ = false;
};

// Our object behind a public pointer, or null when it is not one of ours of that kind.
Surface* ToSurface(IDirect3DSurface9* s);
// The texture counterpart of ToSurface, taking the base texture interface so it can serve any kind
// of texture pointer.
BaseTexture* ToBaseTexture(IDirect3DBaseTexture9* t);

}  // namespace d3d9
