// The draw log of the null back end: draws with their states, refused draws, scenes, clears,
// presents, markers and buffer locks, in call order.
#include "d3d9_test_util.h"

#include <vector>

using namespace d3d9test_util;

namespace {

class D3D9_SUITE(DrawLog) : public DeviceTest {};

struct QuadVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1: 28 bytes
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
static_assert(sizeof(QuadVertex) == 28, "");

bool HasRenderState(const t::LogEntry& e, D3DRENDERSTATETYPE s, DWORD v) {
  for (const t::StateChange& c : e.renderStates)
    if (c.index == (DWORD)s && c.value == v) return true;
  return false;
}

TEST_F(D3D9_SUITE(DrawLog), ScreenQuadIsLoggedWithItsStatesAndCorners) {
  Create();
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  // The rectangle (0, 0, 640, 480) with pixel centres on pixel corners.
  const float l = -0.5f, t0 = -0.5f, r = 639.5f, b = 479.5f;
  const QuadVertex quad[6] = {{l, t0, 0, 1, 0x80FF0000, 0, 0}, {r, t0, 0, 1, 0x80FF0000, 1, 0},
                              {l, b, 0, 1, 0x80FF0000, 0, 1},  {r, t0, 0, 1, 0x80FF0000, 1, 0},
                              {r, b, 0, 1, 0x80FF0000, 1, 1},  {l, b, 0, 1, 0x80FF0000, 0, 1}};
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);  // set, but unchanged: not logged
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetTexture(0, tex);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  ASSERT_EQ(D3D_OK, device->BeginScene());
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(QuadVertex)));
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(QuadVertex)));
  ASSERT_EQ(D3D_OK, device->EndScene());

  const std::vector<t::LogEntry> log = t::TakeDrawLog(device);
  ASSERT_EQ(4u, log.size());
  EXPECT_EQ(t::LogKind::BeginScene, log[0].kind);
  EXPECT_EQ(t::LogKind::EndScene, log[3].kind);
  const t::LogEntry& e = log[1];
  EXPECT_EQ(t::LogKind::Draw, e.kind);
  EXPECT_EQ(D3D_OK, e.result);
  EXPECT_EQ(t::DrawCall::PrimitiveUP, e.call);
  EXPECT_EQ(D3DPT_TRIANGLELIST, e.primitive);
  EXPECT_EQ(2u, e.primitiveCount);
  EXPECT_EQ(0x144u, e.fvf);
  ASSERT_EQ(1u, e.streams.size());
  EXPECT_EQ(28u, e.streams[0].stride);
  EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(tex), e.textures[0]);
  EXPECT_EQ(640u, e.viewport.Width);
  EXPECT_EQ(4u, e.renderStates.size());
  EXPECT_TRUE(HasRenderState(e, D3DRS_ALPHABLENDENABLE, TRUE));
  EXPECT_TRUE(HasRenderState(e, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA));
  EXPECT_TRUE(HasRenderState(e, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA));
  EXPECT_TRUE(HasRenderState(e, D3DRS_ZENABLE, D3DZB_FALSE));
  ASSERT_EQ(1u, e.stageStates.size());
  EXPECT_EQ((DWORD)D3DTOP_SELECTARG1, e.stageStates[0].value);
  ASSERT_EQ(1u, e.samplerStates.size());
  EXPECT_EQ((DWORD)D3DSAMP_MINFILTER, e.samplerStates[0].type);
  ASSERT_EQ(6u * 28u, e.userVertices.size());
  const QuadVertex* v = reinterpret_cast<const QuadVertex*>(e.userVertices.data());
  EXPECT_EQ(-0.5f, v[0].x);
  EXPECT_EQ(-0.5f, v[0].y);
  EXPECT_EQ(639.5f, v[4].x);
  EXPECT_EQ(479.5f, v[4].y);
  // The second draw changed nothing: no states are copied again.
  EXPECT_TRUE(log[2].renderStates.empty());
  EXPECT_TRUE(log[2].stageStates.empty());
  // A UP draw leaves stream 0 unset.
  IDirect3DVertexBuffer9* vb = reinterpret_cast<IDirect3DVertexBuffer9*>(1);
  UINT offset = 1, stride = 1;
  device->GetStreamSource(0, &vb, &offset, &stride);
  EXPECT_EQ(nullptr, vb);
  device->SetTexture(0, nullptr);
  tex->Release();
}

TEST_F(D3D9_SUITE(DrawLog), RefusedDrawsAreLoggedAndBufferLocksToo) {
  Create();
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(4 * 16, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE,
                                               D3DPOOL_DEFAULT, &vb, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr));
  void* data = nullptr;
  ASSERT_EQ(D3D_OK, vb->Lock(16, 32, &data, D3DLOCK_DISCARD));
  vb->Unlock();
  ASSERT_EQ(D3D_OK, ib->Lock(0, 0, &data, 0));
  const WORD indices[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(data, indices, sizeof(indices));
  ib->Unlock();
  EXPECT_EQ(D3DERR_INVALIDCALL, ib->Lock(0, 0, &data, D3DLOCK_DISCARD));  // not dynamic
  EXPECT_EQ(D3DERR_INVALIDCALL, vb->Lock(60, 8, &data, 0));              // beyond the end
  device->SetStreamSource(0, vb, 0, 16);
  device->SetIndices(ib);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);

  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2));  // no scene
  device->BeginScene();
  EXPECT_EQ(D3DERR_INVALIDCALL, device->BeginScene());  // no nesting
  EXPECT_EQ(D3D_OK, device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2));  // 9 indices
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2));  // 5 vertices
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2));                // vertices 1..4
  EXPECT_EQ(D3D_OK, device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
  device->EndScene();
  EXPECT_EQ(D3DERR_INVALIDCALL, device->EndScene());

  const std::vector<t::LogEntry> log = t::TakeDrawLog(device);
  std::vector<t::LogKind> kinds;
  for (auto& e : log) kinds.push_back(e.kind);
  const std::vector<t::LogKind> expected = {t::LogKind::Lock, t::LogKind::Lock,      t::LogKind::Draw,
                                            t::LogKind::BeginScene, t::LogKind::Draw, t::LogKind::Draw,
                                            t::LogKind::Draw, t::LogKind::Draw,      t::LogKind::Draw,
                                            t::LogKind::EndScene};
  ASSERT_EQ(expected, kinds);
  EXPECT_EQ(static_cast<IDirect3DResource9*>(vb), log[0].resource);
  EXPECT_EQ(16u, log[0].offset);
  EXPECT_EQ(32u, log[0].size);
  EXPECT_EQ((DWORD)D3DLOCK_DISCARD, log[0].flags);
  EXPECT_EQ(static_cast<IDirect3DResource9*>(ib), log[1].resource);
  EXPECT_EQ(12u, log[1].size);  // size 0 locks the whole buffer
  EXPECT_EQ(D3DERR_INVALIDCALL, log[2].result);
  EXPECT_EQ(t::DrawCall::IndexedPrimitive, log[2].call);
  EXPECT_EQ(D3D_OK, log[4].result);
  EXPECT_EQ(ib, log[4].indices);
  ASSERT_EQ(1u, log[4].streams.size());
  EXPECT_EQ(vb, log[4].streams[0].buffer);
  EXPECT_EQ(D3DERR_INVALIDCALL, log[5].result);
  EXPECT_EQ(3u, log[5].startIndex);
  EXPECT_EQ(D3DERR_INVALIDCALL, log[6].result);
  EXPECT_EQ(D3DERR_INVALIDCALL, log[7].result);
  EXPECT_EQ(D3D_OK, log[8].result);
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  vb->Release();
  ib->Release();
}

TEST_F(D3D9_SUITE(DrawLog), ClearsPresentsMarkersAndChangedConstants) {
  Create();
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
  D3DPERF_BeginEvent(0xFFFF0000, u"Scene");
  const float c0[4] = {1, 2, 3, 4};
  device->SetVertexShaderConstantF(4, c0, 1);
  device->SetPixelShaderConstantF(0, c0, 1);
  device->SetFVF(D3DFVF_XYZ);
  const float tri[9] = {};
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 12);
  device->SetVertexShaderConstantF(4, c0, 1);  // same value: not logged again
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 12);
  device->EndScene();
  D3DPERF_EndEvent();
  device->Present(nullptr, nullptr, nullptr, nullptr);
  const std::vector<t::LogEntry> log = t::TakeDrawLog(device);
  ASSERT_EQ(8u, log.size());
  EXPECT_EQ(t::LogKind::Clear, log[0].kind);
  EXPECT_EQ((DWORD)(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER), log[0].flags);
  EXPECT_EQ(t::LogKind::BeginEvent, log[1].kind);
  EXPECT_EQ("Scene", log[1].name);
  EXPECT_EQ(0xFFFF0000u, log[1].color);
  ASSERT_EQ(2u, log[3].constants.size());
  EXPECT_EQ(t::ConstantKind::VertexF, log[3].constants[0].kind);
  EXPECT_EQ(4u, log[3].constants[0].reg);
  EXPECT_EQ(F2DW(3.f), log[3].constants[0].value[2]);
  EXPECT_EQ(t::ConstantKind::PixelF, log[3].constants[1].kind);
  EXPECT_TRUE(log[4].constants.empty());
  EXPECT_EQ(t::LogKind::EndEvent, log[6].kind);
  EXPECT_EQ(t::LogKind::Present, log[7].kind);
  EXPECT_TRUE(t::TakeDrawLog(device).empty());
}

// On request the log shows every state-setting call as made, redundant and refused ones included,
// in call order with the draws; the draw entries still carry only what changed.
TEST_F(D3D9_SUITE(DrawLog), SetCallsAreRecordedAsMadeWhenAsked) {
  Create();
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);  // before recording: not in the record
  t::RecordSetCalls(device, true);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetRenderState((D3DRENDERSTATETYPE)100000, 1));
  D3DMATRIX view = {};
  for (int i = 0; i < 4; ++i) view.m[i][i] = 2.f;
  device->SetTransform(D3DTS_VIEW, &view);
  device->MultiplyTransform(D3DTS_VIEW, &view);
  device->SetTexture(1, tex);
  device->LightEnable(3, TRUE);  // makes the default light without a SetLight of its own
  const float c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  device->SetPixelShaderConstantF(2, c, 2);
  device->SetFVF(D3DFVF_XYZ);
  const float tri[9] = {};
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 12);
  device->EndScene();
  t::RecordSetCalls(device, false);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);

  const std::vector<t::LogEntry> log = t::TakeDrawLog(device);
  const char* names[] = {"SetRenderState", "SetRenderState", "SetRenderState", "SetTransform", "MultiplyTransform",
                         "SetTexture", "LightEnable", "SetPixelShaderConstantF", "SetFVF"};
  ASSERT_EQ(9u + 3u, log.size());
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(t::LogKind::SetCall, log[i].kind) << i;
    EXPECT_EQ(names[i], log[i].name) << i;
  }
  EXPECT_EQ((std::vector<DWORD>{D3DRS_CULLMODE, D3DCULL_NONE}), log[0].args);
  EXPECT_EQ(log[0].args, log[1].args);
  EXPECT_EQ((std::vector<DWORD>{100000, 1}), log[2].args);
  ASSERT_EQ(17u, log[3].args.size());
  EXPECT_EQ((DWORD)D3DTS_VIEW, log[3].args[0]);
  EXPECT_EQ(F2DW(2.f), log[3].args[1]);
  EXPECT_EQ(F2DW(0.f), log[3].args[2]);
  EXPECT_EQ(log[3].args, log[4].args);
  EXPECT_EQ((std::vector<DWORD>{1}), log[5].args);
  EXPECT_EQ(static_cast<IUnknown*>(tex), log[5].object);
  EXPECT_EQ((std::vector<DWORD>{3, TRUE}), log[6].args);
  ASSERT_EQ(2u + 8u, log[7].args.size());
  EXPECT_EQ(2u, log[7].args[0]);
  EXPECT_EQ(2u, log[7].args[1]);
  EXPECT_EQ(F2DW(8.f), log[7].args[9]);
  EXPECT_EQ((std::vector<DWORD>{D3DFVF_XYZ}), log[8].args);
  EXPECT_EQ(t::LogKind::BeginScene, log[9].kind);
  const t::LogEntry& draw = log[10];
  EXPECT_EQ(t::LogKind::Draw, draw.kind);
  ASSERT_EQ(1u, draw.renderStates.size());  // CULLMODE once, however often it was set
  EXPECT_EQ((DWORD)D3DCULL_NONE, draw.renderStates[0].value);
  EXPECT_EQ(1u, draw.transforms.size());
  EXPECT_EQ(2u, draw.constants.size());
  EXPECT_EQ(t::LogKind::EndScene, log[11].kind);
  D3DMATRIX got;
  device->GetTransform(D3DTS_VIEW, &got);
  EXPECT_EQ(4.f, got.m[0][0]);
  device->SetTexture(1, nullptr);
  tex->Release();
}

}  // namespace
