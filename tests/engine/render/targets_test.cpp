// Render targets on the null back end: texture sizes from the caps, the depth surface choice and
// its shared cache, clearing, BeginRender/EndRender bindings, device loss and the failure paths.
#include "engine/core/Log.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/RenderToTexture.h"
#include "bound_target.h"
#include "recording_device.h"
#include "render_test_device.h"

#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

namespace d3d9test = platform::d3d9test;

D3DPRESENT_PARAMETERS Parameters(D3DMULTISAMPLE_TYPE multisample = D3DMULTISAMPLE_NONE) {
  D3DPRESENT_PARAMETERS p = RenderTestDevice::DefaultParameters();
  p.MultiSampleType = multisample;
  return p;
}

D3DSURFACE_DESC LevelDesc(IDirect3DTexture9* texture) {
  D3DSURFACE_DESC desc = {};
  if (texture) texture->GetLevelDesc(0, &desc);
  return desc;
}

class RenderTargetTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The depth-surface cache is process-wide: no test may leave another device's surface in it.
    CRenderToTexture().OnLostDevice();
    if (CDeviceStateManager::Instance()->GetDevice() == recorder_.get()) CDeviceStateManager::Instance()->SetDevice(nullptr);
    recorder_.reset();
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
    d3d9test::ResetTestControl();
  }

  // A device bound to the state cache through a recorder. `caps` names a caps preset of the machine.
  void Open(const char* caps = nullptr, D3DPRESENT_PARAMETERS parameters = Parameters()) {
    if (caps) {
      std::string error;
      ASSERT_TRUE(d3d9test::SetTestMachineJson(std::string("{\"adapters\":[{\"caps\":\"") + caps + "\"}]}", &error))
          << error;
    }
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                 &parameters, &device_),
              D3D_OK);
    recorder_ = std::make_unique<RecordingDevice>(device_);
    CDeviceStateManager::Instance()->SetDevice(recorder_.get());
  }

  IDirect3DDevice9* Device() { return recorder_.get(); }
  RecordingDevice& Recorder() { return *recorder_; }

  static size_t LogMark() { return GetProgramLog()->GetText().size(); }
  static std::string LogSince(size_t mark) { return GetProgramLog()->GetText().substr(mark); }

  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  std::unique_ptr<RecordingDevice> recorder_;
};

TEST(RenderTargetHelpers, NearestPowerOfTwoRoundsLog2InSinglePrecision) {
  const struct {
    UINT in, out;
  } cases[] = {{1, 1}, {2, 2}, {3, 4}, {5, 4}, {6, 8}, {600, 512}, {724, 512}, {725, 1024}, {800, 1024}, {1024, 1024}};
  for (const auto& c : cases) EXPECT_EQ(NearestPowerOfTwo(c.in), c.out) << c.in;
}

TEST(RenderTargetHelpers, FormatNames) {
  EXPECT_STREQ(GetFormatName(D3DFMT_UNKNOWN), "D3DFMT_UNKNOWN");
  EXPECT_STREQ(GetFormatName(D3DFMT_A8R8G8B8), "D3DFMT_A8R8G8B8");
  EXPECT_STREQ(GetFormatName(D3DFMT_D24S8), "D3DFMT_D24S8");
  EXPECT_STREQ(GetFormatName(D3DFORMAT(84)), "D3DFMT_D32_LOCKABLE");
  EXPECT_STREQ(GetFormatName(D3DFMT_CxV8U8), "D3DFMT_CxV8U8");
  EXPECT_STREQ(GetFormatName(D3DFMT_DXT5), "D3DFMT_DXT5");
  EXPECT_STREQ(GetFormatName(D3DFMT_MULTI2_ARGB8), "D3DFMT_MULTI2_ARGB8");
  // Not in the list: D24FS8, A2B10G10R10, G8R8_G8B8.
  EXPECT_STREQ(GetFormatName(D3DFMT_D24FS8), "UNKNOWN FORMAT");
  EXPECT_STREQ(GetFormatName(D3DFMT_A2B10G10R10), "UNKNOWN FORMAT");
  EXPECT_STREQ(GetFormatName(D3DFMT_G8R8_G8B8), "UNKNOWN FORMAT");
}

TEST_F(RenderTargetTest, ZeroSizeAndFormatTakeTheBackBuffers) {
  Open();
  CRenderToTexture target;
  ASSERT_EQ(target.Create(Device(), false, 0, 0, false, false, D3DFMT_UNKNOWN, nullptr), S_OK);
  EXPECT_TRUE(target.IsValid());
  const D3DSURFACE_DESC desc = LevelDesc(target.GetTexture());
  EXPECT_EQ(desc.Width, 640u);
  EXPECT_EQ(desc.Height, 480u);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
}

TEST_F(RenderTargetTest, PowerOfTwoCapsRoundBothSides) {
  Open("ps14");
  const struct {
    UINT width, height, outWidth, outHeight;
  } cases[] = {{800, 600, 1024, 512}, {1024, 600, 1024, 512}, {512, 512, 512, 512}};
  for (const auto& c : cases) {
    CRenderToTexture target;
    ASSERT_EQ(target.Create(Device(), false, c.width, c.height, false, true, D3DFMT_A8R8G8B8, nullptr), S_OK);
    const D3DSURFACE_DESC desc = LevelDesc(target.GetTexture());
    EXPECT_EQ(desc.Width, c.outWidth) << c.width << " x " << c.height;
    EXPECT_EQ(desc.Height, c.outHeight) << c.width << " x " << c.height;
  }
}

TEST_F(RenderTargetTest, NonPowerOfTwoThroughTheDeviceThenD3DX) {
  Open();
  const CDeviceStateManager* manager = CDeviceStateManager::Instance();
  {
    const uint32_t created = manager->m_nCreatedTextureMemory;
    Recorder().calls.clear();
    CRenderToTexture target;
    const size_t mark = LogMark();
    ASSERT_EQ(target.Create(Device(), false, 800, 600, false, true, D3DFMT_A8R8G8B8, nullptr), S_OK);
    EXPECT_EQ(Recorder().Count("CreateTexture"), 1u);
    EXPECT_NE(LogSince(mark).find(" RenderToTexture: Creating render target (NONPOW2CONDITIONAL) 800 x 600 x "
                                  "D3DFMT_A8R8G8B8... real params 800 x 600\n"),
              std::string::npos);
    EXPECT_EQ(LevelDesc(target.GetTexture()).Width, 800u);
    EXPECT_EQ(manager->m_nCreatedTextureMemory - created, 800u * 600u * 4u);
  }
  {
    // The device refuses the first call; D3DX makes the same size.
    Recorder().Fail("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    CRenderToTexture target;
    const size_t mark = LogMark();
    ASSERT_EQ(target.Create(Device(), false, 800, 600, false, true, D3DFMT_A8R8G8B8, nullptr), S_OK);
    EXPECT_NE(LogSince(mark).find(" RenderToTexture: Creating render target 800 x 600 x D3DFMT_A8R8G8B8... "
                                  "real params 800 x 600\n"),
              std::string::npos);
    const D3DSURFACE_DESC desc = LevelDesc(target.GetTexture());
    EXPECT_EQ(desc.Width, 800u);
    EXPECT_EQ(desc.Height, 600u);
  }
}

TEST_F(RenderTargetTest, ATextureOfAnotherSizeIsMadeAgainAtTheRoundedSize) {
  Open();
  Recorder().ResizeTextures(300, 200);  // D3DX creates through the device it is given
  CRenderToTexture target;
  const size_t mark = LogMark();
  ASSERT_EQ(target.Create(Device(), false, 800, 600, false, false, D3DFMT_A8R8G8B8, nullptr), S_OK);
  const std::string log = LogSince(mark);
  EXPECT_NE(log.find("D3DFMT_A8R8G8B8... real params 300 x 200\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" RenderToTexture:  adjusting params to 1024 x 512 x D3DFMT_A8R8G8B8... real params 1024 x 512\n"),
            std::string::npos)
      << log;
  const D3DSURFACE_DESC desc = LevelDesc(target.GetTexture());
  EXPECT_EQ(desc.Width, 1024u);
  EXPECT_EQ(desc.Height, 512u);
}

TEST_F(RenderTargetTest, TargetsOfOneSizeShareACachedDepthSurface) {
  Open();
  CRenderToTexture first, second;
  ASSERT_EQ(first.Create(Device(), true, 512, 512, true, false, D3DFMT_A8R8G8B8, nullptr), S_OK);
  const size_t mark = LogMark();
  ASSERT_EQ(second.Create(Device(), true, 512, 512, true, false, D3DFMT_A8R8G8B8, nullptr), S_OK);
  EXPECT_NE(LogSince(mark).find(" RenderToTexture:  creating depth buffer 512 x 512 x D3DFMT_D24S8... found in cache\n"),
            std::string::npos);

  IDirect3DSurface9* primary = bound_target::Depth(Device());
  ASSERT_EQ(first.BeginRender(false), S_OK);
  IDirect3DSurface9* firstDepth = bound_target::Depth(Device());
  ASSERT_EQ(first.EndRender(), S_OK);
  ASSERT_EQ(second.BeginRender(false), S_OK);
  EXPECT_EQ(bound_target::Depth(Device()), firstDepth);
  ASSERT_EQ(second.EndRender(), S_OK);
  EXPECT_NE(firstDepth, primary);
  EXPECT_EQ(bound_target::Depth(Device()), primary);
}

TEST_F(RenderTargetTest, PrimaryDepthAtBackBufferSize) {
  Open();
  CRenderToTexture target;
  const size_t mark = LogMark();
  ASSERT_EQ(target.Create(Device(), true, 0, 0, true, false, D3DFMT_UNKNOWN, nullptr), S_OK);
  EXPECT_NE(LogSince(mark).find(" RenderToTexture:  using primary depth buffer 640 x 480 x D3DFMT_D24S8\n"),
            std::string::npos);
  IDirect3DSurface9* primary = bound_target::Depth(Device());
  ASSERT_EQ(target.BeginRender(false), S_OK);
  EXPECT_EQ(bound_target::Depth(Device()), primary);
  ASSERT_EQ(target.EndRender(), S_OK);
}

TEST_F(RenderTargetTest, NoPrimaryDepthOnAMultisampledBackBuffer) {
  Open(nullptr, Parameters(D3DMULTISAMPLE_4_SAMPLES));
  CRenderToTexture target;
  const size_t mark = LogMark();
  ASSERT_EQ(target.Create(Device(), true, 0, 0, true, false, D3DFMT_UNKNOWN, nullptr), S_OK);
  const std::string log = LogSince(mark);
  EXPECT_EQ(log.find("using primary depth buffer"), std::string::npos);
  EXPECT_NE(log.find(" RenderToTexture:  creating depth buffer 640 x 480 x D3DFMT_D24S8... real params 640 x 480\n"),
            std::string::npos);
}

TEST_F(RenderTargetTest, ExternalDepthOfTheTargetsSizeOnly) {
  Open();
  IDirect3DSurface9 *small = nullptr, *fitting = nullptr;
  ASSERT_EQ(Device()->CreateDepthStencilSurface(128, 128, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &small, nullptr),
            D3D_OK);
  ASSERT_EQ(Device()->CreateDepthStencilSurface(256, 256, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &fitting, nullptr),
            D3D_OK);
  {
    CRenderToTexture ignoring, using_;
    size_t mark = LogMark();
    ASSERT_EQ(ignoring.Create(Device(), true, 256, 256, false, false, D3DFMT_A8R8G8B8, small), S_OK);
    EXPECT_NE(LogSince(mark).find("creating depth buffer 256 x 256 x D3DFMT_D24S8"), std::string::npos);

    mark = LogMark();
    ASSERT_EQ(using_.Create(Device(), true, 256, 256, false, false, D3DFMT_A8R8G8B8, fitting), S_OK);
    EXPECT_NE(LogSince(mark).find(" RenderToTexture: using external depth buffer  256 x 256 x D3DFMT_D24S8\n"),
              std::string::npos);

    // External depth: only the colour is cleared; an own D24S8 surface clears colour, z and stencil.
    using_.SetClearColor(D3DXCOLOR(1.2f, 0.5f, -1.0f, 1.0f));
    Recorder().calls.clear();
    ASSERT_EQ(using_.BeginRender(true), S_OK);
    EXPECT_EQ(bound_target::Depth(Device()), fitting);
    ASSERT_EQ(using_.EndRender(), S_OK);
    ignoring.SetClearColor(D3DXCOLOR(1.2f, 0.5f, -1.0f, 1.0f));
    ASSERT_EQ(ignoring.BeginRender(true), S_OK);
    ASSERT_EQ(ignoring.EndRender(), S_OK);
    const auto clears = Recorder().Calls("Clear");
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_EQ(clears[0].args[1], DWORD(D3DCLEAR_TARGET));
    EXPECT_EQ(clears[0].args[2], 0xFFFF8000u);
    EXPECT_EQ(clears[1].args[1], DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL));
    EXPECT_EQ(clears[1].args[2], 0xFFFF8000u);
  }
  small->Release();
  fitting->Release();
}

TEST_F(RenderTargetTest, BeginAndEndRenderBindAndPutBack) {
  Open();
  CRenderToTexture target;
  ASSERT_EQ(target.Create(Device(), true, 256, 128, false, false, D3DFMT_A8R8G8B8, nullptr), S_OK);
  IDirect3DSurface9* backBuffer = bound_target::RenderTarget(Device());
  IDirect3DSurface9* primary = bound_target::Depth(Device());
  D3DVIEWPORT9 before = {};
  Device()->GetViewport(&before);

  ASSERT_EQ(target.BeginRender(false), S_OK);
  IDirect3DSurface9* level = nullptr;
  target.GetTexture()->GetSurfaceLevel(0, &level);
  EXPECT_EQ(bound_target::RenderTarget(Device()), level);
  level->Release();
  D3DVIEWPORT9 inside = {};
  Device()->GetViewport(&inside);
  EXPECT_EQ(inside.Width, 256u);
  EXPECT_EQ(inside.Height, 128u);
  EXPECT_EQ(inside.MaxZ, 1.0f);
  ASSERT_EQ(target.EndRender(), S_OK);

  D3DVIEWPORT9 after = {};
  Device()->GetViewport(&after);
  EXPECT_EQ(bound_target::RenderTarget(Device()), backBuffer);
  EXPECT_EQ(bound_target::Depth(Device()), primary);
  EXPECT_EQ(after.Width, before.Width);
  EXPECT_EQ(after.Height, before.Height);
}

TEST_F(RenderTargetTest, DeviceLossReleasesEverythingAndTheTargetComesBack) {
  Open();
  const unsigned surfacesBefore = d3d9test::LiveObjects(d3d9test::ObjectType::Surface);
  const unsigned texturesBefore = d3d9test::LiveObjects(d3d9test::ObjectType::Texture);
  CRenderToTexture target, other;
  ASSERT_EQ(target.Create(Device(), true, 256, 256, false, false, D3DFMT_A8R8G8B8, nullptr), S_OK);
  ASSERT_EQ(other.Create(Device(), true, 256, 256, false, false, D3DFMT_A8R8G8B8, nullptr), S_OK);
  ASSERT_EQ(target.BeginRender(true), S_OK);
  ASSERT_EQ(target.EndRender(), S_OK);

  // The null device refuses a reset while a default-pool resource is referenced.
  D3DPRESENT_PARAMETERS parameters = Parameters();
  ASSERT_TRUE(CDeviceStateManager::Instance()->ResetDevice(&parameters));
  EXPECT_EQ(d3d9test::LiveObjects(d3d9test::ObjectType::Surface), surfacesBefore);
  EXPECT_EQ(d3d9test::LiveObjects(d3d9test::ObjectType::Texture), texturesBefore);
  EXPECT_TRUE(target.IsValid());

  // The same size again; the depth surface comes from an emptied cache, so it is created anew.
  const size_t mark = LogMark();
  const D3DSURFACE_DESC desc = LevelDesc(target.GetTexture());
  EXPECT_EQ(desc.Width, 256u);
  EXPECT_EQ(desc.Height, 256u);
  ASSERT_EQ(target.BeginRender(true), S_OK);
  EXPECT_NE(bound_target::Depth(Device()), nullptr);
  ASSERT_EQ(target.EndRender(), S_OK);
  const std::string log = LogSince(mark);
  EXPECT_NE(log.find("creating depth buffer 256 x 256 x D3DFMT_D24S8... real params 256 x 256\n"), std::string::npos);
  EXPECT_EQ(log.find("found in cache"), std::string::npos);
}

TEST_F(RenderTargetTest, AReleasedCachedSurfaceIsNeverHandedOutAgain) {
  Open();
  const unsigned surfacesBefore = d3d9test::LiveObjects(d3d9test::ObjectType::Surface);
  auto first = std::make_unique<CRenderToTexture>();
  auto second = std::make_unique<CRenderToTexture>();
  ASSERT_EQ(first->Create(Device(), true, 128, 128, false, false, D3DFMT_A8R8G8B8, nullptr), S_OK);
  ASSERT_EQ(second->Create(Device(), true, 128, 128, false, false, D3DFMT_A8R8G8B8, nullptr), S_OK);

  // One holder left: the entry stays and is shared.
  first->Release();
  {
    CRenderToTexture third;
    const size_t mark = LogMark();
    ASSERT_EQ(third.Create(Device(), true, 128, 128, false, false, D3DFMT_A8R8G8B8, nullptr), S_OK);
    EXPECT_NE(LogSince(mark).find("found in cache\n"), std::string::npos);
  }
  // The last holder goes: the surface is freed and the cache forgets it.
  second.reset();
  first.reset();
  EXPECT_EQ(d3d9test::LiveObjects(d3d9test::ObjectType::Surface), surfacesBefore);
  CRenderToTexture fourth;
  const size_t mark = LogMark();
  ASSERT_EQ(fourth.Create(Device(), true, 128, 128, false, false, D3DFMT_A8R8G8B8, nullptr), S_OK);
  EXPECT_EQ(LogSince(mark).find("found in cache"), std::string::npos);
  ASSERT_EQ(fourth.BeginRender(true), S_OK);
  ASSERT_EQ(fourth.EndRender(), S_OK);
}

TEST_F(RenderTargetTest, DepthFallsBackToD16AndFailsWhenThatFailsToo) {
  Open();
  {
    Recorder().Fail("CreateDepthStencilSurface", D3DERR_OUTOFVIDEOMEMORY, 1);
    CRenderToTexture target;
    const size_t mark = LogMark();
    ASSERT_EQ(target.Create(Device(), true, 64, 64, false, false, D3DFMT_A8R8G8B8, nullptr), S_OK);
    EXPECT_NE(LogSince(mark).find("creating depth buffer 64 x 64 x D3DFMT_D16... real params 64 x 64\n"),
              std::string::npos);
    Recorder().calls.clear();
    ASSERT_EQ(target.BeginRender(true), S_OK);  // D16 has no stencil
    ASSERT_EQ(target.EndRender(), S_OK);
    ASSERT_EQ(Recorder().Count("Clear"), 1u);
    EXPECT_EQ(Recorder().Calls("Clear")[0].args[1], DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
  }
  Recorder().Fail("CreateDepthStencilSurface", D3DERR_OUTOFVIDEOMEMORY, 2);
  const unsigned texturesBefore = d3d9test::LiveObjects(d3d9test::ObjectType::Texture);
  CRenderToTexture target;
  const size_t mark = LogMark();
  EXPECT_EQ(target.Create(Device(), true, 64, 64, false, false, D3DFMT_A8R8G8B8, nullptr), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_FALSE(target.IsValid());
  EXPECT_NE(LogSince(mark).find("Error in RenderToTexture.cpp, line "), std::string::npos);
  EXPECT_EQ(d3d9test::LiveObjects(d3d9test::ObjectType::Texture), texturesBefore);
}

TEST_F(RenderTargetTest, BeginRenderReturnsAFailedRecreation) {
  Open();
  CRenderToTexture target;
  ASSERT_EQ(target.Create(Device(), false, 64, 64, false, false, D3DFMT_A8R8G8B8, nullptr), S_OK);
  target.OnLostDevice();
  IDirect3DSurface9* backBuffer = bound_target::RenderTarget(Device());

  Recorder().Fail("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 0);
  Recorder().calls.clear();
  const size_t mark = LogMark();
  EXPECT_TRUE(FAILED(target.BeginRender(true)));
  Recorder().ClearFailures();
  EXPECT_FALSE(target.IsValid());
  EXPECT_NE(LogSince(mark).find("Error in RenderToTexture.cpp, line "), std::string::npos);
  EXPECT_EQ(Recorder().Count("SetRenderTarget"), 0u);
  EXPECT_EQ(Recorder().Count("Clear"), 0u);
  EXPECT_EQ(bound_target::RenderTarget(Device()), backBuffer);

  // Invalid from now on: BeginRender only logs, EndRender says nothing.
  EXPECT_EQ(target.BeginRender(true), E_FAIL);
  const size_t quiet = LogMark();
  EXPECT_EQ(target.EndRender(), E_FAIL);
  EXPECT_EQ(LogSince(quiet), "");
}

TEST_F(RenderTargetTest, AFailedViewportPutsBackWhatWasBound) {
  Open();
  CRenderToTexture target;
  ASSERT_EQ(target.Create(Device(), true, 64, 64, false, false, D3DFMT_A8R8G8B8, nullptr), S_OK);
  IDirect3DSurface9* backBuffer = bound_target::RenderTarget(Device());
  IDirect3DSurface9* primary = bound_target::Depth(Device());
  backBuffer->AddRef();
  const ULONG backBufferRefs = backBuffer->Release();

  Recorder().Fail("SetViewport", D3DERR_INVALIDCALL);
  EXPECT_EQ(target.BeginRender(true), D3DERR_INVALIDCALL);
  EXPECT_FALSE(target.IsValid());
  EXPECT_EQ(bound_target::RenderTarget(Device()), backBuffer);
  EXPECT_EQ(bound_target::Depth(Device()), primary);
  backBuffer->AddRef();
  EXPECT_EQ(backBuffer->Release(), backBufferRefs);  // no saved reference left behind
}

}  // namespace
