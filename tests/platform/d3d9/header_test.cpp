// The headers compile with <windows.h> and keep Direct3D 9's values and layouts.
#include <windows.h>
#include <d3d9.h>
#include <d3dx9fvf.h>
#include <dxerr.h>

#include "platform/d3d9/shader_blob.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

static_assert(sizeof(DWORD) == 4, "32-bit DWORD");
static_assert(sizeof(D3DVERTEXELEMENT9) == 8, "");
static_assert(sizeof(D3DLIGHT9) == 104, "");
static_assert(sizeof(D3DMATERIAL9) == 68, "");
static_assert(sizeof(D3DVIEWPORT9) == 24, "");
static_assert(sizeof(D3DGAMMARAMP) == 1536, "");
static_assert(sizeof(D3DMATRIX) == 64, "");
static_assert(sizeof(D3DLOCKED_RECT) == 16, "pitch, then the pointer");
static_assert(offsetof(D3DCAPS9, DeviceType) == 0 && offsetof(D3DCAPS9, Caps) == 8, "");
static_assert(offsetof(D3DCAPS9, VertexShaderVersion) < offsetof(D3DCAPS9, PixelShaderVersion), "");
static_assert(offsetof(D3DCAPS9, NumberOfAdaptersInGroup) < offsetof(D3DCAPS9, VS20Caps), "");
static_assert(offsetof(D3DCAPS9, MaxPixelShader30InstructionSlots) + 4 == sizeof(D3DCAPS9), "last member");

TEST(D3D9Headers, ValuesTheSystemStates) {
  EXPECT_EQ(5, D3DBLEND_SRCALPHA);
  EXPECT_EQ(256, D3DTS_WORLD);
  const int formats[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_D32,    D3DFMT_D15S1,   D3DFMT_D24S8,
                         D3DFMT_D24X8,    D3DFMT_D24X4S4, D3DFMT_D16,   D3DFMT_INDEX16, D3DFMT_INDEX32};
  const int expected[] = {22, 23, 71, 73, 75, 77, 79, 80, 101, 102};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(expected[i], formats[i]) << i;
  EXPECT_EQ(0x40, D3DCREATE_HARDWARE_VERTEXPROCESSING);
  EXPECT_EQ(0x20, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  EXPECT_EQ(0x200, D3DCREATE_ADAPTERGROUP_DEVICE);
  EXPECT_EQ(0x2, D3DCREATE_FPU_PRESERVE);
  const D3DVERTEXELEMENT9 end = D3DDECL_END();
  EXPECT_EQ(0xFF, end.Stream);
  EXPECT_EQ(0, end.Offset);
  EXPECT_EQ(D3DDECLTYPE_UNUSED, end.Type);
  EXPECT_EQ(17, D3DDECLTYPE_UNUSED);
  EXPECT_EQ(0u, (unsigned)(end.Method | end.Usage | end.UsageIndex));
  EXPECT_EQ(0x31545844u, (unsigned)D3DFMT_DXT1);
  EXPECT_EQ(0x35545844u, (unsigned)D3DFMT_DXT5);
}

// The state names and numbers the effect files use.
TEST(D3D9Headers, EffectFileNumbers) {
  const int renderStates[][2] = {
      {D3DRS_ZENABLE, 7},          {D3DRS_FOGENABLE, 28},        {D3DRS_FOGDENSITY, 38},
      {D3DRS_CLIPPLANEENABLE, 152}, {D3DRS_POINTSIZE_MIN, 155},   {D3DRS_POINTSCALE_A, 158},
      {D3DRS_POINTSCALE_B, 159},    {D3DRS_POINTSCALE_C, 160},    {D3DRS_POINTSIZE_MAX, 166},
      {D3DRS_COLORWRITEENABLE, 168}, {D3DRS_BLENDOP, 171},         {D3DRS_DEPTHBIAS, 195},
      {D3DRS_SCISSORTESTENABLE, 174}, {D3DRS_SEPARATEALPHABLENDENABLE, 206}, {D3DRS_WRAP8, 198}};
  for (auto& r : renderStates) EXPECT_EQ(r[1], r[0]);
  EXPECT_EQ(1, D3DBLEND_ZERO);
  EXPECT_EQ(13, D3DBLEND_BOTHINVSRCALPHA);
  const int stageStates[] = {D3DTSS_COLOROP,      D3DTSS_COLORARG1,     D3DTSS_COLORARG2,    D3DTSS_ALPHAOP,
                             D3DTSS_ALPHAARG1,    D3DTSS_ALPHAARG2,     D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01,
                             D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11,  D3DTSS_TEXCOORDINDEX};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(i + 1, stageStates[i]);
  EXPECT_EQ(22, D3DTSS_BUMPENVLSCALE);
  EXPECT_EQ(23, D3DTSS_BUMPENVLOFFSET);
  EXPECT_EQ(24, D3DTSS_TEXTURETRANSFORMFLAGS);
  EXPECT_EQ(26, D3DTSS_COLORARG0);
  EXPECT_EQ(27, D3DTSS_ALPHAARG0);
  EXPECT_EQ(28, D3DTSS_RESULTARG);
  const int args[] = {D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_SPECULAR, D3DTA_TEMP};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(i, args[i]);
  EXPECT_EQ(15, D3DTA_SELECTMASK);
  EXPECT_EQ(0x10000, D3DTSS_TCI_CAMERASPACENORMAL);
  EXPECT_EQ(0x20000, D3DTSS_TCI_CAMERASPACEPOSITION);
  EXPECT_EQ(0x30000, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  for (int i = D3DSAMP_ADDRESSU; i <= D3DSAMP_MAXANISOTROPY; ++i) EXPECT_LE(i, 10);
  EXPECT_EQ(10, D3DSAMP_MAXANISOTROPY);
  EXPECT_EQ(5, D3DTADDRESS_MIRRORONCE);
  EXPECT_EQ(3, D3DTEXF_ANISOTROPIC);
  EXPECT_EQ(2, D3DTS_VIEW);
  EXPECT_EQ(3, D3DTS_PROJECTION);
  EXPECT_EQ(16, D3DTS_TEXTURE0);
  EXPECT_EQ(23, D3DTS_TEXTURE7);
  const int declTypes[] = {D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                           D3DDECLTYPE_D3DCOLOR, D3DDECLTYPE_UBYTE4, D3DDECLTYPE_SHORT2, D3DDECLTYPE_SHORT4};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(i, declTypes[i]);
  const int usages[][2] = {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_BLENDWEIGHT, 1}, {D3DDECLUSAGE_BLENDINDICES, 2},
                           {D3DDECLUSAGE_NORMAL, 3},   {D3DDECLUSAGE_TEXCOORD, 5},    {D3DDECLUSAGE_TANGENT, 6},
                           {D3DDECLUSAGE_BINORMAL, 7}, {D3DDECLUSAGE_COLOR, 10}};
  for (auto& u : usages) EXPECT_EQ(u[1], u[0]);
}

TEST(D3D9Headers, ResultCodesAndTheirNames) {
  EXPECT_EQ((HRESULT)0x88760868, D3DERR_DEVICELOST);
  EXPECT_EQ((HRESULT)0x88760869, D3DERR_DEVICENOTRESET);
  EXPECT_EQ((HRESULT)0x8876086A, D3DERR_NOTAVAILABLE);
  EXPECT_EQ((HRESULT)0x8876086C, D3DERR_INVALIDCALL);
  EXPECT_EQ((HRESULT)0x8876021C, D3DERR_WASSTILLDRAWING);
  EXPECT_EQ((HRESULT)0x8876017C, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ((HRESULT)0x88760B59, D3DXERR_INVALIDDATA);
  EXPECT_STREQ("D3DERR_DEVICELOST", DXGetErrorString(D3DERR_DEVICELOST));
  EXPECT_STREQ("D3DERR_INVALIDCALL", DXGetErrorString(D3DERR_INVALIDCALL));
}

TEST(D3D9Headers, FvfVertexSizes) {
  const DWORD fvf[] = {0x144, 0x104, 0x44, 0x2C4, 0x42, 0xA0200};
  const UINT size[] = {28, 24, 20, 40, 16, 32};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(size[i], D3DXGetFVFVertexSize(fvf[i])) << std::hex << fvf[i];
  EXPECT_EQ(12u + 12u + 4u, D3DXGetFVFVertexSize(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE));
  EXPECT_EQ(12u + 4u + 12u, D3DXGetFVFVertexSize(D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(0) |
                                                 D3DFVF_TEXCOORDSIZE3(1)));
  EXPECT_EQ(16u + 4u * 3, D3DXGetFVFVertexSize(D3DFVF_XYZB1 | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR));
}

TEST(D3D9Headers, ShaderBlobMagicIsNoVersionToken) {
  EXPECT_NE(0xFFFEu, d3d9::kShaderBlobMagic >> 16);
  EXPECT_NE(0xFFFFu, d3d9::kShaderBlobMagic >> 16);
  EXPECT_EQ(0, std::string(reinterpret_cast<const char*>(&d3d9::kShaderBlobMagic), 4).compare("LSHB"));
}
