// D3DXCreateEffect on any text (a scene folder may hold its own water effect): an effect or a
// failure with located messages, never a crash; a made effect then runs its passes. The define
// set follows the input's size, so a seed keeps its text.
#include <d3dx9.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

IDirect3DDevice9* Device() {
  static IDirect3DDevice9* device = [] {
    setenv("LUMIVALE_D3D_BACKEND", "null", 1);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    IDirect3DDevice9* created = nullptr;
    d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &created);
    return created;
  }();
  return device;
}

const char* const kDefines[] = {"USE_SPECULAR_PLANAR_TEXTURE", "USE_SPECULAR_LIGHTSOURCE", "USE_REFRACTION_TEXTURE",
                                "USE_REFLECTION_DEPTH_TEXTURE"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IDirect3DDevice9* device = Device();
  if (!device || size == 0) return 0;
  D3DXMACRO macros[5] = {};
  int n = 0;
  for (int i = 0; i < 4; ++i)
    if (size & (1u << i)) macros[n++] = {kDefines[i], ""};
  ID3DXEffect* effect = nullptr;
  ID3DXBuffer* errors = nullptr;
  D3DXCreateEffect(device, data, UINT(size), macros, nullptr, 0, nullptr, &effect, &errors);
  if (errors) errors->Release();
  if (!effect) return 0;
  const D3DXVECTOR4 v(1, 2, 3, 4);
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  for (const char* s : {"MatrixWorldViewProjection", "EyePosition", "FresnelPow", "TextureBump"}) {
    D3DXHANDLE h = effect->GetParameterBySemantic(nullptr, s);
    effect->SetFloat(h, 0.5f);
    effect->SetVector(h, &v);
    effect->SetMatrix(h, &m);
    effect->SetTexture(h, nullptr);
  }
  UINT passes = 0;
  if (SUCCEEDED(effect->Begin(&passes, 0))) {
    for (UINT i = 0; i < passes; ++i)
      if (SUCCEEDED(effect->BeginPass(i))) effect->EndPass();
    effect->End();
  }
  effect->Release();
  return 0;
}
