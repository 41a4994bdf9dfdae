// Prints the cost of one fixed frame on the OpenGL back end (EGL, 1024 x 768): 500 draws of a
// 32-triangle mesh (XYZ, NORMAL, TEX1) with the state changes of a scene (world matrix and
// material every draw, one of ten 256 x 256 mip-mapped textures, blending every fifth draw, alpha
// test and cull mode every tenth; a directional and a point light; linear fog), issued three ways:
// fixed function, an HLSL vs_2_0 / ps_2_0 pair lighting alike, and a minimal hand-written GL
// renderer in its own context (the baseline). CPU time is the submitting thread's until Present
// returns; frame time includes waiting for the GPU. The three run five times in turn; each run's
// figures are printed, and the last line gives the median CPU ratios against the baseline.
#include "platform/d3d9/gl/gl_api.h"
#include "platform/d3d9/gl/gl_context.h"

#include <d3d9.h>
#include <d3dx9shader.h>
#include <lumivale/d3d9_test.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kDraws = 500, kFrames = 20, kTextures = 10, kSize = 256;
constexpr UINT kW = 1024, kH = 768;

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Vertex {
  float x, y, z, nx, ny, nz, u, v;
};

// A 32-triangle strip-free mesh: a 4 x 4 grid of quads.
void Mesh(std::vector<Vertex>* v, std::vector<uint16_t>* i) {
  for (int y = 0; y <= 4; ++y)
    for (int x = 0; x <= 4; ++x)
      v->push_back({x * 0.05f - 0.1f, y * 0.05f - 0.1f, 0.f, 0.f, 0.f, -1.f, x / 4.f, y / 4.f});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint16_t a = (uint16_t)(y * 5 + x);
      for (uint16_t k : {a, uint16_t(a + 1), uint16_t(a + 5), uint16_t(a + 1), uint16_t(a + 6), uint16_t(a + 5)}) i->push_back(k);
    }
}

D3DMATRIX World(int d) {
  D3DMATRIX m = {};
  m._11 = m._22 = m._33 = m._44 = 1.f;
  m._41 = (d % 25) * 0.08f - 0.96f;
  m._42 = (d / 25) * 0.09f - 0.9f;
  m._43 = 0.5f;
  return m;
}

const char* const kVs =
    "float4x4 WorldViewProj : register(c0);\n"
    "float4x4 World : register(c4);\n"
    "float4 LightDir : register(c8);\n"
    "float4 Diffuse : register(c9);\n"
    "float4 Fog : register(c10);\n"
    "struct O { float4 p : POSITION; float4 c : COLOR0; float2 t : TEXCOORD0; float f : FOG; };\n"
    "O main(float3 p : POSITION, float3 n : NORMAL, float2 t : TEXCOORD0) {\n"
    "  O o; o.p = mul(float4(p, 1), WorldViewProj);\n"
    "  float3 wn = normalize(mul(n, (float3x3)World));\n"
    "  o.c = Diffuse * saturate(dot(wn, -LightDir.xyz)) + 0.2; o.t = t;\n"
    "  o.f = saturate((Fog.y - o.p.z) / (Fog.y - Fog.x)); return o; }\n";
const char* const kPs =
    "sampler s : register(s0);\n"
    "float4 main(float4 c : COLOR0, float2 t : TEXCOORD0) : COLOR { return tex2D(s, t) * c; }\n";

std::vector<DWORD> Compile(const char* text, const char* profile) {
  ID3DXBuffer* code = nullptr;
  D3DXCompileShader(text, (UINT)std::strlen(text), nullptr, nullptr, "main", profile, 0, &code, nullptr, nullptr);
  std::vector<DWORD> out;
  if (code) {
    out.assign((const DWORD*)code->GetBufferPointer(), (const DWORD*)code->GetBufferPointer() + code->GetBufferSize() / 4);
    code->Release();
  }
  return out;
}

struct Result {
  double cpuMs = 0, frameMs = 0;
  unsigned programsAfterFirst = 0;
};

Result RunDirect3D(bool shaders) {
  Result r;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p = {};
  p.BackBufferWidth = kW, p.BackBufferHeight = kH, p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD, p.Windowed = TRUE, p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  IDirect3DDevice9* dev = nullptr;
  if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev))) {
    std::fprintf(stderr, "no gl device\n");
    std::exit(1);
  }
  std::vector<Vertex> verts;
  std::vector<uint16_t> idx;
  Mesh(&verts, &idx);
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
  dev->CreateVertexBuffer((UINT)(verts.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vb, nullptr);
  dev->CreateIndexBuffer((UINT)(idx.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
  void* m = nullptr;
  vb->Lock(0, 0, &m, 0), std::memcpy(m, verts.data(), verts.size() * sizeof(Vertex)), vb->Unlock();
  ib->Lock(0, 0, &m, 0), std::memcpy(m, idx.data(), idx.size() * 2), ib->Unlock();
  std::vector<IDirect3DTexture9*> textures(kTextures);
  for (int t = 0; t < kTextures; ++t) {
    dev->CreateTexture(kSize, kSize, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t], nullptr);
    for (DWORD l = 0; l < textures[t]->GetLevelCount(); ++l) {
      D3DLOCKED_RECT lr;
      textures[t]->LockRect(l, &lr, nullptr, 0);
      const UINT n = kSize >> l;
      for (UINT y = 0; y < n; ++y)
        for (UINT x = 0; x < n; ++x) ((DWORD*)((BYTE*)lr.pBits + y * lr.Pitch))[x] = 0xC0000000u | (t * 25u) << 16 | (x & 0xFF) << 8 | (y & 0xFF);
      textures[t]->UnlockRect(l);
    }
  }
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  if (shaders) {
    const std::vector<DWORD> v = Compile(kVs, "vs_2_0"), f = Compile(kPs, "ps_2_0");
    dev->CreateVertexShader(v.data(), &vs);
    dev->CreatePixelShader(f.data(), &ps);
  }
  D3DLIGHT9 dir = {}, point = {};
  dir.Type = D3DLIGHT_DIRECTIONAL, dir.Direction = {0.3f, -0.5f, 1.f}, dir.Diffuse = {1, 1, 1, 1};
  point.Type = D3DLIGHT_POINT, point.Position = {0, 0, -1}, point.Diffuse = {0.5f, 0.4f, 0.3f, 1}, point.Range = 10;
  point.Attenuation0 = 1;
  unsigned programs = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    const double cpu0 = ThreadSeconds(), wall0 = WallSeconds();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.f, 0);
    dev->BeginScene();
    dev->SetFVF(fvf);
    dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
    dev->SetIndices(ib);
    dev->SetVertexShader(vs);
    dev->SetPixelShader(ps);
    dev->SetRenderState(D3DRS_LIGHTING, !shaders);
    dev->SetLight(0, &dir), dev->LightEnable(0, TRUE);
    dev->SetLight(1, &point), dev->LightEnable(1, TRUE);
    dev->SetRenderState(D3DRS_FOGENABLE, !shaders);
    dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF808080);
    const float fogStart = 0.2f, fogEnd = 2.f;
    DWORD bits;
    std::memcpy(&bits, &fogStart, 4), dev->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &fogEnd, 4), dev->SetRenderState(D3DRS_FOGEND, bits);
    dev->SetRenderState(D3DRS_ALPHAREF, 0x40);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (int d = 0; d < kDraws; ++d) {
      const D3DMATRIX w = World(d);
      D3DMATERIAL9 mat = {};
      mat.Diffuse = {(d % 7) / 7.f, 0.5f, 1.f - (d % 5) / 5.f, 1.f};
      mat.Ambient = {0.2f, 0.2f, 0.2f, 1.f};
      if (shaders) {
        D3DMATRIX t;
        for (int a = 0; a < 4; ++a)
          for (int b = 0; b < 4; ++b) t.m[a][b] = w.m[b][a];
        dev->SetVertexShaderConstantF(0, &t.m[0][0], 4);
        dev->SetVertexShaderConstantF(4, &t.m[0][0], 4);
        const float light[4] = {0.3f, -0.5f, 1.f, 0.f}, fog[4] = {fogStart, fogEnd, 0, 0};
        dev->SetVertexShaderConstantF(8, light, 1);
        dev->SetVertexShaderConstantF(9, &mat.Diffuse.r, 1);
        dev->SetVertexShaderConstantF(10, fog, 1);
      } else {
        dev->SetTransform(D3DTS_WORLD, &w);
        dev->SetMaterial(&mat);
      }
      dev->SetTexture(0, textures[d % kTextures]);
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, d % 5 == 0);
      dev->SetRenderState(D3DRS_ALPHATESTENABLE, d % 10 == 0);
      dev->SetRenderState(D3DRS_CULLMODE, d % 10 == 0 ? D3DCULL_NONE : D3DCULL_CCW);
      dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, (UINT)verts.size(), 0, 32);
    }
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    const double cpu = ThreadSeconds() - cpu0;
    platform::d3d9test::WaitForGpu(dev);
    const double wall = WallSeconds() - wall0;
    if (frame == 0) {
      programs = platform::d3d9test::GetBackendCounters(dev).programsBuilt;
      continue;  // the first frame compiles and uploads
    }
    r.cpuMs += cpu * 1e3 / (kFrames - 1);
    r.frameMs += wall * 1e3 / (kFrames - 1);
  }
  r.programsAfterFirst = platform::d3d9test::GetBackendCounters(dev).programsBuilt - programs;
  for (IDirect3DTexture9* t : textures) t->Release();
  if (vs) vs->Release();
  if (ps) ps->Release();
  vb->Release(), ib->Release();
  dev->Release(), d3d->Release();
  return r;
}

GLuint Shader(GLenum stage, const char* text) {
  GLuint s = glCreateShader(stage);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  return s;
}

// The same frame through plain GL: one program, one uniform buffer update per draw.
Result RunBaseline() {
  std::string reason;
  auto context = d3d9::gl::CreateHeadlessContext(false, &reason);
  if (!context) {
    std::fprintf(stderr, "no context: %s\n", reason.c_str());
    std::exit(1);
  }
  GLuint colour, depth, fbo;
  glCreateTextures(GL_TEXTURE_2D, 1, &colour), glTextureStorage2D(colour, 1, GL_RGBA8, kW, kH);
  glCreateTextures(GL_TEXTURE_2D, 1, &depth), glTextureStorage2D(depth, 1, GL_DEPTH24_STENCIL8, kW, kH);
  glCreateFramebuffers(1, &fbo);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, colour, 0);
  glNamedFramebufferTexture(fbo, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  const char* vs = "#version 450\nlayout(std140, binding = 0) uniform U { mat4 world; vec4 diffuse; };\n"
                   "layout(location = 0) in vec3 p; layout(location = 1) in vec3 n; layout(location = 2) in vec2 t;\n"
                   "out vec4 c; out vec2 uv; out float f;\n"
                   "void main() { gl_Position = world * vec4(p, 1.0); vec3 wn = normalize(mat3(world) * n);\n"
                   "  c = diffuse * clamp(dot(wn, -vec3(0.3, -0.5, 1.0)), 0.0, 1.0) + 0.2; uv = t;\n"
                   "  f = clamp((2.0 - gl_Position.z) / 1.8, 0.0, 1.0); }\n";
  const char* fs = "#version 450\nlayout(binding = 0) uniform sampler2D s; in vec4 c; in vec2 uv; in float f;\n"
                   "layout(location = 0) out vec4 o; uniform float alphaTest;\n"
                   "void main() { o = texture(s, uv) * c; if (o.a < alphaTest) discard;\n"
                   "  o.rgb = mix(vec3(0.5), o.rgb, f); }\n";
  GLuint program = glCreateProgram();
  glAttachShader(program, Shader(GL_VERTEX_SHADER, vs)), glAttachShader(program, Shader(GL_FRAGMENT_SHADER, fs));
  glLinkProgram(program);
  glUseProgram(program);
  const GLint alphaTest = glGetUniformLocation(program, "alphaTest");
  std::vector<Vertex> verts;
  std::vector<uint16_t> idx;
  Mesh(&verts, &idx);
  GLuint vb, ib, ubo, vao;
  glCreateBuffers(1, &vb), glNamedBufferData(vb, verts.size() * sizeof(Vertex), verts.data(), GL_STATIC_DRAW);
  glCreateBuffers(1, &ib), glNamedBufferData(ib, idx.size() * 2, idx.data(), GL_STATIC_DRAW);
  // Uniforms through a ring of sub-data writes, orphaned when full.
  constexpr size_t kRing = size_t(1) << 20;
  glCreateBuffers(1, &ubo), glNamedBufferData(ubo, kRing, nullptr, GL_STREAM_DRAW);
  size_t head = 0;
  glCreateVertexArrays(1, &vao);
  glVertexArrayVertexBuffer(vao, 0, vb, 0, sizeof(Vertex));
  glVertexArrayElementBuffer(vao, ib);
  for (int a = 0; a < 3; ++a) {
    glEnableVertexArrayAttrib(vao, a);
    glVertexArrayAttribFormat(vao, a, a == 2 ? 2 : 3, GL_FLOAT, GL_FALSE, a * 12);
    glVertexArrayAttribBinding(vao, a, 0);
  }
  glBindVertexArray(vao);
  std::vector<GLuint> textures(kTextures);
  std::vector<uint32_t> texels(kSize * kSize);
  for (int t = 0; t < kTextures; ++t) {
    glCreateTextures(GL_TEXTURE_2D, 1, &textures[t]);
    glTextureStorage2D(textures[t], 9, GL_RGBA8, kSize, kSize);
    for (int l = 0; l < 9; ++l) {
      const int n = kSize >> l;
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) texels[y * n + x] = 0xC0000000u | (t * 25u) << 16 | (x & 0xFF) << 8 | (y & 0xFF);
      glTextureSubImage2D(textures[t], l, 0, 0, n, n, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    }
    glTextureParameteri(textures[t], GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  }
  glEnable(GL_DEPTH_TEST);
  glViewport(0, 0, kW, kH);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  Result r;
  GLint align = 256;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
  for (int frame = 0; frame < kFrames; ++frame) {
    const double cpu0 = ThreadSeconds(), wall0 = WallSeconds();
    glClearColor(0.125f, 0.19f, 0.25f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int d = 0; d < kDraws; ++d) {
      const D3DMATRIX w = World(d);
      float block[20];
      std::memcpy(block, &w.m[0][0], 64);
      block[16] = (d % 7) / 7.f, block[17] = 0.5f, block[18] = 1.f - (d % 5) / 5.f, block[19] = 1.f;
      if (head + 256 > kRing) glNamedBufferData(ubo, kRing, nullptr, GL_STREAM_DRAW), head = 0;
      glNamedBufferSubData(ubo, head, sizeof block, block);
      glBindBufferRange(GL_UNIFORM_BUFFER, 0, ubo, head, sizeof block);
      head += (sizeof block + align - 1) / align * align;  // 256 at most
      glBindTextureUnit(0, textures[d % kTextures]);
      d % 5 == 0 ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
      glUniform1f(alphaTest, d % 10 == 0 ? 0.25f : -1.f);
      d % 10 == 0 ? glDisable(GL_CULL_FACE) : glEnable(GL_CULL_FACE);
      glDrawElements(GL_TRIANGLES, 96, GL_UNSIGNED_SHORT, nullptr);
    }
    glFlush();
    const double cpu = ThreadSeconds() - cpu0;
    glFinish();
    const double wall = WallSeconds() - wall0;
    if (frame == 0) continue;
    r.cpuMs += cpu * 1e3 / (kFrames - 1);
    r.frameMs += wall * 1e3 / (kFrames - 1);
  }
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

}  // namespace

int main() {
  unsetenv("LUMIVALE_D3D_BACKEND");
  setenv("LUMIVALE_D3D_BACKEND", "gl", 1);
  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("d3d9_gl_draws: 1024 x 768, %d draws of 32 triangles per frame, LP_NUM_THREADS=%s\n", kDraws,
              threads ? threads : "(unset)");
  constexpr int kRuns = 5;
  std::vector<double> ffRatios, hlslRatios;
  for (int run = 1; run <= kRuns; ++run) {
    const Result ff = RunDirect3D(false), hlsl = RunDirect3D(true), base = RunBaseline();
    std::printf("run %d of %d\n", run, kRuns);
    auto line = [&](const char* name, const Result& r) {
      std::printf("  %-16s CPU %7.2f ms/frame  frame %7.2f ms", name, r.cpuMs, r.frameMs);
      if (&r != &base)
        std::printf("  CPU ratio %.2f  overhead %.2f us/draw  programs after the first frame %u",
                    r.cpuMs / base.cpuMs, (r.cpuMs - base.cpuMs) * 1e3 / kDraws, r.programsAfterFirst);
      std::printf("\n");
    };
    line("fixed function", ff);
    line("HLSL pair", hlsl);
    line("baseline GL", base);
    ffRatios.push_back(ff.cpuMs / base.cpuMs);
    hlslRatios.push_back(hlsl.cpuMs / base.cpuMs);
  }
  std::printf("median of %d runs: CPU ratio fixed function %.2f, HLSL pair %.2f\n", kRuns, Median(ffRatios),
              Median(hlslRatios));
  return 0;
}
