// Every state of the device: initial values, Set/Get of render, stage and sampler states,
// transforms, viewport, material, lights, clip planes, scissor and textures; the test control's
// record of the state-setting calls. Each public call first asks the call scripts.
#include "platform/d3d9/device.h"

#include <cstring>

namespace d3d9 {

// ---- the record of state-setting calls (test control) ----

void Device::RecordSetCall(const char* call, std::initializer_list<DWORD> args, IUnknown* object, const void* data,
                           size_t bytes) {
  platform::d3d9test::LogEntry e;
  e.kind = platform::d3d9test::LogKind::SetCall;
  e.name = call;
  e.args.assign(args.begin(), args.end());
  const size_t words = bytes / sizeof(DWORD);
  e.args.resize(args.size() + words);
  if (words) std::memcpy(e.args.data() + args.size(), data, words * sizeof(DWORD));
  e.object = object;
  backend_->Record(std::move(e));
}

namespace {

DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

bool ValidTransform(D3DTRANSFORMSTATETYPE t) {
  const UINT v = (UINT)t;
  return v == D3DTS_VIEW || v == D3DTS_PROJECTION || (v >= D3DTS_TEXTURE0 && v <= D3DTS_TEXTURE7) ||
         (v >= 256 && v < kTransforms);
}

}  // namespace

// The documented defaults of D3DRENDERSTATETYPE, 0 where the list gives 0 or nothing. Two depend
// on the device: ZENABLE is on only with an automatic depth surface, POINTSIZE_MAX is the caps' limit.
void InitialDeviceState(DeviceState* s, float maxPointSize, bool autoDepthStencil) {
  std::memset(s->renderStates, 0, sizeof(s->renderStates));
  DWORD* rs = s->renderStates;
  rs[D3DRS_ZENABLE] = autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGSTART] = FloatBits(0.f);
  rs[D3DRS_FOGEND] = FloatBits(1.f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.f);
  rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
  rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_POINTSIZE] = FloatBits(1.f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.f);
  rs[D3DRS_POINTSCALE_A] = FloatBits(1.f);
  rs[D3DRS_POINTSCALE_B] = FloatBits(0.f);
  rs[D3DRS_POINTSCALE_C] = FloatBits(0.f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_PATCHEDGESTYLE] = D3DPATCHEDGE_DISCRETE;
  rs[D3DRS_DEBUGMONITORTOKEN] = 0xBAADCAFE;  // what the runtime reports; the page gives no value
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(maxPointSize);
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_TWEENFACTOR] = FloatBits(0.f);
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_POSITIONDEGREE] = D3DDEGREE_CUBIC;
  rs[D3DRS_NORMALDEGREE] = D3DDEGREE_LINEAR;
  rs[D3DRS_MINTESSELLATIONLEVEL] = FloatBits(1.f);
  rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.f);
  rs[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.f);
  rs[D3DRS_CCW_STENCILFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILZFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_COLORWRITEENABLE1] = 0xF;
  rs[D3DRS_COLORWRITEENABLE2] = 0xF;
  rs[D3DRS_COLORWRITEENABLE3] = 0xF;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

  std::memset(s->stageStates, 0, sizeof(s->stageStates));
  for (UINT i = 0; i < kStages; ++i) {
    DWORD* ts = s->stageStates[i];
    ts[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    ts[D3DTSS_TEXCOORDINDEX] = i;
    ts[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    ts[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  std::memset(s->samplerStates, 0, sizeof(s->samplerStates));
  for (UINT i = 0; i < kSamplerSlots; ++i) {
    DWORD* ss = s->samplerStates[i];
    ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    ss[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    ss[D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (UINT i = 0; i < kTransforms; ++i) s->transforms[i] = kIdentity;
  s->viewport = D3DVIEWPORT9{0, 0, 0, 0, 0.f, 1.f};
  std::memset(&s->material, 0, sizeof(s->material));
  s->lights.clear();
  s->lightSet.clear();
  std::memset(s->clipPlanes, 0, sizeof(s->clipPlanes));
  s->scissor = RECT{0, 0, 0, 0};
  for (UINT i = 0; i < kSamplerSlots; ++i) s->textures[i] = nullptr;
  for (UINT i = 0; i < kStreams; ++i) s->streams[i] = StreamSource{};
  s->indices = nullptr;
  s->fvf = 0;
  s->declaration = nullptr;
  s->vertexShader = s->pixelShader = nullptr;
  std::memset(s->vsF, 0, sizeof(s->vsF));
  std::memset(s->vsI, 0, sizeof(s->vsI));
  std::memset(s->vsB, 0, sizeof(s->vsB));
  std::memset(s->psF, 0, sizeof(s->psF));
  std::memset(s->psI, 0, sizeof(s->psI));
  std::memset(s->psB, 0, sizeof(s->psB));
  for (UINT i = 0; i < kRenderTargets; ++i) s->renderTargets[i] = nullptr;
  s->depthStencil = nullptr;
}

// ---- render, stage and sampler states ----

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  RecordSet("SetRenderState", {(DWORD)state, value});
  if (HRESULT hr; ScriptedCall("SetRenderState", &hr)) return hr;
  if ((UINT)state >= D3D_MAX_RENDERSTATE) return D3DERR_INVALIDCALL;
  state_.renderStates[state] = value;
  MarkRender(state);
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (HRESULT hr; ScriptedCall("GetRenderState", &hr)) return hr;
  if (!value || (UINT)state >= D3D_MAX_RENDERSTATE) return D3DERR_INVALIDCALL;
  *value = state_.renderStates[state];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  RecordSet("SetTextureStageState", {stage, (DWORD)type, value});
  if (HRESULT hr; ScriptedCall("SetTextureStageState", &hr)) return hr;
  if (stage >= kStages || (UINT)type >= D3D_MAX_TEXTURESTAGESTATE) return D3DERR_INVALIDCALL;
  state_.stageStates[stage][type] = value;
  changes_.Mark(key::kStage + stage * D3D_MAX_TEXTURESTAGESTATE + type);
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (HRESULT hr; ScriptedCall("GetTextureStageState", &hr)) return hr;
  if (!value || stage >= kStages || (UINT)type >= D3D_MAX_TEXTURESTAGESTATE) return D3DERR_INVALIDCALL;
  *value = state_.stageStates[stage][type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  RecordSet("SetSamplerState", {sampler, (DWORD)type, value});
  if (HRESULT hr; ScriptedCall("SetSamplerState", &hr)) return hr;
  const int slot = SamplerSlot(sampler);
  if (slot < 0 || (UINT)type >= D3D_MAX_SAMPLERSTATE) return D3DERR_INVALIDCALL;
  state_.samplerStates[slot][type] = value;
  changes_.Mark(key::kSampler + slot * D3D_MAX_SAMPLERSTATE + type);
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (HRESULT hr; ScriptedCall("GetSamplerState", &hr)) return hr;
  const int slot = SamplerSlot(sampler);
  if (!value || slot < 0 || (UINT)type >= D3D_MAX_SAMPLERSTATE) return D3DERR_INVALIDCALL;
  *value = state_.samplerStates[slot][type];
  return D3D_OK;
}

// ---- transforms, viewport, material, lights, clip planes, scissor ----

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
  RecordSet("SetTransform", {(DWORD)t}, nullptr, m, m ? sizeof(*m) : 0);
  if (HRESULT hr; ScriptedCall("SetTransform", &hr)) return hr;
  return StoreTransform(t, m);
}

HRESULT Device::StoreTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
  if (!m || !ValidTransform(t)) return D3DERR_INVALIDCALL;
  state_.transforms[t] = *m;
  changes_.Mark(key::kTransform + (UINT)t);
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) {
  if (HRESULT hr; ScriptedCall("GetTransform", &hr)) return hr;
  if (!m || !ValidTransform(t)) return D3DERR_INVALIDCALL;
  *m = state_.transforms[t];
  return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
  RecordSet("MultiplyTransform", {(DWORD)t}, nullptr, m, m ? sizeof(*m) : 0);
  if (HRESULT hr; ScriptedCall("MultiplyTransform", &hr)) return hr;
  if (!m || !ValidTransform(t)) return D3DERR_INVALIDCALL;
  const D3DMATRIX a = state_.transforms[t];
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * m->m[0][j] + a.m[i][1] * m->m[1][j] + a.m[i][2] * m->m[2][j] + a.m[i][3] * m->m[3][j];
  return StoreTransform(t, &r);
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* vp) {
  RecordSet("SetViewport", {}, nullptr, vp, vp ? sizeof(*vp) : 0);
  if (HRESULT hr; ScriptedCall("SetViewport", &hr)) return hr;
  if (!vp) return D3DERR_INVALIDCALL;
  const Surface* rt = state_.renderTargets[0];
  if (rt && ((ULONGLONG)vp->X + vp->Width > rt->desc.Width || (ULONGLONG)vp->Y + vp->Height > rt->desc.Height))
    return D3DERR_INVALIDCALL;
  state_.viewport = *vp;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* vp) {
  return ScriptedGet("GetViewport", state_.viewport, vp);
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* m) {
  RecordSet("SetMaterial", {}, nullptr, m, m ? sizeof(*m) : 0);
  if (HRESULT hr; ScriptedCall("SetMaterial", &hr)) return hr;
  if (!m) return D3DERR_INVALIDCALL;
  state_.material = *m;
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* m) {
  return ScriptedGet("GetMaterial", state_.material, m);
}

namespace {

// Direct3D's default light: a white directional light along +z.
D3DLIGHT9 DefaultLight() {
  D3DLIGHT9 l = {};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Diffuse = D3DCOLORVALUE{1.f, 1.f, 1.f, 0.f};
  l.Direction = D3DVECTOR{0.f, 0.f, 1.f};
  return l;
}

// Makes lights [0, index] exist; new ones hold the default light, not set and not enabled.
void GrowLights(DeviceState& s, DWORD index) {
  if (index < s.lights.size()) return;
  s.lights.resize(index + 1, LightSlot{DefaultLight(), false});
  s.lightSet.resize(index + 1, false);
}

}  // namespace

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
  RecordSet("SetLight", {index}, nullptr, light, light ? sizeof(*light) : 0);
  if (HRESULT hr; ScriptedCall("SetLight", &hr)) return hr;
  if (!light || index > 0xFFFF) return D3DERR_INVALIDCALL;
  if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  GrowLights(state_, index);
  state_.lights[index].light = *light;
  state_.lightSet[index] = true;
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
  if (HRESULT hr; ScriptedCall("GetLight", &hr)) return hr;
  if (!light || index >= state_.lights.size() || !state_.lightSet[index]) return D3DERR_INVALIDCALL;
  *light = state_.lights[index].light;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  RecordSet("LightEnable", {index, (DWORD)enable});
  if (HRESULT hr; ScriptedCall("LightEnable", &hr)) return hr;
  if (index > 0xFFFF) return D3DERR_INVALIDCALL;
  GrowLights(state_, index);
  if (!state_.lightSet[index]) {  // enabling a light never set gives it the default light
    state_.lights[index].light = DefaultLight();
    state_.lightSet[index] = true;
  }
  state_.lights[index].enabled = enable != FALSE;
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  if (HRESULT hr; ScriptedCall("GetLightEnable", &hr)) return hr;
  if (!enable || index >= state_.lights.size() || !state_.lightSet[index]) return D3DERR_INVALIDCALL;
  *enable = state_.lights[index].enabled ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
  RecordSet("SetClipPlane", {index}, nullptr, plane, plane ? sizeof(float) * 4 : 0);
  if (HRESULT hr; ScriptedCall("SetClipPlane", &hr)) return hr;
  if (!plane || index >= kClipPlanes) return D3DERR_INVALIDCALL;
  std::memcpy(state_.clipPlanes[index], plane, sizeof(float) * 4);
  return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
  if (HRESULT hr; ScriptedCall("GetClipPlane", &hr)) return hr;
  if (!plane || index >= kClipPlanes) return D3DERR_INVALIDCALL;
  std::memcpy(plane, state_.clipPlanes[index], sizeof(float) * 4);
  return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* r) {
  RecordSet("SetScissorRect", {}, nullptr, r, r ? sizeof(*r) : 0);
  if (HRESULT hr; ScriptedCall("SetScissorRect", &hr)) return hr;
  if (!r) return D3DERR_INVALIDCALL;
  state_.scissor = *r;
  return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* r) {
  return ScriptedGet("GetScissorRect", state_.scissor, r);
}

// ---- textures ----

HRESULT Device::SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) {
  RecordSet("SetTexture", {sampler}, texture);
  if (HRESULT hr; ScriptedCall("SetTexture", &hr)) return hr;
  const int slot = SamplerSlot(sampler);
  if (slot < 0) return D3DERR_INVALIDCALL;
  BaseTexture* t = ToBaseTexture(texture);
  if (t && t->AsResource().pool != D3DPOOL_DEFAULT && t->AsResource().pool != D3DPOOL_MANAGED)
    return D3DERR_INVALIDCALL;  // system-memory and scratch textures cannot be sampled
  SetHeld(state_.textures[slot], t);
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD sampler, IDirect3DBaseTexture9** out) {
  if (HRESULT hr; ScriptedCall("GetTexture", &hr, out)) return hr;
  const int slot = SamplerSlot(sampler);
  if (!out || slot < 0) return D3DERR_INVALIDCALL;
  BaseTexture* t = state_.textures[slot];
  *out = t ? t->BaseInterface() : nullptr;
  if (t) t->Object().AddPublic();
  return D3D_OK;
}

}  // namespace d3d9
