// TextureMixer: draws two texture layers, each with its own scrolling coordinates, into a target
// texture with the fixed-function pipeline.
//
// How the layers are combined is chosen on the first Render after a change of mode, by probing
// fixed-function configurations (techniques 1, 2, 4, 5) with ValidateDevice:
//   mode 2      technique 5: two passes, layer 2 x (1 - m) + layer 1 x m
//   mode 1      technique 4: one pass, 2 x layer 1 x layer 2
//   otherwise   technique 1: one pass, layer 1 x layer 2; or technique 2 when 1 is refused:
//               two passes, layer 2 x m + layer 1 x (1 - m)
// where m is the mix factor / 255. The layers and the target are not owned and hold no reference.
#pragma once

#include "engine/core/Timer.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <vector>

class TextureMixer {
 public:
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;   // opaque white
    D3DCOLOR specular;  // 0
    float s1, t1;       // layer 1
    float s2, t2;       // layer 2
  };
  static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

  // Layer 2 and the target may be null; Render fails until a target is given.
  TextureMixer(IDirect3DTexture9* layer1, IDirect3DTexture9* layer2, IDirect3DTexture9* target);
  TextureMixer(const TextureMixer&) = delete;
  TextureMixer& operator=(const TextureMixer&) = delete;

  // A target of the size already held keeps the scroll position; another size rebuilds the quad
  // with coordinates 0..1.
  void SetTargetTexture(IDirect3DTexture9* target);
  IDirect3DTexture9* GetTargetTexture() const { return m_pTarget; }
  // Stores the mode; the technique is chosen again at the next Render.
  void SetMixMode(unsigned mode);
  // Texture-coordinate units per second along u and v.
  void SetScrollSpeed1(const D3DXVECTOR2& speed) { m_Speed1 = speed; }
  void SetScrollSpeed2(const D3DXVECTOR2& speed) { m_Speed2 = speed; }

  // Scrolls by the frame time and draws both layers into the target; render target 0, the depth
  // surface and the viewport are the caller's again afterwards. E_FAIL without a target, without a
  // usable technique, or when a target switch fails.
  HRESULT Render(IDirect3DDevice9* device);

  // ---- probes and draws (each inside its own undo level) ----
  bool ValidateTechnique1();
  bool ValidateTechnique2();
  bool ValidateTechnique4();
  bool ValidateTechnique5();
  void DrawTechnique1(IDirect3DDevice9* device);
  void DrawBlendPasses(IDirect3DDevice9* device);
  void DrawTechnique4(IDirect3DDevice9* device);
  void DrawInverseBlendPasses(IDirect3DDevice9* device);

  CLocalTimer m_Timer;
  IDirect3DTexture9* m_pLayer1;
  IDirect3DTexture9* m_pLayer2;
  IDirect3DTexture9* m_pTarget;
  D3DVIEWPORT9 m_Viewport = {0, 0, 0, 0, 0.0f, 1.0f};
  std::vector<Vertex> m_Vertices;
  uint16_t m_nVertexCount = 4;
  std::vector<uint16_t> m_Indices;
  uint16_t m_nIndexCount = 6;
  D3DXVECTOR2 m_Speed1 = D3DXVECTOR2(0.0f, 0.0f);
  D3DXVECTOR2 m_Speed2 = D3DXVECTOR2(0.0f, 0.0f);
  uint8_t m_nMixFactor = 128;
  bool m_bReselect = true;
  int32_t m_nTechnique = 0;
  uint32_t m_nMixMode = 0;

 private:
  void BuildQuad();
  bool ChooseTechnique();
  void Scroll(float dt);
  void Draw(IDirect3DDevice9* device);
  // States of the two blend-pass techniques.
  void SetFirstBlendPass(IDirect3DDevice9* device);
  void SetSecondBlendPass(IDirect3DDevice9* device, bool inverse);
  // The draw of techniques 1 and 4 once stage 0 holds layer 1; the passes of techniques 2 and 5.
  void DrawOnePass(IDirect3DDevice9* device, DWORD op);
  void DrawTwoPasses(IDirect3DDevice9* device, bool inverse);
  // Layer 2's device, with a reference the caller releases; null when it cannot be had.
  IDirect3DDevice9* Layer2Device();
};
