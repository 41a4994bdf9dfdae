// What a device has bound as render target 0, depth-stencil surface and viewport, for the tests of
// drawing steps that switch to a target of their own and must put the caller's back. Surfaces are
// returned for identity only: no reference is kept.
#pragma once

#include <d3d9.h>

#include <gtest/gtest.h>

#include <cstring>

namespace bound_target {

inline IDirect3DSurface9* RenderTarget(IDirect3DDevice9* device) {
  IDirect3DSurface9* surface = nullptr;
  if (FAILED(device->GetRenderTarget(0, &surface))) return nullptr;
  surface->Release();
  return surface;
}

inline IDirect3DSurface9* Depth(IDirect3DDevice9* device) {
  IDirect3DSurface9* surface = nullptr;
  if (FAILED(device->GetDepthStencilSurface(&surface))) return nullptr;
  surface->Release();
  return surface;
}

inline IDirect3DSurface9* Level0(IDirect3DTexture9* texture) {
  IDirect3DSurface9* surface = nullptr;
  if (FAILED(texture->GetSurfaceLevel(0, &surface))) return nullptr;
  surface->Release();
  return surface;
}

struct State {
  IDirect3DSurface9* target;
  IDirect3DSurface9* depth;
  D3DVIEWPORT9 viewport;
};

inline State Capture(IDirect3DDevice9* device) {
  State s = {RenderTarget(device), Depth(device), {}};
  EXPECT_NE(s.target, nullptr);
  EXPECT_NE(s.depth, nullptr);
  device->GetViewport(&s.viewport);
  return s;
}

// Sets a viewport unlike any a drawing step uses, so that a restore is visible, and captures.
inline State CaptureWithOwnViewport(IDirect3DDevice9* device) {
  const D3DVIEWPORT9 viewport = {8, 16, 320, 240, 0.25f, 0.75f};
  EXPECT_EQ(device->SetViewport(&viewport), D3D_OK);
  return Capture(device);
}

inline void ExpectRestored(IDirect3DDevice9* device, const State& before) {
  const State now = Capture(device);
  EXPECT_EQ(now.target, before.target);
  EXPECT_EQ(now.depth, before.depth);
  EXPECT_EQ(std::memcmp(&now.viewport, &before.viewport, sizeof(D3DVIEWPORT9)), 0);
}

}  // namespace bound_target
