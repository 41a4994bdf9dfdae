// The device state dump over a device on the null back end bound to the state cache.
#include "engine/core/Log.h"
#include "engine/debug/DeviceStateDump.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/render_test_device.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "support/log_mark.h"
#include "support/scene_fixture.h"
#include "support/test_env.h"

#include <d3dx9.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A missing file reads as an empty string, so checks fail on content rather than by throwing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// True for files and folders alike.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Lines of a CR LF file; false in `crlf` when any line ends otherwise.
std::vector<std::string> Lines(const std::string& text, bool* crlf) {
  std::vector<std::string> lines;
  *crlf = !text.empty() && text.size() >= 2 && text.substr(text.size() - 2) == "\r\n";
  size_t start = 0;
  for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) {
    if (at == 0 || text[at - 1] != '\r') *crlf = false;
    // The CR before each LF is stripped from the line.
    lines.push_back(text.substr(start, at - start - (at > start && text[at - 1] == '\r' ? 1 : 0)));
  }
  return lines;
}

// Copying with memcpy gives the bit pattern that a float state carries in its DWORD value.
uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// A value the table does not know gives an empty word. Float states print with %f, while DepthBias
// prints in hexadecimal. A state outside the table gives "Undefined: <number>" as both its name
// and its word.
TEST(DumpWords, NamesAndValueWords) {
  const struct {
    uint32_t state, value;
    const char* name;
    std::string word;
  } render[] = {
      {D3DRS_SRCBLEND, 14, "SrcBlend", ""},
      {D3DRS_SRCBLEND, 6, "SrcBlend", "InvSrcAlpha"},
      {D3DRS_CULLMODE, 2, "CullMode", "Front"},
      {D3DRS_CULLMODE, 3, "CullMode", "Back"},
      {D3DRS_ZENABLE, 2, "ZEnable", "True"},
      {D3DRS_ZWRITEENABLE, 0, "ZWriteEnable", "False"},
      {D3DRS_COLORWRITEENABLE, 15, "ColorWriteEnable", "True"},
      {D3DRS_DEPTHBIAS, FloatBits(0.5f), "DepthBias", "0x3f000000"},
      {D3DRS_FOGSTART, FloatBits(1.0f), "FogStart", "1.000000"},
      {D3DRS_VERTEXBLEND, 256, "VertexBlend", "0Weights"},
      {D3DRS_VERTEXBLEND, 255, "VertexBlend", "Tweening"},
      {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF, "MustisampleMask", "0xffffffff"},
      {D3DRS_FOGTABLEMODE, 0, "FogTableMode", "None"},
      {D3DRS_BLENDOP, 5, "BlendOp", "Max"},
      {D3DRS_STENCILFUNC, 8, "StencilFunc", "Always"},
      {D3DRS_EMISSIVEMATERIALSOURCE, 2, "EmissiveMaterialSource", "Specular"},
      {D3DRS_SHADEMODE, 4, "ShadeMode", ""},
      {D3DRS_SCISSORTESTENABLE, 1, "Undefined: 174", "Undefined: 174"},
  };
  for (const auto& c : render) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetRenderStateName(c.state), c.name);
    EXPECT_EQ(GetRenderStateValueText(c.state, c.value), c.word);
  }
  const struct {
    uint32_t state, value;
    const char* name;
    std::string word;
  } stage[] = {
      {D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, "ColorArg1", ""},
      {D3DTSS_COLORARG1, 16, "ColorArg1", "Complement"},
      {D3DTSS_COLOROP, 26, "ColorOp", "Lerp"},
      {D3DTSS_ALPHAOP, 27, "AlphaOp", ""},
      {D3DTSS_TEXCOORDINDEX, 0x10001, "TexcoordIndex", "0x00010001"},
      {D3DTSS_BUMPENVLOFFSET, FloatBits(-2.0f), "BumpenvLoffSet", "-2.000000"},
      {D3DTSS_TEXTURETRANSFORMFLAGS, 256, "TextureTransformFlags", "Projected"},
      {D3DTSS_RESULTARG, 5, "ResultArg", "Temp"},
      {D3DTSS_CONSTANT, 1, "Undefined: 32", "Undefined: 32"},
  };
  // A colour argument combined with a modifier flag gives no word; the flag alone is named.
  for (const auto& c : stage) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetTextureStageStateName(c.state), c.name);
    EXPECT_EQ(GetTextureStageStateValueText(c.state, c.value), c.word);
  }
}

// Zero-padded to 16 upper-case digits whatever the pointer's width.
TEST(DumpWords, PointersPrintAsSixteenUpperCaseDigits) {
  EXPECT_EQ(FormatPointer(nullptr), "0000000000000000");
  EXPECT_EQ(FormatPointer(reinterpret_cast<void*>(uintptr_t(0xABCDEF12))), "00000000ABCDEF12");
  EXPECT_EQ(FormatPointer(reinterpret_cast<void*>(~uintptr_t(0))), "FFFFFFFFFFFFFFFF");
}

// Each test gets a fresh recording device and has the home folder as its working directory.
class Dump : public ::testing::Test {
protected:
  void SetUp() override {
    device_.Create();
    // Relative folders land in the working directory.
    ASSERT_TRUE(SetCurrentDirectoryA(testenv::Home().c_str()));
  }
  void TearDown() override {
    // Unbinds all eight stages so the tests' textures can reach a zero reference count before the
    // device is destroyed.
    for (DWORD stage = 0; stage < 8; ++stage) device_.Device()->SetTexture(stage, nullptr);
    device_.Destroy();
  }
  IDirect3DDevice9* Device() { return device_.Device(); }
  std::string Path(const std::string& relative) { return testenv::Home() + "/" + relative; }
  RenderTestDevice device_;
};

TEST_F(Dump, WritesEveryStateFileInOrderWithCrLf) {
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  // FogStart is set on the device and not through the cache, yet it appears in the dump, so the
  // dump reads the device itself.
  Device()->SetRenderState(D3DRS_FOGSTART, FloatBits(2.0f));
  cache->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_LERP);
  D3DXMATRIX identity, projection;
  D3DXMatrixIdentity(&identity);
  cache->SetTransform(D3DTS_WORLD, &identity);
  D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.5f, 1.0f, 100.0f);
  cache->SetTransform(D3DTS_PROJECTION, &projection);
  D3DMATERIAL9 material = {};
  material.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
  material.Power = 8.0f;
  Device()->SetMaterial(&material);

  // Writes into the "Dump1" folder below the working directory.
  DumpDeviceState("Dump1");

  bool crlf = false;
  const auto states = Lines(ReadFile(Path("Dump1/RenderStates.txt")), &crlf);
  EXPECT_TRUE(crlf);
  // 69 render states, one per line, in a fixed order: ZEnable first and CullMode ninth.
  ASSERT_EQ(states.size(), 69u);
  EXPECT_EQ(states[0], "ZEnable = True");
  // D3DCULL_CCW prints as "Back".
  EXPECT_EQ(states[8], "CullMode = Back");
  EXPECT_EQ(states[18], "FogStart = 2.000000");
  EXPECT_EQ(states[21].substr(0, 12), "DepthBias = ");
  EXPECT_EQ(states[68].substr(0, 10), "BlendOp = ");

  const auto stages = Lines(ReadFile(Path("Dump1/TextureStageStates.txt")), &crlf);
  EXPECT_TRUE(crlf);
  // Each of the 8 stages is a header line followed by 17 tab-indented states.
  ASSERT_EQ(stages.size(), 8u * 18u);
  EXPECT_EQ(stages[0], "Stage: 0");
  EXPECT_EQ(stages[1], "\tColorOp = Modulate");
  EXPECT_EQ(stages[3 * 18], "Stage: 3");
  EXPECT_EQ(stages[3 * 18 + 1], "\tColorOp = Lerp");
  EXPECT_EQ(stages[17], "\tResultArg = Current");

  const auto matrices = Lines(ReadFile(Path("Dump1/Matrices.txt")), &crlf);
  EXPECT_TRUE(crlf);
  // 11 matrices, each a name line and four rows: world, view, projection and the eight texture
  // transforms.
  ASSERT_EQ(matrices.size(), 11u * 5u);
  EXPECT_EQ(matrices[0], "World:");
  EXPECT_EQ(matrices[1], "1.000000 0.000000 0.000000 0.000000 ");
  EXPECT_EQ(matrices[4], "0.000000 0.000000 0.000000 1.000000 ");
  EXPECT_EQ(matrices[5], "View:");
  EXPECT_EQ(matrices[10], "Projections:");
  // The projection's third row; every row ends in a space.
  EXPECT_EQ(matrices[13], FormatString("0.000000 0.000000 %f %f ", projection._33, projection._34));
  EXPECT_EQ(matrices[15], "Texture00:");
  EXPECT_EQ(matrices[50], "Texture07:");

  const auto lines = Lines(ReadFile(Path("Dump1/Material.txt")), &crlf);
  EXPECT_TRUE(crlf);
  const std::vector<std::string> expected = {
      "Ambient: R:0.000000 G:0.000000 B:0.000000 A:0.000000", "Diffuse: R:0.500000 G:0.250000 B:1.000000 A:1.000000",
      "Emissive: R:0.000000 G:0.000000 B:0.000000 A:0.000000", "Specular: R:0.000000 G:0.000000 B:0.000000 A:0.000000",
      "Power: 8.000000"};
  // Material members left unset print as zero.
  EXPECT_EQ(lines, expected);

  EXPECT_EQ(ReadFile(Path("Dump1/Shaders.txt")),
            "VertexShader: 0x0000000000000000\r\nPixelShader: 0x0000000000000000\r\n");

  // A bound shader prints its address and keeps its count.
  LPD3DXBUFFER code = nullptr;
  // 22 is the length of the shader source.
  ASSERT_EQ(D3DXAssembleShader("ps_2_0\nmov oC0, c0\n", 22, nullptr, nullptr, 0, &code, nullptr), D3D_OK);
  IDirect3DPixelShader9* shader = nullptr;
  ASSERT_EQ(Device()->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
  code->Release();
  Device()->SetPixelShader(shader);
  // Dumping again into the same folder rewrites Shaders.txt.
  DumpDeviceState("Dump1");
  EXPECT_EQ(ReadFile(Path("Dump1/Shaders.txt")),
            "VertexShader: 0x0000000000000000\r\nPixelShader: 0x" + FormatPointer(shader) + "\r\n");
  Device()->SetPixelShader(nullptr);
  // A zero count after unbinding shows the dump kept no reference of its own.
  EXPECT_EQ(shader->Release(), 0u);
}

// Width and height of a BMP file's header.
std::pair<int32_t, int32_t> BmpSize(const std::string& bytes) {
  // Input that is too short or lacks the BM tag returns (-1, -1). Width and height sit at bytes 18
  // and 22, and a negative height, meaning top-down rows, is reported as its magnitude.
  if (bytes.size() < 26 || bytes.compare(0, 2, "BM") != 0) return {-1, -1};
  int32_t w, h;
  std::memcpy(&w, bytes.data() + 18, 4);
  std::memcpy(&h, bytes.data() + 22, 4);
  return {w, h < 0 ? -h : h};
}

// Stage 0 is bound, stage 1 is empty and stage 2 holds a cube, so the dump stops at stage 1 and
// never writes the cube.
TEST_F(Dump, BoundTexturesBecomeBmpsUntilTheFirstEmptyStage) {
  IDirect3DTexture9* texture = nullptr;
  // Three levels: 8 x 4, 4 x 2 and 2 x 1, the sizes expected below.
  ASSERT_EQ(D3DXCreateTexture(Device(), 8, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  // Level 0 red, level 2 blue.
  for (UINT level : {0u, 2u}) {
    D3DLOCKED_RECT locked;
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(level, &desc);
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
    // Fills every texel with 32-bit ARGB: red on level 0, blue on level 2.
    for (UINT y = 0; y < desc.Height; ++y)
      for (UINT x = 0; x < desc.Width; ++x)
        reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
            level == 0 ? 0xFFFF0000 : 0xFF0000FF;
    texture->UnlockRect(level);
  }
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(D3DXCreateCubeTexture(Device(), 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
  Device()->SetTexture(0, texture);
  Device()->SetTexture(2, cube);

  DumpDeviceState("Textures");
  const std::pair<int32_t, int32_t> sizes[3] = {{8, 4}, {4, 2}, {2, 1}};
  for (int level = 0; level < 3; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(BmpSize(ReadFile(Path("Textures/Texture_0_" + std::to_string(level) + ".bmp"))), sizes[level]);
  }
  // There is no fourth level, and nothing from stage 2 is written.
  EXPECT_FALSE(Exists(Path("Textures/Texture_0_3.bmp")));
  EXPECT_FALSE(Exists(Path("Textures/Texture_2_PosX_0.bmp")));
  // The texels: a 24-bit BMP stores blue, green, red.
  IDirect3DTexture9* decoded = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileExA(Device(), (testenv::Home() + "/Textures/Texture_0_2.bmp").c_str(), 0, 0, 1,
                                         0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0,
                                         nullptr, nullptr, &decoded),
            D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(decoded->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Reloaded as ARGB, the first texel of the blue level has only its blue byte set.
  EXPECT_EQ(static_cast<const DWORD*>(locked.pBits)[0] & 0xFFFFFF, 0x0000FFu);
  decoded->UnlockRect(0);
  decoded->Release();

  // A cube of one level on stage 0: six faces.
  Device()->SetTexture(0, cube);
  // A cube's file names carry the face name before the level number.
  DumpDeviceState("Cube");
  for (const char* face : {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"}) {
    EXPECT_EQ(BmpSize(ReadFile(Path(std::string("Cube/Texture_0_") + face + "_0.bmp"))), std::make_pair(4, 4)) << face;
  }
  Device()->SetTexture(0, nullptr);
  Device()->SetTexture(2, nullptr);
  EXPECT_EQ(texture->Release(), 0u);
  EXPECT_EQ(cube->Release(), 0u);
}

// "plain" is a file, so the folder below it cannot be created. The dump logs that once, then one
// failed write per file, the texture BMP included.
TEST_F(Dump, AFolderBelowAFileIsReportedAndNothingIsWritten) {
  FILE* file = std::fopen(Path("plain").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3DXCreateTexture(Device(), 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  Device()->SetTexture(0, texture);
  testlog::LogMark mark;
  // Backslash separators, as Windows paths take.
  DumpDeviceState("plain\\below");
  const std::string log = mark.Since();
  EXPECT_EQ(testlog::CountOf(log, "DumpDeviceState: cannot create folder \"plain\\below\": "), 1) << log;
  for (const char* name : {"RenderStates.txt", "TextureStageStates.txt", "Matrices.txt", "Material.txt",
                           "Shaders.txt", "Texture_0_0.bmp"}) {
    EXPECT_EQ(testlog::CountOf(log, std::string("DumpDeviceState: cannot write \"plain\\below\\") + name + "\""), 1)
        << name;
  }
  Device()->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(Dump, AnExistingFolderIsReusedAndItsFilesReplaced) {
  // The folder exists beforehand and holds an oversized Material.txt.
  ASSERT_TRUE(CreateDirectoryA("Again", nullptr));
  FILE* file = std::fopen(Path("Again/Material.txt").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs(std::string(4000, 'x').c_str(), file);
  std::fclose(file);
  testlog::LogMark mark;
  DumpDeviceState("Again");
  // Reusing an existing folder logs nothing.
  EXPECT_EQ(mark.Since().find("DumpDeviceState"), std::string::npos);
  bool crlf = false;
  // The old 4000-character file is replaced rather than appended to, leaving the material's 5
  // lines.
  EXPECT_EQ(Lines(ReadFile(Path("Again/Material.txt")), &crlf).size(), 5u);
}

// A mesh asked for render information dumps the state of each pass's draw (after its own cull mode)
// into "<object>_Mesh00_Pass00" in the working directory; a name that would leave the folder is made
// safe first.
TEST_F(Dump, FlaggedMeshDumpsEachPassIntoItsFolder) {
  const struct {
    const char* object;
    const char* folder;
  } cases[] = {{"Rock", "Rock_Mesh00_Pass00"}, {"Up/../Rock", "Up____Rock_Mesh00_Pass00"}};
  for (const auto& c : cases) {
    auto scene = std::make_unique<Scene>(Device());
    ScenePack::Scene data;
    auto object = std::make_unique<GeomObject>(
        *scenefixture::AddGeom(data, c.object, "", {scenefixture::Pane(1.0f, "m")}), scene.get());
    Mesh* mesh = object->GetMesh(0);
    mesh->m_bFrustumTest = false;
    mesh->m_bUseMaterial = false;
    // Clockwise culling set on the mesh prints as "Front", so the dump reflects the mesh's own
    // cull mode at the draw.
    mesh->m_dwCullMode = D3DCULL_CW;
    // The request makes the following RenderMesh call write the dump folder.
    mesh->RequestRenderInformation(true);
    // RenderMesh is called inside a BeginScene/EndScene pair.
    ASSERT_EQ(Device()->BeginScene(), D3D_OK);
    object->RenderMesh(Device(), 0);
    ASSERT_EQ(Device()->EndScene(), D3D_OK);
    bool crlf = false;
    const auto states = Lines(ReadFile(Path(std::string(c.folder) + "/RenderStates.txt")), &crlf);
    EXPECT_TRUE(crlf) << c.object;
    ASSERT_EQ(states.size(), 69u) << c.object;
    EXPECT_EQ(states[8], "CullMode = Front") << c.object;
    EXPECT_TRUE(Exists(Path(std::string(c.folder) + "/MeshInfo.txt"))) << c.object;
    // The object is released before its scene.
    object.reset();
    scene.reset();
  }
  // Using the name as given would have created an "Up" folder.
  EXPECT_FALSE(Exists(Path("Up"))) << "nothing left the working directory's own folders";
}

}  // namespace
