// The device state cache: default table, cached setters, undo levels, transforms, lights and the
// user clip plane, seen through the record of every device call.
#include "engine/render/DeviceStateManager.h"

#include "counting_new.h"
#include "recording_device.h"
#include "render_test_device.h"

#include <d3dx9math.h>
#include <dxerr.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const float kPlane[4] = {0, 1, 0, -1};  // y = 1

DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof d);
  return d;
}

std::string Plane(const std::vector<float>& v) {
  std::string out;
  char number[32];
  for (float f : v) {
    std::snprintf(number, sizeof number, "%g", f + 0.0f);  // + 0 prints -0 as 0
    out += (out.empty() ? "" : ",") + std::string(number);
  }
  return out;
}

// Puts an answer of the cache into the record between the device calls, as "=> text".
void Answer(CDeviceStateManager& c, const std::string& text) {
  RecordingDevice::Call note;
  note.name = "=> " + text;
  static_cast<RecordingDevice*>(c.GetDevice())->calls.push_back(note);
}

// A vertex shader that only moves its position, for the clip-space branch.
IDirect3DVertexShader9* CreatePassThroughShader(IDirect3DDevice9* device) {
  static const DWORD kCode[] = {0xFFFE0101,                          // vs_1_1
                                0x0000001F, 0x80000000, 0x900F0000,  // dcl_position v0
                                0x00000001, 0xC00F0000, 0x90E40000,  // mov oPos, v0
                                0x0000FFFF};
  IDirect3DVertexShader9* shader = nullptr;
  device->CreateVertexShader(kCode, &shader);
  return shader;
}

// One line per recorded call, short enough to write expectations as tables.
std::vector<std::string> Describe(const std::vector<RecordingDevice::Call>& calls) {
  std::vector<std::string> out;
  for (const RecordingDevice::Call& c : calls) {
    const auto& a = c.args;
    if (c.name == "SetRenderState")
      out.push_back("RS " + std::to_string(a[0]) + "=" + std::to_string(a[1]));
    else if (c.name == "SetTextureStageState")
      out.push_back("TS " + std::to_string(a[0]) + "." + std::to_string(a[1]) + "=" + std::to_string(a[2]));
    else if (c.name == "SetSamplerState")
      out.push_back("SS " + std::to_string(a[0]) + "." + std::to_string(a[1]) + "=" + std::to_string(a[2]));
    else if (c.name == "SetTransform")
      out.push_back("TR " + std::to_string(a[0]));
    else if (c.name == "LightEnable")
      out.push_back("LE " + std::to_string(a[0]) + "=" + std::to_string(a[1]));
    else if (c.name == "SetLight")
      out.push_back("SL " + std::to_string(a[0]));
    else if (c.name == "SetClipPlane")
      out.push_back("CP " + std::to_string(a[0]) + " " + Plane(c.floats));
    else
      out.push_back(c.name);
  }
  return out;
}

class RenderStateCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_.Create();
    if (HasFatalFailure()) return;
    cache_ = std::make_unique<CDeviceStateManager>();
    cache_->SetDevice(&device_.Recorder());
  }
  void TearDown() override {
    cache_.reset();
    device_.Destroy();
  }

  RecordingDevice& Recorder() { return device_.Recorder(); }

  RenderTestDevice device_;
  std::unique_ptr<CDeviceStateManager> cache_;
};

TEST_F(RenderStateCacheTest, SetDeviceWritesTheDefaultTableWithoutDeviceCalls) {
  EXPECT_TRUE(Recorder().calls.empty());
  EXPECT_EQ(cache_->GetRenderState(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
  EXPECT_EQ(cache_->GetRenderState(D3DRS_FOGSTART), Bits(1.0f));
  EXPECT_EQ(cache_->GetRenderState(D3DRS_STENCILWRITEMASK), 0xFFFFFFFFu);
  EXPECT_EQ(cache_->GetRenderState(D3DRS_DEBUGMONITORTOKEN), 0xBAADCAFEu);
  EXPECT_EQ(cache_->GetRenderState(D3DRS_COLORWRITEENABLE), 0xFu);
  EXPECT_EQ(cache_->GetRenderState(D3DRS_POINTSIZE_MAX), 0u);

  // Values of the table are already cached: no call. Stage and sampler values per unit.
  for (DWORD unit = 0; unit < 8; ++unit) {
    cache_->SetTextureStageState(unit, D3DTSS_TEXCOORDINDEX, unit);
    cache_->SetTextureStageState(unit, D3DTSS_COLOROP, unit == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
    cache_->SetTextureStageState(unit, D3DTSS_ALPHAOP, unit == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
    cache_->SetTextureStageState(unit, D3DTSS_RESULTARG, D3DTA_CURRENT);
    cache_->SetSamplerState(unit, D3DSAMP_MAXANISOTROPY, 1);
    cache_->SetSamplerState(unit, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
    cache_->SetSamplerState(unit, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  }
  EXPECT_TRUE(Recorder().calls.empty());

  // A state outside the table keeps its value across SetDevice.
  cache_->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  cache_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  cache_->SetDevice(&Recorder());
  cache_->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  EXPECT_EQ(cache_->GetRenderState(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
  EXPECT_EQ(Describe(Recorder().Take()), (std::vector<std::string>{"RS 174=1", "RS 7=0"}));
}

// The cache's table is its own belief, not the device's defaults: where the two differ, setting the
// cached value makes no call and the device keeps its own default (as on Windows); setting the
// device's default goes through.
TEST_F(RenderStateCacheTest, TableValuesTheDeviceDoesNotHoldStayOffTheDevice) {
  D3DCAPS9 caps;
  ASSERT_EQ(D3D_OK, device_.Device()->GetDeviceCaps(&caps));
  ASSERT_NE(0.f, caps.MaxPointSize);
  struct Case {
    D3DRENDERSTATETYPE state;
    DWORD cached;  // the table's value
    DWORD device;  // the device's documented default
  };
  const Case cases[] = {{D3DRS_FOGSTART, Bits(1.0f), Bits(0.0f)},
                        {D3DRS_POINTSCALE_B, Bits(1.0f), Bits(0.0f)},
                        {D3DRS_POINTSCALE_C, Bits(1.0f), Bits(0.0f)},
                        {D3DRS_POINTSIZE_MAX, 0u, Bits(caps.MaxPointSize)}};
  for (const Case& c : cases) {
    SCOPED_TRACE("render state " + std::to_string(c.state));
    EXPECT_EQ(c.cached, cache_->GetRenderState(c.state));
    cache_->SetRenderState(c.state, c.cached);
    EXPECT_TRUE(Recorder().Take().empty());
    DWORD held = 0;
    ASSERT_EQ(D3D_OK, device_.Device()->GetRenderState(c.state, &held));
    EXPECT_EQ(c.device, held);
    cache_->SetRenderState(c.state, c.device);
    EXPECT_EQ(Describe(Recorder().Take()),
              (std::vector<std::string>{"RS " + std::to_string(c.state) + "=" + std::to_string(c.device)}));
  }
}

TEST_F(RenderStateCacheTest, SettersAndUndoLevels) {
  using Script = std::function<void(CDeviceStateManager&)>;
  struct Case {
    const char* name;
    Script run;
    std::vector<std::string> expected;
    bool shader = false;  // a vertex shader bound on the device
  };
  const Case cases[] = {
      {"equal value: no call, nothing recorded",
       [](CDeviceStateManager& c) {
         c.PushStates();
         c.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
         c.PopStates();
       },
       {}},
      {"changed twice in one level: pop restores the value from before the first change",
       [](CDeviceStateManager& c) {
         c.PushStates();
         c.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
         c.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA);
         c.PopStates();
       },
       {"RS 19=5", "RS 19=6", "RS 19=2"}},
      {"changed and changed back: the pop makes no call",
       [](CDeviceStateManager& c) {
         c.PushStates();
         c.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
         c.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
         c.PopStates();
       },
       {"RS 7=0", "RS 7=1"}},
      {"nested levels: the inner pop restores only the inner changes",
       [](CDeviceStateManager& c) {
         c.PushStates();
         c.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
         c.PushStates();
         c.SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
         c.SetRenderState(D3DRS_FOGENABLE, TRUE);
         c.PopStates();
         c.PopStates();
       },
       {"RS 22=1", "RS 22=2", "RS 28=1", "RS 22=1", "RS 28=0", "RS 22=3"}},
      {"a change at level 0 is never restored",
       [](CDeviceStateManager& c) {
         c.SetRenderState(D3DRS_LIGHTING, FALSE);
         c.PushStates();
         c.PopStates();
         c.SetRenderState(D3DRS_LIGHTING, FALSE);
       },
       {"RS 137=0"}},
      {"pop order: render, then stage, then sampler states, each in first-change order",
       [](CDeviceStateManager& c) {
         c.PushStates();
         c.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
         c.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
         c.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
         c.SetSamplerState(3, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
         c.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
         c.SetRenderState(D3DRS_FOGENABLE, TRUE);
         c.PopStates();
       },
       {"SS 0.1=3", "TS 0.1=2", "RS 7=0", "SS 3.6=2", "TS 1.1=4", "RS 28=1",  //
        "RS 7=1", "RS 28=0", "TS 0.1=4", "TS 1.1=1", "SS 0.1=1", "SS 3.6=1"}},
      {"defaults: FOGSTART 1.0 and MAXANISOTROPY 1 cached, SCISSORTESTENABLE reaches the device",
       [](CDeviceStateManager& c) {
         c.SetRenderState(D3DRS_FOGSTART, Bits(1.0f));
         c.SetSamplerState(5, D3DSAMP_MAXANISOTROPY, 1);
         c.SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
       },
       {"RS 174=1"}},
      {"the same transform twice reaches the device twice",
       [](CDeviceStateManager& c) {
         D3DXMATRIX m;
         D3DXMatrixTranslation(&m, 1, 2, 3);
         c.SetTransform(D3DTS_WORLD, &m);
         c.SetTransform(D3DTS_WORLD, &m);
       },
       {"TR 256", "TR 256"}},
      {"LightEnable twice: one device call, the count rises by one",
       [](CDeviceStateManager& c) {
         c.LightEnable(2, TRUE);
         c.LightEnable(2, TRUE);
         Answer(c, std::to_string(c.GetEnabledLightCount()));
       },
       {"LE 2=1", "=> 1"}},
      {"a failing LightEnable: record and count unchanged, the failure returned",
       [](CDeviceStateManager& c) {
         static_cast<RecordingDevice*>(c.GetDevice())->Fail("LightEnable", D3DERR_INVALIDCALL);
         Answer(c, DXGetErrorString(c.LightEnable(1, TRUE)));
         Answer(c, std::to_string(c.GetEnabledLightCount()));
         c.LightEnable(1, TRUE);
         Answer(c, std::to_string(c.GetEnabledLightCount()));
       },
       {"LE 1=1", "=> D3DERR_INVALIDCALL", "=> 0", "LE 1=1", "=> 1"}},
      {"ApplyClipPlane with CLIPPLANEENABLE 0: false, nothing sent",
       [](CDeviceStateManager& c) {
         c.SetClipPlane(kPlane);
         Answer(c, c.ApplyClipPlane() ? "true" : "false");
       },
       {"CP 0 0,1,0,-1", "=> false"},
       true},
      {"ApplyClipPlane without a vertex shader: the world-space plane, false",
       [](CDeviceStateManager& c) {
         c.SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
         c.SetClipPlane(kPlane);
         Answer(c, c.ApplyClipPlane() ? "true" : "false");
       },
       {"RS 152=1", "CP 0 0,1,0,-1", "GetVertexShader", "CP 0 0,1,0,-1", "=> false"}},
      {"ApplyClipPlane with a vertex shader: true once, the clip-space plane computed only when stale",
       [](CDeviceStateManager& c) {
         D3DXMATRIX m;
         D3DXMatrixScaling(&m, 2, 2, 1);
         c.SetTransform(D3DTS_PROJECTION, &m);
         c.MarkWorldClipPlane();
         c.SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
         c.SetClipPlane(kPlane);
         Answer(c, c.ApplyClipPlane() ? "true" : "false");  // y' = 2y: the plane y' = 2
         // A slot changed behind the cache's back is not seen: the plane is reused.
         D3DXMatrixScaling(&c.GetTransform(D3DTS_PROJECTION), 4, 4, 1);
         Answer(c, c.ApplyClipPlane() ? "true" : "false");
         D3DXMatrixIdentity(&m);
         c.SetTransform(D3DTS_VIEW, &m);  // stale: recomputed with the slot's projection
         Answer(c, c.ApplyClipPlane() ? "true" : "false");
         D3DXMatrixTranslation(&m, 0, 10, 0);
         c.SetTransform(D3DTS_WORLD, &m);  // not stale
         D3DXMatrixScaling(&c.GetTransform(D3DTS_PROJECTION), 8, 8, 1);
         Answer(c, c.ApplyClipPlane() ? "true" : "false");
         D3DXMatrixScaling(&m, 8, 8, 1);
         c.SetTransform(D3DTS_PROJECTION, &m);  // stale again
         Answer(c, c.ApplyClipPlane() ? "true" : "false");
       },
       {"TR 3", "RS 152=1", "CP 0 0,1,0,-1",                          //
        "GetVertexShader", "CP 0 0,0.5,0,-1", "=> true",              //
        "GetVertexShader", "CP 0 0,0.5,0,-1", "=> false",             //
        "TR 2", "GetVertexShader", "CP 0 0,0.25,0,-1", "=> false",    //
        "TR 256", "GetVertexShader", "CP 0 0,0.25,0,-1", "=> false",  //
        "TR 3", "GetVertexShader", "CP 0 0,0.125,0,-1", "=> false"},
       true},
  };
  IDirect3DVertexShader9* shader = CreatePassThroughShader(device_.Device());
  ASSERT_NE(shader, nullptr);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto cache = std::make_unique<CDeviceStateManager>();
    cache->SetDevice(&Recorder());
    device_.Device()->SetVertexShader(test.shader ? shader : nullptr);
    Recorder().calls.clear();
    test.run(*cache);
    EXPECT_EQ(Describe(Recorder().Take()), test.expected);
    Recorder().ClearFailures();
  }
  // The shader references the queries returned were given back.
  device_.Device()->SetVertexShader(nullptr);
  EXPECT_EQ(shader->Release(), 0u);
}

TEST_F(RenderStateCacheTest, PopRecordsNothingInTheLevelBelow) {
  cache_->PushStates();
  cache_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);  // outer level records FALSE
  cache_->PushStates();
  cache_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);  // inner level records TRUE
  cache_->PopStates();                                    // back to TRUE, not recorded in the outer level
  cache_->PopStates();                                    // back to FALSE
  cache_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  EXPECT_EQ(Describe(Recorder().Take()), (std::vector<std::string>{"RS 27=1", "RS 27=0", "RS 27=1", "RS 27=0"}));
}

TEST_F(RenderStateCacheTest, DeviceFailuresAreIgnoredBySettersAndReturnedByLights) {
  Recorder().Fail("SetRenderState", D3DERR_INVALIDCALL);
  cache_->SetRenderState(D3DRS_FOGENABLE, TRUE);
  EXPECT_EQ(cache_->GetRenderState(D3DRS_FOGENABLE), DWORD(TRUE));

  Recorder().Fail("LightEnable", D3DERR_INVALIDCALL);
  EXPECT_EQ(cache_->LightEnable(1, TRUE), D3DERR_INVALIDCALL);
  EXPECT_FALSE(cache_->IsLightEnabled(1));
  EXPECT_EQ(cache_->GetEnabledLightCount(), 0);
  EXPECT_EQ(cache_->LightEnable(1, TRUE), D3D_OK);
  EXPECT_EQ(cache_->GetEnabledLightCount(), 1);
  EXPECT_EQ(cache_->LightEnable(1, FALSE), D3D_OK);
  EXPECT_EQ(cache_->GetEnabledLightCount(), 0);

  D3DLIGHT9 light = {};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Direction = {0, -1, 0};
  light.Diffuse = {1, 0.5f, 0.25f, 1};
  Recorder().Fail("SetLight", D3DERR_INVALIDCALL);
  EXPECT_EQ(cache_->SetLight(3, &light), D3DERR_INVALIDCALL);
  EXPECT_EQ(cache_->GetLight(3).light.Type, D3DLIGHT_POINT);
  EXPECT_EQ(cache_->SetLight(3, &light), D3D_OK);
  EXPECT_EQ(cache_->GetLight(3).light.Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(cache_->GetLight(3).light.Diffuse.g, 0.5f);
}

TEST_F(RenderStateCacheTest, TransformSlots) {
  // Identity at construction, so a dump of slots never set reads sensible values.
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  for (D3DTRANSFORMSTATETYPE type : {D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_WORLD, D3DTS_TEXTURE7, D3DTS_WORLDMATRIX(9)})
    EXPECT_EQ(cache_->GetTransform(type), identity);

  // Types without a slot of their own share the scratch slot.
  EXPECT_EQ(&cache_->GetTransform(D3DTS_WORLDMATRIX(5)), &cache_->GetTransform(D3DTS_WORLDMATRIX(9)));
  EXPECT_NE(&cache_->GetTransform(D3DTS_WORLD), &cache_->GetTransform(D3DTS_WORLDMATRIX(5)));
  EXPECT_NE(&cache_->GetTransform(D3DTS_WORLD3), &cache_->GetTransform(D3DTS_WORLDMATRIX(5)));
  EXPECT_NE(&cache_->GetTransform(D3DTS_TEXTURE0), &cache_->GetTransform(D3DTS_TEXTURE1));

  D3DXMATRIX m;
  D3DXMatrixScaling(&m, 2, 3, 4);
  cache_->SetTransform(D3DTS_WORLDMATRIX(7), &m);
  EXPECT_EQ(cache_->GetTransform(D3DTS_WORLDMATRIX(5)), m);
  EXPECT_EQ(cache_->GetTransform(D3DTS_WORLD), identity);
}

TEST_F(RenderStateCacheTest, SetPushAndPopAllocateNothing) {
  Recorder().recording = false;
  Recorder().forward = false;
  // Warm up once (the first use of anything lazy outside the cache).
  cache_->PushStates();
  cache_->SetRenderState(D3DRS_FOGENABLE, TRUE);
  cache_->PopStates();

  const long before = AllocationCount();
  for (int round = 0; round < 3; ++round) {
    for (int depth = 0; depth < 10; ++depth) {
      cache_->PushStates();
      for (DWORD s = 0; s < 210; ++s) cache_->SetRenderState(D3DRENDERSTATETYPE(s), DWORD(depth + 1));
      for (DWORD stage = 0; stage < 8; ++stage)
        for (DWORD t = 0; t < 33; ++t) cache_->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(t), depth + 7);
      for (DWORD sampler = 0; sampler < 8; ++sampler)
        for (DWORD t = 0; t < 14; ++t) cache_->SetSamplerState(sampler, D3DSAMPLERSTATETYPE(t), depth + 9);
    }
    for (int depth = 0; depth < 10; ++depth) cache_->PopStates();
  }
  EXPECT_EQ(AllocationCount() - before, 0);
  EXPECT_EQ(cache_->GetRenderState(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
}

TEST(RenderStateCacheInstance, IsOneProcessWideObject) {
  EXPECT_EQ(CDeviceStateManager::Instance(), CDeviceStateManager::Instance());
  EXPECT_EQ(CDeviceStateManager::Instance()->GetDevice(), nullptr);
}

}  // namespace
