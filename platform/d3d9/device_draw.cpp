// Geometry and shaders of the device front end: declarations, FVF, shaders and their constants,
// streams, indices and the four draw calls with Windows' checks (inside a scene, within the
// buffers). A refused draw is handed to the back end too, so the log shows it.
#include "platform/d3d9/device.h"

#include <d3dx9fvf.h>

#include <algorithm>
#include <cstring>

namespace d3d9 {

using platform::d3d9test::DrawCall;
using platform::d3d9test::ScriptAction;

namespace {

UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives) {
  switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
  }
}

UINT DeclTypeSize(BYTE type) {
  static const BYTE kSizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
  return type < sizeof(kSizes) ? kSizes[type] : 0;
}

// Get of a held object: the script, then the object with a reference for the caller.
template <class T, class I>
HRESULT GetHeld(const char* call, T* held, I** out) {
  if (HRESULT hr; ScriptedCall(call, &hr, out)) return hr;
  if (!out) return D3DERR_INVALIDCALL;
  *out = held;
  if (held) held->AddRef();
  return D3D_OK;
}

}  // namespace

// ---- declarations, FVF ----

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!elements) return D3DERR_INVALIDCALL;
  UINT w = 0, h = 0;
  ScriptHit hit;
  if (TakeScript("CreateVertexDeclaration", w, h, &hit)) {
    if (hit.action == ScriptAction::NullObject) return D3D_OK;
    return hit.result;
  }
  std::vector<D3DVERTEXELEMENT9> list;
  for (UINT i = 0;; ++i) {
    if (i >= MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL;  // no end marker
    const D3DVERTEXELEMENT9& e = elements[i];
    list.push_back(e);
    if (e.Stream == 0xFF) break;
    if (e.Stream >= kStreams || e.Type >= D3DDECLTYPE_UNUSED || e.Method > D3DDECLMETHOD_LOOKUPPRESAMPLED ||
        e.Usage > D3DDECLUSAGE_SAMPLE || e.UsageIndex > MAXD3DDECLUSAGEINDEX || (e.Offset & 3))
      return D3DERR_INVALIDCALL;
    for (UINT j = 0; j + 1 < list.size(); ++j)  // one element per usage and index
      if (list[j].Usage == e.Usage && list[j].UsageIndex == e.UsageIndex) return D3DERR_INVALIDCALL;
  }
  VertexDeclaration* d = new VertexDeclaration(this, std::move(list));
  const HRESULT hr = backend_->DeclarationCreated(*d);
  if (FAILED(hr)) {
    d->Release();
    return hr;
  }
  *out = d;
  return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
  RecordSet("SetVertexDeclaration", {}, decl);
  if (HRESULT hr; ScriptedCall("SetVertexDeclaration", &hr)) return hr;
  SetHeld(state_.declaration, static_cast<VertexDeclaration*>(decl));
  if (decl) state_.fvf = 0;
  return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** out) {
  return GetHeld("GetVertexDeclaration", state_.declaration, out);
}

HRESULT Device::SetFVF(DWORD fvf) {
  RecordSet("SetFVF", {fvf});
  if (HRESULT hr; ScriptedCall("SetFVF", &hr)) return hr;
  state_.fvf = fvf;
  if (fvf) SetHeld(state_.declaration, (VertexDeclaration*)nullptr);
  return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
  return ScriptedGet("GetFVF", state_.fvf, fvf);
}

// ---- shaders and constants ----

namespace {

bool VersionWithin(DWORD version, DWORD capsVersion) { return (version & 0xFFFF) <= (capsVersion & 0xFFFF); }

// Creation of either kind of shader: the script, the code check, the caps' version, the back end.
template <class S, class I>
HRESULT CreateShader(Device* device, const char* call, const DWORD* function, bool pixel, DWORD capsVersion,
                     I** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  ScriptHit hit;
  if (TakeScript(call, 0, 0, &hit)) {
    if (hit.action == ScriptAction::NullObject) return D3D_OK;
    return hit.result;
  }
  std::vector<DWORD> code;
  DWORD version = 0;
  bool blob = false;
  HRESULT hr = CheckShaderCode(function, pixel, &code, &version, &blob);
  if (FAILED(hr)) return hr;
  if (!VersionWithin(version, capsVersion)) return D3DERR_INVALIDCALL;
  S* s = new S(device, std::move(code), blob, version);
  hr = device->backend().ShaderCreated(*s);
  if (FAILED(hr)) {
    s->Release();
    return hr;
  }
  *out = s;
  return D3D_OK;
}

// Get of shader constant registers (float or int vectors, or BOOLs).
template <class T, size_t N>
HRESULT GetRegisters(const char* call, const T (&regs)[N], UINT start, void* data, UINT count) {
  if (HRESULT hr; ScriptedCall(call, &hr)) return hr;
  if (!data || start > N || count > N - start) return D3DERR_INVALIDCALL;
  std::memcpy(data, &regs[start], sizeof(T) * count);
  return D3D_OK;
}

}  // namespace

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** out) {
  return CreateShader<VertexShader>(this, "CreateVertexShader", function, false, caps_.VertexShaderVersion, out);
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** out) {
  return CreateShader<PixelShader>(this, "CreatePixelShader", function, true, caps_.PixelShaderVersion, out);
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
  RecordSet("SetVertexShader", {}, shader);
  if (HRESULT hr; ScriptedCall("SetVertexShader", &hr)) return hr;
  SetHeld(state_.vertexShader, shader ? static_cast<Shader*>(static_cast<VertexShader*>(shader)) : nullptr);
  return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** out) {
  return GetHeld("GetVertexShader", static_cast<VertexShader*>(state_.vertexShader), out);
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  RecordSet("SetPixelShader", {}, shader);
  if (HRESULT hr; ScriptedCall("SetPixelShader", &hr)) return hr;
  SetHeld(state_.pixelShader, shader ? static_cast<Shader*>(static_cast<PixelShader*>(shader)) : nullptr);
  return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** out) {
  return GetHeld("GetPixelShader", static_cast<PixelShader*>(state_.pixelShader), out);
}

// The record copies no more constants than there are registers (a larger count is refused).
template <class T, size_t N>
HRESULT Device::SetRegisters(const char* call, T (&regs)[N], UINT start, const void* data, UINT count,
                             uint32_t firstKey) {
  RecordSet(call, {start, count}, nullptr, data, data ? sizeof(T) * std::min<UINT>(count, N) : 0);
  if (HRESULT hr; ScriptedCall(call, &hr)) return hr;
  if (!data || start > N || count > N - start) return D3DERR_INVALIDCALL;
  std::memcpy(&regs[start], data, sizeof(T) * count);
  for (UINT i = 0; i < count; ++i) changes_.Mark(firstKey + start + i);
  return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  return SetRegisters("SetVertexShaderConstantF", state_.vsF, start, data, count, key::kVsF);
}
HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
  return GetRegisters("GetVertexShaderConstantF", state_.vsF, start, data, count);
}
HRESULT Device::SetVertexShaderConstantI(UINT start, const int* data, UINT count) {
  return SetRegisters("SetVertexShaderConstantI", state_.vsI, start, data, count, key::kVsI);
}
HRESULT Device::GetVertexShaderConstantI(UINT start, int* data, UINT count) {
  return GetRegisters("GetVertexShaderConstantI", state_.vsI, start, data, count);
}
HRESULT Device::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
  return SetRegisters("SetVertexShaderConstantB", state_.vsB, start, data, count, key::kVsB);
}
HRESULT Device::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) {
  return GetRegisters("GetVertexShaderConstantB", state_.vsB, start, data, count);
}
HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  return SetRegisters("SetPixelShaderConstantF", state_.psF, start, data, count, key::kPsF);
}
HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
  return GetRegisters("GetPixelShaderConstantF", state_.psF, start, data, count);
}
HRESULT Device::SetPixelShaderConstantI(UINT start, const int* data, UINT count) {
  return SetRegisters("SetPixelShaderConstantI", state_.psI, start, data, count, key::kPsI);
}
HRESULT Device::GetPixelShaderConstantI(UINT start, int* data, UINT count) {
  return GetRegisters("GetPixelShaderConstantI", state_.psI, start, data, count);
}
HRESULT Device::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) {
  return SetRegisters("SetPixelShaderConstantB", state_.psB, start, data, count, key::kPsB);
}
HRESULT Device::GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) {
  return GetRegisters("GetPixelShaderConstantB", state_.psB, start, data, count);
}

// ---- streams, indices ----

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* vb, UINT offset, UINT stride) {
  RecordSet("SetStreamSource", {stream, offset, stride}, vb);
  if (HRESULT hr; ScriptedCall("SetStreamSource", &hr)) return hr;
  if (stream >= kStreams || (offset & 3)) return D3DERR_INVALIDCALL;
  if (offset && !(caps_.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET)) return D3DERR_INVALIDCALL;
  if (stride > caps_.MaxStreamStride && caps_.MaxStreamStride) return D3DERR_INVALIDCALL;
  SetHeld(state_.streams[stream].buffer, static_cast<VertexBuffer*>(vb));
  state_.streams[stream].offset = offset;
  state_.streams[stream].stride = stride;
  return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** out, UINT* offset, UINT* stride) {
  if (HRESULT hr; ScriptedCall("GetStreamSource", &hr, out)) return hr;
  if (!out || !offset || !stride || stream >= kStreams) return D3DERR_INVALIDCALL;
  const StreamSource& s = state_.streams[stream];
  *out = s.buffer;
  if (s.buffer) s.buffer->AddRef();
  *offset = s.offset;
  *stride = s.stride;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* ib) {
  RecordSet("SetIndices", {}, ib);
  if (HRESULT hr; ScriptedCall("SetIndices", &hr)) return hr;
  SetHeld(state_.indices, static_cast<IndexBuffer*>(ib));
  return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** out) {
  return GetHeld("GetIndices", state_.indices, out);
}

// ---- draws ----

HRESULT Device::ValidateDraw(const DrawArgs& a) {
  if (!inScene_) return D3DERR_INVALIDCALL;
  if (a.primitiveCount == 0 || a.vertexCount == 0) return D3DERR_INVALIDCALL;
  if (!state_.fvf && !state_.declaration) return D3DERR_INVALIDCALL;
  const bool up = a.call == DrawCall::PrimitiveUP || a.call == DrawCall::IndexedPrimitiveUP;
  if (up) return a.userVertices && a.userStride ? D3D_OK : D3DERR_INVALIDCALL;
  // Vertices read: [first, first + count) of every stream in use.
  ULONGLONG first = a.startVertex, count = a.vertexCount;
  if (a.call == DrawCall::IndexedPrimitive) {
    const IndexBuffer* ib = state_.indices;
    if (!ib) return D3DERR_INVALIDCALL;
    const UINT indexSize = ib->format == D3DFMT_INDEX32 ? 4 : 2;
    if (((ULONGLONG)a.startIndex + a.vertexCount) * indexSize > ib->buffer.bytes.size()) return D3DERR_INVALIDCALL;
    if ((LONGLONG)a.baseVertex + a.minIndex < 0 || a.numVertices == 0) return D3DERR_INVALIDCALL;
    first = (ULONGLONG)((LONGLONG)a.baseVertex + a.minIndex);
    count = a.numVertices;
  }
  std::vector<std::pair<UINT, UINT>> used;  // stream, bytes of a vertex read from it
  if (state_.declaration) {
    for (const D3DVERTEXELEMENT9& e : state_.declaration->elements) {
      if (e.Stream == 0xFF) break;
      const UINT end = e.Offset + DeclTypeSize(e.Type);
      auto it = std::find_if(used.begin(), used.end(), [&](auto& u) { return u.first == e.Stream; });
      if (it == used.end()) used.push_back({e.Stream, end});
      else it->second = std::max(it->second, end);
    }
  } else {
    used.push_back({0, D3DXGetFVFVertexSize(state_.fvf)});
  }
  for (auto& u : used) {
    const StreamSource& s = state_.streams[u.first];
    if (!s.buffer || !s.stride) return D3DERR_INVALIDCALL;
    const ULONGLONG need = s.offset + (first + count - 1) * s.stride + std::min(u.second, s.stride);
    if (need > s.buffer->buffer.bytes.size()) return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT Device::RunDraw(DrawArgs& args) {
  ScriptHit hit;
  const char* names[] = {"DrawPrimitive", "DrawIndexedPrimitive", "DrawPrimitiveUP", "DrawIndexedPrimitiveUP"};
  if (TakeScript(names[(int)args.call], 0, 0, &hit)) return hit.result;
  if (lost_) return D3D_OK;
  HRESULT hr = ValidateDraw(args);
  if (FAILED(hr)) {
    backend_->DrawRefused(args, state_, hr);
    return hr;
  }
  hr = backend_->Draw(args, state_, changes_);
  changes_.Clear();
  // UP draws leave stream 0 (and the indices) unset, as Windows does.
  if (args.call == DrawCall::PrimitiveUP || args.call == DrawCall::IndexedPrimitiveUP) {
    SetHeld(state_.streams[0].buffer, (VertexBuffer*)nullptr);
    state_.streams[0].offset = state_.streams[0].stride = 0;
  }
  if (args.call == DrawCall::IndexedPrimitiveUP) SetHeld(state_.indices, (IndexBuffer*)nullptr);
  return hr;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) {
  DrawArgs a;
  a.call = DrawCall::Primitive;
  a.primitive = type;
  a.primitiveCount = count;
  a.vertexCount = VertexCount(type, count);
  a.startVertex = startVertex;
  return RunDraw(a);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                     UINT startIndex, UINT count) {
  DrawArgs a;
  a.call = DrawCall::IndexedPrimitive;
  a.primitive = type;
  a.primitiveCount = count;
  a.vertexCount = VertexCount(type, count);
  a.baseVertex = baseVertex;
  a.minIndex = minIndex;
  a.numVertices = numVertices;
  a.startIndex = startIndex;
  return RunDraw(a);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) {
  DrawArgs a;
  a.call = DrawCall::PrimitiveUP;
  a.primitive = type;
  a.primitiveCount = count;
  a.vertexCount = VertexCount(type, count);
  a.userVertices = data;
  a.userStride = stride;
  a.userVertexBytes = a.vertexCount * stride;
  return RunDraw(a);
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                       const void* indices, D3DFORMAT indexFormat, const void* data, UINT stride) {
  DrawArgs a;
  a.call = DrawCall::IndexedPrimitiveUP;
  a.primitive = type;
  a.primitiveCount = count;
  a.vertexCount = VertexCount(type, count);
  a.minIndex = minIndex;
  a.numVertices = numVertices;
  a.userVertices = data;
  a.userStride = stride;
  a.userVertexBytes = (minIndex + numVertices) * stride;
  a.userIndices = indices;
  a.userIndexFormat = indexFormat;
  a.userIndexBytes = a.vertexCount * (indexFormat == D3DFMT_INDEX32 ? 4 : 2);
  if (!indices || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32) || numVertices == 0) {
    a.userVertices = nullptr;  // refused below, with the log entry
  }
  return RunDraw(a);
}

}  // namespace d3d9
