// The OpenGL back end: real pixels through OpenGL 4.5 (Mesa llvmpipe without a GPU).
//
//   residency   which copy of a level is newer (CPU or GPU); uploads before use, reads before locks
//   resources   textures, surfaces, buffers as GL objects, made on first use
//   targets     framebuffer objects cached by attachments (serial numbers, never addresses)
//   pixels      clears on the GPU; fills, copies and reads on the CPU copies (null's operations)
//   draws       vertex arrays per layout, fixed-function programs per key, one streamed uniform
//               block, samplers and raster state through a shadow of the GL state
//   present     the back buffer copied into the chain's front texture (read when asked) and,
//               for a chain whose window is an X window, drawn into it stretched, flipped and
//               through the chain's gamma ramp
//
// Row 0 of every GL image is Direct3D's top row: glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE)
// makes clip space Direct3D's, so viewports, scissor rectangles and locks map unchanged.
#include "platform/d3d9/backend.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/gl/gl_api.h"
#include "platform/d3d9/gl/gl_context.h"
#include "platform/d3d9/gl/gl_fixed.h"
#include "platform/d3d9/gl/gl_formats.h"
#include "platform/d3d9/gl/gl_shaders.h"
#include "platform/d3d9/machine.h"
#include "platform/win32/user/window_backend.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace d3d9 {

namespace gl {
std::atomic<bool> g_debug{false};
}

namespace {

using namespace gl;
using platform::d3d9test::BackendCounters;
using platform::d3d9test::DrawCall;

enum Where : uint8_t { kSynced = 0, kCpuNewer = 1, kGpuNewer = 2 };

std::atomic<uint64_t> g_serial{1};

// A resource's GL side.
struct GlRes {
  uint64_t serial = g_serial++;
  GLuint name = 0;
  GLenum target = 0;
  GlFormat format{};
  UINT levels = 1, faces = 1;
  std::vector<uint8_t> where;  // per face * levels + level
  GLint baseLevel = -1;        // shadow of GL_TEXTURE_BASE_LEVEL
  // multisampled surfaces: drawn in a renderbuffer, resolved into the texture before reads
  GLsizei samples = 0;
  GLuint multisampled = 0;
  bool msNewer = false;   // the renderbuffer holds draws the texture lacks
  bool msStale = true;    // the texture holds bytes the renderbuffer lacks
  // buffers
  size_t dirtyLo = 0, dirtyHi = 0;
  bool orphan = false;
};

struct GlDecl {
  uint64_t serial = g_serial++;
};

struct GlChain {
  GLuint front = 0;
  UINT width = 0, height = 0;
  GlFormat format{};
  bool frontNewer = false;  // the front texture holds a present the CPU copy lacks
  unsigned long window = 0;  // the X window presents go to (0: off-screen only)
  HWND windowHandle = nullptr;  // its window, which may show in only a part of it (NativeWindowArea)
};

// The swap interval a presentation interval asks for.
int SwapInterval(UINT interval) {
  if (interval == D3DPRESENT_INTERVAL_IMMEDIATE) return 0;
  return interval == D3DPRESENT_INTERVAL_TWO ? 2 : 1;
}

bool IdentityRamp(const D3DGAMMARAMP& ramp) {
  for (UINT n = 0; n < 256; ++n)
    if (ramp.red[n] != n * 257 || ramp.green[n] != n * 257 || ramp.blue[n] != n * 257) return false;
  return true;
}

// The window pass: the back buffer over the viewport, upright, each channel looked up in the ramp
// (row 0 red, 1 green, 2 blue). Under the device's upper-left clip control clip y -1 is the window's
// top row, where the image's row 0 (Direct3D's top) belongs.
const char* const kWindowVertex = R"(#version 450
out vec2 uv;
void main() {
  vec2 p = vec2((gl_VertexID & 1) * 4 - 1, (gl_VertexID & 2) * 2 - 1);
  uv = vec2(p.x + 1.0, p.y + 1.0) * 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";
const char* const kWindowPixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler2D ramp;
in vec2 uv;
out vec4 color;
void main() {
  ivec3 i = ivec3(clamp(texture(image, uv).rgb, 0.0, 1.0) * 255.0 + 0.5);
  color = vec4(texelFetch(ramp, ivec2(i.r, 0), 0).r, texelFetch(ramp, ivec2(i.g, 1), 0).r,
               texelFetch(ramp, ivec2(i.b, 2), 0).r, 1.0);
}
)";

struct Layout {
  std::vector<D3DVERTEXELEMENT9> elements;
  VertexInputs inputs{};
  uint32_t streams = 0;  // mask of streams read
};

struct Program {
  GLuint name = 0;
  uint64_t vertexShader = 0, pixelShader = 0;  // serials of the shaders it was built from
};

// A shader's GL side: the translated code of a blob or a token stream.
struct GlShader {
  uint64_t serial = g_serial++;
  bool translated = false;
  TranslatedShader code;
};

struct Vao {
  GLuint name = 0;
  GLuint buffers[kStreams] = {};
  GLintptr offsets[kStreams] = {};
  GLsizei strides[kStreams] = {};
  GLuint elements = 0;
};

GLenum Compare(DWORD f) { return f >= D3DCMP_NEVER && f <= D3DCMP_ALWAYS ? GL_NEVER + (f - 1) : GL_ALWAYS; }

GLenum StencilOp(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLenum BlendFactor(DWORD f, bool& unsupported) {
  switch (f) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: unsupported = true; return GL_ONE;
  }
}

GLenum BlendOp(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum AddressMode(DWORD m) {
  switch (m) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE t) {
  switch (t) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// Components, GL type, normalisation and size of a declaration type.
struct AttribFormat {
  GLint size;
  GLenum type;
  GLboolean normalized;
};
AttribFormat AttribOf(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return {1, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT2: return {2, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT3: return {3, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT4: return {4, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case D3DDECLTYPE_SHORT2: return {2, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_SHORT4: return {4, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_UBYTE4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLTYPE_SHORT2N: return {2, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_SHORT4N: return {4, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_UDEC3: return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
    case D3DDECLTYPE_DEC3N: return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
    case D3DDECLTYPE_FLOAT16_2: return {2, GL_HALF_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT16_4: return {4, GL_HALF_FLOAT, GL_FALSE};
    default: return {0, GL_FLOAT, GL_FALSE};
  }
}

int ComponentsOf(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 1;
    case D3DDECLTYPE_FLOAT2: case D3DDECLTYPE_SHORT2: case D3DDECLTYPE_SHORT2N: case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_FLOAT16_2: return 2;
    case D3DDECLTYPE_FLOAT3: case D3DDECLTYPE_UDEC3: case D3DDECLTYPE_DEC3N: return 3;
    default: return 4;
  }
}

int LocationOf(const D3DVERTEXELEMENT9& e) { return SemanticLocation(e.Usage, e.UsageIndex); }

// An FVF as a declaration: blend weights and LASTBETA skipped, PSIZE ignored.
std::vector<D3DVERTEXELEMENT9> FvfElements(DWORD fvf) {
  std::vector<D3DVERTEXELEMENT9> out;
  WORD offset = 0;
  auto add = [&](BYTE type, BYTE usage, BYTE index, WORD size) {
    out.push_back(D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
    offset += size;
  };
  const DWORD pos = fvf & D3DFVF_POSITION_MASK;
  if (pos == D3DFVF_XYZRHW) add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16);
  else if (pos == D3DFVF_XYZW) add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16);
  else if (pos) {
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
    if (pos >= D3DFVF_XYZB1 && pos <= D3DFVF_XYZB5) offset += (WORD)(4 * ((pos - D3DFVF_XYZB1) / 2 + 1));
  }
  if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
  if (fvf & D3DFVF_PSIZE) offset += 4;
  if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
  if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
  const UINT count = std::min<UINT>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  for (UINT i = 0; i < count; ++i) {
    const DWORD f = (fvf >> (16 + 2 * i)) & 3;
    const BYTE type = f == D3DFVF_TEXTUREFORMAT1   ? (BYTE)D3DDECLTYPE_FLOAT1
                      : f == D3DFVF_TEXTUREFORMAT3 ? (BYTE)D3DDECLTYPE_FLOAT3
                      : f == D3DFVF_TEXTUREFORMAT4 ? (BYTE)D3DDECLTYPE_FLOAT4
                                                   : (BYTE)D3DDECLTYPE_FLOAT2;
    add(type, D3DDECLUSAGE_TEXCOORD, (BYTE)i, (WORD)(4 * ComponentsOf(type)));
  }
  out.push_back(D3DVERTEXELEMENT9{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0});
  return out;
}

Layout MakeLayout(std::vector<D3DVERTEXELEMENT9> elements) {
  Layout l;
  l.elements = std::move(elements);
  for (const D3DVERTEXELEMENT9& e : l.elements) {
    if (e.Stream == 0xFF) break;
    const int loc = LocationOf(e);
    if (loc < 0) continue;
    l.streams |= 1u << e.Stream;
    if (e.Usage == D3DDECLUSAGE_POSITIONT) l.inputs.positionT = 1;
    if (loc == kLocNormal) l.inputs.normal = 1;
    if (loc == kLocColor0) l.inputs.diffuse = 1;
    if (loc == kLocColor0 + 1) l.inputs.specular = 1;
    if (loc >= kLocTexCoord0) l.inputs.texSize[loc - kLocTexCoord0] = (uint8_t)ComponentsOf(e.Type);
  }
  return l;
}

float AsFloat(DWORD v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

void APIENTRY DebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                             const void* user);

class GlBackend final : public Backend {
 public:
  GlBackend(std::unique_ptr<Context> context, bool debug) : context_(std::move(context)), debug_(debug) {
    owner_ = std::this_thread::get_id();
    cpu_ = CreateNullBackend();
    context_->MakeCurrent();
    if (debug_) {
      glEnable(GL_DEBUG_OUTPUT);
      glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
      glDebugMessageCallback(DebugMessage, this);
    }
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);  // flat shading takes the first vertex
    // Direct3D's front faces are clockwise on screen (its CCW cull mode culls the others); the
    // upper-left origin leaves GL judging winding as seen on screen too.
    glFrontFace(GL_CW);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
    GLint align = 256;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
    uboAlign_ = (size_t)std::max(align, 16);
    // The uniform ring stays mapped: writing it never waits for draws still reading earlier parts,
    // only for the GPU to leave a quarter before it is written again (one fence per quarter).
    glCreateBuffers(1, &ubo_);
    const GLbitfield map = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glNamedBufferStorage(ubo_, kUboRing, nullptr, map);
    ring_ = static_cast<BYTE*>(glMapNamedBufferRange(ubo_, 0, kUboRing, map));
    glCreateBuffers(1, &streamVertices_);
    glCreateBuffers(1, &streamIndices_);
    glCreateSamplers(kSamplerSlots, samplers_);
    for (UINT i = 0; i < kSamplerSlots; ++i) glBindSampler(i, samplers_[i]);
    std::memset(samplerShadow_, 0xFF, sizeof samplerShadow_);
    glVertexAttrib4f(kLocColor0, 1.f, 1.f, 1.f, 1.f);  // missing diffuse reads opaque white
    glVertexAttrib4f(kLocColor0 + 1, 0.f, 0.f, 0.f, 0.f);
    glEnable(GL_SCISSOR_TEST);
    scissorOn_ = true;
    // Free until a call takes it: the device may be used on another thread from now on.
    context_->Release();
  }

  ~GlBackend() override {
    if (!context_->MakeCurrent()) {
      // Another thread holds the context: a GL call here would reach this thread's context (another
      // device's). The objects go with the context, destroyed where that is allowed.
      Retire(std::move(context_));
      return;
    }
    DeleteQueued();
    for (auto& f : fbos_) glDeleteFramebuffers(1, &f.second);
    for (auto& p : programs_) glDeleteProgram(p.second.name);
    for (auto& v : vaos_) glDeleteVertexArrays(1, &v.second.name);
    glDeleteSamplers(kSamplerSlots, samplers_);
    glDeleteFramebuffers(1, &presentFbo_);
    glDeleteFramebuffers(2, resolveFbos_);
    glDeleteProgram(windowProgram_);
    glDeleteVertexArrays(1, &windowVao_);
    glDeleteTextures(1, &rampTexture_);
    glDeleteSamplers(1, &windowSampler_);
    for (GLsync f : fences_)
      if (f) glDeleteSync(f);
    glUnmapNamedBuffer(ubo_);
    glDeleteBuffers(1, &ubo_);
    glDeleteBuffers(1, &streamVertices_);
    glDeleteBuffers(1, &streamIndices_);
  }

  const char* Name() const override { return "gl"; }

  void Reset(const DeviceState&) override {}

  // ---- resources ----

  HRESULT ResourceCreated(Resource& r) override {
    auto* g = new GlRes;
    // Only what may reach the GPU must fit GL's limits; system memory and scratch stay on the CPU.
    const bool gpu = r.pool == D3DPOOL_DEFAULT || r.pool == D3DPOOL_MANAGED;
    if (r.type == D3DRTYPE_TEXTURE || r.type == D3DRTYPE_CUBETEXTURE) {
      BaseTexture* t = TextureOf(r);
      g->levels = t->levelCount;
      g->faces = t->faces;
      g->target = r.type == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
      g->format = FormatFor(r.format);
      const Surface* top = t->At(0, 0);
      if (gpu && ((GLint)top->desc.Width > maxTextureSize_ || (GLint)top->desc.Height > maxTextureSize_)) {
        delete g;
        return D3DERR_OUTOFVIDEOMEMORY;
      }
    } else if (r.type == D3DRTYPE_SURFACE) {
      const Surface& s = static_cast<Surface&>(r);
      g->target = GL_TEXTURE_2D;
      g->format = FormatFor(s.desc.Format);
      if (s.desc.MultiSampleType != D3DMULTISAMPLE_NONE && s.desc.Pool == D3DPOOL_DEFAULT)
        g->samples = SampleCount(s.desc.MultiSampleType, s.desc.MultiSampleQuality);
      if (gpu && ((GLint)s.desc.Width > maxTextureSize_ || (GLint)s.desc.Height > maxTextureSize_)) {
        delete g;
        return D3DERR_OUTOFVIDEOMEMORY;
      }
    } else {
      g->target = GL_ARRAY_BUFFER;
      g->dirtyLo = 0;
      g->dirtyHi = BufferBytes(r).size();
    }
    g->where.assign((size_t)g->levels * g->faces, kCpuNewer);
    r.backendData = g;
    return D3D_OK;
  }

  void ResourceWritten(Resource& r, UINT level, UINT face, const RECT* region) override {
    GlRes* g = Res(r);
    if (!g) return;
    if (g->target == GL_ARRAY_BUFFER) {
      const size_t size = BufferBytes(r).size();
      const size_t lo = region ? (size_t)region->left : 0, hi = region ? (size_t)region->right : size;
      if (g->dirtyHi <= g->dirtyLo) g->dirtyLo = lo, g->dirtyHi = hi;
      else g->dirtyLo = std::min(g->dirtyLo, lo), g->dirtyHi = std::max(g->dirtyHi, hi);
      return;
    }
    const size_t i = (size_t)face * g->levels + level;
    if (i < g->where.size()) g->where[i] = kCpuNewer;
  }

  void ResourceDestroyed(Resource& r) override {
    GlRes* g = Res(r);
    if (!g) return;
    Delete(g->target == GL_ARRAY_BUFFER ? Kind::Buffer : Kind::Texture, g->name);
    Delete(Kind::Renderbuffer, g->multisampled);
    DropFbos(g->serial);
    for (auto& v : vaos_)
      for (GLuint& b : v.second.buffers)
        if (b == g->name && g->target == GL_ARRAY_BUFFER) b = 0;
    for (GLuint& b : boundTextures_)
      if (b == g->name && g->target != GL_ARRAY_BUFFER) b = 0;
    delete g;
    r.backendData = nullptr;
  }

  HRESULT ReadBack(Surface& s) override {
    GlRes* g = OwnerRes(s);
    if (!g) return D3D_OK;
    const size_t i = Index(*g, s);
    if (g->where[i] != kGpuNewer) return D3D_OK;
    if (!Use()) return D3DERR_INVALIDCALL;
    Resolve(s);
    ReadLevel(g->name, g->format, &s.data, s.level, g->target == GL_TEXTURE_CUBE_MAP ? s.face : 0);
    g->where[i] = kSynced;
    return D3D_OK;
  }

  void BufferLocked(Resource& r, UINT offset, UINT size, DWORD flags) override {
    GlRes* g = Res(r);
    if (g && (flags & D3DLOCK_DISCARD)) g->orphan = true;
    (void)offset, (void)size;
  }

  HRESULT DeclarationCreated(VertexDeclaration& d) override {
    d.backendData = new GlDecl;
    return D3D_OK;
  }
  void DeclarationDestroyed(VertexDeclaration& d) override {
    auto* g = static_cast<GlDecl*>(d.backendData);
    if (!g) return;
    auto it = vaos_.find(g->serial);
    if (it != vaos_.end()) {
      Delete(Kind::VertexArray, it->second.name);
      vaos_.erase(it);
    }
    layouts_.erase(g->serial);
    delete g;
    d.backendData = nullptr;
  }

  HRESULT ShaderCreated(Shader& shader) override {
    auto* g = new GlShader;
    if (shader.blob) {
      std::string error;
      bool refused = false;
      g->translated = TranslateBlob(shader, &g->code, &error, &refused);
      if (refused) {
        ReportProblem("shader refused: " + error);
        delete g;
        return D3DERR_INVALIDCALL;
      }
      if (!g->translated) ReportProblem("shader not drawn: " + error);
    } else {
      std::string error;
      g->translated = TranslateTokens(shader, &g->code, &error);
      if (!g->translated) {
        ReportProblem("shader refused by the gl back end: " + error);
        delete g;
        return D3DERR_INVALIDCALL;
      }
    }
    shader.backendData = g;
    return D3D_OK;
  }

  void ShaderDestroyed(Shader& shader) override {
    auto* g = static_cast<GlShader*>(shader.backendData);
    if (!g) return;
    // Its programs go with it: a shader made later at the same address never meets them.
    for (auto it = programs_.begin(); it != programs_.end();) {
      if (it->second.vertexShader == g->serial || it->second.pixelShader == g->serial) {
        if (boundProgram_ == it->second.name) boundProgram_ = 0;
        if (lastFixedProgram_ == it->second.name) lastFixedProgram_ = 0;
        Delete(Kind::Program, it->second.name);
        it = programs_.erase(it);
      } else {
        ++it;
      }
    }
    delete g;
    shader.backendData = nullptr;
  }

  void SwapChainCreated(SwapChain& c) override {
    auto* g = new GlChain;
    const HWND window = c.params.hDeviceWindow ? c.params.hDeviceWindow : c.device->focusWindow();
    g->window = window ? platform::NativeWindowHandle(window) : 0;
    g->windowHandle = window;
    if (g->window) context_->HoldWindow(g->window);
    c.backendData = g;
  }
  void SwapChainDestroyed(SwapChain& c) override {
    auto* g = static_cast<GlChain*>(c.backendData);
    if (!g) return;
    Delete(Kind::Texture, g->front);
    Delete(Kind::Window, (GLuint)g->window);
    delete g;
    c.backendData = nullptr;
  }

  // ---- pixels ----

  HRESULT Clear(const ClearArgs& args, const DeviceState& state) override {
    if (!Use()) return D3DERR_INVALIDCALL;
    Surface* targets[kRenderTargets] = {};
    if (args.flags & D3DCLEAR_TARGET) std::copy(state.renderTargets, state.renderTargets + kRenderTargets, targets);
    Surface* depth = (args.flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ? state.depthStencil : nullptr;
    if (!depth && std::none_of(targets, targets + kRenderTargets, [](Surface* t) { return t != nullptr; })) return D3D_OK;
    const GLuint fbo = Framebuffer(targets, depth);
    if (!fbo) return D3D_OK;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    boundFbo_ = fbo;
    std::vector<RECT> areas;
    if (args.rects.empty()) areas.push_back(args.area);
    for (const D3DRECT& r : args.rects) areas.push_back(pixels::IntersectRects(RECT{r.x1, r.y1, r.x2, r.y2}, args.area));
    // Clears write every channel and stencil bit, whatever the write masks say.
    glColorMaski(0, 1, 1, 1, 1), glColorMaski(1, 1, 1, 1, 1), glColorMaski(2, 1, 1, 1, 1), glColorMaski(3, 1, 1, 1, 1);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    raster_.valid = false;
    float rgba[4];
    pixels::ColorToFloats(args.color, rgba);
    for (const RECT& r : areas) {
      if (pixels::RectEmpty(r)) continue;
      Scissor(r);
      for (UINT i = 0; i < kRenderTargets; ++i)
        if (targets[i]) glClearNamedFramebufferfv(fbo, GL_COLOR, (GLint)i, rgba);
      if (depth && (args.flags & D3DCLEAR_ZBUFFER) && (args.flags & D3DCLEAR_STENCIL) && pixels::HasStencil(depth->desc.Format))
        glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, args.z, (GLint)(args.stencil & 0xFF));
      else {
        if (depth && (args.flags & D3DCLEAR_ZBUFFER)) glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &args.z);
        if (depth && (args.flags & D3DCLEAR_STENCIL)) {
          const GLint st = (GLint)(args.stencil & 0xFF);
          glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &st);
        }
      }
    }
    for (Surface* t : targets) MarkGpu(t);
    MarkGpu(depth);
    return D3D_OK;
  }

  // Fills and copies run on the CPU copies with the null back end's operations, so both back
  // ends give the same bytes; the written surface's GPU copy is refreshed before its next use.
  HRESULT ColorFill(Surface& s, const RECT& rect, D3DCOLOR color) override {
    HRESULT hr = ReadBack(s);
    if (FAILED(hr)) return hr;
    hr = cpu_->ColorFill(s, rect, color);
    MarkCpu(s);
    return hr;
  }

  HRESULT StretchRect(Surface& src, const RECT& sr, Surface& dst, const RECT& dr, D3DTEXTUREFILTERTYPE f) override {
    HRESULT hr = CopyOnGpu(src, sr, dst, dr, f);
    if (hr != S_FALSE) return hr;
    if (FAILED(hr = ReadBack(src)) || FAILED(hr = ReadBack(dst))) return hr;
    hr = cpu_->StretchRect(src, sr, dst, dr, f);
    MarkCpu(dst);
    return hr;
  }

  HRESULT UpdateSurface(Surface& src, const RECT& sr, Surface& dst, POINT dp) override {
    HRESULT hr;
    if (FAILED(hr = ReadBack(src)) || FAILED(hr = ReadBack(dst))) return hr;
    hr = cpu_->UpdateSurface(src, sr, dst, dp);
    MarkCpu(dst);
    return hr;
  }

  HRESULT GetRenderTargetData(Surface& rt, Surface& dst) override {
    HRESULT hr = ReadBack(rt);
    if (FAILED(hr)) return hr;
    hr = cpu_->GetRenderTargetData(rt, dst);
    MarkCpu(dst);
    return hr;
  }

  HRESULT GetFrontBufferData(SwapChain& chain, Surface& dst, POINT origin) override {
    auto* g = static_cast<GlChain*>(chain.backendData);
    if (g && g->frontNewer && g->front) {
      if (!Use()) return D3DERR_INVALIDCALL;
      chain.front.Allocate(chain.front.format, g->width, g->height, 4);
      ReadLevel(g->front, g->format, &chain.front, 0, 0);
      g->frontNewer = false;
    }
    const HRESULT hr = cpu_->GetFrontBufferData(chain, dst, origin);
    MarkCpu(dst);
    return hr;
  }

  HRESULT Present(SwapChain& chain, DWORD) override {
    Surface* back = chain.backBuffers[0];
    auto* g = static_cast<GlChain*>(chain.backendData);
    if (!g) {
      g = new GlChain;
      chain.backendData = g;
    }
    if (!Use()) return D3DERR_INVALIDCALL;
    GlRes* b = Resident(*back);
    if (!b) return D3D_OK;
    Resolve(*back);
    const UINT w = back->desc.Width, h = back->desc.Height;
    if (!g->front || g->width != w || g->height != h || g->format.internal != b->format.internal) {
      if (g->front) glDeleteTextures(1, &g->front);
      glCreateTextures(GL_TEXTURE_2D, 1, &g->front);
      glTextureStorage2D(g->front, 1, b->format.internal, (GLsizei)w, (GLsizei)h);
      g->width = w, g->height = h, g->format = b->format;
    }
    glCopyImageSubData(b->name, GL_TEXTURE_2D, 0, 0, 0, 0, g->front, GL_TEXTURE_2D, 0, 0, 0, 0, (GLsizei)w,
                       (GLsizei)h, 1);
    chain.front.format = back->data.format;
    g->frontNewer = true;
    if (g->window) PresentToWindow(chain, *g, b->name, w, h);
    glFlush();
    // A frame ends here: another thread may take the device's next frame.
    context_->Release();
    return D3D_OK;
  }

  // ---- scenes, markers ----

  void Scene(bool) override {}

  void Marker(bool begin, D3DCOLOR, const std::string& name) override {
    // D3DPERF markers reach every live device from any thread: only the thread that last took the
    // context takes them, and only while no other thread holds it.
    if (!debug_ || std::this_thread::get_id() != owner_.load() || !context_->MakeCurrent()) return;
    if (begin) glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, (GLsizei)name.size(), name.c_str());
    else if (markerDepth_ > 0) glPopDebugGroup();
    markerDepth_ += begin ? 1 : (markerDepth_ > 0 ? -1 : 0);
  }

  // ---- draws ----

  HRESULT Draw(const DrawArgs& a, const DeviceState& s, const ChangeList&) override {
    if (!Use()) return D3DERR_INVALIDCALL;
    GlShader* vs = s.vertexShader ? static_cast<GlShader*>(s.vertexShader->backendData) : nullptr;
    GlShader* ps = s.pixelShader ? static_cast<GlShader*>(s.pixelShader->backendData) : nullptr;
    if ((vs && !vs->translated) || (ps && !ps->translated)) {
      Once("a draw with an unreadable shader blob: the gl back end skips it");
      return D3D_OK;
    }
    // Targets.
    Surface* targets[kRenderTargets];
    std::copy(s.renderTargets, s.renderTargets + kRenderTargets, targets);
    const bool depthOn = s.depthStencil && (s.renderStates[D3DRS_ZENABLE] || s.renderStates[D3DRS_STENCILENABLE]);
    Surface* depth = depthOn ? s.depthStencil : nullptr;
    const GLuint fbo = Framebuffer(targets, depth);
    if (!fbo) return D3D_OK;
    if (boundFbo_ != fbo) {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
      boundFbo_ = fbo;
    }
    // Layout and vertex array.
    const uint64_t layoutKey = s.declaration ? static_cast<GlDecl*>(s.declaration->backendData)->serial
                                             : (uint64_t(1) << 63) | s.fvf;
    auto lit = layouts_.find(layoutKey);
    if (lit == layouts_.end())
      lit = layouts_.emplace(layoutKey, MakeLayout(s.declaration ? s.declaration->elements : FvfElements(s.fvf))).first;
    const Layout& layout = lit->second;
    Vao& vao = VaoFor(layoutKey, layout);
    // Textures and program.
    uint8_t kinds[8] = {};
    for (UINT st = 0; st < 8; ++st) {
      BaseTexture* t = s.textures[st];
      if (t) kinds[st] = t->faces == 6 ? 2 : 1;
    }
    FixedKey key;
    MakeFixedKey(s, layout.inputs, kinds, &key);
    const GLuint program = vs || ps ? ShaderProgramFor(vs, ps, &key, s) : ProgramFor(key);
    if (!program) return D3D_OK;
    if (program != boundProgram_) {
      glUseProgram(program);
      boundProgram_ = program;
    }
    if (!ps)
      for (UINT st = 0; st < key.stageCount; ++st)
        if (key.stages[st].kind) BindTexture(st, *s.textures[st], s);
    for (GlShader* sh : {vs, ps}) {
      if (!sh) continue;
      for (const ShaderSampler& sm : sh->code.samplers) {
        const UINT unit = SamplerUnit(sh->code.pixel, sm.index);
        if (unit >= kSamplerSlots) continue;
        if (s.textures[unit]) BindTexture(unit, *s.textures[unit], s);
        else UnbindTexture(unit);
      }
    }
    ReserveRing(sizeof(FixedBlock) + sizeof s.vsF + sizeof s.psF + kFixedPixelBytes);
    if (vs) Upload(kVertexRegisters, s.vsF, sizeof s.vsF);
    if (ps) Upload(kPixelRegisters, s.psF, sizeof s.psF);
    // Uniforms.
    FixedBlock block;
    MakeFixedBlock(s, key, &block);
    Upload(kFixedVertex, &block, sizeof block);
    Upload(kFixedPixel, reinterpret_cast<const BYTE*>(&block) + kFixedPixelOffset, kFixedPixelBytes);
    ApplyRaster(s, depth != nullptr, targets);
    Viewport(s.viewport);
    // Geometry.
    const GLenum mode = PrimitiveMode(a.primitive);
    if (a.call == DrawCall::PrimitiveUP || a.call == DrawCall::IndexedPrimitiveUP) {
      glNamedBufferData(streamVertices_, a.userVertexBytes, a.userVertices, GL_STREAM_DRAW);
      BindStream(vao, 0, streamVertices_, 0, (GLsizei)a.userStride);
      glBindVertexArray(vao.name);
      if (a.call == DrawCall::PrimitiveUP) {
        glDrawArrays(mode, 0, (GLsizei)a.vertexCount);
      } else {
        glNamedBufferData(streamIndices_, a.userIndexBytes, a.userIndices, GL_STREAM_DRAW);
        if (vao.elements != streamIndices_) glVertexArrayElementBuffer(vao.name, vao.elements = streamIndices_);
        glDrawElements(mode, (GLsizei)a.vertexCount,
                       a.userIndexFormat == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
      }
      vao.buffers[0] = 0;  // the stream buffer is re-specified by the next UP draw
    } else {
      for (UINT st = 0; st < kStreams; ++st) {
        if (!(layout.streams & (1u << st))) continue;
        const StreamSource& src = s.streams[st];
        const GLuint buf = BufferName(*src.buffer);
        BindStream(vao, st, buf, src.offset, (GLsizei)src.stride);
      }
      glBindVertexArray(vao.name);
      if (a.call == DrawCall::Primitive) {
        glDrawArrays(mode, (GLint)a.startVertex, (GLsizei)a.vertexCount);
      } else {
        const GLuint ib = BufferName(*s.indices);
        if (vao.elements != ib) glVertexArrayElementBuffer(vao.name, vao.elements = ib);
        const bool wide = s.indices->format == D3DFMT_INDEX32;
        glDrawElementsBaseVertex(mode, (GLsizei)a.vertexCount, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 (const void*)(uintptr_t)(a.startIndex * (wide ? 4 : 2)), a.baseVertex);
      }
    }
    for (Surface* t : targets) MarkGpu(t);
    if (depth && (s.renderStates[D3DRS_ZWRITEENABLE] || s.renderStates[D3DRS_STENCILENABLE])) MarkGpu(depth);
    return D3D_OK;
  }

  void DrawRefused(const DrawArgs&, const DeviceState&, HRESULT) override {}
  void Record(platform::d3d9test::LogEntry&&) override {}
  bool TakeLog(std::vector<platform::d3d9test::LogEntry>*) override { return false; }

  HRESULT Validate(const DeviceState& s) override {
    for (UINT st = 0; st < kStages; ++st) {
      const DWORD* ss = s.stageStates[st];
      if (ss[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
      if (!StageOpBuilt(ss[D3DTSS_COLOROP])) return D3DERR_UNSUPPORTEDCOLOROPERATION;
      if (!StageOpBuilt(ss[D3DTSS_ALPHAOP])) return D3DERR_UNSUPPORTEDALPHAOPERATION;
      for (DWORD arg : {ss[D3DTSS_COLORARG0], ss[D3DTSS_COLORARG1], ss[D3DTSS_COLORARG2]})
        if (!StageArgBuilt(arg)) return D3DERR_UNSUPPORTEDCOLORARG;
      for (DWORD arg : {ss[D3DTSS_ALPHAARG0], ss[D3DTSS_ALPHAARG1], ss[D3DTSS_ALPHAARG2]})
        if (!StageArgBuilt(arg)) return D3DERR_UNSUPPORTEDALPHAARG;
    }
    return D3D_OK;
  }

  void LimitCaps(D3DCAPS9* caps) override { LimitCapsForGl(caps); }

  bool Counters(BackendCounters* c) override {
    *c = counters_;
    return true;
  }

  void WaitForGpu() override {
    if (Use()) glFinish();
  }

  void DebugReport(GLenum type, GLenum severity, const char* message) {
    if (type == GL_DEBUG_TYPE_ERROR) ++counters_.glErrors;
    // Compiler remarks (the wrapped shaders' globals "used uninitialized") are not worth a line.
    if (type != GL_DEBUG_TYPE_ERROR && severity != GL_DEBUG_SEVERITY_HIGH) return;
    std::fprintf(stderr, "gl: %s\n", message);
  }

 private:
  static constexpr size_t kUboRing = size_t(4) << 20;

  // Before GL calls: the context current on the calling thread, moved here when no other thread
  // holds it. False, with one line until a call succeeds again, when it cannot move: the caller
  // fails instead of reporting work it has not done.
  bool Use() {
    if (!context_->HeldHere()) {
      if (!context_->MakeCurrent()) {
        if (!refusedLogged_.exchange(true))
          ReportProblem("a gl device used on a thread other than the one holding its context: the call fails");
        return false;
      }
      owner_ = std::this_thread::get_id();
    }
    if (refusedLogged_.load(std::memory_order_relaxed)) refusedLogged_ = false;
    if (pending_) DeleteQueued();
    return true;
  }

  // GL objects to delete. Objects may go on any thread (releases reach a device from elsewhere,
  // objects go at exit), but a GL call on a thread not holding the device's context would reach
  // whatever context that thread has (another device's, deleting its objects). Those deletions
  // wait for the device's next use.
  enum class Kind : uint8_t { Texture, Buffer, Renderbuffer, Framebuffer, VertexArray, Program, Window };
  void Delete(Kind kind, GLuint name) {
    if (!name) return;
    if (!context_->HeldHere()) {
      std::lock_guard<std::mutex> lock(queueMutex_);
      queued_.emplace_back(kind, name);
      pending_ = true;
      return;
    }
    DeleteNow(kind, name);
  }
  void DeleteNow(Kind kind, GLuint name) {
    switch (kind) {
      case Kind::Texture: glDeleteTextures(1, &name); break;
      case Kind::Buffer: glDeleteBuffers(1, &name); break;
      case Kind::Renderbuffer: glDeleteRenderbuffers(1, &name); break;
      case Kind::Framebuffer: glDeleteFramebuffers(1, &name); break;
      case Kind::VertexArray: glDeleteVertexArrays(1, &name); break;
      case Kind::Program: glDeleteProgram(name); break;
      case Kind::Window: context_->ReleaseWindow(name); break;
    }
  }
  void DeleteQueued() {
    std::vector<std::pair<Kind, GLuint>> queued;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      queued.swap(queued_);
      pending_ = false;
    }
    for (const auto& q : queued) DeleteNow(q.first, q.second);
  }

  // Draws a presented image into its chain's window and swaps. Leaves the shadows of the state
  // it touches invalid, so the next draw sets them again.
  // A window that shows in a part of its X window (behind the desktop icons, on the root) gets that
  // part only, and nothing while it is hidden.
  void PresentToWindow(const SwapChain& chain, const GlChain& g, GLuint image, UINT w, UINT h) {
    RECT part = {0, 0, 0, 0};
    gl::WindowArea area;
    const bool inPart = platform::NativeWindowArea(g.windowHandle, &part);
    if (inPart) {
      if (part.right <= part.left || part.bottom <= part.top) return;
      area = {(int)part.left, (int)part.top, (int)(part.right - part.left), (int)(part.bottom - part.top)};
    }
    int ww = 0, wh = 0;
    if (!context_->BeginWindow(g.window, inPart ? &area : nullptr, &ww, &wh)) {
      Once("a window the gl back end cannot draw into: its presents stay off-screen");
      return;
    }
    if (!inPart) area = {0, 0, ww, wh};
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    boundFbo_ = 0;
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, 1, 1, 1, 1);
    raster_.valid = false;
    const GLenum filter = (UINT)area.width == w && (UINT)area.height == h ? GL_NEAREST : GL_LINEAR;
    // The area's rows in GL's bottom-up order.
    const GLint bottom = wh - area.y - area.height, top = wh - area.y;
    if (IdentityRamp(chain.gamma)) {
      if (!presentFbo_) glCreateFramebuffers(1, &presentFbo_);
      glNamedFramebufferTexture(presentFbo_, GL_COLOR_ATTACHMENT0, image, 0);
      glNamedFramebufferReadBuffer(presentFbo_, GL_COLOR_ATTACHMENT0);
      glBlitNamedFramebuffer(presentFbo_, 0, 0, 0, (GLint)w, (GLint)h, area.x, top, area.x + area.width, bottom,
                             GL_COLOR_BUFFER_BIT, filter);
    } else {
      DrawThroughRamp(chain.gamma, image, filter, area.x, bottom, area.width, area.height);
    }
    glEnable(GL_SCISSOR_TEST);
    context_->EndWindow(g.window, SwapInterval(chain.params.PresentationInterval), inPart ? &area : nullptr);
  }

  // Into the window's framebuffer rectangle (x, y from its bottom left, width, height).
  void DrawThroughRamp(const D3DGAMMARAMP& gamma, GLuint image, GLenum filter, int x, int y, int width, int height) {
    if (!windowProgram_) {
      windowProgram_ = Link(kWindowVertex, kWindowPixel);
      glCreateVertexArrays(1, &windowVao_);
      glCreateTextures(GL_TEXTURE_2D, 1, &rampTexture_);
      glTextureStorage2D(rampTexture_, 1, GL_R16, 256, 3);
      glCreateSamplers(1, &windowSampler_);
      glSamplerParameteri(windowSampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glSamplerParameteri(windowSampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    if (!windowProgram_) return;
    if (std::memcmp(&gamma, &lastRamp_, sizeof gamma) != 0) {
      lastRamp_ = gamma;
      glTextureSubImage2D(rampTexture_, 0, 0, 0, 256, 3, GL_RED, GL_UNSIGNED_SHORT, &gamma);
    }
    glSamplerParameteri(windowSampler_, GL_TEXTURE_MIN_FILTER, (GLint)filter);
    glSamplerParameteri(windowSampler_, GL_TEXTURE_MAG_FILTER, (GLint)filter);
    // Units past the device's samplers: no shadow to disturb.
    const GLuint imageUnit = kSamplerSlots, rampUnit = kSamplerSlots + 1;
    glBindTextureUnit(imageUnit, image);
    glBindSampler(imageUnit, windowSampler_);
    glBindTextureUnit(rampUnit, rampTexture_);
    glUseProgram(windowProgram_);
    boundProgram_ = 0;
    glProgramUniform1i(windowProgram_, glGetUniformLocation(windowProgram_, "image"), (GLint)imageUnit);
    glProgramUniform1i(windowProgram_, glGetUniformLocation(windowProgram_, "ramp"), (GLint)rampUnit);
    glDisable(GL_BLEND), glDisable(GL_DEPTH_TEST), glDisable(GL_STENCIL_TEST), glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(x, y, width, height);
    viewport_.fill(-1);
    glBindVertexArray(windowVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }

  void Once(const std::string& message) {
    if (logged_.insert({message, true}).second) ReportProblem(message);
  }

  static std::vector<BYTE>& BufferBytes(Resource& r) {
    return r.type == D3DRTYPE_VERTEXBUFFER ? static_cast<VertexBuffer&>(r).buffer.bytes
                                           : static_cast<IndexBuffer&>(r).buffer.bytes;
  }
  static BaseTexture* TextureOf(Resource& r) {
    return r.type == D3DRTYPE_CUBETEXTURE ? static_cast<BaseTexture*>(static_cast<CubeTexture*>(&r))
                                          : static_cast<BaseTexture*>(static_cast<Texture*>(&r));
  }
  static GlRes* Res(Resource& r) { return static_cast<GlRes*>(r.backendData); }
  static GlRes* OwnerRes(Surface& s) { return s.container ? Res(s.container->AsResource()) : Res(s); }
  static size_t Index(const GlRes& g, const Surface& s) {
    return s.container ? (size_t)s.face * g.levels + s.level : 0;
  }

  void MarkGpu(Surface* s) {
    if (!s) return;
    if (GlRes* g = OwnerRes(*s)) {
      g->where[Index(*g, *s)] = kGpuNewer;
      if (g->samples) g->msNewer = true, g->msStale = false;
    }
  }
  void MarkCpu(Surface& s) {
    if (GlRes* g = OwnerRes(s)) {
      g->where[Index(*g, s)] = kCpuNewer;
      if (g->samples) g->msNewer = false, g->msStale = true;
    }
  }

  // A copy between surfaces whose newest bytes are on the GPU (between swap chains' back buffers,
  // from render targets) as a blit, when it gives the CPU copy's bytes: same format, and point
  // sampling where the size changes (the CPU's and GL's nearest texel agree). S_FALSE: a copy for
  // the CPU copies.
  HRESULT CopyOnGpu(Surface& src, const RECT& sr, Surface& dst, const RECT& dr, D3DTEXTUREFILTERTYPE f) {
    GlRes* gs = OwnerRes(src);
    GlRes* gd = OwnerRes(dst);
    if (!gs || !gd || src.desc.Format != dst.desc.Format || gs->where[Index(*gs, src)] != kGpuNewer) return S_FALSE;
    if (dst.desc.Pool != D3DPOOL_DEFAULT || gd->samples || gs->format.path == Path::Depth ||
        gs->format.path == Path::Compressed || gs->format.path == Path::White)
      return S_FALSE;
    const bool scaled = sr.right - sr.left != dr.right - dr.left || sr.bottom - sr.top != dr.bottom - dr.top;
    if (scaled && f != D3DTEXF_NONE && f != D3DTEXF_POINT) return S_FALSE;
    if (!Use()) return D3DERR_INVALIDCALL;
    Resolve(src);
    if (!gs->name || !Resident(dst)) return S_FALSE;
    if (!resolveFbos_[0]) glCreateFramebuffers(2, resolveFbos_);
    auto attach = [&](GLuint fbo, const GlRes& g, const Surface& s, bool on) {
      const GLuint name = on ? g.name : 0;
      if (g.target == GL_TEXTURE_CUBE_MAP && on)
        glNamedFramebufferTextureLayer(fbo, GL_COLOR_ATTACHMENT0, name, (GLint)s.level, (GLint)s.face);
      else
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, name, on ? (GLint)s.level : 0);
    };
    attach(resolveFbos_[0], *gs, src, true);
    attach(resolveFbos_[1], *gd, dst, true);
    glNamedFramebufferReadBuffer(resolveFbos_[0], GL_COLOR_ATTACHMENT0);
    glNamedFramebufferDrawBuffer(resolveFbos_[1], GL_COLOR_ATTACHMENT0);
    glDisable(GL_SCISSOR_TEST);
    glBlitNamedFramebuffer(resolveFbos_[0], resolveFbos_[1], sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top,
                           dr.right, dr.bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_SCISSOR_TEST);
    attach(resolveFbos_[0], *gs, src, false);
    attach(resolveFbos_[1], *gd, dst, false);
    MarkGpu(&dst);
    return D3D_OK;
  }

  // Direct3D's sample count: type n is n samples, NONMASKABLE quality q 2^(q+1); GL's limit caps both.
  GLsizei SampleCount(D3DMULTISAMPLE_TYPE type, DWORD quality) const {
    const GLint wanted = type == D3DMULTISAMPLE_NONMASKABLE ? 2 << std::min<DWORD>(quality, 4) : (GLint)type;
    return (GLsizei)std::max(1, std::min(wanted, maxSamples_));
  }

  void ResolveBlit(const GlRes& g, GLuint from, bool fromMultisampled, GLuint to, bool toMultisampled, UINT w, UINT h) {
    if (!resolveFbos_[0]) glCreateFramebuffers(2, resolveFbos_);
    // Depth surfaces are all held as depth with stencil.
    const bool depth = g.format.path == Path::Depth;
    const GLenum point = depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
    auto attach = [&](GLuint fbo, GLuint name, bool renderbuffer) {
      if (renderbuffer) glNamedFramebufferRenderbuffer(fbo, point, GL_RENDERBUFFER, name);
      else glNamedFramebufferTexture(fbo, point, name, 0);
    };
    attach(resolveFbos_[0], from, fromMultisampled);
    attach(resolveFbos_[1], to, toMultisampled);
    const GLbitfield mask = depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
    glDisable(GL_SCISSOR_TEST);  // blits obey the scissor test
    glBlitNamedFramebuffer(resolveFbos_[0], resolveFbos_[1], 0, 0, (GLint)w, (GLint)h, 0, 0, (GLint)w, (GLint)h, mask,
                           GL_NEAREST);
    glEnable(GL_SCISSOR_TEST);
    attach(resolveFbos_[0], 0, fromMultisampled);
    attach(resolveFbos_[1], 0, toMultisampled);
  }

  // The draws of a multisampled surface's renderbuffer into its texture (before reads and presents).
  void Resolve(Surface& s) {
    GlRes* g = OwnerRes(s);
    if (!g || !g->samples || !g->msNewer || !g->multisampled) return;
    ResolveBlit(*g, g->multisampled, true, g->name, false, s.desc.Width, s.desc.Height);
    g->msNewer = false;
  }

  // A multisampled surface's renderbuffer, made on first use and given the texture's bytes
  // whenever those are newer (every sample takes the texel).
  void SyncMultisampled(Surface& s) {
    GlRes* g = OwnerRes(s);
    if (!g || !g->samples) return;
    if (!g->multisampled) {
      glCreateRenderbuffers(1, &g->multisampled);
      glNamedRenderbufferStorageMultisample(g->multisampled, g->samples, g->format.internal, (GLsizei)s.desc.Width,
                                            (GLsizei)s.desc.Height);
    }
    if (!g->msStale) return;
    ResolveBlit(*g, g->name, false, g->multisampled, true, s.desc.Width, s.desc.Height);
    g->msStale = false;
  }

  // Makes the GL texture of a resource and uploads every level whose CPU copy is newer.
  GlRes* ResidentTexture(Resource& r) {
    GlRes* g = Res(r);
    if (!g) return nullptr;
    const bool cube = g->target == GL_TEXTURE_CUBE_MAP;
    BaseTexture* t = r.type == D3DRTYPE_SURFACE ? nullptr : TextureOf(r);
    if (!g->name) {
      const Surface* top = t ? t->At(0, 0) : static_cast<Surface*>(&r);
      glCreateTextures(g->target, 1, &g->name);
      glTextureStorage2D(g->name, (GLsizei)g->levels, g->format.internal, (GLsizei)top->desc.Width,
                         (GLsizei)top->desc.Height);
      glTextureParameteri(g->name, GL_TEXTURE_MAX_LEVEL, (GLint)g->levels - 1);
      // One- and two-channel formats sample their missing channels as one, as Direct3D does.
      if (g->format.channels < 2) glTextureParameteri(g->name, GL_TEXTURE_SWIZZLE_G, GL_ONE);
      if (g->format.channels < 3) glTextureParameteri(g->name, GL_TEXTURE_SWIZZLE_B, GL_ONE);
      if (glGetError() == GL_OUT_OF_MEMORY) Once("a GL texture could not be allocated");
    }
    for (UINT f = 0; f < g->faces; ++f)
      for (UINT l = 0; l < g->levels; ++l) {
        uint8_t& w = g->where[(size_t)f * g->levels + l];
        if (w != kCpuNewer) continue;
        Surface* s = t ? t->At(f, l) : static_cast<Surface*>(&r);
        UploadLevel(g->name, g->target, g->format, s->data, l, cube ? f : 0);
        w = kSynced;
      }
    return g;
  }
  GlRes* Resident(Surface& s) {
    return ResidentTexture(s.container ? s.container->AsResource() : static_cast<Resource&>(s));
  }

  GLuint BufferName(Resource& r) {
    GlRes* g = Res(r);
    if (!g) return 0;
    const std::vector<BYTE>& bytes = BufferBytes(r);
    if (!g->name) {
      glCreateBuffers(1, &g->name);
      glNamedBufferData(g->name, (GLsizeiptr)bytes.size(), bytes.data(), GL_DYNAMIC_DRAW);
      g->dirtyLo = g->dirtyHi = 0;
      g->orphan = false;
    }
    if (g->dirtyHi > g->dirtyLo) {
      if (g->orphan || (g->dirtyLo == 0 && g->dirtyHi >= bytes.size()))
        glNamedBufferData(g->name, (GLsizeiptr)bytes.size(), bytes.data(), GL_DYNAMIC_DRAW);
      else
        glNamedBufferSubData(g->name, (GLintptr)g->dirtyLo, (GLsizeiptr)(g->dirtyHi - g->dirtyLo),
                             bytes.data() + g->dirtyLo);
      g->dirtyLo = g->dirtyHi = 0;
      g->orphan = false;
    }
    return g->name;
  }

  // ---- framebuffers ----

  using FboKey = std::array<uint64_t, 2 * (kRenderTargets + 1)>;

  static void KeyPart(Surface* s, uint64_t* serial, uint64_t* sub) {
    GlRes* g = s ? OwnerRes(*s) : nullptr;
    *serial = g ? g->serial : 0;
    *sub = s ? ((uint64_t)s->face << 32 | s->level) : 0;
  }

  void Attach(GLuint fbo, GLenum point, Surface& s) {
    GlRes* g = Resident(s);
    if (!g) return;
    if (g->samples) glNamedFramebufferRenderbuffer(fbo, point, GL_RENDERBUFFER, g->multisampled);
    else if (g->target == GL_TEXTURE_CUBE_MAP)
      glNamedFramebufferTextureLayer(fbo, point, g->name, (GLint)s.level, (GLint)s.face);
    else
      glNamedFramebufferTexture(fbo, point, g->name, (GLint)s.level);
  }

  GLuint Framebuffer(Surface* const targets[kRenderTargets], Surface* depth) {
    FboKey key{};
    for (UINT i = 0; i < kRenderTargets; ++i) KeyPart(targets[i], &key[2 * i], &key[2 * i + 1]);
    KeyPart(depth, &key[2 * kRenderTargets], &key[2 * kRenderTargets + 1]);
    // Contents first: a partial draw or clear keeps what the CPU wrote.
    for (UINT i = 0; i < kRenderTargets; ++i)
      if (targets[i]) Resident(*targets[i]), SyncMultisampled(*targets[i]);
    if (depth) Resident(*depth), SyncMultisampled(*depth);
    auto it = fbos_.find(key);
    if (it != fbos_.end()) return it->second;
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    GLenum buffers[kRenderTargets];
    for (UINT i = 0; i < kRenderTargets; ++i) {
      buffers[i] = targets[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
      if (targets[i]) Attach(fbo, GL_COLOR_ATTACHMENT0 + i, *targets[i]);
    }
    glNamedFramebufferDrawBuffers(fbo, kRenderTargets, buffers);
    if (depth) Attach(fbo, pixels::HasStencil(depth->desc.Format) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, *depth);
    if (glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      Once("an incomplete combination of render targets and depth surface: its draws are skipped");
      glDeleteFramebuffers(1, &fbo);
      fbo = 0;
    }
    if (fbo) fbos_.emplace(key, fbo);
    return fbo;
  }

  void DropFbos(uint64_t serial) {
    for (auto it = fbos_.begin(); it != fbos_.end();) {
      bool uses = false;
      for (UINT i = 0; i < it->first.size(); i += 2) uses |= it->first[i] == serial;
      if (uses) {
        if (boundFbo_ == it->second) boundFbo_ = 0;
        Delete(Kind::Framebuffer, it->second);
        it = fbos_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // ---- draw state ----

  Vao& VaoFor(uint64_t key, const Layout& layout) {
    auto it = vaos_.find(key);
    if (it != vaos_.end()) return it->second;
    Vao v;
    glCreateVertexArrays(1, &v.name);
    for (const D3DVERTEXELEMENT9& e : layout.elements) {
      if (e.Stream == 0xFF) break;
      const int loc = LocationOf(e);
      if (loc < 0) continue;
      const AttribFormat f = AttribOf(e.Type);
      glEnableVertexArrayAttrib(v.name, (GLuint)loc);
      glVertexArrayAttribFormat(v.name, (GLuint)loc, f.size, f.type, f.normalized, e.Offset);
      glVertexArrayAttribBinding(v.name, (GLuint)loc, e.Stream);
    }
    return vaos_.emplace(key, v).first->second;
  }

  void BindStream(Vao& v, UINT stream, GLuint buffer, GLintptr offset, GLsizei stride) {
    if (v.buffers[stream] == buffer && v.offsets[stream] == offset && v.strides[stream] == stride && buffer != streamVertices_)
      return;
    glVertexArrayVertexBuffer(v.name, stream, buffer, offset, stride);
    v.buffers[stream] = buffer, v.offsets[stream] = offset, v.strides[stream] = stride;
  }

  GLuint ProgramFor(const FixedKey& key) {
    // Consecutive draws mostly share their key: no lookup then.
    if (lastFixedProgram_ && std::memcmp(&lastFixedKey_, &key, sizeof key) == 0) {
      ++counters_.cacheHits;
      return lastFixedProgram_;
    }
    lastFixedKey_ = key;
    lastFixedProgram_ = ProgramForKey(key);
    return lastFixedProgram_;
  }

  GLuint ProgramForKey(const FixedKey& key) {
    std::string k(reinterpret_cast<const char*>(&key), sizeof key);
    auto it = programs_.find(k);
    if (it != programs_.end()) {
      ++counters_.cacheHits;
      return it->second.name;
    }
    Program p;
    p.name = Link(FixedVertexSource(key), FixedPixelSource(key));
    programs_.emplace(std::move(k), p);
    return p.name;
  }

  // A program with at least one shader half; a fixed-function half comes from the key.
  GLuint ShaderProgramFor(GlShader* vs, GlShader* ps, FixedKey* key, const DeviceState& s) {
    WrapOptions opt;
    opt.clipPlanes = (uint8_t)(s.renderStates[D3DRS_CLIPPLANEENABLE] & 0x3F);
    opt.alphaFunc = key->alphaFunc;
    opt.flat = key->flat;
    opt.fog = ps && key->fog && (ps->code.version & 0xFFFF) < 0x0300;
    if (key->fog == 5) opt.tableFog = key->tableFog, opt.wFog = key->wFog;
    key->allCoords = vs ? 0 : 1;
    key->shaderVertex = vs ? 1 : 0;
    std::string k = "S";
    const uint64_t ids[2] = {vs ? vs->serial : 0, ps ? ps->serial : 0};
    k.append(reinterpret_cast<const char*>(ids), sizeof ids);
    k.append(reinterpret_cast<const char*>(&opt), sizeof opt);
    if (!vs || !ps) k.append(reinterpret_cast<const char*>(key), sizeof *key);
    auto it = programs_.find(k);
    if (it != programs_.end()) {
      ++counters_.cacheHits;
      return it->second.name;
    }
    Program p;
    p.vertexShader = ids[0], p.pixelShader = ids[1];
    p.name = Link(vs ? ShaderVertexSource(vs->code, opt) : FixedVertexSource(*key),
                  ps ? ShaderPixelSource(ps->code, opt) : FixedPixelSource(*key));
    programs_.emplace(std::move(k), p);
    return p.name;
  }

  // A uniform block's data (a register file: register cN at offset 16N), streamed and bound only
  // when it changed since it was last bound.
  void Upload(GLuint binding, const void* data, size_t size) {
    BlockShadow& b = blocks_[binding];
    if (b.bound && b.last.size() == size && std::memcmp(b.last.data(), data, size) == 0) return;
    b.last.assign((const BYTE*)data, (const BYTE*)data + size);
    const size_t at = Stream(data, size);
    glBindBufferRange(GL_UNIFORM_BUFFER, binding, ubo_, (GLintptr)at, (GLsizeiptr)size);
    b.bound = true;
  }

  GLuint Compile(GLenum stage, const std::string& source, std::string* log) {
    GLuint s = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char buf[4096] = {};
      glGetShaderInfoLog(s, sizeof buf - 1, nullptr, buf);
      *log += buf;
    }
    return s;
  }

  GLuint Link(const std::string& vs, const std::string& ps) {
    std::string log;
    const GLuint v = Compile(GL_VERTEX_SHADER, vs, &log), f = Compile(GL_FRAGMENT_SHADER, ps, &log);
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
      char buf[4096] = {};
      glGetProgramInfoLog(p, sizeof buf - 1, nullptr, buf);
      log += buf;
      ++counters_.glslFailures;
      ReportProblem("GLSL program failed: " + log + "\n" + vs + "\n" + ps);
      glDeleteProgram(p);
      return 0;
    }
    ++counters_.programsBuilt;
    DumpProgram(vs, ps);
    return p;
  }

  void DumpProgram(const std::string& vs, const std::string& ps) {
    const char* dir = std::getenv("LUMIVALE_GL_DUMP");
    if (!dir || !*dir || dumpFailed_) return;
    const std::string base = std::string(dir) + "/program" + std::to_string(counters_.programsBuilt);
    for (int i = 0; i < 2; ++i) {
      FILE* f = std::fopen((base + (i ? ".frag" : ".vert")).c_str(), "wb");
      if (!f) {
        dumpFailed_ = true;
        ReportProblem(std::string("LUMIVALE_GL_DUMP folder \"") + dir + "\" is not writable: no GLSL dump");
        return;
      }
      const std::string& text = i ? ps : vs;
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }

  // Before a draw's uniforms: room for all of them, or back to the ring's start. Blocks written
  // before may be overwritten from there on, so every block is written and bound again.
  void ReserveRing(size_t bytes) {
    if (uboHead_ + bytes + kBlockBindings * uboAlign_ <= kUboRing) return;
    uboHead_ = 0;
    for (BlockShadow& b : blocks_) b.bound = false;
  }

  // Copies into the uniform ring (room reserved); its offset.
  size_t Stream(const void* data, size_t size) {
    constexpr size_t kQuarter = kUboRing / 4;
    size_t at = (uboHead_ + uboAlign_ - 1) / uboAlign_ * uboAlign_;
    if (at / kQuarter != (at + size - 1) / kQuarter) at = (at + size - 1) / kQuarter * kQuarter;  // no straddling
    const size_t quarter = at / kQuarter;
    if (quarter != quarter_) {
      // Leaving a quarter: fence it. Entering one: wait until the GPU has read what it held.
      fences_[quarter_] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
      if (GLsync f = fences_[quarter]) {
        glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, ~GLuint64(0));
        glDeleteSync(f);
        fences_[quarter] = nullptr;
      }
      quarter_ = quarter;
    }
    std::memcpy(ring_ + at, data, size);
    uboHead_ = at + size;
    return at;
  }

  // A unit a shader samples without a texture keeps none: GL samples an incomplete texture as
  // (0, 0, 0, 1), what Direct3D 9 samples where no texture is set.
  void UnbindTexture(UINT unit) {
    if (!boundTextures_[unit]) return;
    glBindTextureUnit(unit, 0);
    boundTextures_[unit] = 0;
  }

  void BindTexture(UINT unit, BaseTexture& t, const DeviceState& s) {
    GlRes* g = ResidentTexture(t.AsResource());
    if (!g) return UnbindTexture(unit);
    if (boundTextures_[unit] != g->name) {
      glBindTextureUnit(unit, g->name);
      boundTextures_[unit] = g->name;
    }
    const DWORD* ss = s.samplerStates[unit];
    const GLint base = (GLint)std::min<DWORD>(std::max<DWORD>(ss[D3DSAMP_MAXMIPLEVEL], t.lod), g->levels - 1);
    if (g->baseLevel != base) {
      glTextureParameteri(g->name, GL_TEXTURE_BASE_LEVEL, base);
      g->baseLevel = base;
    }
    DWORD* shadow = samplerShadow_[unit];
    const GLuint sm = samplers_[unit];
    auto changed = [&](DWORD type) {
      if (shadow[type] == ss[type]) return false;
      shadow[type] = ss[type];
      return true;
    };
    if (changed(D3DSAMP_ADDRESSU)) glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, (GLint)AddressMode(ss[D3DSAMP_ADDRESSU]));
    if (changed(D3DSAMP_ADDRESSV)) glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, (GLint)AddressMode(ss[D3DSAMP_ADDRESSV]));
    if (changed(D3DSAMP_ADDRESSW)) glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, (GLint)AddressMode(ss[D3DSAMP_ADDRESSW]));
    if (changed(D3DSAMP_BORDERCOLOR)) {
      float c[4];
      pixels::ColorToFloats(ss[D3DSAMP_BORDERCOLOR], c);
      glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, c);
    }
    const bool mag = changed(D3DSAMP_MAGFILTER), min = changed(D3DSAMP_MINFILTER), mip = changed(D3DSAMP_MIPFILTER);
    if (mag) glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, ss[D3DSAMP_MAGFILTER] <= D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR);
    if (min || mip || changed(D3DSAMP_MAXANISOTROPY)) {
      const bool linear = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
      const DWORD m = ss[D3DSAMP_MIPFILTER];
      GLenum f = linear ? GL_LINEAR : GL_NEAREST;
      if (m == D3DTEXF_POINT) f = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
      else if (m >= D3DTEXF_LINEAR) f = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
      glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, (GLint)f);
      const float aniso = ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC ? (float)std::max<DWORD>(ss[D3DSAMP_MAXANISOTROPY], 1) : 1.f;
      glSamplerParameterf(sm, GL_TEXTURE_MAX_ANISOTROPY, std::min(aniso, 16.f));
    }
    if (changed(D3DSAMP_MIPMAPLODBIAS)) glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, AsFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
  }

  struct Raster {
    bool valid = false;
    std::array<DWORD, 40> values{};
  };

  void Enable(GLenum cap, bool on, bool& shadow) {
    if (shadow == on && raster_.valid) return;
    shadow = on;
    on ? glEnable(cap) : glDisable(cap);
  }

  void Scissor(const RECT& r) {
    const std::array<GLint, 4> v{r.left, r.top, r.right - r.left, r.bottom - r.top};
    if (v == scissor_) return;
    scissor_ = v;
    glScissor(v[0], v[1], v[2], v[3]);
  }

  void Viewport(const D3DVIEWPORT9& vp) {
    const std::array<float, 6> v{(float)vp.X, (float)vp.Y, (float)vp.Width, (float)vp.Height, vp.MinZ, vp.MaxZ};
    if (v == viewport_) return;
    viewport_ = v;
    glViewport((GLint)vp.X, (GLint)vp.Y, (GLsizei)vp.Width, (GLsizei)vp.Height);
    glDepthRangef(vp.MinZ, vp.MaxZ);
  }

  // Blending, depth, stencil, culling, fill mode, write masks and scissor from the render states.
  void ApplyRaster(const DeviceState& s, bool haveDepth, Surface* const targets[kRenderTargets]) {
    const DWORD* rs = s.renderStates;
    std::array<DWORD, 40> v{};
    size_t n = 0;
    for (DWORD st : {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_BLENDOP, D3DRS_ZENABLE,
                     D3DRS_ZWRITEENABLE, D3DRS_ZFUNC, D3DRS_STENCILENABLE, D3DRS_STENCILFUNC, D3DRS_STENCILREF,
                     D3DRS_STENCILMASK, D3DRS_STENCILWRITEMASK, D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL,
                     D3DRS_STENCILPASS, D3DRS_TWOSIDEDSTENCILMODE, D3DRS_CCW_STENCILFUNC, D3DRS_CCW_STENCILFAIL,
                     D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS, D3DRS_CULLMODE, D3DRS_FILLMODE,
                     D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2,
                     D3DRS_COLORWRITEENABLE3, D3DRS_SCISSORTESTENABLE, D3DRS_SLOPESCALEDEPTHBIAS})
      v[n++] = rs[st];
    v[n++] = haveDepth;
    v[n++] = (DWORD)s.scissor.left, v[n++] = (DWORD)s.scissor.top, v[n++] = (DWORD)s.scissor.right;
    v[n++] = (DWORD)s.scissor.bottom;
    v[n++] = targets[0] ? targets[0]->desc.Width : 0, v[n++] = targets[0] ? targets[0]->desc.Height : 0;
    if (raster_.valid && v == raster_.values) return;
    raster_.values = v;
    // Blending.
    const bool blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    if (blend) {
      bool unsupported = false;
      DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
      if (src == D3DBLEND_BOTHSRCALPHA) src = D3DBLEND_SRCALPHA, dst = D3DBLEND_INVSRCALPHA;
      else if (src == D3DBLEND_BOTHINVSRCALPHA) src = D3DBLEND_INVSRCALPHA, dst = D3DBLEND_SRCALPHA;
      const GLenum fs = BlendFactor(src, unsupported), fd = BlendFactor(dst, unsupported);
      if (unsupported) Once("a blend factor the gl back end does not build: drawn as ONE");
      glBlendFunc(fs, fd);
      glBlendEquation(BlendOp(rs[D3DRS_BLENDOP]));
    }
    // Depth.
    const bool z = haveDepth && rs[D3DRS_ZENABLE];
    z ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glDepthFunc(Compare(rs[D3DRS_ZFUNC]));
    glDepthMask(z && rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    const float slope = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (slope != 0.f) {
      glEnable(GL_POLYGON_OFFSET_FILL), glEnable(GL_POLYGON_OFFSET_LINE);
      glPolygonOffset(slope, 0.f);
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL), glDisable(GL_POLYGON_OFFSET_LINE);
    }
    // Stencil: clockwise (front) faces take the plain states, counter-clockwise ones the CCW states
    // when two-sided mode is on.
    const bool stencil = haveDepth && rs[D3DRS_STENCILENABLE];
    stencil ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    if (stencil) {
      const bool two = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
      const GLint ref = (GLint)(rs[D3DRS_STENCILREF] & 0xFF);
      const GLuint mask = rs[D3DRS_STENCILMASK] & 0xFF;
      glStencilFuncSeparate(GL_FRONT, Compare(rs[D3DRS_STENCILFUNC]), ref, mask);
      glStencilOpSeparate(GL_FRONT, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                          StencilOp(rs[D3DRS_STENCILPASS]));
      const DWORD func = two ? rs[D3DRS_CCW_STENCILFUNC] : rs[D3DRS_STENCILFUNC];
      glStencilFuncSeparate(GL_BACK, Compare(func), ref, mask);
      glStencilOpSeparate(GL_BACK, StencilOp(two ? rs[D3DRS_CCW_STENCILFAIL] : rs[D3DRS_STENCILFAIL]),
                          StencilOp(two ? rs[D3DRS_CCW_STENCILZFAIL] : rs[D3DRS_STENCILZFAIL]),
                          StencilOp(two ? rs[D3DRS_CCW_STENCILPASS] : rs[D3DRS_STENCILPASS]));
      glStencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
    }
    // Culling: Direct3D's CCW mode culls counter-clockwise triangles on screen.
    const DWORD cull = rs[D3DRS_CULLMODE];
    if (cull == D3DCULL_CW || cull == D3DCULL_CCW) {
      glEnable(GL_CULL_FACE);
      glCullFace(cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    } else {
      glDisable(GL_CULL_FACE);
    }
    const DWORD fill = rs[D3DRS_FILLMODE];
    glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
    const DWORD masks[kRenderTargets] = {rs[D3DRS_COLORWRITEENABLE], rs[D3DRS_COLORWRITEENABLE1],
                                         rs[D3DRS_COLORWRITEENABLE2], rs[D3DRS_COLORWRITEENABLE3]};
    for (UINT i = 0; i < kRenderTargets; ++i)
      glColorMaski(i, (masks[i] & 1) != 0, (masks[i] & 2) != 0, (masks[i] & 4) != 0, (masks[i] & 8) != 0);
    RECT area = pixels::WholeRect(targets[0] ? targets[0]->desc.Width : 0, targets[0] ? targets[0]->desc.Height : 0);
    if (rs[D3DRS_SCISSORTESTENABLE]) area = pixels::IntersectRects(area, s.scissor);
    Scissor(area);
    raster_.valid = true;
  }

  std::unique_ptr<Context> context_;
  bool debug_;
  std::atomic<std::thread::id> owner_;  // the thread that last took the context (markers read it anywhere)
  std::atomic<bool> refusedLogged_{false};
  std::unique_ptr<Backend> cpu_;
  GLint maxTextureSize_ = 16384;
  size_t uboAlign_ = 256, uboHead_ = 0, quarter_ = 0;
  BYTE* ring_ = nullptr;
  GLsync fences_[4] = {};
  GLuint ubo_ = 0, streamVertices_ = 0, streamIndices_ = 0;
  GLuint samplers_[kSamplerSlots] = {};
  DWORD samplerShadow_[kSamplerSlots][D3D_MAX_SAMPLERSTATE];
  GLuint boundTextures_[kSamplerSlots] = {};
  GLuint boundFbo_ = 0, boundProgram_ = 0;
  GLuint resolveFbos_[2] = {};
  GLint maxSamples_ = 1;
  GLuint presentFbo_ = 0, windowProgram_ = 0, windowVao_ = 0, rampTexture_ = 0, windowSampler_ = 0;
  D3DGAMMARAMP lastRamp_{};
  std::map<FboKey, GLuint> fbos_;
  std::unordered_map<uint64_t, Layout> layouts_;
  std::unordered_map<uint64_t, Vao> vaos_;
  std::unordered_map<std::string, Program> programs_;
  FixedKey lastFixedKey_{};
  GLuint lastFixedProgram_ = 0;
  // The uniform blocks' bindings: the fixed block of the vertex stage, the register files, the fixed
  // block of the fragment stage.
  enum : GLuint { kFixedVertex, kVertexRegisters, kPixelRegisters, kFixedPixel, kBlockBindings };
  struct BlockShadow {
    std::vector<BYTE> last;  // what the binding holds
    bool bound = false;
  };
  BlockShadow blocks_[kBlockBindings];
  Raster raster_;
  std::array<GLint, 4> scissor_{-1, -1, -1, -1};
  std::array<float, 6> viewport_{-1, -1, -1, -1, -1, -1};
  bool scissorOn_ = false;
  bool dumpFailed_ = false;
  int markerDepth_ = 0;
  std::mutex queueMutex_;
  std::vector<std::pair<Kind, GLuint>> queued_;
  std::atomic<bool> pending_{false};
  BackendCounters counters_;
  std::map<std::string, bool> logged_;
};

void APIENTRY DebugMessage(GLenum source, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                             const void* user) {
  // Compiler warnings (the wrapped shaders' globals "used uninitialized") are expected.
  if (source == GL_DEBUG_SOURCE_SHADER_COMPILER && type != GL_DEBUG_TYPE_ERROR) return;
  static_cast<GlBackend*>(const_cast<void*>(user))->DebugReport(type, severity, message);
}

}  // namespace

void LimitCapsForGl(D3DCAPS9* caps) {
  caps->TextureOpCaps &= ~(DWORD)(D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE | D3DTEXOPCAPS_PREMODULATE);
  caps->VertexProcessingCaps &= ~(DWORD)D3DVTXPCAPS_TEXGEN_SPHEREMAP;
  caps->FVFCaps &= ~(DWORD)D3DFVFCAPS_PSIZE;
  caps->MaxPointSize = 1.f;
  caps->MaxVertexBlendMatrices = 0;
}

void SetGlDebugContexts(bool on) { g_debug = on; }

namespace {

// A software renderer (Mesa's llvmpipe) allocates its scene memory while draws are recorded and frees
// it when a frame has been rasterised. With the C library's defaults the freed top of the heap goes
// back to the system each time and the next frame faults every page in again, which cost more than
// the draws themselves; the heap keeps its pages instead, and large blocks come from it too.
void KeepHeapPagesBetweenFrames() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
  });
}

}  // namespace

std::unique_ptr<Backend> CreateGlBackend(std::string* reason) {
  KeepHeapPagesBetweenFrames();
  // Windows on an X display take GLX output; without one nothing is shown, so EGL needs no display.
  void* display = platform::NativeDisplayHandle();
  std::unique_ptr<Context> context = display ? CreateWindowContext(display, g_debug.load(), reason)
                                             : CreateHeadlessContext(g_debug.load(), reason);
  if (!context) return nullptr;
  return std::make_unique<GlBackend>(std::move(context), g_debug.load());
}

}  // namespace d3d9
