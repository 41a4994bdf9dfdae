// Device objects, the device reset and the byte counters of created resources.
#include "engine/render/DeviceObject.h"

#include "engine/core/Log.h"
#include "engine/render/BufferManager.h"
#include "engine/render/ManagedTexture.h"
#include "engine/render/RenderToTexture.h"

#include "render_test_device.h"

#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::d3d9test::CallScript;
using platform::d3d9test::ScriptAction;

std::vector<std::string> g_told;

class NamedObject : public CDeviceObject {
 public:
  explicit NamedObject(std::string name) : m_name(std::move(name)) {}
  void OnLostDevice() override { g_told.push_back(m_name); }
  std::string m_name;
};

class RenderDeviceObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_told.clear();
    device_.Create();
    CDeviceStateManager* s = CDeviceStateManager::Instance();
    s->m_nTotalMemory = s->m_nVertexBufferMemory = s->m_nIndexBufferMemory = 0;
    s->m_nLoadedTextureMemory = s->m_nCreatedTextureMemory = 0;
  }
  void TearDown() override {
    delete VertexBufferManager::DetachInstance();
    delete IndexBufferManager::DetachInstance();
    platform::d3d9test::ResetTestControl();
    device_.Destroy();
  }
  RenderTestDevice device_;
};

TEST_F(RenderDeviceObjectsTest, ResetTellsLiveObjectsInRegistrationOrder) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  NamedObject first("first");
  auto* second = new NamedObject("second");
  NamedObject third("third");
  delete second;

  states->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  D3DPRESENT_PARAMETERS p = RenderTestDevice::DefaultParameters();
  EXPECT_TRUE(states->ResetDevice(&p));
  EXPECT_EQ(g_told, (std::vector<std::string>{"first", "third"}));

  // The caches took the defaults again.
  EXPECT_EQ(states->GetRenderState(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
  EXPECT_EQ(device_.Recorder().Count("Reset"), 1u);

  // A copy is an object of its own in the list.
  NamedObject copy(first);
  g_told.clear();
  EXPECT_TRUE(states->ResetDevice(&p));
  EXPECT_EQ(g_told.size(), 3u);
}

TEST_F(RenderDeviceObjectsTest, FailedResetLogsSleepsAndLeavesTheCaches) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  NamedObject object("object");
  states->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device_.Recorder().Fail("Reset", D3DERR_DEVICELOST);
  const size_t logged = GetProgramLog()->GetText().size();

  D3DPRESENT_PARAMETERS p = RenderTestDevice::DefaultParameters();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(states->ResetDevice(&p));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 490);

  EXPECT_EQ(g_told, std::vector<std::string>{"object"});
  EXPECT_NE(GetProgramLog()->GetText().find("FAILED to reset device: D3DERR_DEVICELOST\n", logged), std::string::npos);
  EXPECT_EQ(states->GetRenderState(D3DRS_ZENABLE), DWORD(D3DZB_FALSE));
}

// The four kinds of device object that hold default-pool resources: while any one of them holds
// its resources the device refuses a plain Reset; ResetDevice tells them all first and succeeds,
// and each makes again what it needs the next time it is used.
TEST_F(RenderDeviceObjectsTest, ResetWaitsForEveryDeviceObjectAndEachComesBackOnNextUse) {
  using platform::d3d9test::LiveObjectsTotal;
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  const unsigned liveBefore = LiveObjectsTotal();

  CRenderToTexture target;
  ASSERT_EQ(target.Create(&device_.Recorder(), true, 128, 128, false, false, D3DFMT_A8R8G8B8, nullptr), S_OK);
  CManagedTexturePtr managed(new CManagedTexture(32, 32, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
  auto vertices = VertexBufferManager::Instance()->CreateBuffer(96, D3DFVF_XYZRHW | D3DFVF_TEX1,
                                                                D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "v");
  auto indices = IndexBufferManager::Instance()->CreateBuffer(12, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                              D3DPOOL_DEFAULT, false, "i");

  // Each use makes the object create what it lacks: the target its texture and depth surface.
  const struct {
    const char* name;
    std::function<bool()> use;
  } objects[] = {
      {"render target",
       [&] { return target.BeginRender(true) == S_OK && target.EndRender() == S_OK && target.GetTexture(); }},
      {"managed texture", [&] { return managed->GetTexture() != nullptr; }},
      {"vertex buffers", [&] { return vertices->GetBuffer() != nullptr; }},
      {"index buffers", [&] { return indices->GetBuffer() != nullptr; }},
  };
  for (const auto& object : objects) ASSERT_TRUE(object.use()) << object.name;

  D3DPRESENT_PARAMETERS p = RenderTestDevice::DefaultParameters();
  EXPECT_EQ(device_.Device()->Reset(&p), D3DERR_INVALIDCALL);
  p = RenderTestDevice::DefaultParameters();
  ASSERT_TRUE(states->ResetDevice(&p));
  EXPECT_EQ(LiveObjectsTotal(), liveBefore);
  EXPECT_EQ(states->m_nVertexBufferMemory, 0u);
  EXPECT_EQ(states->m_nIndexBufferMemory, 0u);

  // One at a time: each alone holds the device back again after its next use.
  for (const auto& object : objects) {
    SCOPED_TRACE(object.name);
    ASSERT_TRUE(object.use());
    EXPECT_GT(LiveObjectsTotal(), liveBefore);
    p = RenderTestDevice::DefaultParameters();
    EXPECT_EQ(device_.Device()->Reset(&p), D3DERR_INVALIDCALL);
    p = RenderTestDevice::DefaultParameters();
    ASSERT_TRUE(states->ResetDevice(&p));
    EXPECT_EQ(LiveObjectsTotal(), liveBefore);
  }

  // The buffers come back at the sizes of their records, counted again.
  ASSERT_TRUE(objects[2].use());
  ASSERT_TRUE(objects[3].use());
  EXPECT_EQ(states->m_nVertexBufferMemory, 120000u);
  EXPECT_EQ(states->m_nIndexBufferMemory, 80000u);
  EXPECT_TRUE(target.IsValid());
}

// A drawing step may leave default-pool resources bound after their owners let them go at the
// reset; the device then refuses the Reset and stays lost. ResetDevice empties every slot first,
// and the next draw binds what the owner makes again.
TEST_F(RenderDeviceObjectsTest, ResetSucceedsWithReleasedResourcesStillBound) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  IDirect3DDevice9* device = device_.Device();
  auto vertices = VertexBufferManager::Instance()->CreateBuffer(96, D3DFVF_XYZRHW | D3DFVF_TEX1,
                                                                D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "v");
  auto indices = IndexBufferManager::Instance()->CreateBuffer(12, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                              D3DPOOL_DEFAULT, false, "i");
  CManagedTexturePtr texture(new CManagedTexture(32, 32, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
  auto stream = [&](UINT slot) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    UINT offset = 0, stride = 0;
    device->GetStreamSource(slot, &buffer, &offset, &stride);
    if (buffer) buffer->Release();
    return buffer;
  };
  auto sampler = [&](DWORD slot) {
    IDirect3DBaseTexture9* bound = nullptr;
    device->GetTexture(slot, &bound);
    if (bound) bound->Release();
    return bound != nullptr;
  };

  const struct {
    const char* name;
    std::function<HRESULT()> bind;
    std::function<bool()> bound;
  } bindings[] = {
      {"stream 0", [&] { return states->GetDevice()->SetStreamSource(0, vertices->GetBuffer(), 0, 24); },
       [&] { return stream(0) != nullptr; }},
      {"stream 15", [&] { return states->GetDevice()->SetStreamSource(15, vertices->GetBuffer(), 0, 24); },
       [&] { return stream(15) != nullptr; }},
      {"indices", [&] { return states->GetDevice()->SetIndices(indices->GetBuffer()); },
       [&] {
         IDirect3DIndexBuffer9* bound = nullptr;
         device->GetIndices(&bound);
         if (bound) bound->Release();
         return bound != nullptr;
       }},
      {"sampler 15", [&] { return states->GetDevice()->SetTexture(15, texture->GetTexture()); },
       [&] { return sampler(15); }},
      {"displacement sampler", [&] { return states->GetDevice()->SetTexture(D3DDMAPSAMPLER, texture->GetTexture()); },
       [&] { return sampler(D3DDMAPSAMPLER); }},
      {"vertex sampler 3",
       [&] { return states->GetDevice()->SetTexture(D3DVERTEXTEXTURESAMPLER3, texture->GetTexture()); },
       [&] { return sampler(D3DVERTEXTEXTURESAMPLER3); }},
  };
  for (const auto& binding : bindings) {
    SCOPED_TRACE(binding.name);
    ASSERT_EQ(binding.bind(), D3D_OK);
    ASSERT_TRUE(binding.bound());
    D3DPRESENT_PARAMETERS p = RenderTestDevice::DefaultParameters();
    ASSERT_TRUE(states->ResetDevice(&p));
    EXPECT_FALSE(binding.bound());
  }

  // The next frame's draw binds the buffer its owner made again.
  IDirect3DDevice9* engine = states->GetDevice();
  ASSERT_EQ(engine->SetStreamSource(0, vertices->GetBuffer(), 0, 24), D3D_OK);
  ASSERT_EQ(engine->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1), D3D_OK);
  ASSERT_EQ(engine->BeginScene(), D3D_OK);
  EXPECT_EQ(engine->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
  EXPECT_EQ(engine->EndScene(), D3D_OK);
  EXPECT_EQ(stream(0), vertices->GetBuffer());
}

TEST_F(RenderDeviceObjectsTest, BytesPerPixel) {
  const std::pair<D3DFORMAT, uint32_t> cases[] = {
      {D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_D24S8, 4},       {D3DFMT_D24X8, 4},
      {D3DFMT_G16R16F, 4},  {D3DFMT_R5G6B5, 2},   {D3DFMT_A1R5G5B5, 2},    {D3DFMT_A4R4G4B4, 2},
      {D3DFMT_R16F, 2},     {D3DFMT_X1R5G5B5, 0}, {D3DFMT_D16, 0},         {D3DFMT_A8, 0},
      {D3DFMT_L8, 0},       {D3DFMT_A16B16G16R16F, 0}, {D3DFMT_UNKNOWN, 0}, {D3DFMT_DXT1, 0},
  };
  for (const auto& [format, bytes] : cases) EXPECT_EQ(GetBytesPerPixel(format), bytes) << format;
}

TEST_F(RenderDeviceObjectsTest, TextureSizesSumTheLevels) {
  IDirect3DDevice9* device = device_.Device();
  struct Case {
    UINT size, levels;
    D3DFORMAT format;
    uint32_t bytes;
  };
  const Case cases[] = {
      {256, 9, D3DFMT_DXT1, 43688},  // 2 x 2 and 1 x 1 levels count 0
      {256, 1, D3DFMT_DXT5, 65536},
      {4, 3, D3DFMT_A8R8G8B8, 84},
      {4, 3, D3DFMT_X1R5G5B5, 0},
      {4, 3, D3DFMT_L8, 0},
  };
  for (const Case& c : cases) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(c.size, c.size, c.levels, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK)
        << c.format;
    EXPECT_EQ(GetTextureMemorySize(texture), c.bytes) << c.format;
    texture->Release();
  }
  EXPECT_EQ(GetTextureMemorySize(nullptr), 0u);
  EXPECT_EQ(GetCubeTextureMemorySize(nullptr), 0u);
}

TEST_F(RenderDeviceObjectsTest, CreatorsCountOnlySuccessWithAnObject) {
  CDeviceStateManager* s = CDeviceStateManager::Instance();

  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(s->CreateCubeTexture(256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
  EXPECT_EQ(s->m_nCreatedTextureMemory, 1572864u);
  EXPECT_EQ(s->m_nTotalMemory, 1572864u);
  cube->Release();

  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(s->CreateDepthStencilSurface(1024, 768, D3DFMT_D24S8, &depth), D3D_OK);
  EXPECT_EQ(s->m_nCreatedTextureMemory, 1572864u + 3145728u);
  depth->Release();
  ASSERT_EQ(s->CreateDepthStencilSurface(1024, 768, D3DFMT_D16, &depth), D3D_OK);
  EXPECT_EQ(s->m_nCreatedTextureMemory, 1572864u + 3145728u);
  depth->Release();

  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(s->CreateTexture(64, 32, D3DFMT_A8R8G8B8, &target), D3D_OK);
  const auto calls = device_.Recorder().Calls("CreateTexture");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<DWORD>{64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT}));
  target->Release();
  ASSERT_EQ(s->CreateRenderTargetTexture(16, 16, D3DFMT_R5G6B5, &target), D3D_OK);
  target->Release();
  EXPECT_EQ(s->m_nCreatedTextureMemory, 1572864u + 3145728u + 8192u + 512u);

  // A 2 x 2 TGA from memory counts into the loaded textures.
  const unsigned char tga[18 + 16] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0x28};
  IDirect3DTexture9* loaded = nullptr;
  ASSERT_EQ(s->CreateTextureFromFileInMemory(tga, sizeof tga, &loaded), D3D_OK);
  EXPECT_EQ(s->m_nLoadedTextureMemory, GetTextureMemorySize(loaded));
  EXPECT_GT(s->m_nLoadedTextureMemory, 0u);
  loaded->Release();

  // Failures and empty successes count nothing.
  const uint32_t total = s->m_nTotalMemory;
  device_.Recorder().Fail("CreateCubeTexture", D3DERR_OUTOFVIDEOMEMORY);
  cube = nullptr;
  EXPECT_EQ(s->CreateCubeTexture(256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube), D3DERR_OUTOFVIDEOMEMORY);
  platform::d3d9test::ScriptCall(CallScript{"CreateTexture", ScriptAction::NullObject});
  target = nullptr;
  EXPECT_EQ(s->CreateTexture(64, 64, D3DFMT_A8R8G8B8, &target), D3D_OK);
  EXPECT_EQ(target, nullptr);
  EXPECT_EQ(s->m_nTotalMemory, total);

  // Buffers: created and tracked back to where they were, wrapping below zero.
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(DeviceResources::CreateVertexBuffer(1000, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &buffer), D3D_OK);
  EXPECT_EQ(s->m_nVertexBufferMemory, 1000u);
  EXPECT_EQ(s->m_nTotalMemory, total + 1000u);
  buffer->Release();
  DeviceResources::TrackVertexBufferRelease(1000);
  EXPECT_EQ(s->m_nTotalMemory, total);
  DeviceResources::TrackIndexBufferRelease(16);
  EXPECT_EQ(s->m_nIndexBufferMemory, 0xFFFFFFF0u);
  EXPECT_EQ(s->m_nTotalMemory, total - 16u);
}

// A texture kind the registry does not know.
struct VolumeLike : IDirect3DBaseTexture9 {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
  DWORD STDMETHODCALLTYPE SetPriority(DWORD) override { return 0; }
  DWORD STDMETHODCALLTYPE GetPriority() override { return 0; }
  void STDMETHODCALLTYPE PreLoad() override {}
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
  DWORD STDMETHODCALLTYPE SetLOD(DWORD) override { return 0; }
  DWORD STDMETHODCALLTYPE GetLOD() override { return 0; }
  DWORD STDMETHODCALLTYPE GetLevelCount() override { return 1; }
};

TEST_F(RenderDeviceObjectsTest, ResourceManagerAddsTextureSizes) {
  CResourceManager* registry = CResourceManager::Instance();
  registry->m_nTextureTotal = 0;
  IDirect3DTexture9* texture = nullptr;
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(device_.Device()->CreateTexture(4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  ASSERT_EQ(device_.Device()->CreateCubeTexture(8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  registry->AddTexture("Render texture 4x4", texture);
  registry->AddTexture("cube", cube);
  EXPECT_EQ(registry->m_nTextureTotal, 84 + 6 * 256);

  VolumeLike volume;
  const size_t logged = GetProgramLog()->GetText().size();
  registry->AddTexture("volume", &volume);
  EXPECT_EQ(registry->m_nTextureTotal, 84 + 6 * 256);
  EXPECT_NE(GetProgramLog()->GetText().find("CResourceManager: unknown texture type: 4\n", logged), std::string::npos);
  texture->Release();
  cube->Release();
}

}  // namespace
