// Generated textures, cube maps, music and pictures, read back through the project's own readers.
#include <gtest/gtest.h>

#include <d3d9.h>
#include <d3dx9.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "content_util.h"

using namespace contenttest;

namespace {

struct Pixels {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  const uint8_t* At(int x, int y) const { return &bgra[(static_cast<size_t>(y) * width + x) * 4]; }
  float Luma(int x, int y) const {
    const uint8_t* p = At(x, y);
    return (0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0]) / 255.0f;
  }
};

float Deviation(const std::vector<float>& v) {
  double mean = 0, sq = 0;
  for (float x : v) mean += x;
  mean /= v.size();
  for (float x : v) sq += (x - mean) * (x - mean);
  return static_cast<float>(std::sqrt(sq / v.size()));
}

float LumaDeviation(const Pixels& p) {
  std::vector<float> v;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) v.push_back(p.Luma(x, y));
  return Deviation(v);
}

float AlphaDeviation(const Pixels& p) {
  std::vector<float> v;
  for (size_t i = 3; i < p.bgra.size(); i += 4) v.push_back(p.bgra[i] / 255.0f);
  return Deviation(v);
}

Pixels ReadSurface(IDirect3DSurface9* surface) {
  Pixels out;
  D3DSURFACE_DESC desc;
  surface->GetDesc(&desc);
  out.width = desc.Width, out.height = desc.Height;
  D3DLOCKED_RECT rect;
  if (surface->LockRect(&rect, nullptr, D3DLOCK_READONLY) != D3D_OK) return out;
  out.bgra.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y)
    std::memcpy(&out.bgra[static_cast<size_t>(y) * out.width * 4], static_cast<const uint8_t*>(rect.pBits) + y * rect.Pitch, out.width * 4);
  surface->UnlockRect();
  return out;
}

// Decodes one DXT1 level (for cube faces, which D3DX keeps compressed).
Pixels DecodeDxt1(const uint8_t* data, int width, int height) {
  Pixels out;
  out.width = width, out.height = height;
  out.bgra.assign(static_cast<size_t>(width) * height * 4, 255);
  auto expand = [](uint16_t c, float* rgb) {
    rgb[0] = ((c >> 11) & 31) / 31.0f, rgb[1] = ((c >> 5) & 63) / 63.0f, rgb[2] = (c & 31) / 31.0f;
  };
  for (int by = 0; by < (height + 3) / 4; ++by) {
    for (int bx = 0; bx < (width + 3) / 4; ++bx, data += 8) {
      uint16_t c0, c1;
      uint32_t bits;
      std::memcpy(&c0, data, 2), std::memcpy(&c1, data + 2, 2), std::memcpy(&bits, data + 4, 4);
      float p[4][3];
      expand(c0, p[0]), expand(c1, p[1]);
      for (int k = 0; k < 3; ++k) {
        p[2][k] = c0 > c1 ? (2 * p[0][k] + p[1][k]) / 3 : (p[0][k] + p[1][k]) / 2;
        p[3][k] = c0 > c1 ? (p[0][k] + 2 * p[1][k]) / 3 : 0;
      }
      for (int i = 0; i < 16; ++i) {
        const int x = bx * 4 + i % 4, y = by * 4 + i / 4, sel = (bits >> (2 * i)) & 3;
        if (x >= width || y >= height) continue;
        uint8_t* px = &out.bgra[(static_cast<size_t>(y) * width + x) * 4];
        px[2] = static_cast<uint8_t>(std::lround(p[sel][0] * 255)), px[1] = static_cast<uint8_t>(std::lround(p[sel][1] * 255));
        px[0] = static_cast<uint8_t>(std::lround(p[sel][2] * 255));
      }
    }
  }
  return out;
}

class Device : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 64, p.BackBufferHeight = 64, p.BackBufferFormat = D3DFMT_X8R8G8B8, p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD, p.Windowed = TRUE;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
  }
  void TearDown() override {
    if (device) device->Release();
    if (d3d) d3d->Release();
  }

  // A 2D texture file: its declared size, format and level count, and its level 0 as BGRA.
  bool Load2D(const std::string& bytes, D3DXIMAGE_INFO* info, UINT* levels, Pixels* pixels) {
    IDirect3DTexture9* texture = nullptr;
    if (D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), D3DX_DEFAULT_NONPOW2,
                                            D3DX_DEFAULT_NONPOW2, D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                            D3DX_DEFAULT, D3DX_DEFAULT, 0, info, nullptr, &texture) != D3D_OK)
      return false;
    *levels = texture->GetLevelCount();
    texture->Release();
    if (D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), D3DX_DEFAULT_NONPOW2,
                                            D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                            D3DX_FILTER_NONE, 0, nullptr, nullptr, &texture) != D3D_OK)
      return false;
    IDirect3DSurface9* surface = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    *pixels = ReadSurface(surface);
    surface->Release();
    texture->Release();
    return true;
  }

  // The six faces of a cube file at level 0, and its size, format and level count.
  std::vector<Pixels> LoadCube(const std::string& name, D3DSURFACE_DESC* desc, UINT* levels) {
    const std::string bytes = ReadFile(ContentPath(name));
    IDirect3DCubeTexture9* cube = nullptr;
    std::vector<Pixels> faces;
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(device, bytes.data(), UINT(bytes.size()), &cube), D3D_OK) << name;
    if (!cube) return faces;
    *levels = cube->GetLevelCount();
    cube->GetLevelDesc(0, desc);
    for (int f = 0; f < 6; ++f) {
      D3DLOCKED_RECT rect;
      EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &rect, nullptr, D3DLOCK_READONLY), D3D_OK);
      if (desc->Format == D3DFMT_DXT1) {
        faces.push_back(DecodeDxt1(static_cast<const uint8_t*>(rect.pBits), desc->Width, desc->Height));
      } else {
        Pixels p;
        p.width = desc->Width, p.height = desc->Height;
        p.bgra.resize(static_cast<size_t>(p.width) * p.height * 4);
        for (int y = 0; y < p.height; ++y)
          std::memcpy(&p.bgra[static_cast<size_t>(y) * p.width * 4], static_cast<const uint8_t*>(rect.pBits) + y * rect.Pitch, p.width * 4);
        faces.push_back(p);
      }
      cube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
    }
    cube->Release();
    return faces;
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
};

D3DXVECTOR3 SunDirection() {
  const float e = D3DXToRadian(15.0f);
  return D3DXVECTOR3(0, -std::cos(e), std::sin(e));
}

// Direct3D cube addressing: direction -> face and (s, t) in [0, 1].
void CubeTexel(const D3DXVECTOR3& d, int* face, float* s, float* t) {
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  float sc, tc, ma;
  if (ax >= ay && ax >= az) *face = d.x > 0 ? 0 : 1, ma = ax, sc = d.x > 0 ? -d.z : d.z, tc = -d.y;
  else if (ay >= az) *face = d.y > 0 ? 2 : 3, ma = ay, sc = d.x, tc = d.y > 0 ? d.z : -d.z;
  else *face = d.z > 0 ? 4 : 5, ma = az, sc = d.z > 0 ? d.x : -d.x, tc = -d.y;
  *s = (sc / ma + 1) / 2, *t = (tc / ma + 1) / 2;
}

D3DXVECTOR3 CubeDirection(int face, float s, float t) {
  const float u = 2 * s - 1, v = 2 * t - 1;
  const D3DXVECTOR3 d[6] = {{1, -v, -u}, {-1, -v, u}, {u, 1, v}, {u, -1, -v}, {u, -v, 1}, {-u, -v, -1}};
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, &d[face]);
  return n;
}

const uint8_t* Sample(const Pixels& p, float s, float t) {
  const int x = std::min(p.width - 1, std::max(0, static_cast<int>(s * p.width)));
  const int y = std::min(p.height - 1, std::max(0, static_cast<int>(t * p.height)));
  return p.At(x, y);
}

float Difference(const uint8_t* a, const uint8_t* b) {
  return (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2])) / 3.0f / 255.0f;
}

// Mean difference across every shared cube edge: each edge texel against the texel its direction
// addresses on the neighbouring face.
float EdgeMismatch(const std::vector<Pixels>& faces) {
  double sum = 0;
  int n = 0;
  for (int f = 0; f < 6; ++f) {
    const int size = faces[f].width;
    for (int i = 0; i < size; ++i) {
      const float along = (i + 0.5f) / size, edge = 0.5f / size;
      const float st[4][2] = {{along, edge}, {along, 1 - edge}, {edge, along}, {1 - edge, along}};
      for (const auto& e : st) {
        // Step just over the edge and find the neighbour.
        const float s = e[0] < edge * 1.5f ? -edge : (e[0] > 1 - edge * 1.5f ? 1 + edge : e[0]);
        const float t = e[1] < edge * 1.5f ? -edge : (e[1] > 1 - edge * 1.5f ? 1 + edge : e[1]);
        int g;
        float gs, gt;
        CubeTexel(CubeDirection(f, s, t), &g, &gs, &gt);
        if (g == f) continue;
        sum += Difference(Sample(faces[f], e[0], e[1]), Sample(faces[g], gs, gt));
        ++n;
      }
    }
  }
  return static_cast<float>(sum / n);
}

}  // namespace

using ContentMedia = Device;

TEST_F(ContentMedia, EveryTextureLoadsAndIsNotFlat) {
  // Slots of each embedded texture across the scene files.
  std::map<std::string, std::set<std::string>> slots;
  std::map<std::string, std::string> bytes;
  for (const char* file : {"lumivale.sss", "Outside.SSS", "units.SSS", "Skybox.sss"}) {
    const ScenePack::Scene& scene = LoadScene(file);
    for (const auto& image : scene.textureimage()) bytes[image.name()] = image.data();
    for (const auto& m : scene.material())
      for (const auto& map : m.texturemap())
        for (const auto& t : map.texture()) slots[t].insert(map.typename_());
  }
  bytes["Water_bump.dds"] = ReadFile(ContentPath("Water_bump.dds"));
  std::set<std::string> kinds;
  for (const auto& entry : bytes) {
    const std::string& name = entry.first;
    D3DXIMAGE_INFO info = {};
    UINT levels = 0;
    Pixels pixels;
    ASSERT_TRUE(Load2D(entry.second, &info, &levels, &pixels)) << name;
    kinds.insert(name.substr(name.rfind('.') + 1));
    EXPECT_EQ(pixels.width, static_cast<int>(info.Width)) << name;
    EXPECT_EQ(pixels.height, static_cast<int>(info.Height)) << name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".dds") {
      int full = 1;
      for (UINT s = std::max(info.Width, info.Height); s > 1; s /= 2) ++full;
      EXPECT_EQ(levels, static_cast<UINT>(full)) << name << ": a whole mip chain";
      EXPECT_EQ(info.MipLevels, static_cast<UINT>(full)) << name;
    }
    const std::set<std::string>& used = slots[name];
    if (used.count("Bump")) {
      double meanZ = 0;
      for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
          const uint8_t* p = pixels.At(x, y);
          const D3DXVECTOR3 n(p[2] / 127.5f - 1, p[1] / 127.5f - 1, p[0] / 127.5f - 1);
          ASSERT_NEAR(D3DXVec3Length(&n), 1.0f, 0.05f) << name << " at " << x << "," << y;
          meanZ += n.z;
        }
      EXPECT_GT(meanZ, 0) << name;
    } else {
      EXPECT_GT(LumaDeviation(pixels), 2.0f / 255) << name << " is flat";
    }
    if (used.count("Alpha") || used.count("DiffuseAlpha") || used.count("EnvAlpha")) {
      EXPECT_GT(AlphaDeviation(pixels), 2.0f / 255) << name << ": its alpha does not vary";
    }
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"dds", "png", "tga", "jpg"}));
}

TEST_F(ContentMedia, CubeMapsShowTheSkyAndTheSun) {
  D3DSURFACE_DESC env = {}, spec = {};
  UINT envLevels = 0, specLevels = 0;
  const std::vector<Pixels> environment = LoadCube("Environment.dds", &env, &envLevels);
  const std::vector<Pixels> specular = LoadCube("Specular.dds", &spec, &specLevels);
  ASSERT_EQ(environment.size(), 6u);
  ASSERT_EQ(specular.size(), 6u);
  EXPECT_EQ(env.Width, 256u);
  EXPECT_EQ(envLevels, 9u);
  EXPECT_EQ(spec.Width, 64u);
  EXPECT_EQ(spec.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(specLevels, 7u);
  for (int f = 0; f < 6; ++f) {
    EXPECT_GT(LumaDeviation(environment[f]), 2.0f / 255) << "Environment face " << f;
    // Dark but not a constant fill: a dim sky and grain under the highlight.
    EXPECT_GT(LumaDeviation(specular[f]), 0.5f / 255) << "Specular face " << f;
  }
  EXPECT_LT(EdgeMismatch(environment), 6.0f / 255);
  EXPECT_LT(EdgeMismatch(specular), 6.0f / 255);

  // The brightest texel of the highlight lies on the sun.
  float best = -1;
  D3DXVECTOR3 at(0, 0, 0);
  for (int f = 0; f < 6; ++f)
    for (int y = 0; y < static_cast<int>(spec.Height); ++y)
      for (int x = 0; x < static_cast<int>(spec.Width); ++x)
        if (specular[f].Luma(x, y) > best)
          best = specular[f].Luma(x, y), at = CubeDirection(f, (x + 0.5f) / spec.Width, (y + 0.5f) / spec.Height);
  const D3DXVECTOR3 sun = SunDirection();
  EXPECT_LT(D3DXToDegree(std::acos(std::min(1.0f, D3DXVec3Dot(&at, &sun)))), 2.0f);
  // Dark away from the highlight: the sky reaches surfaces through the environment map, by their
  // own reflection amount, not through this one.
  for (int f = 0; f < 6; ++f)
    for (int y = 0; y < static_cast<int>(spec.Height); ++y)
      for (int x = 0; x < static_cast<int>(spec.Width); ++x) {
        const D3DXVECTOR3 d = CubeDirection(f, (x + 0.5f) / spec.Width, (y + 0.5f) / spec.Height);
        if (D3DXVec3Dot(&d, &sun) < std::cos(D3DXToRadian(30.0f))) {
          ASSERT_LT(specular[f].Luma(x, y), 0.08f) << "face " << f << " (" << x << ", " << y << ")";
        }
      }

  // The sky box shows the same sky in the same directions.
  struct Face {
    const char* name;
    D3DXVECTOR3 centre, right, down;
  } faces[6] = {{"Skybox_Front", {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {"Skybox_Back", {0, -1, 0}, {-1, 0, 0}, {0, 0, -1}},
                {"Skybox_Left", {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  {"Skybox_Right", {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
                {"Skybox_Top", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},     {"Skybox_Bottom", {0, 0, -1}, {1, 0, 0}, {0, -1, 0}}};
  const ScenePack::Scene& sky = LoadScene("Skybox.sss");
  std::vector<Pixels> skyFaces;
  for (const Face& face : faces) {
    const ScenePack::GeomObject* node = FindNode(sky, face.name);
    ASSERT_NE(node, nullptr) << face.name;
    const ScenePack::Material* m = FindMaterial(sky, node->meshframe(0).mesh(0).materialname());
    ASSERT_NE(m, nullptr);
    std::string data;
    for (const auto& image : sky.textureimage())
      if (image.name() == m->texturemap(0).texture(0)) data = image.data();
    D3DXIMAGE_INFO info;
    UINT levels;
    Pixels p;
    ASSERT_TRUE(Load2D(data, &info, &levels, &p)) << face.name;
    EXPECT_EQ(info.Width, 1024u);
    EXPECT_GT(LumaDeviation(p), 2.0f / 255) << face.name;
    skyFaces.push_back(p);
  }
  double sum = 0;
  int n = 0;
  for (int f = 0; f < 6; ++f)
    for (float s = 0.05f; s < 1; s += 0.1f)
      for (float t = 0.05f; t < 1; t += 0.1f) {
        D3DXVECTOR3 d = faces[f].centre + faces[f].right * (2 * s - 1) + faces[f].down * (2 * t - 1);
        D3DXVec3Normalize(&d, &d);
        int g;
        float gs, gt;
        CubeTexel(d, &g, &gs, &gt);
        sum += Difference(Sample(skyFaces[f], s, t), Sample(environment[g], gs, gt));
        ++n;
      }
  EXPECT_LT(sum / n, 12.0 / 255);
}

TEST(ContentMusic, LoopDecodesAtItsLengthWithoutClipsOrGaps) {
  OggVorbis_File file;
  ASSERT_EQ(ov_fopen(ContentPath("music01.ogg").c_str(), &file), 0);
  const vorbis_info* info = ov_info(&file, -1);
  EXPECT_EQ(info->rate, 44100);
  EXPECT_EQ(info->channels, 2);
  std::vector<float> left, right;
  for (;;) {
    float** pcm;
    int section;
    const long n = ov_read_float(&file, &pcm, 4096, &section);
    if (n <= 0) break;
    left.insert(left.end(), pcm[0], pcm[0] + n);
    right.insert(right.end(), pcm[1], pcm[1] + n);
  }
  ov_clear(&file);
  // 28 bars of 4 beats at 72 beats per minute.
  EXPECT_EQ(left.size(), static_cast<size_t>(std::lround(28 * 4 * 60.0 / 72 * 44100)));
  float peak = 0, innerStep = 0;
  size_t quiet = 0, longestQuiet = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    if (i > 0) innerStep = std::max({innerStep, std::fabs(left[i] - left[i - 1]), std::fabs(right[i] - right[i - 1])});
    quiet = std::max(std::fabs(left[i]), std::fabs(right[i])) < 1e-3f ? quiet + 1 : 0;
    longestQuiet = std::max(longestQuiet, quiet);
  }
  EXPECT_LE(20 * std::log10(peak), -1.0f);
  EXPECT_LT(longestQuiet, 44100u / 2);
  const float loopStep = std::max(std::fabs(left.back() - left.front()), std::fabs(right.back() - right.front()));
  EXPECT_LE(loopStep, innerStep);
}

TEST_F(ContentMedia, PicturesAndOverlayShader) {
  struct Case {
    const char* file;
    int width, height;
  } jpegs[] = {{"logo.jpg", 1024, 384}, {"preview.jpg", 152, 112}};
  for (const Case& c : jpegs) {
    const std::string bytes = ReadFile(ContentPath(c.file));
    // Baseline (SOF0), three components.
    const size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos) << c.file;
    EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos) << c.file;
    EXPECT_EQ(static_cast<uint8_t>(bytes[sof + 9]), 3) << c.file;
    D3DXIMAGE_INFO info;
    UINT levels;
    Pixels p;
    ASSERT_TRUE(Load2D(bytes, &info, &levels, &p)) << c.file;
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_GT(LumaDeviation(p), 10.0f / 255) << c.file;
  }
  // The icon: one ICO file of four 32-bit PNG images.
  const std::string icon = ReadFile(ContentPath("Lumivale.ico"));
  ASSERT_GE(icon.size(), 6u + 64);
  uint16_t header[3];
  std::memcpy(header, icon.data(), 6);
  EXPECT_EQ(header[0], 0);
  EXPECT_EQ(header[1], 1);
  ASSERT_EQ(header[2], 4);
  const int sizes[4] = {256, 48, 32, 16};
  for (int i = 0; i < 4; ++i) {
    const char* entry = icon.data() + 6 + 16 * i;
    uint16_t bits;
    uint32_t size, offset;
    std::memcpy(&bits, entry + 6, 2), std::memcpy(&size, entry + 8, 4), std::memcpy(&offset, entry + 12, 4);
    EXPECT_EQ(static_cast<uint8_t>(entry[0]), sizes[i] % 256);
    EXPECT_EQ(bits, 32);
    ASSERT_LE(offset + size, icon.size());
    const std::string png = icon.substr(offset, size);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    D3DXIMAGE_INFO info;
    UINT levels;
    Pixels p;
    ASSERT_TRUE(Load2D(png, &info, &levels, &p));
    EXPECT_EQ(p.width, sizes[i]);
    EXPECT_GT(AlphaDeviation(p), 0.1f) << "a transparent surround";
  }
  // The overlay program assembles within ps_1_1.
  LPD3DXBUFFER shader = nullptr, errors = nullptr;
  const std::string overlay = std::string(LUMIVALE_SOURCE_DIR) + "/player/resources/Overlay.psh";
  EXPECT_EQ(D3DXAssembleShaderFromFileA(overlay.c_str(), nullptr, nullptr, 0, &shader, &errors), D3D_OK)
      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  if (shader) shader->Release();
  if (errors) errors->Release();
}
