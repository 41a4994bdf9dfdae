// The device front end: every state kept and read back, initial and reset states, references,
// Reset and loss, presents, scripts, video memory, declarations and shaders.
#include "d3d9_test_util.h"

#include "platform/d3d9/shader_blob.h"

#include <functional>
#include <vector>

using namespace d3d9test_util;

namespace {

class D3D9_SUITE(DeviceStates) : public DeviceTest {};

// The documented default of every render state (Microsoft's D3DRENDERSTATETYPE page). Two depend on
// the device: ZENABLE follows EnableAutoDepthStencil, POINTSIZE_MAX is the caps' MaxPointSize.
void ExpectInitialStates(IDirect3DDevice9* device) {
  D3DCAPS9 caps;
  ASSERT_EQ(D3D_OK, device->GetDeviceCaps(&caps));
  IDirect3DSurface9* depth = nullptr;
  const bool autoDepth = SUCCEEDED(device->GetDepthStencilSurface(&depth));
  if (depth) depth->Release();
  const DWORD zero = F2DW(0.f), one = F2DW(1.f);
  const std::pair<D3DRENDERSTATETYPE, DWORD> documented[] = {
      {D3DRS_ZENABLE, autoDepth ? (DWORD)D3DZB_TRUE : (DWORD)D3DZB_FALSE}, {D3DRS_FILLMODE, D3DFILL_SOLID},
      {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_ZWRITEENABLE, TRUE}, {D3DRS_ALPHATESTENABLE, FALSE},
      {D3DRS_LASTPIXEL, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_ALPHAREF, 0},
      {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_DITHERENABLE, FALSE}, {D3DRS_ALPHABLENDENABLE, FALSE},
      {D3DRS_FOGENABLE, FALSE}, {D3DRS_SPECULARENABLE, FALSE}, {D3DRS_FOGCOLOR, 0}, {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
      {D3DRS_FOGSTART, zero}, {D3DRS_FOGEND, one}, {D3DRS_FOGDENSITY, one}, {D3DRS_RANGEFOGENABLE, FALSE},
      {D3DRS_STENCILENABLE, FALSE}, {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP}, {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
      {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP}, {D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILREF, 0},
      {D3DRS_STENCILMASK, 0xFFFFFFFF}, {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF}, {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
      {D3DRS_WRAP0, 0}, {D3DRS_WRAP1, 0}, {D3DRS_WRAP2, 0}, {D3DRS_WRAP3, 0}, {D3DRS_WRAP4, 0}, {D3DRS_WRAP5, 0},
      {D3DRS_WRAP6, 0}, {D3DRS_WRAP7, 0}, {D3DRS_CLIPPING, TRUE}, {D3DRS_LIGHTING, TRUE}, {D3DRS_AMBIENT, 0},
      {D3DRS_FOGVERTEXMODE, D3DFOG_NONE}, {D3DRS_COLORVERTEX, TRUE}, {D3DRS_LOCALVIEWER, TRUE},
      {D3DRS_NORMALIZENORMALS, FALSE}, {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
      {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2}, {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
      {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL}, {D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
      {D3DRS_CLIPPLANEENABLE, 0}, {D3DRS_POINTSIZE, one}, {D3DRS_POINTSIZE_MIN, one},
      {D3DRS_POINTSPRITEENABLE, FALSE}, {D3DRS_POINTSCALEENABLE, FALSE}, {D3DRS_POINTSCALE_A, one},
      {D3DRS_POINTSCALE_B, zero}, {D3DRS_POINTSCALE_C, zero}, {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
      {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF}, {D3DRS_PATCHEDGESTYLE, D3DPATCHEDGE_DISCRETE},
      {D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE}, {D3DRS_POINTSIZE_MAX, F2DW(caps.MaxPointSize)},
      {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE}, {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_TWEENFACTOR, zero},
      {D3DRS_BLENDOP, D3DBLENDOP_ADD}, {D3DRS_POSITIONDEGREE, D3DDEGREE_CUBIC},
      {D3DRS_NORMALDEGREE, D3DDEGREE_LINEAR}, {D3DRS_SCISSORTESTENABLE, FALSE}, {D3DRS_SLOPESCALEDEPTHBIAS, zero},
      {D3DRS_ANTIALIASEDLINEENABLE, FALSE}, {D3DRS_MINTESSELLATIONLEVEL, one}, {D3DRS_MAXTESSELLATIONLEVEL, one},
      {D3DRS_ADAPTIVETESS_X, zero}, {D3DRS_ADAPTIVETESS_Y, zero}, {D3DRS_ADAPTIVETESS_Z, one},
      {D3DRS_ADAPTIVETESS_W, zero}, {D3DRS_ENABLEADAPTIVETESSELLATION, FALSE}, {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
      {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP}, {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
      {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP}, {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
      {D3DRS_COLORWRITEENABLE1, 0xF}, {D3DRS_COLORWRITEENABLE2, 0xF}, {D3DRS_COLORWRITEENABLE3, 0xF},
      {D3DRS_BLENDFACTOR, 0xFFFFFFFF}, {D3DRS_SRGBWRITEENABLE, 0}, {D3DRS_DEPTHBIAS, zero}, {D3DRS_WRAP8, 0},
      {D3DRS_WRAP9, 0}, {D3DRS_WRAP10, 0}, {D3DRS_WRAP11, 0}, {D3DRS_WRAP12, 0}, {D3DRS_WRAP13, 0},
      {D3DRS_WRAP14, 0}, {D3DRS_WRAP15, 0}, {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
      {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE}, {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
      {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD}};
  EXPECT_EQ(103u, sizeof(documented) / sizeof(documented[0])) << "every render state once";
  for (auto& r : documented) {
    DWORD v = 0x12345678;
    EXPECT_EQ(D3D_OK, device->GetRenderState(r.first, &v));
    EXPECT_EQ(r.second, v) << "render state " << r.first;
  }
  for (DWORD s = 0; s < 8; ++s) {
    const std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> ts[] = {
        {D3DTSS_COLOROP, s == 0 ? 4u : 1u}, {D3DTSS_COLORARG1, 2}, {D3DTSS_COLORARG2, 1},
        {D3DTSS_ALPHAOP, s == 0 ? 2u : 1u}, {D3DTSS_ALPHAARG1, 2}, {D3DTSS_ALPHAARG2, 1},
        {D3DTSS_BUMPENVMAT00, 0}, {D3DTSS_TEXCOORDINDEX, s}, {D3DTSS_BUMPENVLSCALE, 0},
        {D3DTSS_TEXTURETRANSFORMFLAGS, 0}, {D3DTSS_COLORARG0, 1}, {D3DTSS_ALPHAARG0, 1}, {D3DTSS_RESULTARG, 1}};
    for (auto& x : ts) {
      DWORD v = 0x12345678;
      EXPECT_EQ(D3D_OK, device->GetTextureStageState(s, x.first, &v));
      EXPECT_EQ(x.second, v) << "stage " << s << " state " << x.first;
    }
  }
  for (DWORD s : {0u, 7u, 15u, (DWORD)D3DVERTEXTEXTURESAMPLER0}) {
    const std::pair<D3DSAMPLERSTATETYPE, DWORD> ss[] = {
        {D3DSAMP_ADDRESSU, 1}, {D3DSAMP_ADDRESSV, 1}, {D3DSAMP_ADDRESSW, 1}, {D3DSAMP_BORDERCOLOR, 0},
        {D3DSAMP_MAGFILTER, 1}, {D3DSAMP_MINFILTER, 1}, {D3DSAMP_MIPFILTER, 0}, {D3DSAMP_MIPMAPLODBIAS, 0},
        {D3DSAMP_MAXMIPLEVEL, 0}, {D3DSAMP_MAXANISOTROPY, 1}, {D3DSAMP_SRGBTEXTURE, 0}};
    for (auto& x : ss) {
      DWORD v = 0x12345678;
      EXPECT_EQ(D3D_OK, device->GetSamplerState(s, x.first, &v));
      EXPECT_EQ(x.second, v) << "sampler " << s << " state " << x.first;
    }
  }
  D3DMATRIX m;
  for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE7, D3DTS_WORLDMATRIX(255)}) {
    ASSERT_EQ(D3D_OK, device->GetTransform(t, &m));
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_EQ(i == j ? 1.f : 0.f, m.m[i][j]) << "transform " << t;
  }
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(D3D_OK, device->GetRenderTarget(0, &rt));
  D3DSURFACE_DESC desc;
  rt->GetDesc(&desc);
  rt->Release();
  D3DVIEWPORT9 vp;
  device->GetViewport(&vp);
  EXPECT_EQ(0u, vp.X);
  EXPECT_EQ(desc.Width, vp.Width);
  EXPECT_EQ(desc.Height, vp.Height);
  EXPECT_EQ(0.f, vp.MinZ);
  EXPECT_EQ(1.f, vp.MaxZ);
  IDirect3DBaseTexture9* tex = reinterpret_cast<IDirect3DBaseTexture9*>(1);
  device->GetTexture(0, &tex);
  EXPECT_EQ(nullptr, tex);
  DWORD fvf = 1;
  device->GetFVF(&fvf);
  EXPECT_EQ(0u, fvf);
}

TEST_F(D3D9_SUITE(DeviceStates), FreshDeviceHasTheInitialStates) {
  for (BOOL autoDepth : {TRUE, FALSE}) {
    SCOPED_TRACE(autoDepth ? "with an automatic depth surface" : "without a depth surface");
    D3DPRESENT_PARAMETERS p = Windowed();
    p.EnableAutoDepthStencil = autoDepth;
    Create(p);
    DWORD z = 7;
    device->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(autoDepth ? (DWORD)D3DZB_TRUE : (DWORD)D3DZB_FALSE, z);
    ExpectInitialStates(device);
    EXPECT_EQ(0u, device->Release());
    device = nullptr;
  }
}

TEST_F(D3D9_SUITE(DeviceStates), ResetRestoresTheInitialStates) {
  Create();
  for (BOOL autoDepth : {FALSE, TRUE}) {
    SCOPED_TRACE(autoDepth ? "reset with an automatic depth surface" : "reset without a depth surface");
    device->SetRenderState(D3DRS_ZENABLE, autoDepth ? D3DZB_FALSE : D3DZB_TRUE);
    device->SetRenderState(D3DRS_FOGDENSITY, F2DW(0.25f));
    device->SetRenderState(D3DRS_FOGSTART, F2DW(0.5f));
    device->SetRenderState(D3DRS_BLENDFACTOR, 0);
    device->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    D3DMATRIX m = {};
    device->SetTransform(D3DTS_VIEW, &m);
    device->SetFVF(D3DFVF_XYZ);
    D3DPRESENT_PARAMETERS p = Windowed(320, 240);
    p.EnableAutoDepthStencil = autoDepth;
    ASSERT_EQ(D3D_OK, device->Reset(&p));
    ExpectInitialStates(device);
  }
}

TEST_F(D3D9_SUITE(DeviceStates), PointSizeMaxIsTheMachinesLimit) {
  CreateWithMachineJson(R"({"adapters": [{"capsOverrides": {"MaxPointSize": 256.0}}]})");
  DWORD v = 0;
  ASSERT_EQ(D3D_OK, device->GetRenderState(D3DRS_POINTSIZE_MAX, &v));
  // The device's own caps: a back end that draws no point sprites lowers the machine's figure.
  D3DCAPS9 caps = {};
  ASSERT_EQ(D3D_OK, device->GetDeviceCaps(&caps));
  EXPECT_TRUE(caps.MaxPointSize == 256.f || caps.MaxPointSize == 1.f) << caps.MaxPointSize;
  EXPECT_EQ(F2DW(caps.MaxPointSize), v);
}

TEST_F(D3D9_SUITE(DeviceStates), SetGetRoundTrips) {
  Create();
  const std::pair<D3DRENDERSTATETYPE, DWORD> rs[] = {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_FOGDENSITY, F2DW(0.5f)},
                                                     {D3DRS_TEXTUREFACTOR, 0x80FF00FF}, {D3DRS_BLENDOPALPHA, 3}};
  for (auto& r : rs) {
    DWORD v = 0;
    EXPECT_EQ(D3D_OK, device->SetRenderState(r.first, r.second));
    EXPECT_EQ(D3D_OK, device->GetRenderState(r.first, &v));
    EXPECT_EQ(r.second, v);
  }
  DWORD v = 0;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetRenderState((D3DRENDERSTATETYPE)210, 1));
  device->SetTextureStageState(7, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR | 1);
  device->GetTextureStageState(7, D3DTSS_TEXCOORDINDEX, &v);
  EXPECT_EQ((DWORD)(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR | 1), v);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetTextureStageState(8, D3DTSS_COLOROP, 1));
  device->SetSamplerState(D3DVERTEXTEXTURESAMPLER3, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->GetSamplerState(D3DVERTEXTEXTURESAMPLER3, D3DSAMP_ADDRESSU, &v);
  EXPECT_EQ((DWORD)D3DTADDRESS_CLAMP, v);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetSamplerState(16, D3DSAMP_ADDRESSU, 1));

  D3DMATRIX m, got;
  for (int i = 0; i < 16; ++i) (&m._11)[i] = (float)i;
  for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLDMATRIX(255), D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0}) {
    EXPECT_EQ(D3D_OK, device->SetTransform(t, &m));
    EXPECT_EQ(D3D_OK, device->GetTransform(t, &got));
    EXPECT_EQ(0, std::memcmp(&m, &got, sizeof(m))) << t;
  }
  const D3DVIEWPORT9 vp = {10, 20, 300, 200, 0.25f, 0.75f};
  D3DVIEWPORT9 vpGot;
  device->SetViewport(&vp);
  device->GetViewport(&vpGot);
  EXPECT_EQ(0, std::memcmp(&vp, &vpGot, sizeof(vp)));
  const D3DVIEWPORT9 tooBig = {600, 0, 100, 100, 0.f, 1.f};
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetViewport(&tooBig));

  D3DMATERIAL9 mat = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0.5f, 0.5f, 0.5f, 1}, 12.f}, matGot;
  device->SetMaterial(&mat);
  device->GetMaterial(&matGot);
  EXPECT_EQ(0, std::memcmp(&mat, &matGot, sizeof(mat)));

  D3DLIGHT9 light = {}, lightGot;
  light.Type = D3DLIGHT_SPOT;
  light.Range = 7.f;
  light.Phi = 1.f;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->GetLight(3, &lightGot));  // never set
  device->SetLight(3, &light);
  device->GetLight(3, &lightGot);
  EXPECT_EQ(0, std::memcmp(&light, &lightGot, sizeof(light)));
  BOOL on = TRUE;
  device->GetLightEnable(3, &on);
  EXPECT_FALSE(on);
  // Enabling a light never set gives it the default light: white, directional along +z.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->GetLightEnable(5, &on));
  EXPECT_EQ(D3D_OK, device->LightEnable(5, TRUE));
  device->GetLightEnable(5, &on);
  EXPECT_TRUE(on);
  device->GetLight(5, &lightGot);
  EXPECT_EQ(D3DLIGHT_DIRECTIONAL, lightGot.Type);
  EXPECT_EQ(1.f, lightGot.Diffuse.r);
  EXPECT_EQ(1.f, lightGot.Direction.z);

  const float plane[4] = {1, 2, 3, 4};
  float planeGot[4];
  device->SetClipPlane(0, plane);
  device->GetClipPlane(0, planeGot);
  EXPECT_EQ(0, std::memcmp(plane, planeGot, sizeof(plane)));

  const float c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  float cGot[8];
  EXPECT_EQ(D3D_OK, device->SetVertexShaderConstantF(254, c, 2));
  device->GetVertexShaderConstantF(254, cGot, 2);
  EXPECT_EQ(0, std::memcmp(c, cGot, sizeof(c)));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetVertexShaderConstantF(255, c, 2));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetPixelShaderConstantF(223, c, 2));
  const int ci[4] = {1, -2, 3, 4};
  int ciGot[4];
  device->SetPixelShaderConstantI(15, ci, 1);
  device->GetPixelShaderConstantI(15, ciGot, 1);
  EXPECT_EQ(0, std::memcmp(ci, ciGot, sizeof(ci)));
  const BOOL cb[2] = {TRUE, FALSE};
  BOOL cbGot[2];
  device->SetVertexShaderConstantB(14, cb, 2);
  device->GetVertexShaderConstantB(14, cbGot, 2);
  EXPECT_EQ(0, std::memcmp(cb, cbGot, sizeof(cb)));

  const RECT scissor = {1, 2, 3, 4};
  RECT scissorGot;
  device->SetScissorRect(&scissor);
  device->GetScissorRect(&scissorGot);
  EXPECT_EQ(0, std::memcmp(&scissor, &scissorGot, sizeof(RECT)));

  D3DGAMMARAMP ramp;
  device->GetGammaRamp(0, &ramp);
  EXPECT_EQ(0u, ramp.red[0]);
  EXPECT_EQ(257u * 128, ramp.green[128]);
  EXPECT_EQ(65535u, ramp.blue[255]);
  ramp.red[1] = 7;
  device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  D3DGAMMARAMP rampGot;
  device->GetGammaRamp(0, &rampGot);
  EXPECT_EQ(7u, rampGot.red[1]);
}

TEST_F(D3D9_SUITE(DeviceStates), FvfAndDeclarationReplaceEachOther) {
  Create();
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        {1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1}, D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(elements, &decl));
  UINT count = 0;
  decl->GetDeclaration(nullptr, &count);
  EXPECT_EQ(4u, count);
  D3DVERTEXELEMENT9 got[4];
  decl->GetDeclaration(got, &count);
  EXPECT_EQ(0, std::memcmp(elements, got, sizeof(got)));
  device->SetFVF(D3DFVF_XYZ);
  device->SetVertexDeclaration(decl);
  DWORD fvf = 1;
  device->GetFVF(&fvf);
  EXPECT_EQ(0u, fvf);
  IDirect3DVertexDeclaration9* bound = nullptr;
  device->GetVertexDeclaration(&bound);
  EXPECT_EQ(decl, bound);
  bound->Release();
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device->GetVertexDeclaration(&bound);
  EXPECT_EQ(nullptr, bound);
  EXPECT_EQ(0u, decl->Release());

  const D3DVERTEXELEMENT9 twice[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                     {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexDeclaration(twice, &decl));
}

class D3D9_SUITE(References) : public DeviceTest {};

TEST_F(D3D9_SUITE(References), GetAddsAReferenceAndBindingsHoldInvisibly) {
  Create();
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(D3D_OK, device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
  EXPECT_EQ(2u, back->AddRef());
  EXPECT_EQ(1u, back->Release());
  IDirect3DSurface9* rt = nullptr;
  device->GetRenderTarget(0, &rt);
  EXPECT_EQ(back, rt);
  EXPECT_EQ(3u, rt->AddRef());  // both Gets and this AddRef
  rt->Release();
  rt->Release();
  EXPECT_EQ(0u, back->Release());

  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  device->SetTexture(2, tex);
  EXPECT_EQ(0u, tex->Release());  // the binding is invisible in the count...
  EXPECT_EQ(1u, t::LiveObjects(t::ObjectType::Texture));  // ...but keeps the texture
  IDirect3DBaseTexture9* got = nullptr;
  device->GetTexture(2, &got);
  EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(tex), got);
  EXPECT_EQ(0u, got->Release());
  device->SetTexture(2, nullptr);
  EXPECT_EQ(0u, t::LiveObjects(t::ObjectType::Texture));

  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(16, 16, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  tex->GetSurfaceLevel(1, &level);
  EXPECT_EQ(1u, tex->Release());  // a level shares its texture's count
  IDirect3DTexture9* container = nullptr;
  ASSERT_EQ(D3D_OK, level->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)));
  EXPECT_EQ(tex, container);
  container->Release();
  EXPECT_EQ(0u, level->Release());
  EXPECT_EQ(0u, t::LiveObjects(t::ObjectType::Texture));
}

// The counts Windows gives: a device holds its IDirect3D9, every object with a public reference
// holds its device, levels count on their texture.
ULONG CountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

TEST_F(D3D9_SUITE(References), ObjectsCountOnTheirDeviceAndTheDeviceOnItsDirect3D) {
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, d3d);
  EXPECT_EQ(1u, CountOf(d3d));
  D3DPRESENT_PARAMETERS refused = Windowed();
  refused.BackBufferCount = 4;
  IDirect3DDevice9* none = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                                  &refused, &none));
  EXPECT_EQ(1u, CountOf(d3d));  // a refused device leaves nothing behind
  Create();
  EXPECT_EQ(2u, CountOf(d3d));
  EXPECT_EQ(1u, CountOf(device));

  using Make = std::function<IUnknown*()>;
  const std::pair<const char*, Make> creators[] = {
      {"texture",
       [&]() -> IUnknown* {
         IDirect3DTexture9* o = nullptr;
         device->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &o, nullptr);
         return o;
       }},
      {"cube texture",
       [&]() -> IUnknown* {
         IDirect3DCubeTexture9* o = nullptr;
         device->CreateCubeTexture(16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &o, nullptr);
         return o;
       }},
      {"vertex buffer",
       [&]() -> IUnknown* {
         IDirect3DVertexBuffer9* o = nullptr;
         device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &o, nullptr);
         return o;
       }},
      {"index buffer",
       [&]() -> IUnknown* {
         IDirect3DIndexBuffer9* o = nullptr;
         device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &o, nullptr);
         return o;
       }},
      {"offscreen surface",
       [&]() -> IUnknown* {
         IDirect3DSurface9* o = nullptr;
         device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &o, nullptr);
         return o;
       }},
      {"depth surface",
       [&]() -> IUnknown* {
         IDirect3DSurface9* o = nullptr;
         device->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &o, nullptr);
         return o;
       }},
      {"declaration",
       [&]() -> IUnknown* {
         const D3DVERTEXELEMENT9 e[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
         IDirect3DVertexDeclaration9* o = nullptr;
         device->CreateVertexDeclaration(e, &o);
         return o;
       }},
      {"vertex shader",
       [&]() -> IUnknown* {
         const DWORD code[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000001, 0xC00F0000, 0x90E40000,
                               0x0000FFFF};
         IDirect3DVertexShader9* o = nullptr;
         device->CreateVertexShader(code, &o);
         return o;
       }},
      {"pixel shader",
       [&]() -> IUnknown* {
         const DWORD code[] = {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000001, 0x800F0000, 0xB0E40000, 0x0000FFFF};
         IDirect3DPixelShader9* o = nullptr;
         device->CreatePixelShader(code, &o);
         return o;
       }},
      {"additional swap chain", [&]() -> IUnknown* {
         D3DPRESENT_PARAMETERS p = Windowed(64, 64);
         p.EnableAutoDepthStencil = FALSE;
         IDirect3DSwapChain9* o = nullptr;
         device->CreateAdditionalSwapChain(&p, &o);
         return o;
       }}};
  for (const auto& c : creators) {
    SCOPED_TRACE(c.first);
    IUnknown* object = c.second();
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(1u, CountOf(object));
    EXPECT_EQ(2u, CountOf(device));
    EXPECT_EQ(2u, object->AddRef());
    EXPECT_EQ(2u, CountOf(device));  // one reference on the device however many the object has
    EXPECT_EQ(1u, object->Release());
    EXPECT_EQ(0u, object->Release());
    EXPECT_EQ(1u, CountOf(device));
  }

  // The implicit objects count on the device while the application holds them.
  using Get = std::function<IUnknown*()>;
  const std::pair<const char*, Get> getters[] = {
      {"GetBackBuffer",
       [&]() -> IUnknown* {
         IDirect3DSurface9* o = nullptr;
         device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &o);
         return o;
       }},
      {"GetSwapChain",
       [&]() -> IUnknown* {
         IDirect3DSwapChain9* o = nullptr;
         device->GetSwapChain(0, &o);
         return o;
       }},
      {"GetRenderTarget",
       [&]() -> IUnknown* {
         IDirect3DSurface9* o = nullptr;
         device->GetRenderTarget(0, &o);
         return o;
       }},
      {"GetDepthStencilSurface", [&]() -> IUnknown* {
         IDirect3DSurface9* o = nullptr;
         device->GetDepthStencilSurface(&o);
         return o;
       }}};
  for (const auto& g : getters) {
    SCOPED_TRACE(g.first);
    IUnknown* first = g.second();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1u, CountOf(first));
    EXPECT_EQ(2u, CountOf(device));
    IUnknown* second = g.second();
    EXPECT_EQ(first, second);
    EXPECT_EQ(2u, CountOf(first));
    EXPECT_EQ(2u, CountOf(device));
    EXPECT_EQ(1u, second->Release());
    EXPECT_EQ(0u, first->Release());
    EXPECT_EQ(1u, CountOf(device));
  }

  // A level counts on its texture, not on the device.
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(16, 16, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(D3D_OK, tex->GetSurfaceLevel(1, &level));
  EXPECT_EQ(2u, CountOf(tex));
  EXPECT_EQ(2u, CountOf(device));

  // The device outlives its last application reference while a texture holds it; the
  // IDirect3D9 outlives its own while the device lives.
  EXPECT_EQ(1u, d3d->Release());
  d3d = nullptr;
  EXPECT_EQ(1u, device->Release());
  device = nullptr;
  EXPECT_EQ(1u, t::LiveObjects(t::ObjectType::Device));
  EXPECT_EQ(1u, t::LiveObjects(t::ObjectType::Direct3D));
  EXPECT_EQ(1u, level->Release());
  EXPECT_EQ(0u, tex->Release());
  EXPECT_EQ(0u, t::LiveObjects(t::ObjectType::Device));
  EXPECT_EQ(0u, t::LiveObjects(t::ObjectType::Direct3D));
}

// A windowed size of 0 takes the client area of the device window, else of the focus window.
TEST_F(D3D9_SUITE(References), ZeroWindowedSizesTakeTheWindowsClientArea) {
  HWND focus = MakePopupWindow(10, 10, 200, 150);
  HWND other = MakePopupWindow(10, 10, 120, 90);
  ASSERT_NE(nullptr, focus);
  ASSERT_NE(nullptr, other);
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, d3d);

  auto backBufferSize = [](IDirect3DSurface9* s) {
    D3DSURFACE_DESC d = {};
    s->GetDesc(&d);
    s->Release();
    return std::make_pair(d.Width, d.Height);
  };
  struct Case {
    const char* call;
    HWND deviceWindow;
    UINT width, height;  // asked
    UINT wantWidth, wantHeight;
  };
  const Case cases[] = {{"CreateDevice", nullptr, 0, 0, 200, 150},   {"CreateDevice", other, 0, 0, 120, 90},
                        {"CreateDevice", nullptr, 0, 100, 200, 100}, {"Reset", other, 0, 0, 120, 90},
                        {"Reset", nullptr, 64, 0, 64, 150},          {"CreateAdditionalSwapChain", other, 0, 0, 120, 90},
                        {"CreateAdditionalSwapChain", nullptr, 0, 0, 200, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.wantWidth) + "x" + std::to_string(c.wantHeight));
    D3DPRESENT_PARAMETERS p = Windowed(c.width, c.height);
    p.hDeviceWindow = c.deviceWindow;
    p.EnableAutoDepthStencil = FALSE;
    const std::string call = c.call;
    D3DPRESENT_PARAMETERS first = Windowed(32, 32);
    first.EnableAutoDepthStencil = FALSE;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, focus, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                        call == "CreateDevice" ? &p : &first, &device));
    IDirect3DSurface9* back = nullptr;
    if (call == "Reset") {
      ASSERT_EQ(D3D_OK, device->Reset(&p));
    }
    if (call == "CreateAdditionalSwapChain") {
      IDirect3DSwapChain9* chain = nullptr;
      ASSERT_EQ(D3D_OK, device->CreateAdditionalSwapChain(&p, &chain));
      chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
      chain->Release();
    } else {
      device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    }
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(std::make_pair(c.wantWidth, c.wantHeight), backBufferSize(back));
    EXPECT_EQ(c.wantWidth, p.BackBufferWidth);  // written back, as Windows does
    EXPECT_EQ(c.wantHeight, p.BackBufferHeight);
    EXPECT_EQ(0u, device->Release());
    device = nullptr;
  }
  DestroyWindow(other);
  DestroyWindow(focus);
}

TEST_F(D3D9_SUITE(References), SetRenderTargetResetsTheViewport) {
  Create();
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(D3D_OK,
            device->CreateTexture(128, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr));
  const D3DVIEWPORT9 vp = {5, 5, 100, 100, 0.2f, 0.8f};
  device->SetViewport(&vp);
  IDirect3DSurface9* surface = nullptr;
  target->GetSurfaceLevel(0, &surface);
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, surface));
  D3DVIEWPORT9 got;
  device->GetViewport(&got);
  EXPECT_EQ(0u, got.X);
  EXPECT_EQ(128u, got.Width);
  EXPECT_EQ(64u, got.Height);
  EXPECT_EQ(0.f, got.MinZ);
  EXPECT_EQ(1.f, got.MaxZ);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetRenderTarget(0, nullptr));
  IDirect3DSurface9* plain = nullptr;
  device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetRenderTarget(1, plain));  // not a render target
  IDirect3DSurface9* none = nullptr;
  EXPECT_EQ(D3DERR_NOTFOUND, device->GetRenderTarget(1, &none));
  plain->Release();
  surface->Release();
  target->Release();
  IDirect3DSurface9* back = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  device->SetRenderTarget(0, back);
  back->Release();
  EXPECT_EQ(2u, t::LiveObjects(t::ObjectType::Surface));  // back buffer and depth surface only
}

class D3D9_SUITE(ResetAndLoss) : public DeviceTest {};

TEST_F(D3D9_SUITE(ResetAndLoss), LiveDefaultPoolResourcesRefuseResetManagedBytesSurvive) {
  Create();
  IDirect3DTexture9* managed = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr));
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, managed->LockRect(0, &lr, nullptr, 0));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] = 0xFF000000u | (y << 8) | x;
  managed->UnlockRect(0);
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(D3D_OK,
            device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr));
  D3DPRESENT_PARAMETERS p = Windowed(800, 600);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Reset(&p));
  EXPECT_EQ(D3DERR_DEVICENOTRESET, device->TestCooperativeLevel());
  target->Release();

  IDirect3DSurface9* back = nullptr;  // a reference to the implicit back buffer refuses too
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Reset(&p));
  back->Release();
  IDirect3DSwapChain9* extra = nullptr;  // and an additional swap chain
  D3DPRESENT_PARAMETERS ep = Windowed(100, 100);
  ep.EnableAutoDepthStencil = FALSE;
  ASSERT_EQ(D3D_OK, device->CreateAdditionalSwapChain(&ep, &extra));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Reset(&p));
  extra->Release();

  ASSERT_EQ(D3D_OK, device->Reset(&p));
  EXPECT_EQ(D3D_OK, device->TestCooperativeLevel());
  ASSERT_EQ(D3D_OK, managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(0xFF000000u | (y << 8) | x, static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x]);
  managed->UnlockRect(0);
  managed->Release();
  IDirect3DSurface9* rt = nullptr;
  device->GetRenderTarget(0, &rt);
  D3DSURFACE_DESC desc;
  rt->GetDesc(&desc);
  EXPECT_EQ(800u, desc.Width);
  rt->Release();
}

TEST_F(D3D9_SUITE(ResetAndLoss), LostDeviceAnswersLostThenNotReset) {
  Create();
  t::LoseDevice(device);
  EXPECT_EQ(D3DERR_DEVICELOST, device->TestCooperativeLevel());
  EXPECT_EQ(D3DERR_DEVICELOST, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(D3D_OK, device->BeginScene());  // other calls succeed silently
  EXPECT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0));
  EXPECT_EQ(D3D_OK, device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  EXPECT_EQ(D3D_OK, device->EndScene());
  D3DPRESENT_PARAMETERS p = Windowed();
  EXPECT_EQ(D3DERR_DEVICELOST, device->Reset(&p));
  t::AllowDeviceReset(device);
  EXPECT_EQ(D3DERR_DEVICENOTRESET, device->TestCooperativeLevel());
  EXPECT_EQ(D3D_OK, device->Reset(&p));
  EXPECT_EQ(D3D_OK, device->TestCooperativeLevel());
  EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
}

TEST_F(D3D9_SUITE(ResetAndLoss), StillDrawingPresentsAndValidateDevice) {
  Create();
  IDirect3DSwapChain9* chain = nullptr;
  device->GetSwapChain(0, &chain);
  t::StillDrawingPresents(2);
  EXPECT_EQ(D3D_OK, chain->Present(nullptr, nullptr, nullptr, nullptr, 0));  // waits: not affected
  EXPECT_EQ(D3DERR_WASSTILLDRAWING, chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT));
  EXPECT_EQ(D3DERR_WASSTILLDRAWING, chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT));
  EXPECT_EQ(D3D_OK, chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT));
  chain->Release();
  DWORD passes = 0;
  EXPECT_EQ(D3D_OK, device->ValidateDevice(&passes));
  EXPECT_EQ(1u, passes);
  t::SetValidateDeviceResult(D3DERR_UNSUPPORTEDCOLOROPERATION);
  EXPECT_EQ(D3DERR_UNSUPPORTEDCOLOROPERATION, device->ValidateDevice(&passes));
}

class D3D9_SUITE(Resources) : public DeviceTest {};

TEST_F(D3D9_SUITE(Resources), VideoMemoryCountsTheDefaultPool) {
  Create(Windowed(), "little_memory.json");
  const UINT before = device->GetAvailableTextureMem();
  EXPECT_EQ(0u, before % (1u << 20));
  IDirect3DTexture9* big = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &big, nullptr));
  EXPECT_EQ(before - (4u << 20), device->GetAvailableTextureMem());
  IDirect3DTexture9* tooBig = nullptr;
  EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY,
            device->CreateTexture(2048, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tooBig, nullptr));
  EXPECT_EQ(nullptr, tooBig);
  IDirect3DTexture9* managed = nullptr;  // the managed pool is not video memory
  EXPECT_EQ(D3D_OK, device->CreateTexture(2048, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr));
  managed->Release();
  big->Release();
  EXPECT_EQ(before, device->GetAvailableTextureMem());
}

TEST_F(D3D9_SUITE(Resources), CreationRefusalsFollowCapsAndPools) {
  Create(Windowed(), "pow2_only.json");
  IDirect3DTexture9* tex = nullptr;
  struct Case {
    UINT w, h, levels;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
    HRESULT expected;
  };
  const Case cases[] = {
      {256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3D_OK},
      {800, 600, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},       // POW2 only
      {800, 600, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, D3D_OK},                   // scratch knows no caps
      {4096, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},       // above MaxTextureWidth
      {16, 16, 6, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},         // more levels than the chain
      {16, 16, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
      {16, 16, 1, 0, D3DFMT_D24S8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},            // not a texture format
      {16, 16, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, device->CreateTexture(c.w, c.h, c.levels, c.usage, c.format, c.pool, &tex, nullptr))
        << c.w << "x" << c.h << " format " << c.format;
    if (tex) {
      if (c.levels == 0) {
        EXPECT_EQ(9u, tex->GetLevelCount());
      }
      tex->Release();
      tex = nullptr;
    }
  }
  IDirect3DVertexBuffer9* vb = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &vb, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, &vb, nullptr));
  IDirect3DIndexBuffer9* ib = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ib, nullptr));
}

// An automatically mipmapped texture shows one level; asking for more is refused.
TEST_F(D3D9_SUITE(Resources), AutoGenMipMapTexturesHaveOneLevel) {
  Create();
  struct Case {
    UINT levels;
    D3DPOOL pool;
    HRESULT result;
  };
  for (const Case& c : {Case{0, D3DPOOL_MANAGED, D3D_OK}, Case{1, D3DPOOL_DEFAULT, D3D_OK},
                        Case{2, D3DPOOL_MANAGED, D3DERR_INVALIDCALL}, Case{9, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
                        Case{0, D3DPOOL_SYSTEMMEM, D3DERR_INVALIDCALL}}) {
    SCOPED_TRACE("levels " + std::to_string(c.levels) + " pool " + std::to_string(c.pool));
    IDirect3DTexture9* tex = nullptr;
    EXPECT_EQ(c.result, device->CreateTexture(256, 256, c.levels, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, c.pool,
                                              &tex, nullptr));
    IDirect3DCubeTexture9* cube = nullptr;
    EXPECT_EQ(c.result, device->CreateCubeTexture(64, c.levels, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, c.pool,
                                                  &cube, nullptr));
    if (FAILED(c.result)) continue;
    ASSERT_NE(nullptr, tex);
    ASSERT_NE(nullptr, cube);
    EXPECT_EQ(1u, tex->GetLevelCount());
    EXPECT_EQ(1u, cube->GetLevelCount());
    IDirect3DSurface9* level = nullptr;
    EXPECT_EQ(D3DERR_INVALIDCALL, tex->GetSurfaceLevel(1, &level));
    EXPECT_EQ(D3D_OK, tex->GetSurfaceLevel(0, &level));
    if (level) level->Release();
    tex->Release();
    cube->Release();
  }
}

TEST_F(D3D9_SUITE(Resources), ScriptedCreationsFailGiveNullOrAnotherSize) {
  Create();
  IDirect3DTexture9* tex = nullptr;
  t::ScriptCall({"CreateTexture", t::ScriptAction::Resize, D3D_OK, 1, 800, 600, 1024, 512});
  t::ScriptCall({"CreateTexture", t::ScriptAction::NullObject, D3D_OK, 1});
  t::ScriptCall({"CreateTexture", t::ScriptAction::Fail, D3DERR_OUTOFVIDEOMEMORY, 1, 64, 64});
  // 32 x 32 matches neither the first (800 x 600) nor the third script: the second answers.
  EXPECT_EQ(D3D_OK, device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  EXPECT_EQ(nullptr, tex);
  EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex,
                                                           nullptr));
  ASSERT_EQ(D3D_OK, device->CreateTexture(800, 600, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  D3DSURFACE_DESC desc;
  tex->GetLevelDesc(0, &desc);
  EXPECT_EQ(1024u, desc.Width);
  EXPECT_EQ(512u, desc.Height);
  tex->Release();
  EXPECT_EQ(D3D_OK, device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  tex->Release();
}

// Any public call can be scripted by name: the next call answers the script, the one after it
// runs as usual.
TEST_F(D3D9_SUITE(Resources), AnyNamedCallCanBeScripted) {
  Create();
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(D3D_OK, device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(D3D_OK, device->GetDepthStencilSurface(&depth));
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(640, 480, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                          &target, nullptr));
  IDirect3DSurface9* targetSurface = nullptr;
  target->GetSurfaceLevel(0, &targetSurface);
  IDirect3DSurface9* sysmem = nullptr;
  ASSERT_EQ(D3D_OK,
            device->CreateOffscreenPlainSurface(640, 480, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sysmem, nullptr));
  const D3DVIEWPORT9 vp = {0, 0, 320, 240, 0.f, 1.f};
  auto created = [](HRESULT hr, auto** object) {  // the object made, released
    if (*object) (*object)->Release();
    return hr;
  };
  struct Case {
    const char* call;
    std::function<HRESULT()> run;
  };
  const Case cases[] = {
      {"SetRenderTarget", [&] { return device->SetRenderTarget(0, back); }},
      {"SetDepthStencilSurface", [&] { return device->SetDepthStencilSurface(depth); }},
      {"SetViewport", [&] { return device->SetViewport(&vp); }},
      {"SetTexture", [&] { return device->SetTexture(0, target); }},
      {"SetRenderState", [&] { return device->SetRenderState(D3DRS_ZENABLE, FALSE); }},
      {"CreateTexture", [&] {
         IDirect3DTexture9* o = nullptr;
         return created(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &o, nullptr), &o);
       }},
      {"CreateVertexBuffer", [&] {
         IDirect3DVertexBuffer9* o = nullptr;
         return created(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &o, nullptr), &o);
       }},
      {"CreateIndexBuffer", [&] {
         IDirect3DIndexBuffer9* o = nullptr;
         return created(device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &o, nullptr), &o);
       }},
      {"CreateOffscreenPlainSurface", [&] {
         IDirect3DSurface9* o = nullptr;
         return created(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &o, nullptr), &o);
       }},
      {"CreateAdditionalSwapChain", [&] {
         IDirect3DSwapChain9* o = nullptr;
         D3DPRESENT_PARAMETERS p = Windowed(64, 64);
         p.EnableAutoDepthStencil = FALSE;
         return created(device->CreateAdditionalSwapChain(&p, &o), &o);
       }},
      {"GetRenderTargetData", [&] { return device->GetRenderTargetData(back, sysmem); }},
      {"StretchRect", [&] { return device->StretchRect(targetSurface, nullptr, back, nullptr, D3DTEXF_NONE); }},
      {"BeginScene", [&] {
         const HRESULT hr = device->BeginScene();
         if (SUCCEEDED(hr)) device->EndScene();
         return hr;
       }},
      {"Present", [&] { return device->Present(nullptr, nullptr, nullptr, nullptr); }},
      {"TestCooperativeLevel", [&] { return device->TestCooperativeLevel(); }},
      {"ValidateDevice", [&] {
         DWORD passes = 0;
         return device->ValidateDevice(&passes);
       }},
      {"GetDeviceCaps", [&] {
         D3DCAPS9 caps;
         return device->GetDeviceCaps(&caps);
       }},
  };
  for (const Case& c : cases) {
    t::ScriptCall({c.call, t::ScriptAction::Fail, D3DERR_NOTAVAILABLE, 1});
    EXPECT_EQ(D3DERR_NOTAVAILABLE, c.run()) << c.call;
    EXPECT_EQ(D3D_OK, c.run()) << c.call << " once only";
  }
  // A scripted Set call has no effect; a Get with an object out succeeds with null.
  device->SetViewport(&vp);
  t::ScriptCall({"SetViewport", t::ScriptAction::NullObject, D3D_OK, 1});
  const D3DVIEWPORT9 other = {1, 1, 8, 8, 0.f, 1.f};
  EXPECT_EQ(D3D_OK, device->SetViewport(&other));
  D3DVIEWPORT9 got = {};
  device->GetViewport(&got);
  EXPECT_EQ(320u, got.Width);
  t::ScriptCall({"GetRenderTarget", t::ScriptAction::NullObject, D3D_OK, 1});
  IDirect3DSurface9* rt = back;
  EXPECT_EQ(D3D_OK, device->GetRenderTarget(0, &rt));
  EXPECT_EQ(nullptr, rt);

  device->SetTexture(0, nullptr);
  sysmem->Release();
  targetSurface->Release();
  target->Release();
  depth->Release();
  back->Release();
  // Reset: the scripted failure leaves the device lost until a Reset succeeds.
  D3DPRESENT_PARAMETERS p = Windowed();
  t::ScriptCall({"Reset", t::ScriptAction::Fail, D3DERR_NOTAVAILABLE, 1});
  EXPECT_EQ(D3DERR_NOTAVAILABLE, device->Reset(&p));
  EXPECT_EQ(D3DERR_DEVICENOTRESET, device->TestCooperativeLevel());
  EXPECT_EQ(D3D_OK, device->Reset(&p));
  EXPECT_EQ(D3D_OK, device->TestCooperativeLevel());
}

// The shell's device cursor: an A8R8G8B8 scratch surface filled through its lock.
TEST_F(D3D9_SUITE(Resources), CursorFromAScratchSurface) {
  Create();
  IDirect3DSurface9* cursor = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &cursor, nullptr));
  D3DLOCKED_RECT lr = {};
  ASSERT_EQ(D3D_OK, cursor->LockRect(&lr, nullptr, 0));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] = x < y ? 0xFFFFFFFFu : 0u;
  ASSERT_EQ(D3D_OK, cursor->UnlockRect());
  EXPECT_EQ(D3D_OK, device->SetCursorProperties(0, 0, cursor));
  EXPECT_EQ(D3D_OK, device->SetCursorProperties(31, 31, cursor));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetCursorProperties(32, 0, cursor));  // hot spot outside
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetCursorProperties(0, 0, nullptr));
  IDirect3DSurface9* opaque = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, &opaque, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetCursorProperties(0, 0, opaque));  // cursors need alpha
  EXPECT_FALSE(device->ShowCursor(TRUE));
  EXPECT_TRUE(device->ShowCursor(TRUE));
  opaque->Release();
  cursor->Release();
}

class D3D9_SUITE(Shaders) : public DeviceTest {};

// vs.1.1 "mov oPos, v0" and ps.1.1 "mov r0, v0" as token streams.
const DWORD kVs11[] = {0xFFFE0101, 0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};
const DWORD kPs11[] = {0xFFFF0101, 0x00000001, 0x800F0000, 0x90E40000, 0x0000FFFF};

std::vector<DWORD> Blob(uint32_t stage, DWORD profile) {
  d3d9::ShaderBlobHeader h = {d3d9::kShaderBlobMagic, sizeof(h), stage, profile, 6, 0};
  std::vector<DWORD> code(sizeof(h) / 4 + 2, 0);
  std::memcpy(code.data(), &h, sizeof(h));
  std::memcpy(code.data() + sizeof(h) / 4, "spirv!", 6);
  return code;
}

TEST_F(D3D9_SUITE(Shaders), TokenStreamsAndBlobsOfTheirOwnStage) {
  Create();
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexShader(kVs11, &vs));
  UINT size = 0;
  vs->GetFunction(nullptr, &size);
  EXPECT_EQ(sizeof(kVs11), size);
  DWORD back[5];
  vs->GetFunction(back, &size);
  EXPECT_EQ(0, std::memcmp(kVs11, back, sizeof(back)));
  ASSERT_EQ(D3D_OK, device->CreatePixelShader(kPs11, &ps));
  device->SetVertexShader(vs);
  device->SetPixelShader(ps);
  EXPECT_EQ(0u, vs->Release());
  EXPECT_EQ(0u, ps->Release());
  IDirect3DVertexShader9* bound = nullptr;
  device->GetVertexShader(&bound);
  EXPECT_NE(nullptr, bound);
  bound->Release();

  const std::vector<DWORD> vblob = Blob(d3d9::kShaderBlobVertex, D3DVS_VERSION(3, 0));
  const std::vector<DWORD> pblob = Blob(d3d9::kShaderBlobPixel, D3DPS_VERSION(2, 0));
  ASSERT_EQ(D3D_OK, device->CreateVertexShader(vblob.data(), &vs));
  vs->GetFunction(nullptr, &size);
  EXPECT_EQ(vblob.size() * 4, size);
  vs->Release();
  ASSERT_EQ(D3D_OK, device->CreatePixelShader(pblob.data(), &ps));
  ps->Release();

  // Refused: the other stage's code, random bytes, a stream without end, versions above the caps.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexShader(pblob.data(), &vs));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexShader(kPs11, &vs));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreatePixelShader(kVs11, &ps));
  const DWORD random[] = {0x12345678, 0x9abcdef0, 0x0000FFFF};
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreatePixelShader(random, &ps));
  const DWORD badOpcode[] = {0xFFFF0101, 0x00000777, 0x800F0000, 0x0000FFFF};
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreatePixelShader(badOpcode, &ps));
  EXPECT_EQ(nullptr, ps);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
}

TEST_F(D3D9_SUITE(Shaders), VersionsAboveTheCapsAreRefused) {
  Create(Windowed(), "ps13_ati.json");
  IDirect3DPixelShader9* ps = nullptr;
  EXPECT_EQ(D3D_OK, device->CreatePixelShader(kPs11, &ps));
  if (ps) ps->Release();
  const std::vector<DWORD> ps20 = Blob(d3d9::kShaderBlobPixel, D3DPS_VERSION(2, 0));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreatePixelShader(ps20.data(), &ps));
}

}  // namespace
