// The null back end: draws nothing; clears, fills, copies and presents are real CPU pixels
// (pixels.h) on the front end's copies; every draw, scene, clear, copy, present, marker and buffer
// lock is logged in call order, with the state-setting calls the front end records on request. A
// draw entry carries the states, transforms and constants changed since the previous draw entry
// only.
//
// Clears are lazy: a clear is recorded on each surface it touches and written into the bytes only
// when they are read or partly written (a lock, a copy from or into the surface, a front-buffer
// read). A frame that clears and presents a back buffer nobody reads therefore costs no pixel
// work, whatever the screen's size.
#include "platform/d3d9/backend.h"
#include "platform/d3d9/device.h"

#include <algorithm>
#include <cstring>

namespace d3d9 {

namespace {

using namespace platform::d3d9test;

// Partial clears recorded on one surface before their bytes are written out; keeps the list short
// when a caller clears rectangle after rectangle and never reads.
constexpr size_t kMaxPendingClears = 16;

bool CoversWhole(const SurfaceData& d, const RECT& r) {
  return r.left <= 0 && r.top <= 0 && r.right >= (LONG)d.width && r.bottom >= (LONG)d.height;
}

// Writes the surface's recorded clears into its bytes, in call order.
void ApplyClears(SurfaceData& d) {
  for (const PendingClear& c : d.pendingClears) {
    if (c.flags & D3DCLEAR_TARGET) {
      float rgba[4];
      pixels::ColorToFloats(c.color, rgba);
      const pixels::Image image{d.format, d.width, d.height, d.pitch, d.bytes.data()};
      for (const RECT& r : c.rects) pixels::Fill(image, r, rgba);
    }
    if (!(c.flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) continue;
    for (const RECT& r : c.rects)
      for (LONG y = r.top; y < r.bottom; ++y) {
        const size_t row = (size_t)y * d.width;
        if (c.flags & D3DCLEAR_ZBUFFER) std::fill(d.depth.begin() + row + r.left, d.depth.begin() + row + r.right, c.z);
        if (c.flags & D3DCLEAR_STENCIL)
          std::fill(d.stencil.begin() + row + r.left, d.stencil.begin() + row + r.right, c.stencil);
      }
  }
  d.pendingClears.clear();
}

// Records a clear of `flags` (those that apply to the surface) over `areas`. A clear of the whole
// surface makes earlier clears of the same channels moot.
void RecordClear(SurfaceData& d, DWORD flags, const ClearArgs& args, const std::vector<RECT>& areas) {
  PendingClear c;
  c.flags = flags;
  c.color = args.color;
  c.z = args.z;
  c.stencil = (BYTE)args.stencil;
  bool whole = false;
  for (const RECT& area : areas) {
    const RECT r = pixels::IntersectRects(area, pixels::WholeRect(d.width, d.height));
    if (pixels::RectEmpty(r)) continue;
    whole = whole || CoversWhole(d, r);
    c.rects.push_back(r);
  }
  if (c.rects.empty()) return;
  if (whole) {
    c.rects.assign(1, pixels::WholeRect(d.width, d.height));
    for (PendingClear& earlier : d.pendingClears) earlier.flags &= ~flags;
    d.pendingClears.erase(std::remove_if(d.pendingClears.begin(), d.pendingClears.end(),
                                         [](const PendingClear& e) { return e.flags == 0; }),
                          d.pendingClears.end());
  } else if (d.pendingClears.size() >= kMaxPendingClears) {
    ApplyClears(d);
  }
  d.pendingClears.push_back(std::move(c));
}

// Before `written` of the surface's bytes is overwritten: writing the whole surface makes its
// recorded clears moot, writing part of it needs them written first.
void BeforeWrite(SurfaceData& d, const RECT& written) {
  if (CoversWhole(d, written))
    d.pendingClears.clear();
  else
    ApplyClears(d);
}

// True when a recorded clear sets every colour byte: the bytes under it need not be kept.
bool ColourClearedWhole(const SurfaceData& d) {
  for (const PendingClear& c : d.pendingClears)
    if (c.flags & D3DCLEAR_TARGET)
      for (const RECT& r : c.rects)
        if (CoversWhole(d, r)) return true;
  return false;
}

class NullBackend final : public Backend {
 public:
  const char* Name() const override { return "null"; }

  void Reset(const DeviceState& initial) override {
    last_ = initial;
    LogEntry e;
    e.kind = LogKind::Reset;
    Append(std::move(e));
  }

  HRESULT ResourceCreated(Resource&) override { return D3D_OK; }
  void ResourceWritten(Resource&, UINT, UINT, const RECT*) override {}
  void ResourceDestroyed(Resource&) override {}
  // The CPU copy is the only copy; only the recorded clears are missing from it.
  HRESULT ReadBack(Surface& surface) override {
    ApplyClears(surface.data);
    return D3D_OK;
  }

  void BufferLocked(Resource& buffer, UINT offset, UINT size, DWORD flags) override {
    LogEntry e;
    e.kind = LogKind::Lock;
    e.resource = buffer.Interface();
    e.offset = offset;
    e.size = size;
    e.flags = flags;
    Append(std::move(e));
  }

  HRESULT DeclarationCreated(VertexDeclaration&) override { return D3D_OK; }
  HRESULT ShaderCreated(Shader&) override { return D3D_OK; }

  HRESULT Clear(const ClearArgs& args, const DeviceState& state) override {
    std::vector<RECT> areas;
    if (args.rects.empty()) {
      areas.push_back(args.area);
    } else {
      for (const D3DRECT& r : args.rects) areas.push_back(pixels::IntersectRects(RECT{r.x1, r.y1, r.x2, r.y2}, args.area));
    }
    if (args.flags & D3DCLEAR_TARGET) {
      for (Surface* rt : state.renderTargets)
        if (rt && pixels::IsConvertible(rt->desc.Format)) RecordClear(rt->data, D3DCLEAR_TARGET, args, areas);
    }
    const DWORD depthFlags = args.flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
    if (state.depthStencil && depthFlags) RecordClear(state.depthStencil->data, depthFlags, args, areas);
    LogEntry e;
    e.kind = LogKind::Clear;
    e.flags = args.flags;
    e.color = args.color;
    e.z = args.z;
    e.stencil = args.stencil;
    e.rects = args.rects;
    e.destRect = args.area;
    e.dest = state.renderTargets[0];
    Append(std::move(e));
    return D3D_OK;
  }

  HRESULT ColorFill(Surface& surface, const RECT& rect, D3DCOLOR color) override {
    float rgba[4];
    pixels::ColorToFloats(color, rgba);
    BeforeWrite(surface.data, rect);
    if (!pixels::Fill(surface.Image(), rect, rgba)) return D3DERR_INVALIDCALL;
    LogEntry e;
    e.kind = LogKind::ColorFill;
    e.dest = &surface;
    e.destRect = rect;
    e.color = color;
    Append(std::move(e));
    return D3D_OK;
  }

  HRESULT StretchRect(Surface& src, const RECT& sr, Surface& dst, const RECT& dr,
                      D3DTEXTUREFILTERTYPE filter) override {
    ApplyClears(src.data);
    BeforeWrite(dst.data, dr);
    if (!pixels::Stretch(src.Image(), sr, dst.Image(), dr, filter)) return D3DERR_INVALIDCALL;
    LogCopy(LogKind::StretchRect, src, sr, dst, dr, filter);
    return D3D_OK;
  }

  HRESULT UpdateSurface(Surface& src, const RECT& sr, Surface& dst, POINT dp) override {
    BeforeWrite(dst.data, RECT{dp.x, dp.y, dp.x + sr.right - sr.left, dp.y + sr.bottom - sr.top});
    if (!pixels::Copy(src.Image(), sr, dst.Image(), dp)) return D3DERR_INVALIDCALL;
    LogCopy(LogKind::UpdateSurface, src, sr, dst, RECT{dp.x, dp.y, dp.x + sr.right - sr.left, dp.y + sr.bottom - sr.top},
            D3DTEXF_NONE);
    return D3D_OK;
  }

  HRESULT GetRenderTargetData(Surface& rt, Surface& dst) override {
    const RECT whole = pixels::WholeRect(rt.desc.Width, rt.desc.Height);
    ApplyClears(rt.data);  // the system-memory copy is never cleared
    if (!pixels::Copy(rt.Image(), whole, dst.Image(), POINT{0, 0})) return D3DERR_INVALIDCALL;
    LogCopy(LogKind::GetRenderTargetData, rt, whole, dst, whole, D3DTEXF_NONE);
    return D3D_OK;
  }

  HRESULT GetFrontBufferData(SwapChain& chain, Surface& dst, POINT origin) override {
    const float black[4] = {0.f, 0.f, 0.f, 1.f};
    pixels::Image out = dst.Image();
    pixels::Fill(out, pixels::WholeRect(out.width, out.height), black);
    RECT placed{};
    if (chain.presented) {
      SurfaceData& f = chain.front;
      ApplyClears(f);
      pixels::Image front{f.format, f.width, f.height, f.pitch, f.bytes.data()};
      placed = pixels::IntersectRects(RECT{origin.x, origin.y, origin.x + (LONG)f.width, origin.y + (LONG)f.height},
                                      pixels::WholeRect(out.width, out.height));
      if (!pixels::RectEmpty(placed)) {
        const RECT from{placed.left - origin.x, placed.top - origin.y, placed.right - origin.x,
                        placed.bottom - origin.y};
        pixels::Copy(front, from, out, POINT{placed.left, placed.top});  // X formats come out opaque
      }
    }
    LogEntry e;
    e.kind = LogKind::GetFrontBufferData;
    e.dest = &dst;
    e.destRect = placed;
    e.swapChain = chain.index;
    Append(std::move(e));
    return D3D_OK;
  }

  HRESULT Present(SwapChain& chain, DWORD flags) override {
    // The front image takes the back buffer's bytes and its recorded clears; under a clear of the
    // whole buffer the bytes are not needed.
    const SurfaceData& back = chain.backBuffers[0]->data;
    SurfaceData& front = chain.front;
    front.format = back.format;
    front.width = back.width;
    front.height = back.height;
    front.pitch = back.pitch;
    if (ColourClearedWhole(back))
      front.bytes.resize(back.bytes.size());
    else
      front.bytes = back.bytes;
    front.pendingClears = back.pendingClears;
    LogEntry e;
    e.kind = LogKind::Present;
    e.swapChain = chain.index;
    e.flags = flags;
    e.source = chain.backBuffers[0];
    Append(std::move(e));
    return D3D_OK;
  }

  void Scene(bool begin) override {
    LogEntry e;
    e.kind = begin ? LogKind::BeginScene : LogKind::EndScene;
    Append(std::move(e));
  }

  void Marker(bool begin, D3DCOLOR color, const std::string& name) override {
    LogEntry e;
    e.kind = begin ? LogKind::BeginEvent : LogKind::EndEvent;
    e.color = color;
    e.name = name;
    Append(std::move(e));
  }

  HRESULT Draw(const DrawArgs& args, const DeviceState& state, const ChangeList& changes) override {
    LogEntry e = DrawEntry(args, state);
    for (uint32_t k : changes.Keys()) AddChange(k, state, &e);
    Append(std::move(e));
    return D3D_OK;
  }

  void DrawRefused(const DrawArgs& args, const DeviceState& state, HRESULT result) override {
    LogEntry e = DrawEntry(args, state);
    e.result = result;
    Append(std::move(e));
  }

  void Record(LogEntry&& entry) override { Append(std::move(entry)); }

  bool TakeLog(std::vector<LogEntry>* entries) override {
    entries->swap(log_);
    log_.clear();
    return true;
  }

 private:
  // A player on this back end runs for hours and nobody takes its log: keep the newest entries
  // only, so memory stays bounded. Tests take the log long before it reaches the bound.
  static constexpr size_t kMaxLogEntries = size_t(1) << 16;
  void Append(LogEntry&& entry) {
    if (log_.size() >= kMaxLogEntries) log_.erase(log_.begin(), log_.begin() + kMaxLogEntries / 2);
    log_.push_back(std::move(entry));
  }

  void LogCopy(LogKind kind, Surface& src, const RECT& sr, Surface& dst, const RECT& dr, D3DTEXTUREFILTERTYPE f) {
    LogEntry e;
    e.kind = kind;
    e.source = &src;
    e.dest = &dst;
    e.sourceRect = sr;
    e.destRect = dr;
    e.filter = f;
    Append(std::move(e));
  }

  static LogEntry DrawEntry(const DrawArgs& a, const DeviceState& s) {
    LogEntry e;
    e.kind = LogKind::Draw;
    e.call = a.call;
    e.primitive = a.primitive;
    e.primitiveCount = a.primitiveCount;
    e.startVertex = a.startVertex;
    e.baseVertex = a.baseVertex;
    e.minIndex = a.minIndex;
    e.numVertices = a.numVertices;
    e.startIndex = a.startIndex;
    e.fvf = s.fvf;
    e.declaration = s.declaration;
    e.vertexShader = s.vertexShader ? static_cast<VertexShader*>(s.vertexShader) : nullptr;
    e.pixelShader = s.pixelShader ? static_cast<PixelShader*>(s.pixelShader) : nullptr;
    const bool up = a.call == DrawCall::PrimitiveUP || a.call == DrawCall::IndexedPrimitiveUP;
    if (up) {
      e.streams.push_back(StreamBinding{0, nullptr, 0, a.userStride});
      if (a.userVertices) {
        const BYTE* v = static_cast<const BYTE*>(a.userVertices);
        e.userVertices.assign(v, v + a.userVertexBytes);
      }
      if (a.userIndices) {
        const BYTE* i = static_cast<const BYTE*>(a.userIndices);
        e.userIndices.assign(i, i + a.userIndexBytes);
      }
      e.indexFormat = a.userIndexFormat;
    } else {
      for (UINT i = 0; i < kStreams; ++i)
        if (s.streams[i].buffer)
          e.streams.push_back(StreamBinding{i, s.streams[i].buffer, s.streams[i].offset, s.streams[i].stride});
      if (a.call == DrawCall::IndexedPrimitive) {
        e.indices = s.indices;
        if (s.indices) e.indexFormat = s.indices->format;
      }
    }
    e.textures.resize(16);
    for (UINT i = 0; i < 16; ++i) e.textures[i] = s.textures[i] ? s.textures[i]->BaseInterface() : nullptr;
    for (UINT i = 0; i < kRenderTargets; ++i) e.renderTargets[i] = s.renderTargets[i];
    e.depthStencil = s.depthStencil;
    e.viewport = s.viewport;
    return e;
  }

  // One state set since the last draw: logged when its value differs from the last logged one.
  void AddChange(uint32_t k, const DeviceState& s, LogEntry* e) {
    if (k < key::kStage) {
      DWORD& old = last_.renderStates[k - key::kRender];
      const DWORD v = s.renderStates[k - key::kRender];
      if (old != v) e->renderStates.push_back(StateChange{k - key::kRender, old = v});
    } else if (k < key::kSampler) {
      const UINT unit = (k - key::kStage) / D3D_MAX_TEXTURESTAGESTATE, type = (k - key::kStage) % D3D_MAX_TEXTURESTAGESTATE;
      DWORD& old = last_.stageStates[unit][type];
      const DWORD v = s.stageStates[unit][type];
      if (old != v) e->stageStates.push_back(UnitStateChange{unit, type, old = v});
    } else if (k < key::kTransform) {
      const UINT slot = (k - key::kSampler) / D3D_MAX_SAMPLERSTATE, type = (k - key::kSampler) % D3D_MAX_SAMPLERSTATE;
      DWORD& old = last_.samplerStates[slot][type];
      const DWORD v = s.samplerStates[slot][type];
      if (old != v) e->samplerStates.push_back(UnitStateChange{SamplerOfSlot(slot), type, old = v});
    } else if (k < key::kVsF) {
      const UINT t = k - key::kTransform;
      if (std::memcmp(&last_.transforms[t], &s.transforms[t], sizeof(D3DMATRIX)) != 0) {
        last_.transforms[t] = s.transforms[t];
        e->transforms.push_back(TransformChange{t, s.transforms[t]});
      }
    } else if (k < key::kVsI) {
      Vector(ConstantKind::VertexF, k - key::kVsF, last_.vsF[k - key::kVsF], s.vsF[k - key::kVsF], e);
    } else if (k < key::kVsB) {
      Vector(ConstantKind::VertexI, k - key::kVsI, last_.vsI[k - key::kVsI], s.vsI[k - key::kVsI], e);
    } else if (k < key::kPsF) {
      Bool(ConstantKind::VertexB, k - key::kVsB, last_.vsB[k - key::kVsB], s.vsB[k - key::kVsB], e);
    } else if (k < key::kPsI) {
      Vector(ConstantKind::PixelF, k - key::kPsF, last_.psF[k - key::kPsF], s.psF[k - key::kPsF], e);
    } else if (k < key::kPsB) {
      Vector(ConstantKind::PixelI, k - key::kPsI, last_.psI[k - key::kPsI], s.psI[k - key::kPsI], e);
    } else {
      Bool(ConstantKind::PixelB, k - key::kPsB, last_.psB[k - key::kPsB], s.psB[k - key::kPsB], e);
    }
  }

  template <class T>
  static void Vector(ConstantKind kind, UINT reg, T (&old)[4], const T (&now)[4], LogEntry* e) {
    if (std::memcmp(old, now, sizeof(old)) == 0) return;
    std::memcpy(old, now, sizeof(old));
    ConstantChange c{kind, reg, {}};
    std::memcpy(c.value, now, sizeof(c.value));
    e->constants.push_back(c);
  }

  static void Bool(ConstantKind kind, UINT reg, BOOL& old, BOOL now, LogEntry* e) {
    if (old == now) return;
    old = now;
    e->constants.push_back(ConstantChange{kind, reg, {(DWORD)now, 0, 0, 0}});
  }

  DeviceState last_{};
  std::vector<LogEntry> log_;
};

}  // namespace

std::unique_ptr<Backend> CreateNullBackend() { return std::make_unique<NullBackend>(); }

}  // namespace d3d9
