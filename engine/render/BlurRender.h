// CRandomBlur: softens a texture by summing shifted copies of it into a render target, several
// times over, ping-ponging between two targets of equal size.
//
// The shifts come from one process-wide table of normally distributed 2-D offsets, refilled by every
// construction, so a blur is a fixed, repeatable pattern rather than per-frame noise. An *iteration*
// draws the pattern once; each shifted draw inside it is a *step*; the *dispersion* scales the table
// offsets into texture-coordinate units. On devices with several texture stages the steps of an
// iteration are summed in the stage cascade, up to MaxSimultaneousTextures per draw.
//
// Use once per frame: SetSource, Blur, draw with the texture Blur returns.
#pragma once

#include "engine/render/ManagedTexture.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <vector>

class CRandomBlur {
 public:
  // A width and height of 0 mean the size of the source's level 0.
  CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int width, int height, bool cacheResult,
              bool scaleWeights);
  ~CRandomBlur();
  CRandomBlur(const CRandomBlur&) = delete;
  CRandomBlur& operator=(const CRandomBlur&) = delete;

  // One number for the whole blur: 0 or less is off; below 5 more iterations and steps; from 5 on
  // a wider dispersion.
  void SetStrength(int strength);
  // Counts below 0 become 0; any change marks the kept result stale.
  void SetParameters(int iterations, int steps, float dispersion);
  // No reference is taken: the caller keeps the texture alive and sets it again whenever it changes.
  void SetSource(IDirect3DTexture9* texture);
  // Multiplies every step weight when the blur scales weights.
  void SetWeightScale(float scale) { m_fWeightScale = scale; }

  // The blurred texture, the source itself when there is nothing to blur, or null once a step failed.
  IDirect3DTexture9* Blur();

  // ---- internal steps ----
  HRESULT RenderIteration(IDirect3DTexture9* source, IDirect3DTexture9* dest, int iteration);
  HRESULT DrawStep(float u, float v, IDirect3DTexture9* texture, float weight);
  HRESULT DrawSteps(int firstStep, int count, int iteration, IDirect3DTexture9* texture, float weight);
  static DWORD GetTextureFVF(int count);
  // The process-wide offset table (x, y), as the most recent construction filled it.
  static const std::vector<D3DXVECTOR2>& GetOffsetTable();
  // Puts back render target 0, the depth surface and the viewport saved by Blur.
  HRESULT RestoreTarget();

  // ---- state ----
  RECT m_QuadRect = {0, 0, 0, 0};  // left and top are 0; right and bottom hold width and height
  bool m_bValid = true;
  int m_nIterations = 1;
  int m_nSteps = 1;
  float m_fDispersion = 0.0f;
  IDirect3DDevice9* m_pd3dDevice;
  IDirect3DTexture9* m_pSource;
  CManagedTexturePtr m_Targets[2];
  IDirect3DSurface9* m_pSavedDepthSurface = nullptr;   // no reference: used only to restore
  IDirect3DSurface9* m_pSavedRenderTarget = nullptr;   // no reference: used only to restore
  D3DVIEWPORT9 m_SavedViewport = {};
  D3DVIEWPORT9 m_BlurViewport = {};
  bool m_bCacheResult;
  bool m_bUpToDate = false;
  int m_nStrength = 0;
  bool m_bScaleWeights;
  float m_fWeightScale = 1.0f;
  int m_nMaxTextures = 0;
  float* m_pVertices = nullptr;  // 6 vertices of m_nFloatsPerVertex floats
  UINT m_nVertexStride = 0;
  int m_nFloatsPerVertex = 0;
  bool m_bSourceChanged = false;

 private:
  void SaveTarget();
  // Mean offset of the iteration's steps.
  void IterationMean(int iteration, float* mx, float* my) const;
  // Offset of one step in texture coordinates.
  void StepOffset(int step, int iteration, float mx, float my, float* u, float* v) const;
  float StepWeight() const;
  IDirect3DTexture9* FailIteration(unsigned line);
};
