// D3DX figures: ms per load with full mip chains of a 2048 x 2048 PNG and a JPEG of the same
// picture, each beside a plain stb_image decode of the same bytes plus an 8-bit 2 x 2 box chain
// (and their ratio; each the best of alternating runs), of a DXT5 DDS, and ms per D3DXCompileShader of a 100-line ps_3_0 shader, on
// the null device.
#include <d3dx9.h>
#include <dxerr.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    std::fprintf(stderr, "%s failed: %s\n", what, DXGetErrorString(hr));
    std::exit(1);
  }
}

std::vector<unsigned char> ReadAndRemove(const std::string& path) {
  std::vector<unsigned char> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back((unsigned char)c);
  std::fclose(f);
  std::remove(path.c_str());
  return bytes;
}

// A 2048 x 2048 A8R8G8B8 picture with detail everywhere, saved as PNG through D3DX.
std::vector<unsigned char> MakePng(IDirect3DDevice9* device, const std::string& path) {
  IDirect3DTexture9* texture = nullptr;
  Check(device->CreateTexture(2048, 2048, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), "CreateTexture");
  D3DLOCKED_RECT lr = {};
  Check(texture->LockRect(0, &lr, nullptr, 0), "LockRect");
  for (UINT y = 0; y < 2048; ++y) {
    DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + size_t(y) * lr.Pitch);
    for (UINT x = 0; x < 2048; ++x)
      row[x] = D3DCOLOR_ARGB((x ^ y) & 255, (x * 3 + y) & 255, (x / 8 + y / 8) & 255, (x * y / 64) & 255);
  }
  texture->UnlockRect(0);
  IDirect3DSurface9* surface = nullptr;
  texture->GetSurfaceLevel(0, &surface);
  Check(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, surface, nullptr, nullptr), "D3DXSaveSurfaceToFileA");
  surface->Release();
  texture->Release();
  return ReadAndRemove(path);
}

// The same picture as JPEG (libjpeg, quality 90) through D3DX.
std::vector<unsigned char> MakeJpeg(IDirect3DDevice9* device, const std::vector<unsigned char>& png,
                                    const std::string& path) {
  IDirect3DSurface9* surface = nullptr;
  Check(device->CreateOffscreenPlainSurface(2048, 2048, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
        "CreateOffscreenPlainSurface");
  Check(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, png.data(), UINT(png.size()), nullptr,
                                        D3DX_FILTER_NONE, 0, nullptr),
        "D3DXLoadSurfaceFromFileInMemory");
  Check(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_JPG, surface, nullptr, nullptr), "D3DXSaveSurfaceToFileA");
  surface->Release();
  return ReadAndRemove(path);
}

// The reference: stb_image's decode to RGBA and a box chain in 8 bits down to 1 x 1.
size_t StbDecodeAndBoxChain(const std::vector<unsigned char>& file) {
  int w = 0, h = 0, n = 0;
  unsigned char* top = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
  if (!top) {
    std::fprintf(stderr, "stb decode failed\n");
    std::exit(1);
  }
  size_t bytes = size_t(w) * h * 4;
  std::vector<unsigned char> level(top, top + bytes), next;
  stbi_image_free(top);
  while (w > 1 || h > 1) {
    const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    const int sx = w > 1 ? 4 : 0, sy = h > 1 ? w * 4 : 0;
    next.resize(size_t(nw) * nh * 4);
    for (int y = 0; y < nh; ++y) {
      const unsigned char* a = &level[size_t(y) * (h > 1 ? 2 : 1) * w * 4];
      unsigned char* o = &next[size_t(y) * nw * 4];
      for (int i = 0; i < nw * 4; ++i) {
        const int x = (i / 4) * (w > 1 ? 8 : 4) + i % 4;
        o[i] = (unsigned char)((a[x] + a[x + sx] + a[x + sy] + a[x + sx + sy] + 2) >> 2);
      }
    }
    level.swap(next);
    w = nw;
    h = nh;
    bytes += level.size();
  }
  return bytes;
}

// The PNG encoded to DXT5 with a full chain by D3DX, written out as a DDS file.
std::vector<unsigned char> MakeDds(IDirect3DDevice9* device, const std::vector<unsigned char>& png) {
  IDirect3DTexture9* texture = nullptr;
  Check(D3DXCreateTextureFromFileInMemoryEx(device, png.data(), UINT(png.size()), D3DX_DEFAULT, D3DX_DEFAULT, 0, 0,
                                            D3DFMT_DXT5, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                            nullptr, &texture),
        "DXT5 encoding");
  const UINT levels = texture->GetLevelCount();
  std::vector<unsigned char> dds(128, 0);
  auto put = [&](size_t at, DWORD v) { std::memcpy(&dds[at], &v, 4); };
  std::memcpy(dds.data(), "DDS ", 4);
  put(4, 124);
  put(8, 0x1007 | 0x20000 | 0x80000);
  put(12, 2048);
  put(16, 2048);
  put(20, 2048 * 2048);
  put(28, levels);
  put(76, 32);
  put(80, 0x4);
  put(84, D3DFMT_DXT5);
  put(108, 0x401008);
  for (UINT level = 0; level < levels; ++level) {
    const UINT size = std::max(1u, 2048u >> level), blocks = (size + 3) / 4;
    D3DLOCKED_RECT lr = {};
    Check(texture->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), "LockRect");
    for (UINT row = 0; row < blocks; ++row) {
      const BYTE* p = static_cast<const BYTE*>(lr.pBits) + size_t(row) * lr.Pitch;
      dds.insert(dds.end(), p, p + blocks * 16);
    }
    texture->UnlockRect(level);
  }
  texture->Release();
  return dds;
}

// A ps_3_0 shader of 100 lines: samplers, constants, a loop, helper functions.
std::string HundredLineShader() {
  std::string s =
      "sampler Diffuse : register(s0);\n"
      "sampler Bump : register(s1);\n"
      "sampler Environment : register(s2);\n"
      "float4 Params[8] : register(c0);\n"
      "float4x4 Rotation : register(c8);\n";
  int line = 5;
  for (int f = 0; f < 12; ++f, line += 6) {
    s += "float4 Step" + std::to_string(f) + "(float4 c, float2 uv) {\n";
    s += "  float4 t = tex2D(Bump, uv * " + std::to_string(f + 1) + ".0);\n";
    s += "  c.rgb = lerp(c.rgb, t.rgb, Params[" + std::to_string(f % 8) + "].x);\n";
    s += "  c.a = saturate(c.a * t.a + Params[" + std::to_string(f % 8) + "].y);\n";
    s += "  return c;\n";
    s += "}\n";
  }
  s += "float4 main(float2 uv : TEXCOORD0, float3 n : TEXCOORD1, float2 vpos : VPOS) : COLOR {\n";
  s += "  float4 c = tex2D(Diffuse, uv);\n";
  line += 2;
  for (int f = 0; f < 12; ++f, ++line) s += "  c = Step" + std::to_string(f) + "(c, uv);\n";
  s += "  float3 r = mul(float4(n, 0), Rotation).xyz;\n";
  s += "  float4 e = texCUBE(Environment, r);\n";
  s += "  for (int i = 0; i < 4; ++i) {\n";
  s += "    c += e * Params[i].z;\n";
  s += "  }\n";
  line += 5;
  while (line < 98) {
    s += "  c.rgb += frac(vpos.xyx * " + std::to_string(line) + ".0) * 0.001;\n";
    ++line;
  }
  s += "  return c;\n";
  s += "}\n";
  return s;
}

template <typename F>
double TimeMs(int runs, F f) {
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) f();
  return Ms(start, Clock::now()) / runs;
}

// The best of `runs` alternating runs of `a` and `b`, in ms: on a shared machine the fastest run
// is the one least disturbed, and alternating gives both the same conditions.
template <typename A, typename B>
void BestOfAlternating(int runs, A a, B b, double* aMs, double* bMs) {
  *aMs = *bMs = 1e30;
  for (int i = 0; i < runs; ++i) {
    *aMs = std::min(*aMs, TimeMs(1, a));
    *bMs = std::min(*bMs, TimeMs(1, b));
  }
}

}  // namespace

int main() {
  setenv("LUMIVALE_D3D_BACKEND", "null", 1);  // measures the front end, not a GPU
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3DDevice9* device = CreateBenchDevice(d3d, 64, 64);
  if (!device) {
    std::fprintf(stderr, "no device\n");
    return 1;
  }

  const char* tmp = std::getenv("TMPDIR");
  const std::vector<unsigned char> png = MakePng(device, std::string(tmp ? tmp : "/tmp") + "/d3dx9_bench.png");
  const std::vector<unsigned char> dds = MakeDds(device, png);
  const std::vector<unsigned char> jpeg = MakeJpeg(device, png, std::string(tmp ? tmp : "/tmp") + "/d3dx9_bench.jpg");

  auto load = [&](const std::vector<unsigned char>& file) {
    IDirect3DTexture9* texture = nullptr;
    Check(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), UINT(file.size()), D3DX_DEFAULT, D3DX_DEFAULT, 0, 0,
                                              D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                              nullptr, &texture),
          "load");
    texture->Release();
  };
  double pngMs, pngStbMs, jpegMs, jpegStbMs;
  BestOfAlternating(7, [&] { load(png); }, [&] { StbDecodeAndBoxChain(png); }, &pngMs, &pngStbMs);
  BestOfAlternating(7, [&] { load(jpeg); }, [&] { StbDecodeAndBoxChain(jpeg); }, &jpegMs, &jpegStbMs);
  const double ddsMs = TimeMs(20, [&] { load(dds); });

  const std::string shader = HundredLineShader();
  auto compile = [&] {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCompileShader(shader.c_str(), UINT(shader.size()), nullptr, nullptr, "main", "ps_3_0", 0,
                                         &code, &errors, nullptr);
    if (FAILED(hr)) {
      std::fprintf(stderr, "%s", errors ? static_cast<const char*>(errors->GetBufferPointer()) : "compile failed\n");
      std::exit(1);
    }
    code->Release();
    if (errors) errors->Release();
  };
  compile();  // first use initialises glslang
  const double compileMs = TimeMs(20, compile);

  std::printf("PNG 2048x2048 (%zu KiB) load with full chain: %.1f ms; stb decode + 8-bit box chain: %.1f ms; "
              "ratio %.2f\n",
              png.size() / 1024, pngMs, pngStbMs, pngMs / pngStbMs);
  std::printf("JPEG 2048x2048 (%zu KiB) load with full chain: %.1f ms; stb decode + 8-bit box chain: %.1f ms; "
              "ratio %.2f\n",
              jpeg.size() / 1024, jpegMs, jpegStbMs, jpegMs / jpegStbMs);
  std::printf("DXT5 DDS 2048x2048 (%zu KiB) load with full chain: %.1f ms\n", dds.size() / 1024, ddsMs);
  std::printf("D3DXCompileShader ps_3_0, %zu lines: %.2f ms\n",
              size_t(std::count(shader.begin(), shader.end(), '\n')), compileMs);
  device->Release();
  d3d->Release();
  return 0;
}
