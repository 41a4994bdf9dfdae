// The process-wide device state cache: the one path from drawing code to the Direct3D device for
// render, texture-stage and sampler states, transforms, lights and the user clip plane. It skips
// requests that would not change the device and keeps nested undo levels so that a drawing step
// can put back exactly the states it changed with one PopStates.
//
// The same object holds the device-object list, the device reset and the byte counters of every
// created resource (see DeviceObject.h for the base class, the size functions and the buffer
// creators).
//
//   Instance, SetDevice, GetDevice          binding
//   Set/Get*State, PushStates, PopStates    cached states with undo levels
//   SetTransform, GetTransform              transform slots (not undone)
//   SetLight, LightEnable, ...              fixed-function light records
//   SetClipPlane, ApplyClipPlane            user clip plane 0 in world or clip space
//   ResetDevice, Create*                    device reset and counted resource creation
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <list>

class CDeviceObject;
class LightSystem;
struct _D3DXIMAGE_INFO;

class CDeviceStateManager {
 public:
  static constexpr unsigned kStages = 8;
  static constexpr unsigned kStageStates = 33;
  static constexpr unsigned kSamplers = 8;
  static constexpr unsigned kSamplerStates = 14;
  static constexpr unsigned kRenderStates = 210;
  static constexpr unsigned kUndoLevels = 11;  // level 0 plus 10 opened by PushStates
  static constexpr unsigned kLights = 8;

  struct LightRecord {
    LONG enabled;  // compared as stored: TRUE and other non-zero values differ
    D3DLIGHT9 light;
  };

  // Created on first call; lives until the process ends.
  static CDeviceStateManager* Instance();

  CDeviceStateManager();
  CDeviceStateManager(const CDeviceStateManager&) = delete;
  CDeviceStateManager& operator=(const CDeviceStateManager&) = delete;

  // ---- binding ----
  // Binds the device and fills the caches with the Direct3D 9 defaults without a device call.
  void SetDevice(IDirect3DDevice9* device);
  IDirect3DDevice9* GetDevice() const { return m_pd3dDevice; }

  // ---- states ----
  void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  DWORD GetRenderState(D3DRENDERSTATETYPE state) const { return m_renderStates[state]; }
  void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
  void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
  void PushStates();
  void PopStates();

  // ---- transforms ----
  // Every call reaches the device; VIEW and PROJECTION mark the clip-space plane stale.
  void SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
  // The slot of that type; types without a slot of their own share the scratch slot.
  D3DXMATRIX& GetTransform(D3DTRANSFORMSTATETYPE type) { return m_transforms[TransformSlot(type)]; }

  // ---- lights ----
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
  HRESULT LightEnable(DWORD index, BOOL enable);
  const LightRecord& GetLight(DWORD index) const { return m_lights[index]; }
  bool IsLightEnabled(DWORD index) const { return m_lights[index].enabled != 0; }
  int GetEnabledLightCount() const { return m_nEnabledLights; }
  void SetLightSystem(LightSystem* lightSystem) { m_pLightSystem = lightSystem; }
  LightSystem* GetLightSystem() const { return m_pLightSystem; }

  // ---- user clip plane 0 ----
  void SetClipPlane(const float* plane);
  void MarkWorldClipPlane() { m_bWorldPlaneOnDevice = true; }
  // True exactly when the device held the world-space plane and now holds the clip-space one.
  bool ApplyClipPlane();

  // ---- device reset ----
  // Tells every registered device object, unbinds every stream, the indices, every sampler's
  // texture, the shaders and the declaration, resets the device and re-fills the caches. On failure
  // logs, sleeps 500 ms and returns false with the caches untouched.
  bool ResetDevice(D3DPRESENT_PARAMETERS* parameters);

  // ---- counted creation on the bound device (DeviceObject.cpp) ----
  // On success with an object the bytes go to the total counter and to the kind's counter.
  HRESULT CreateTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** texture);
  HRESULT CreateRenderTargetTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** texture);
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface);
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture);
  HRESULT CreateCubeTextureD3DX(UINT size, D3DFORMAT format, IDirect3DCubeTexture9** texture);
  HRESULT CreateTextureFromFileInMemory(const void* data, UINT size, IDirect3DTexture9** texture);
  HRESULT CreateTextureFromFileInMemoryEx(const void* data, UINT size, UINT width, UINT height, UINT levels,
                                          D3DFORMAT format, DWORD filter, DWORD mipFilter,
                                          _D3DXIMAGE_INFO* imageInfo, IDirect3DTexture9** texture);
  HRESULT CreateTextureFromFileEx(const char* fileName, UINT width, UINT height, _D3DXIMAGE_INFO* imageInfo,
                                  IDirect3DTexture9** texture);
  HRESULT CreateTextureFromResourceEx(const char* resourceName, UINT width, UINT height,
                                      _D3DXIMAGE_INFO* imageInfo, IDirect3DTexture9** texture);
  HRESULT CreateCubeTextureFromFileInMemory(const void* data, UINT size, IDirect3DCubeTexture9** texture);

  // ---- fields other subsystems read ----
  IDirect3DDevice9* m_pd3dDevice = nullptr;  // not reference-counted here

 private:
  struct StateUndo {
    DWORD state;
    DWORD old;
  };
  struct UnitStateUndo {
    DWORD unit;
    DWORD type;
    DWORD old;
  };
  template <unsigned Count, class Entry>
  struct UndoLevel {
    uint8_t changed[Count];
    Entry entries[Count + 1];
    unsigned count;
  };

  static unsigned TransformSlot(D3DTRANSFORMSTATETYPE type);

  DWORD m_stageStates[kStages * kStageStates];
  UndoLevel<kStages * kStageStates, UnitStateUndo> m_stageUndo[kUndoLevels];
  DWORD m_samplerStates[kSamplers * kSamplerStates];
  UndoLevel<kSamplers * kSamplerStates, UnitStateUndo> m_samplerUndo[kUndoLevels];
  DWORD m_renderStates[kRenderStates];
  UndoLevel<kRenderStates, StateUndo> m_renderUndo[kUndoLevels];
  unsigned m_nLevel = 0;

  // scratch, VIEW, WORLD, PROJECTION, WORLD1..3, TEXTURE0..7
  D3DXMATRIX m_transforms[15];

 public:
  // Byte counters of created resources; wrap on overflow and underflow. Textures only ever grow.
  uint32_t m_nTotalMemory = 0;
  uint32_t m_nVertexBufferMemory = 0;
  uint32_t m_nIndexBufferMemory = 0;
  uint32_t m_nLoadedTextureMemory = 0;
  uint32_t m_nCreatedTextureMemory = 0;

 private:
  LightRecord m_lights[kLights];
  int m_nEnabledLights = 0;

 public:
  // Registration order; not owned. CDeviceObject adds and removes itself.
  std::list<CDeviceObject*> m_DeviceObjects;

 private:
  LightSystem* m_pLightSystem = nullptr;
  D3DXPLANE m_clipPlane;   // clip space
  D3DXPLANE m_worldPlane;  // world space
  bool m_bClipPlaneStale = true;
  bool m_bWorldPlaneOnDevice = true;
};
