// A device for tests that forwards every call to a real device and records it, so a test sees each
// call the engine makes, also one that would not change the device. Named calls can be made to
// fail, capabilities can be taken away, and recording (and forwarding of HRESULT calls) can be
// switched off to measure the engine alone.
//
// The method bodies follow one pattern: record, take a scripted failure, forward.
#pragma once

#include <d3d9.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

class RecordingDevice final : public IDirect3DDevice9 {
 public:
  struct Call {
    std::string name;
    std::vector<DWORD> args;   // the integer and enum arguments in order
    std::vector<float> floats;  // SetTransform: the 16 matrix values; SetClipPlane: the plane
    bool active = true;
    void SetFloats(const float* values, int count) {
      if (active && values) floats.assign(values, values + count);
    }
  };

  explicit RecordingDevice(IDirect3DDevice9* inner) : inner_(inner) {}

  IDirect3DDevice9* Inner() const { return inner_; }

  // The next `count` calls of that name (0 = every one) return `result` without reaching the device.
  // With a size, only creations of that width and height do (D3DX creates through this device too,
  // so its creations can be refused here). A later failure of the same name and size replaces it.
  void Fail(const std::string& name, HRESULT result, unsigned count = 1, UINT width = 0, UINT height = 0) {
    for (Failure& f : failures_) {
      if (f.name == name && f.width == width && f.height == height) {
        f = {name, result, count, width, height};
        return;
      }
    }
    failures_.push_back({name, result, count, width, height});
  }
  void ClearFailures() {
    failures_.clear();
    resize_ = {};
  }
  // The next `count` CreateTexture calls (0 = every one) make a texture of width x height instead of
  // the size asked for, as a driver may.
  void ResizeTextures(UINT width, UINT height, unsigned count = 1) { resize_ = {width, height, count}; }

  // Recorded calls, optionally only those of one name; Take also empties the record.
  std::vector<Call> Calls(const std::string& name = std::string()) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (name.empty() || c.name == name) out.push_back(c);
    return out;
  }
  std::vector<Call> Take(const std::string& name = std::string()) {
    std::vector<Call> out = Calls(name);
    calls.clear();
    return out;
  }
  size_t Count(const std::string& name) const {
    size_t n = 0;
    for (const Call& c : calls) n += c.name == name;
    return n;
  }

  std::vector<Call> calls;
  bool recording = true;
  bool forward = true;        // false: HRESULT calls answer D3D_OK without the device
  DWORD clearDevCaps2 = 0;    // bits taken out of GetDeviceCaps' DevCaps2

  // ---- IUnknown: the real device's reference count ----
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return inner_->QueryInterface(riid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return inner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return inner_->Release(); }

  // ---- IDirect3DDevice9 ----
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override {
    Call& call = Record("TestCooperativeLevel", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("TestCooperativeLevel", &failure)) return failure;
    return inner_->TestCooperativeLevel();
  }
  UINT STDMETHODCALLTYPE GetAvailableTextureMem() override {
    Call& call = Record("GetAvailableTextureMem", {});
    (void)call;
    return inner_->GetAvailableTextureMem();
  }
  HRESULT STDMETHODCALLTYPE EvictManagedResources() override {
    Call& call = Record("EvictManagedResources", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("EvictManagedResources", &failure)) return failure;
    return inner_->EvictManagedResources();
  }
  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override {
    Call& call = Record("GetDirect3D", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetDirect3D", &failure)) return failure;
    return inner_->GetDirect3D(ppD3D9);
  }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* pCaps) override {
    Call& call = Record("GetDeviceCaps", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetDeviceCaps", &failure)) return failure;
    const HRESULT hr = inner_->GetDeviceCaps(pCaps);
    if (SUCCEEDED(hr) && pCaps) pCaps->DevCaps2 &= ~clearDevCaps2;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override {
    Call& call = Record("GetDisplayMode", {DWORD(iSwapChain)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetDisplayMode", &failure)) return failure;
    return inner_->GetDisplayMode(iSwapChain, pMode);
  }
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override {
    Call& call = Record("GetCreationParameters", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetCreationParameters", &failure)) return failure;
    return inner_->GetCreationParameters(pParameters);
  }
  HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap) override {
    Call& call = Record("SetCursorProperties", {DWORD(XHotSpot), DWORD(YHotSpot)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetCursorProperties", &failure)) return failure;
    return inner_->SetCursorProperties(XHotSpot, YHotSpot, pCursorBitmap);
  }
  void STDMETHODCALLTYPE SetCursorPosition(int X, int Y, DWORD Flags) override {
    Call& call = Record("SetCursorPosition", {DWORD(X), DWORD(Y), DWORD(Flags)});
    (void)call;
    inner_->SetCursorPosition(X, Y, Flags);
  }
  BOOL STDMETHODCALLTYPE ShowCursor(BOOL bShow) override {
    Call& call = Record("ShowCursor", {DWORD(bShow)});
    (void)call;
    return inner_->ShowCursor(bShow);
  }
  HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DSwapChain9** pSwapChain) override {
    Call& call = Record("CreateAdditionalSwapChain", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("CreateAdditionalSwapChain", &failure)) return failure;
    return inner_->CreateAdditionalSwapChain(pPresentationParameters, pSwapChain);
  }
  HRESULT STDMETHODCALLTYPE GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override {
    Call& call = Record("GetSwapChain", {DWORD(iSwapChain)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetSwapChain", &failure)) return failure;
    return inner_->GetSwapChain(iSwapChain, pSwapChain);
  }
  UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override {
    Call& call = Record("GetNumberOfSwapChains", {});
    (void)call;
    return inner_->GetNumberOfSwapChains();
  }
  HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override {
    Call& call = Record("Reset", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("Reset", &failure)) return failure;
    return inner_->Reset(pPresentationParameters);
  }
  HRESULT STDMETHODCALLTYPE Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride, const RGNDATA* pDirtyRegion) override {
    Call& call = Record("Present", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("Present", &failure)) return failure;
    return inner_->Present(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion);
  }
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) override {
    Call& call = Record("GetBackBuffer", {DWORD(iSwapChain), DWORD(iBackBuffer), DWORD(Type)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetBackBuffer", &failure)) return failure;
    return inner_->GetBackBuffer(iSwapChain, iBackBuffer, Type, ppBackBuffer);
  }
  void STDMETHODCALLTYPE SetGammaRamp(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) override {
    Call& call = Record("SetGammaRamp", {DWORD(iSwapChain), DWORD(Flags)});
    (void)call;
    inner_->SetGammaRamp(iSwapChain, Flags, pRamp);
  }
  void STDMETHODCALLTYPE GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override {
    Call& call = Record("GetGammaRamp", {DWORD(iSwapChain)});
    (void)call;
    inner_->GetGammaRamp(iSwapChain, pRamp);
  }
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override {
    Call& call = Record("CreateTexture", {DWORD(Width), DWORD(Height), DWORD(Levels), DWORD(Usage), DWORD(Format), DWORD(Pool)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("CreateTexture", &failure, Width, Height)) return failure;
    if (resize_.count != ~0u) {
      Width = resize_.width;
      Height = resize_.height;
      if (resize_.count != 0 && --resize_.count == 0) resize_ = {};
    }
    return inner_->CreateTexture(Width, Height, Levels, Usage, Format, Pool, ppTexture, pSharedHandle);
  }
  HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override {
    Call& call = Record("CreateCubeTexture", {DWORD(EdgeLength), DWORD(Levels), DWORD(Usage), DWORD(Format), DWORD(Pool)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("CreateCubeTexture", &failure)) return failure;
    return inner_->CreateCubeTexture(EdgeLength, Levels, Usage, Format, Pool, ppCubeTexture, pSharedHandle);
  }
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override {
    Call& call = Record("CreateVertexBuffer", {DWORD(Length), DWORD(Usage), DWORD(FVF), DWORD(Pool)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("CreateVertexBuffer", &failure)) return failure;
    return inner_->CreateVertexBuffer(Length, Usage, FVF, Pool, ppVertexBuffer, pSharedHandle);
  }
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override {
    Call& call = Record("CreateIndexBuffer", {DWORD(Length), DWORD(Usage), DWORD(Format), DWORD(Pool)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("CreateIndexBuffer", &failure)) return failure;
    return inner_->CreateIndexBuffer(Length, Usage, Format, Pool, ppIndexBuffer, pSharedHandle);
  }
  HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override {
    Call& call = Record("CreateDepthStencilSurface", {DWORD(Width), DWORD(Height), DWORD(Format), DWORD(MultiSample), DWORD(MultisampleQuality), DWORD(Discard)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("CreateDepthStencilSurface", &failure)) return failure;
    return inner_->CreateDepthStencilSurface(Width, Height, Format, MultiSample, MultisampleQuality, Discard, ppSurface, pSharedHandle);
  }
  HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override {
    Call& call = Record("CreateOffscreenPlainSurface", {DWORD(Width), DWORD(Height), DWORD(Format), DWORD(Pool)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("CreateOffscreenPlainSurface", &failure)) return failure;
    return inner_->CreateOffscreenPlainSurface(Width, Height, Format, Pool, ppSurface, pSharedHandle);
  }
  HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override {
    Call& call = Record("UpdateSurface", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("UpdateSurface", &failure)) return failure;
    return inner_->UpdateSurface(pSourceSurface, pSourceRect, pDestinationSurface, pDestPoint);
  }
  HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override {
    Call& call = Record("GetRenderTargetData", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetRenderTargetData", &failure)) return failure;
    return inner_->GetRenderTargetData(pRenderTarget, pDestSurface);
  }
  HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override {
    Call& call = Record("GetFrontBufferData", {DWORD(iSwapChain)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetFrontBufferData", &failure)) return failure;
    return inner_->GetFrontBufferData(iSwapChain, pDestSurface);
  }
  HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface, const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) override {
    Call& call = Record("StretchRect", {DWORD(Filter)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("StretchRect", &failure)) return failure;
    return inner_->StretchRect(pSourceSurface, pSourceRect, pDestSurface, pDestRect, Filter);
  }
  HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override {
    Call& call = Record("ColorFill", {DWORD(color)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("ColorFill", &failure)) return failure;
    return inner_->ColorFill(pSurface, pRect, color);
  }
  HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override {
    Call& call = Record("SetRenderTarget", {DWORD(RenderTargetIndex)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetRenderTarget", &failure)) return failure;
    return inner_->SetRenderTarget(RenderTargetIndex, pRenderTarget);
  }
  HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override {
    Call& call = Record("GetRenderTarget", {DWORD(RenderTargetIndex)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetRenderTarget", &failure)) return failure;
    return inner_->GetRenderTarget(RenderTargetIndex, ppRenderTarget);
  }
  HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override {
    Call& call = Record("SetDepthStencilSurface", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetDepthStencilSurface", &failure)) return failure;
    return inner_->SetDepthStencilSurface(pNewZStencil);
  }
  HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override {
    Call& call = Record("GetDepthStencilSurface", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetDepthStencilSurface", &failure)) return failure;
    return inner_->GetDepthStencilSurface(ppZStencilSurface);
  }
  HRESULT STDMETHODCALLTYPE BeginScene() override {
    Call& call = Record("BeginScene", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("BeginScene", &failure)) return failure;
    return inner_->BeginScene();
  }
  HRESULT STDMETHODCALLTYPE EndScene() override {
    Call& call = Record("EndScene", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("EndScene", &failure)) return failure;
    return inner_->EndScene();
  }
  HRESULT STDMETHODCALLTYPE Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override {
    Call& call = Record("Clear", {DWORD(Count), DWORD(Flags), DWORD(Color), DWORD(Stencil)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("Clear", &failure)) return failure;
    return inner_->Clear(Count, pRects, Flags, Color, Z, Stencil);
  }
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override {
    Call& call = Record("SetTransform", {DWORD(State)});
    call.SetFloats(pMatrix ? &pMatrix->_11 : nullptr, 16);
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetTransform", &failure)) return failure;
    return inner_->SetTransform(State, pMatrix);
  }
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override {
    Call& call = Record("GetTransform", {DWORD(State)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetTransform", &failure)) return failure;
    return inner_->GetTransform(State, pMatrix);
  }
  HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override {
    Call& call = Record("MultiplyTransform", {DWORD(State)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("MultiplyTransform", &failure)) return failure;
    return inner_->MultiplyTransform(State, pMatrix);
  }
  HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* pViewport) override {
    Call& call = Record("SetViewport", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetViewport", &failure)) return failure;
    return inner_->SetViewport(pViewport);
  }
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* pViewport) override {
    Call& call = Record("GetViewport", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetViewport", &failure)) return failure;
    return inner_->GetViewport(pViewport);
  }
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* pMaterial) override {
    Call& call = Record("SetMaterial", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetMaterial", &failure)) return failure;
    return inner_->SetMaterial(pMaterial);
  }
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* pMaterial) override {
    Call& call = Record("GetMaterial", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetMaterial", &failure)) return failure;
    return inner_->GetMaterial(pMaterial);
  }
  HRESULT STDMETHODCALLTYPE SetLight(DWORD Index, const D3DLIGHT9* pLight) override {
    Call& call = Record("SetLight", {DWORD(Index)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetLight", &failure)) return failure;
    return inner_->SetLight(Index, pLight);
  }
  HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT9* pLight) override {
    Call& call = Record("GetLight", {DWORD(Index)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetLight", &failure)) return failure;
    return inner_->GetLight(Index, pLight);
  }
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, BOOL Enable) override {
    Call& call = Record("LightEnable", {DWORD(Index), DWORD(Enable)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("LightEnable", &failure)) return failure;
    return inner_->LightEnable(Index, Enable);
  }
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, BOOL* pEnable) override {
    Call& call = Record("GetLightEnable", {DWORD(Index)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetLightEnable", &failure)) return failure;
    return inner_->GetLightEnable(Index, pEnable);
  }
  HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD Index, const float* pPlane) override {
    Call& call = Record("SetClipPlane", {DWORD(Index)});
    call.SetFloats(pPlane, 4);
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetClipPlane", &failure)) return failure;
    return inner_->SetClipPlane(Index, pPlane);
  }
  HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD Index, float* pPlane) override {
    Call& call = Record("GetClipPlane", {DWORD(Index)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetClipPlane", &failure)) return failure;
    return inner_->GetClipPlane(Index, pPlane);
  }
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override {
    Call& call = Record("SetRenderState", {DWORD(State), DWORD(Value)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetRenderState", &failure)) return failure;
    return inner_->SetRenderState(State, Value);
  }
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override {
    Call& call = Record("GetRenderState", {DWORD(State)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetRenderState", &failure)) return failure;
    return inner_->GetRenderState(State, pValue);
  }
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override {
    Call& call = Record("GetTexture", {DWORD(Stage)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetTexture", &failure)) return failure;
    return inner_->GetTexture(Stage, ppTexture);
  }
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override {
    Call& call = Record("SetTexture", {DWORD(Stage)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetTexture", &failure)) return failure;
    return inner_->SetTexture(Stage, pTexture);
  }
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override {
    Call& call = Record("GetTextureStageState", {DWORD(Stage), DWORD(Type)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetTextureStageState", &failure)) return failure;
    return inner_->GetTextureStageState(Stage, Type, pValue);
  }
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override {
    Call& call = Record("SetTextureStageState", {DWORD(Stage), DWORD(Type), DWORD(Value)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetTextureStageState", &failure)) return failure;
    return inner_->SetTextureStageState(Stage, Type, Value);
  }
  HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override {
    Call& call = Record("GetSamplerState", {DWORD(Sampler), DWORD(Type)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetSamplerState", &failure)) return failure;
    return inner_->GetSamplerState(Sampler, Type, pValue);
  }
  HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override {
    Call& call = Record("SetSamplerState", {DWORD(Sampler), DWORD(Type), DWORD(Value)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetSamplerState", &failure)) return failure;
    return inner_->SetSamplerState(Sampler, Type, Value);
  }
  HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) override {
    Call& call = Record("ValidateDevice", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("ValidateDevice", &failure)) return failure;
    return inner_->ValidateDevice(pNumPasses);
  }
  HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* pRect) override {
    Call& call = Record("SetScissorRect", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetScissorRect", &failure)) return failure;
    return inner_->SetScissorRect(pRect);
  }
  HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* pRect) override {
    Call& call = Record("GetScissorRect", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetScissorRect", &failure)) return failure;
    return inner_->GetScissorRect(pRect);
  }
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override {
    Call& call = Record("DrawPrimitive", {DWORD(PrimitiveType), DWORD(StartVertex), DWORD(PrimitiveCount)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("DrawPrimitive", &failure)) return failure;
    return inner_->DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount);
  }
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices, UINT startIndex, UINT primCount) override {
    Call& call = Record("DrawIndexedPrimitive", {DWORD(PrimitiveType), DWORD(BaseVertexIndex), DWORD(MinVertexIndex), DWORD(NumVertices), DWORD(startIndex), DWORD(primCount)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("DrawIndexedPrimitive", &failure)) return failure;
    return inner_->DrawIndexedPrimitive(PrimitiveType, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex, primCount);
  }
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override {
    Call& call = Record("DrawPrimitiveUP", {DWORD(PrimitiveType), DWORD(PrimitiveCount), DWORD(VertexStreamZeroStride)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("DrawPrimitiveUP", &failure)) return failure;
    return inner_->DrawPrimitiveUP(PrimitiveType, PrimitiveCount, pVertexStreamZeroData, VertexStreamZeroStride);
  }
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices, UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override {
    Call& call = Record("DrawIndexedPrimitiveUP", {DWORD(PrimitiveType), DWORD(MinVertexIndex), DWORD(NumVertices), DWORD(PrimitiveCount), DWORD(IndexDataFormat), DWORD(VertexStreamZeroStride)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("DrawIndexedPrimitiveUP", &failure)) return failure;
    return inner_->DrawIndexedPrimitiveUP(PrimitiveType, MinVertexIndex, NumVertices, PrimitiveCount, pIndexData, IndexDataFormat, pVertexStreamZeroData, VertexStreamZeroStride);
  }
  HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements, IDirect3DVertexDeclaration9** ppDecl) override {
    Call& call = Record("CreateVertexDeclaration", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("CreateVertexDeclaration", &failure)) return failure;
    return inner_->CreateVertexDeclaration(pVertexElements, ppDecl);
  }
  HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override {
    Call& call = Record("SetVertexDeclaration", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetVertexDeclaration", &failure)) return failure;
    return inner_->SetVertexDeclaration(pDecl);
  }
  HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override {
    Call& call = Record("GetVertexDeclaration", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetVertexDeclaration", &failure)) return failure;
    return inner_->GetVertexDeclaration(ppDecl);
  }
  HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override {
    Call& call = Record("SetFVF", {DWORD(FVF)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetFVF", &failure)) return failure;
    return inner_->SetFVF(FVF);
  }
  HRESULT STDMETHODCALLTYPE GetFVF(DWORD* pFVF) override {
    Call& call = Record("GetFVF", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetFVF", &failure)) return failure;
    return inner_->GetFVF(pFVF);
  }
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override {
    Call& call = Record("CreateVertexShader", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("CreateVertexShader", &failure)) return failure;
    return inner_->CreateVertexShader(pFunction, ppShader);
  }
  HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) override {
    Call& call = Record("SetVertexShader", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetVertexShader", &failure)) return failure;
    return inner_->SetVertexShader(pShader);
  }
  HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** ppShader) override {
    Call& call = Record("GetVertexShader", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetVertexShader", &failure)) return failure;
    return inner_->GetVertexShader(ppShader);
  }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override {
    Call& call = Record("SetVertexShaderConstantF", {DWORD(StartRegister), DWORD(Vector4fCount)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetVertexShaderConstantF", &failure)) return failure;
    return inner_->SetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount);
  }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override {
    Call& call = Record("GetVertexShaderConstantF", {DWORD(StartRegister), DWORD(Vector4fCount)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetVertexShaderConstantF", &failure)) return failure;
    return inner_->GetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount);
  }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override {
    Call& call = Record("SetVertexShaderConstantI", {DWORD(StartRegister), DWORD(Vector4iCount)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetVertexShaderConstantI", &failure)) return failure;
    return inner_->SetVertexShaderConstantI(StartRegister, pConstantData, Vector4iCount);
  }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override {
    Call& call = Record("GetVertexShaderConstantI", {DWORD(StartRegister), DWORD(Vector4iCount)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetVertexShaderConstantI", &failure)) return failure;
    return inner_->GetVertexShaderConstantI(StartRegister, pConstantData, Vector4iCount);
  }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override {
    Call& call = Record("SetVertexShaderConstantB", {DWORD(StartRegister), DWORD(BoolCount)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetVertexShaderConstantB", &failure)) return failure;
    return inner_->SetVertexShaderConstantB(StartRegister, pConstantData, BoolCount);
  }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override {
    Call& call = Record("GetVertexShaderConstantB", {DWORD(StartRegister), DWORD(BoolCount)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetVertexShaderConstantB", &failure)) return failure;
    return inner_->GetVertexShaderConstantB(StartRegister, pConstantData, BoolCount);
  }
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes, UINT Stride) override {
    Call& call = Record("SetStreamSource", {DWORD(StreamNumber), DWORD(OffsetInBytes), DWORD(Stride)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetStreamSource", &failure)) return failure;
    return inner_->SetStreamSource(StreamNumber, pStreamData, OffsetInBytes, Stride);
  }
  HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes, UINT* pStride) override {
    Call& call = Record("GetStreamSource", {DWORD(StreamNumber)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetStreamSource", &failure)) return failure;
    return inner_->GetStreamSource(StreamNumber, ppStreamData, pOffsetInBytes, pStride);
  }
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* pIndexData) override {
    Call& call = Record("SetIndices", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetIndices", &failure)) return failure;
    return inner_->SetIndices(pIndexData);
  }
  HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** ppIndexData) override {
    Call& call = Record("GetIndices", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetIndices", &failure)) return failure;
    return inner_->GetIndices(ppIndexData);
  }
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override {
    Call& call = Record("CreatePixelShader", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("CreatePixelShader", &failure)) return failure;
    return inner_->CreatePixelShader(pFunction, ppShader);
  }
  HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) override {
    Call& call = Record("SetPixelShader", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetPixelShader", &failure)) return failure;
    return inner_->SetPixelShader(pShader);
  }
  HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** ppShader) override {
    Call& call = Record("GetPixelShader", {});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetPixelShader", &failure)) return failure;
    return inner_->GetPixelShader(ppShader);
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override {
    Call& call = Record("SetPixelShaderConstantF", {DWORD(StartRegister), DWORD(Vector4fCount)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetPixelShaderConstantF", &failure)) return failure;
    return inner_->SetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount);
  }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override {
    Call& call = Record("GetPixelShaderConstantF", {DWORD(StartRegister), DWORD(Vector4fCount)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetPixelShaderConstantF", &failure)) return failure;
    return inner_->GetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount);
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override {
    Call& call = Record("SetPixelShaderConstantI", {DWORD(StartRegister), DWORD(Vector4iCount)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetPixelShaderConstantI", &failure)) return failure;
    return inner_->SetPixelShaderConstantI(StartRegister, pConstantData, Vector4iCount);
  }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override {
    Call& call = Record("GetPixelShaderConstantI", {DWORD(StartRegister), DWORD(Vector4iCount)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetPixelShaderConstantI", &failure)) return failure;
    return inner_->GetPixelShaderConstantI(StartRegister, pConstantData, Vector4iCount);
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override {
    Call& call = Record("SetPixelShaderConstantB", {DWORD(StartRegister), DWORD(BoolCount)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("SetPixelShaderConstantB", &failure)) return failure;
    return inner_->SetPixelShaderConstantB(StartRegister, pConstantData, BoolCount);
  }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override {
    Call& call = Record("GetPixelShaderConstantB", {DWORD(StartRegister), DWORD(BoolCount)});
    (void)call;
    HRESULT failure;
    if (!forward) return D3D_OK;
    if (TakeFailure("GetPixelShaderConstantB", &failure)) return failure;
    return inner_->GetPixelShaderConstantB(StartRegister, pConstantData, BoolCount);
  }

 private:
  Call& Record(const char* name, std::initializer_list<DWORD> args) {
    if (!recording) {
      idle_.active = false;
      return idle_;
    }
    calls.push_back(Call{name, std::vector<DWORD>(args), {}, true});
    return calls.back();
  }
  struct Failure {
    std::string name;
    HRESULT result;
    unsigned count;
    UINT width, height;  // 0: any size
  };
  struct Resize {
    UINT width = 0, height = 0;
    unsigned count = ~0u;  // ~0: none pending
  };

  bool TakeFailure(const char* name, HRESULT* result, UINT width = 0, UINT height = 0) {
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
      if (it->name != name || (it->width && it->width != width) || (it->height && it->height != height)) continue;
      *result = it->result;
      if (it->count != 0 && --it->count == 0) failures_.erase(it);
      return true;
    }
    return false;
  }

  IDirect3DDevice9* inner_;
  Call idle_;
  std::vector<Failure> failures_;
  Resize resize_;
};
