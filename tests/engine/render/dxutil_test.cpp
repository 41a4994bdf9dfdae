// The Direct3D helpers: screen quad, pooled rectangle, gamma ramp, cube loading, projection and
// the texture preview.
#include "engine/render/DXUtil.h"

#include "engine/core/Storage.h"
#include "engine/render/BufferManager.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/tuning/TuningControl.h"

#include "render_test_device.h"
#include "support/test_env.h"

#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

namespace {

using platform::d3d9test::DrawCall;
using platform::d3d9test::LogEntry;
using platform::d3d9test::LogKind;

class RenderDXUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_.Create();
    platform::d3d9test::TakeDrawLog(device_.Device());
  }
  void TearDown() override {
    platform::d3d9test::ResetTestControl();
    device_.Destroy();
  }

  IDirect3DDevice9* Device() { return &device_.Recorder(); }

  std::vector<LogEntry> Draws() {
    std::vector<LogEntry> out;
    for (LogEntry& e : platform::d3d9test::TakeDrawLog(device_.Device()))
      if (e.kind == LogKind::Draw) out.push_back(std::move(e));
    return out;
  }

  IDirect3DTexture9* MakeTexture() {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    return texture;
  }

  RenderTestDevice device_;
};

struct QuadVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

DWORD Find(const std::vector<platform::d3d9test::StateChange>& changes, DWORD index) {
  for (const auto& c : changes)
    if (c.index == index) return c.value;
  return 0xDEADBEEF;
}
DWORD Find(const std::vector<platform::d3d9test::UnitStateChange>& changes, DWORD unit, DWORD type) {
  for (const auto& c : changes)
    if (c.unit == unit && c.type == type) return c.value;
  return 0xDEADBEEF;
}

TEST_F(RenderDXUtilTest, ScreenQuadCornersAndStatesPutBack) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  IDirect3DTexture9* texture = MakeTexture();
  DWORD before[210];
  for (DWORD s = 0; s < 210; ++s) before[s] = states->GetRenderState(D3DRENDERSTATETYPE(s));

  ASSERT_EQ(Device()->BeginScene(), D3D_OK);
  DXUtil::DrawScreenQuad(Device(), RECT{0, 0, 640, 480}, texture, 128, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true,
                         0xFF204060);
  ASSERT_EQ(Device()->EndScene(), D3D_OK);

  const std::vector<LogEntry> draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  const LogEntry& draw = draws[0];
  EXPECT_EQ(draw.call, DrawCall::PrimitiveUP);
  EXPECT_EQ(draw.primitiveCount, 2u);
  EXPECT_EQ(draw.fvf, DWORD(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1));
  ASSERT_EQ(draw.userVertices.size(), 6 * sizeof(QuadVertex));
  QuadVertex v[6];
  std::memcpy(v, draw.userVertices.data(), sizeof v);
  const float expected[6][4] = {{-0.5f, -0.5f, 0, 0}, {639.5f, -0.5f, 1, 0}, {639.5f, 479.5f, 1, 1},
                                {-0.5f, -0.5f, 0, 0}, {639.5f, 479.5f, 1, 1}, {-0.5f, 479.5f, 0, 1}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].x, expected[i][0]);
    EXPECT_EQ(v[i].y, expected[i][1]);
    EXPECT_EQ(v[i].u, expected[i][2]);
    EXPECT_EQ(v[i].v, expected[i][3]);
    EXPECT_EQ(v[i].z, 0.0f);
    EXPECT_EQ(v[i].rhw, 1.0f);
    EXPECT_EQ(v[i].color, 0xFF204060u);
  }
  ASSERT_FALSE(draw.textures.empty());
  EXPECT_EQ(draw.textures[0], texture);
  EXPECT_EQ(Find(draw.renderStates, D3DRS_TEXTUREFACTOR), 128u << 24);
  EXPECT_EQ(Find(draw.renderStates, D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
  EXPECT_EQ(Find(draw.stageStates, 0, D3DTSS_ALPHAOP), DWORD(D3DTOP_MODULATE));
  EXPECT_EQ(Find(draw.stageStates, 0, D3DTSS_ALPHAARG2), DWORD(D3DTA_TFACTOR));
  EXPECT_EQ(Find(draw.samplerStates, 0, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));

  // Every state the quad changed on the device was sent back to its earlier value.
  std::map<DWORD, DWORD> lastRender;
  std::map<std::pair<DWORD, DWORD>, DWORD> lastStage, lastSampler;
  for (const auto& c : device_.Recorder().calls) {
    if (c.name == "SetRenderState") lastRender[c.args[0]] = c.args[1];
    if (c.name == "SetTextureStageState") lastStage[{c.args[0], c.args[1]}] = c.args[2];
    if (c.name == "SetSamplerState") lastSampler[{c.args[0], c.args[1]}] = c.args[2];
  }
  EXPECT_FALSE(lastRender.empty());
  for (const auto& [state, value] : lastRender) EXPECT_EQ(value, before[state]) << state;
  for (const auto& [key, value] : lastStage) {
    DWORD defaults = D3DTA_CURRENT;
    if (key.second == D3DTSS_COLOROP) defaults = key.first == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    if (key.second == D3DTSS_ALPHAOP) defaults = key.first == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    if (key.second == D3DTSS_TEXCOORDINDEX) defaults = key.first;
    if (key.second == D3DTSS_COLORARG1 || key.second == D3DTSS_ALPHAARG1) defaults = D3DTA_TEXTURE;
    EXPECT_EQ(value, defaults) << key.first << "." << key.second;
  }
  for (const auto& [key, value] : lastSampler) EXPECT_EQ(value, DWORD(D3DTADDRESS_WRAP));
  texture->Release();
}

TEST_F(RenderDXUtilTest, ScreenQuadMultiplyMode) {
  ASSERT_EQ(Device()->BeginScene(), D3D_OK);
  DXUtil::DrawScreenQuad(Device(), RECT{10, 20, 30, 40}, nullptr, 0x40, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, true,
                         0xFFFFFFFF);
  ASSERT_EQ(Device()->EndScene(), D3D_OK);
  const std::vector<LogEntry> draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  const LogEntry& draw = draws[0];
  EXPECT_EQ(Find(draw.renderStates, D3DRS_TEXTUREFACTOR), 0x407F7F7Fu);
  EXPECT_EQ(Find(draw.renderStates, D3DRS_SRCBLEND), DWORD(D3DBLEND_DESTCOLOR));
  EXPECT_EQ(Find(draw.stageStates, 0, D3DTSS_COLORARG2), DWORD(D3DTA_DIFFUSE));
  EXPECT_EQ(Find(draw.stageStates, 1, D3DTSS_COLOROP), DWORD(D3DTOP_BLENDCURRENTALPHA));
  EXPECT_EQ(Find(draw.stageStates, 1, D3DTSS_COLORARG2), DWORD(D3DTA_TFACTOR));
  // Stage 2 is disabled already by default: nothing to send.
  EXPECT_EQ(Find(draw.stageStates, 2, D3DTSS_COLOROP), 0xDEADBEEFu);
}

TEST_F(RenderDXUtilTest, DrwaRectDrawsFromPooledSlicesAndKeepsItsStates) {
  IDirect3DTexture9* texture = MakeTexture();
  DXUtil::DrwaRect(nullptr, 100, 50, texture);  // no device: nothing

  ASSERT_EQ(Device()->BeginScene(), D3D_OK);
  DXUtil::DrwaRect(Device(), 100, 50, texture);
  ASSERT_EQ(Device()->EndScene(), D3D_OK);
  std::vector<LogEntry> draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  const LogEntry& draw = draws[0];
  EXPECT_EQ(draw.call, DrawCall::IndexedPrimitive);
  EXPECT_EQ(draw.numVertices, 4u);
  EXPECT_EQ(draw.primitiveCount, 2u);
  EXPECT_EQ(draw.fvf, DWORD(D3DFVF_XYZRHW | D3DFVF_TEX1));
  ASSERT_FALSE(draw.streams.empty());
  EXPECT_EQ(draw.streams[0].stride, 24u);
  EXPECT_EQ(draw.textures[0], texture);

  float* vertices = nullptr;
  ASSERT_EQ(draw.streams[0].buffer->Lock(draw.streams[0].offset, 96, reinterpret_cast<void**>(&vertices),
                                         D3DLOCK_READONLY),
            D3D_OK);
  const float expected[4][6] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {99.5f, -0.5f, 0, 1, 1, 0},
                                {-0.5f, 49.5f, 0, 1, 0, 1}, {99.5f, 49.5f, 0, 1, 1, 1}};
  EXPECT_EQ(std::vector<float>(vertices, vertices + 24), std::vector<float>(&expected[0][0], &expected[0][0] + 24));
  draw.streams[0].buffer->Unlock();
  WORD* indices = nullptr;
  ASSERT_EQ(draw.indices->Lock(0, 12, reinterpret_cast<void**>(&indices), D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(std::vector<WORD>(indices, indices + 6), (std::vector<WORD>{0, 1, 2, 1, 3, 2}));
  draw.indices->Unlock();

  // The states stay set.
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  EXPECT_EQ(states->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
  EXPECT_EQ(states->GetRenderState(D3DRS_AMBIENT), 0xFFFFFFFFu);
  EXPECT_EQ(states->GetRenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));

  // Once the managers are gone (as at shutdown) the kept slices give no buffer: nothing is drawn.
  delete VertexBufferManager::DetachInstance();
  delete IndexBufferManager::DetachInstance();
  ASSERT_EQ(Device()->BeginScene(), D3D_OK);
  DXUtil::DrwaRect(Device(), 100, 50, texture);
  ASSERT_EQ(Device()->EndScene(), D3D_OK);
  EXPECT_TRUE(Draws().empty());
  texture->Release();
}

TEST_F(RenderDXUtilTest, GammaRamp) {
  EXPECT_EQ(DXUtil::GammaPower(16384, 2.0), 32767);
  EXPECT_EQ(DXUtil::GammaBrightness(1000, 0.5), 500);
  EXPECT_EQ(DXUtil::GammaBrightness(1001, 0.5), 500);

  // The device starts with the identity ramp 0x0101 x i; the base keeps it shifted by 8 bits.
  DXUtil::ApplyGammaRamp(Device(), 1.0, DXUtil::GammaBrightness);
  D3DGAMMARAMP ramp;
  Device()->GetGammaRamp(0, &ramp);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(ramp.red[i], WORD(i << 8)) << i;
    EXPECT_EQ(ramp.blue[i], WORD(i << 8)) << i;
  }

  // Later calls start from the captured base, not from what the device holds now.
  DXUtil::ApplyGammaRamp(Device(), 2.0, DXUtil::GammaPower);
  Device()->GetGammaRamp(0, &ramp);
  EXPECT_EQ(ramp.green[0], 0);
  EXPECT_EQ(ramp.green[1], 0x100);
  EXPECT_EQ(ramp.green[64], DXUtil::GammaPower(64 << 8, 2.0));
  EXPECT_EQ(ramp.green[255], DXUtil::GammaPower(0xFF00, 2.0));
}

// A 4 x 4 cube in DDS form: header, then six faces of A8R8G8B8.
std::vector<uint8_t> CubeDds() {
  std::vector<uint8_t> bytes(128 + 6 * 64, 0x80);
  DWORD header[32] = {};
  header[0] = 0x20534444;  // "DDS "
  header[1] = 124;
  header[2] = 0x1007;      // caps, height, width, pixel format
  header[3] = 4;           // height
  header[4] = 4;           // width
  header[5] = 16;          // pitch
  header[19] = 32;         // pixel format size
  header[20] = 0x41;       // RGB with alpha
  header[22] = 32;
  header[23] = 0x00FF0000;
  header[24] = 0x0000FF00;
  header[25] = 0x000000FF;
  header[26] = 0xFF000000;
  header[27] = 0x1008;     // complex texture
  header[28] = 0xFE00;     // cube map, all faces
  std::memcpy(bytes.data(), header, sizeof header);
  return bytes;
}

TEST_F(RenderDXUtilTest, LoadTextureFromStorageCountsLoadedAndTotal) {
  const std::string folder = testenv::Home() + "/cubes/";
  std::filesystem::create_directories(folder);
  const std::vector<uint8_t> dds = CubeDds();
  FILE* file = std::fopen((folder + "Environment.dds").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(dds.data(), 1, dds.size(), file);
  std::fclose(file);
  Storage::CDiskStorage disk;
  disk.SetRoot(folder);
  Storage::GetMainStorage()->AddStorage(&disk, true);

  CDeviceStateManager* states = CDeviceStateManager::Instance();
  const uint32_t total = states->m_nTotalMemory;
  const uint32_t loaded = states->m_nLoadedTextureMemory;
  EXPECT_EQ(DXUtil::LoadTextureFromStorage("missing.dds"), nullptr);
  IDirect3DCubeTexture9* cube = DXUtil::LoadTextureFromStorage("environment.dds");
  ASSERT_NE(cube, nullptr);
  // The full mip chain of each face: 4 x 4, 2 x 2 and 1 x 1.
  EXPECT_EQ(cube->GetLevelCount(), 3u);
  EXPECT_EQ(states->m_nLoadedTextureMemory - loaded, 6u * (64u + 16u + 4u));
  EXPECT_EQ(states->m_nTotalMemory - total, 6u * (64u + 16u + 4u));
  cube->Release();

  // Bytes that are no image: null, nothing counted.
  file = std::fopen((folder + "broken.dds").c_str(), "wb");
  std::fputs("not a picture", file);
  std::fclose(file);
  EXPECT_EQ(DXUtil::LoadTextureFromStorage("broken.dds"), nullptr);
  EXPECT_EQ(states->m_nTotalMemory - total, 6u * (64u + 16u + 4u));
  Storage::GetMainStorage()->RemoveStorage(&disk);
}

TEST_F(RenderDXUtilTest, ProjectToScreen) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 640.0f / 480.0f, 1.0f, 100.0f);
  states->SetTransform(D3DTS_VIEW, &view);
  states->SetTransform(D3DTS_PROJECTION, &projection);

  // On the view axis: the viewport centre; z is clip-space z before the division by w.
  const D3DXVECTOR3 centre = DXUtil::ProjectToScreen(D3DXVECTOR3(0, 0, 0));
  EXPECT_FLOAT_EQ(centre.x, 320.0f);
  EXPECT_FLOAT_EQ(centre.y, 240.0f);
  EXPECT_NEAR(centre.z, 10.0f * 100.0f / 99.0f - 100.0f / 99.0f, 1e-4);

  // Up in the world is up on the screen; the viewport offsets are not added.
  D3DVIEWPORT9 viewport = {100, 50, 640, 480, 0, 1};
  Device()->SetViewport(&viewport);
  D3DXVECTOR3 above;
  DXUtil::ProjectToScreen(&above, D3DXVECTOR3(0, 5, 0));
  EXPECT_FLOAT_EQ(above.x, 320.0f);
  EXPECT_FLOAT_EQ(above.y, 0.5f * 480.0f - 0.5f * 480.0f * 0.5f);
}

TEST_F(RenderDXUtilTest, TexturePreviewFollowsItsTuningSwitch) {
  TuningControl tuning;
  IDirect3DTexture9* texture = MakeTexture();
  ASSERT_EQ(Device()->BeginScene(), D3D_OK);
  RegisterTexturePreview(tuning, texture, "Debug.Blur");
  EXPECT_TRUE(tuning.HasParameter("Debug.Blur.Enable"));
  EXPECT_FALSE(tuning.HasParameter("Debug.Blur.X"));

  *tuning.Get("Debug.Blur.Enable", 0) = 1;
  *tuning.Get("Debug.Blur.Width", 300) = 64.7f;
  RegisterTexturePreview(tuning, texture, "Debug.Blur.");  // same names with the dot
  ASSERT_EQ(Device()->EndScene(), D3D_OK);

  const std::vector<LogEntry> draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  QuadVertex v[6];
  ASSERT_EQ(draws[0].userVertices.size(), sizeof v);
  std::memcpy(v, draws[0].userVertices.data(), sizeof v);
  EXPECT_EQ(v[0].x, 199.5f);
  EXPECT_EQ(v[0].y, 9.5f);
  EXPECT_EQ(v[2].x, 263.5f);  // width truncated to 64
  EXPECT_EQ(v[2].y, 309.5f);
  EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
  EXPECT_EQ(Find(draws[0].renderStates, D3DRS_TEXTUREFACTOR), 0xFF000000u);
  texture->Release();
}

}  // namespace
