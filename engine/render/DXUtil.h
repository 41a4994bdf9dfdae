// Small drawing and device helpers shared by the application, the loading screen, the wallpaper
// presenter and the debug views. States go through the state cache; textures, vertex formats,
// shaders and streams are set on the device directly.
//
//   DrawScreenQuad          textured pixel rectangle, normal or multiply blending, states undone
//   DrwaRect                whole texture over (0, 0)-(width, height) from pooled buffers, states kept
//   ApplyGammaRamp          device gamma ramp from one factor and a transfer function
//   LoadTextureFromStorage  cube texture from the virtual file system, counted
//   ProjectToScreen         world point to viewport pixels with the cached VIEW and PROJECTION
//   RegisterTexturePreview  tuning-controlled on-screen preview of a texture
//   AsTexture2D             a base texture as the 2D texture it is, or null
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <string>

class TuningControl;

namespace DXUtil {

// Six pre-transformed vertices, corners moved by -0.5 pixel. Source DESTCOLOR with destination
// SRCCOLOR selects the multiply mode. Every render, stage and sampler state is put back afterwards.
void DrawScreenQuad(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, DWORD alpha,
                    D3DBLEND srcBlend, D3DBLEND destBlend, bool alphaBlend, D3DCOLOR color);

// Nothing without a device or when a pooled slice has no buffer.
void DrwaRect(IDirect3DDevice9* device, int width, int height, IDirect3DBaseTexture9* texture);

// Maps a 16-bit ramp entry with the factor.
using GammaTransfer = WORD (*)(WORD entry, double factor);
// entry x factor, truncated.
WORD GammaBrightness(WORD entry, double factor);
// (entry / 65535) ^ (1 / factor) x 65535, truncated.
WORD GammaPower(WORD entry, double factor);
// The base ramp is read from the device once per process (each entry shifted left by 8 bits,
// kept to 16); entries 2..255 of each channel are transferred from it, 0 and 1 keep it.
void ApplyGammaRamp(IDirect3DDevice9* device, double factor, GammaTransfer transfer);

// Null when the file is missing or creation fails. The caller owns the texture.
IDirect3DCubeTexture9* LoadTextureFromStorage(const std::string& fileName);

// Null for null and for a cube or volume texture.
inline IDirect3DTexture9* AsTexture2D(IDirect3DBaseTexture9* texture) {
  if (!texture || texture->GetType() != D3DRTYPE_TEXTURE) return nullptr;
  return static_cast<IDirect3DTexture9*>(texture);
}

// x and y in viewport pixels (offsets not added), z the clip-space z before the division by w.
D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& world);
void ProjectToScreen(D3DXVECTOR3* screen, const D3DXVECTOR3& world);

}  // namespace DXUtil

// Draws the texture at prefix.X/Y/Width/Height/Alpha while prefix.Enable is not 0.
void RegisterTexturePreview(TuningControl& tuning, IDirect3DBaseTexture9* texture, const std::string& prefix);
