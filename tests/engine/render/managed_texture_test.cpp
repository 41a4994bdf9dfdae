// CManagedTexture and FillTextureFromVectors on the null back end.
#include "engine/render/ManagedTexture.h"

#include "engine/render/DeviceStateManager.h"
#include "render_test_device.h"

#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using platform::d3d9test::LiveObjects;
using platform::d3d9test::ObjectType;
using Column = std::vector<D3DXVECTOR3>;
using Values = std::vector<Column>;

class ManagedTextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every packing of the fill needs its format accepted; rows padded to 16 bytes show overruns.
    ASSERT_TRUE(platform::d3d9test::SetTestMachineJson(R"({"adapters": [{"rowAlignment": 16, "textureFormats": [
        "A8R8G8B8", "X8R8G8B8", "R8G8B8", "R5G6B5", "X1R5G5B5", "A1R5G5B5", "A4R4G4B4", "X4R4G4B4",
        "A8R3G3B2", "V8U8", "L6V5U5", "L8"]}]})"));
    device_.Create();
  }
  void TearDown() override {
    platform::d3d9test::ClearScripts();
    device_.Destroy();
    platform::d3d9test::ClearTestMachine();
  }

  IDirect3DTexture9* MakeTexture(UINT w, UINT h, UINT levels, D3DFORMAT format) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device_.Device()->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    return texture;
  }

  // Sets every byte of every level to `pattern`.
  static void Paint(IDirect3DTexture9* texture, BYTE pattern) {
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
      D3DSURFACE_DESC desc;
      texture->GetLevelDesc(level, &desc);
      D3DLOCKED_RECT rect;
      ASSERT_EQ(texture->LockRect(level, &rect, nullptr, 0), D3D_OK);
      std::memset(rect.pBits, pattern, static_cast<size_t>(rect.Pitch) * desc.Height);
      texture->UnlockRect(level);
    }
  }

  // The bytes of one level, row after row including the padding up to the pitch.
  static std::vector<BYTE> Bytes(IDirect3DTexture9* texture, UINT level, INT* pitch) {
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(level, &desc);
    D3DLOCKED_RECT rect;
    EXPECT_EQ(texture->LockRect(level, &rect, nullptr, D3DLOCK_READONLY), D3D_OK);
    const BYTE* bits = static_cast<const BYTE*>(rect.pBits);
    std::vector<BYTE> out(bits, bits + static_cast<size_t>(rect.Pitch) * desc.Height);
    texture->UnlockRect(level);
    *pitch = rect.Pitch;
    return out;
  }

  static uint16_t Texel16(const std::vector<BYTE>& bytes, size_t offset) {
    uint16_t t;
    std::memcpy(&t, &bytes[offset], 2);
    return t;
  }

  RenderTestDevice device_;
};

// ---- CManagedTexture ----

TEST_F(ManagedTextureTest, CreatesOnFirstUseAndKeepsTheTexture) {
  CManagedTexturePtr texture(new CManagedTexture(32, 16, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
  EXPECT_EQ(texture->m_nRefCount, 1);
  EXPECT_EQ(texture->m_pTexture, nullptr);
  EXPECT_EQ(texture->GetCreateResult(), 0);
  const unsigned before = LiveObjects(ObjectType::Texture);

  IDirect3DTexture9* first = texture->GetTexture();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(texture->GetCreateResult(), D3D_OK);
  EXPECT_EQ(texture->GetTexture(), first);
  EXPECT_EQ(LiveObjects(ObjectType::Texture), before + 1);
  D3DSURFACE_DESC desc;
  first->GetLevelDesc(0, &desc);
  EXPECT_EQ(first->GetLevelCount(), 1u);
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(desc.Height, 16u);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  // One CreateTexture reached the device: nothing on the second call.
  EXPECT_EQ(device_.Recorder().Count("CreateTexture"), 1u);
}

TEST_F(ManagedTextureTest, LostDeviceReleasesOnlyDefaultPoolTextures) {
  CManagedTexturePtr target(new CManagedTexture(16, 16, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
  CManagedTexturePtr managed(new CManagedTexture(16, 16, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED));
  ASSERT_NE(target->GetTexture(), nullptr);
  IDirect3DTexture9* kept = managed->GetTexture();
  ASSERT_NE(kept, nullptr);
  const unsigned live = LiveObjects(ObjectType::Texture);

  target->OnLostDevice();
  managed->OnLostDevice();
  EXPECT_EQ(target->m_pTexture, nullptr);
  EXPECT_EQ(managed->m_pTexture, kept);
  EXPECT_EQ(LiveObjects(ObjectType::Texture), live - 1);

  EXPECT_NE(target->GetTexture(), nullptr);
  EXPECT_EQ(LiveObjects(ObjectType::Texture), live);
  EXPECT_EQ(managed->GetTexture(), kept);
}

TEST_F(ManagedTextureTest, DeviceResetGoesThroughOnceTheDefaultPoolTextureIsReleased) {
  CManagedTexturePtr target(new CManagedTexture(16, 16, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
  ASSERT_NE(target->GetTexture(), nullptr);
  D3DPRESENT_PARAMETERS p = RenderTestDevice::DefaultParameters();
  EXPECT_NE(device_.Device()->Reset(&p), D3D_OK);  // still holds a default-pool texture

  p = RenderTestDevice::DefaultParameters();
  EXPECT_TRUE(CDeviceStateManager::Instance()->ResetDevice(&p));
  EXPECT_EQ(target->m_pTexture, nullptr);
  EXPECT_NE(target->GetTexture(), nullptr);
}

TEST_F(ManagedTextureTest, RefusedCreationReturnsNullAndTriesAgain) {
  platform::d3d9test::CallScript refuse;
  refuse.call = "CreateTexture";
  refuse.result = D3DERR_OUTOFVIDEOMEMORY;
  refuse.count = 2;
  platform::d3d9test::ScriptCall(refuse);

  CManagedTexturePtr texture(new CManagedTexture(8, 8, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED));
  EXPECT_EQ(texture->GetTexture(), nullptr);
  EXPECT_EQ(texture->GetCreateResult(), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(texture->GetTexture(), nullptr);
  EXPECT_NE(texture->GetTexture(), nullptr);  // the device accepts again
  EXPECT_EQ(texture->GetCreateResult(), D3D_OK);
  EXPECT_EQ(device_.Recorder().Count("CreateTexture"), 3u);
}

TEST_F(ManagedTextureTest, LastHolderDestroysAndUnregisters) {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  const size_t registered = states->m_DeviceObjects.size();
  const unsigned live = LiveObjects(ObjectType::Texture);
  {
    CManagedTexturePtr first(new CManagedTexture(8, 8, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED));
    EXPECT_EQ(states->m_DeviceObjects.size(), registered + 1);
    ASSERT_NE(first->GetTexture(), nullptr);
    CManagedTexturePtr second = first;
    EXPECT_EQ(first->m_nRefCount, 2);
    first.reset();
    EXPECT_EQ(second->m_nRefCount, 1);
    EXPECT_EQ(LiveObjects(ObjectType::Texture), live + 1);
  }
  EXPECT_EQ(states->m_DeviceObjects.size(), registered);
  EXPECT_EQ(LiveObjects(ObjectType::Texture), live);
}

// ---- FillTextureFromVectors ----

struct PackCase {
  D3DFORMAT format;
  D3DXVECTOR3 value;
  uint32_t texel;  // 16- or 32-bit texel as read little-endian
};

TEST_F(ManagedTextureTest, FillPacksEachFormat) {
  const PackCase cases[] = {
      {D3DFMT_A8R8G8B8, {1.0f, 0.5f, 0.0f}, 0x7FFF7F00},  // bytes B, G, R, A = 0, 127, 255, 127
      {D3DFMT_X8R8G8B8, {1.0f, 0.5f, 0.0f}, 0x7FFF7F00},
      {D3DFMT_A4R4G4B4, {1.0f, 0.5f, 0.0f}, 0x7F70},
      {D3DFMT_X4R4G4B4, {1.0f, 0.5f, 0.0f}, 0x7F70},
      {D3DFMT_A4R4G4B4, {0.2f, 0.2f, 0.2f}, 0x3333},  // avg x 15 is 3.0000002
      {D3DFMT_A1R5G5B5, {0.2f, 0.2f, 0.2f}, 0x18C6},  // avg below 1: alpha bit clear
      {D3DFMT_X1R5G5B5, {1.0f, 1.0f, 1.0f}, 0xFFFF},  // avg reaches 1
      {D3DFMT_R5G6B5, {1.0f, 0.5f, 0.25f}, 0xFBE7},
      {D3DFMT_R5G6B5, {0.0f, 2.0f, 0.0f}, 0x07C0},    // 126 kept to its six bits, red untouched
      {D3DFMT_A8R3G3B2, {1.0f, 0.5f, 0.5f}, 0xAAED},
      {D3DFMT_V8U8, {0.5f, 1.0f, 0.3f}, 0xFF7F},
      {D3DFMT_L6V5U5, {1.0f, 0.5f, 1.0f}, 0xFDFF},
      {D3DFMT_L8, {1.0f, 1.0f, 1.0f}, 0x5A},          // no packing: untouched
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " value " << c.value.x << ", " << c.value.y << ", "
                                    << c.value.z);
    IDirect3DTexture9* texture = MakeTexture(1, 1, 1, c.format);
    ASSERT_NE(texture, nullptr);
    Paint(texture, 0x5A);
    FillTextureFromVectors(texture, Values{Column{c.value}});
    INT pitch;
    const std::vector<BYTE> bytes = Bytes(texture, 0, &pitch);
    uint32_t texel = 0;
    const size_t size = c.format == D3DFMT_A8R8G8B8 || c.format == D3DFMT_X8R8G8B8 ? 4 : c.format == D3DFMT_L8 ? 1 : 2;
    std::memcpy(&texel, bytes.data(), size);
    EXPECT_EQ(texel, c.texel) << std::hex << texel;
    texture->Release();
  }
}

TEST_F(ManagedTextureTest, FillPlacesColumnsAndRowsOnEveryLevel) {
  IDirect3DTexture9* texture = MakeTexture(4, 2, 2, D3DFMT_A8R8G8B8);
  ASSERT_NE(texture, nullptr);
  Paint(texture, 0);
  // values[u][v]: red carries u / 4, green v / 4.
  Values values(4, Column(2));
  for (int u = 0; u < 4; ++u)
    for (int v = 0; v < 2; ++v) values[u][v] = D3DXVECTOR3(u * 0.25f, v * 0.25f, 1.0f);
  FillTextureFromVectors(texture, values);

  INT pitch;
  std::vector<BYTE> bytes = Bytes(texture, 0, &pitch);
  for (int u = 0; u < 4; ++u)
    for (int v = 0; v < 2; ++v) {
      const BYTE* texel = &bytes[v * pitch + u * 4];
      EXPECT_EQ(texel[2], BYTE(255.0f * (u * 0.25f))) << u << "," << v;
      EXPECT_EQ(texel[1], BYTE(255.0f * (v * 0.25f))) << u << "," << v;
      EXPECT_EQ(texel[0], 255);
    }
  // Level 1 is 2 x 1 and takes the values of the same (u, v).
  bytes = Bytes(texture, 1, &pitch);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[4 + 2], 63);
  texture->Release();
}

TEST_F(ManagedTextureTest, FillSkipsALevelThatCannotBeLocked) {
  IDirect3DTexture9* texture = MakeTexture(2, 2, 2, D3DFMT_A4R4G4B4);
  ASSERT_NE(texture, nullptr);
  Paint(texture, 0);
  platform::d3d9test::CallScript refuse;
  refuse.call = "LockRect";
  refuse.matchWidth = 2;  // level 0 only
  platform::d3d9test::ScriptCall(refuse);
  FillTextureFromVectors(texture, Values(2, Column(2, D3DXVECTOR3(1.0f, 0.5f, 0.0f))));
  INT pitch;
  EXPECT_EQ(Texel16(Bytes(texture, 0, &pitch), 0), 0);
  EXPECT_EQ(Texel16(Bytes(texture, 1, &pitch), 0), 0x7F70);
  texture->Release();
}

TEST_F(ManagedTextureTest, R8G8B8FillWritesThreeByteTexelsInsideEachRow) {
  IDirect3DTexture9* texture = MakeTexture(3, 2, 1, D3DFMT_R8G8B8);
  ASSERT_NE(texture, nullptr);
  Paint(texture, 0xAB);
  Values values(3, Column(2));
  for (int u = 0; u < 3; ++u)
    for (int v = 0; v < 2; ++v) values[u][v] = D3DXVECTOR3(1.0f, (u + 1) / 8.0f, (v + 1) / 8.0f);
  FillTextureFromVectors(texture, values);

  INT pitch;
  const std::vector<BYTE> bytes = Bytes(texture, 0, &pitch);
  ASSERT_EQ(pitch, 16);  // 9 bytes of texels and 7 of padding per row
  for (int v = 0; v < 2; ++v) {
    for (int u = 0; u < 3; ++u) {
      const BYTE* texel = &bytes[v * pitch + u * 3];
      EXPECT_EQ(texel[0], BYTE(255.0f * ((v + 1) / 8.0f)));  // blue
      EXPECT_EQ(texel[1], BYTE(255.0f * ((u + 1) / 8.0f)));  // green
      EXPECT_EQ(texel[2], 255);                              // red
    }
    for (int i = 9; i < pitch; ++i) EXPECT_EQ(bytes[v * pitch + i], 0xAB) << "row " << v << " byte " << i;
  }
  texture->Release();
}

TEST_F(ManagedTextureTest, FillLeavesTexelsBeyondTheValuesAlone) {
  IDirect3DTexture9* texture = MakeTexture(2, 2, 1, D3DFMT_A8R8G8B8);
  ASSERT_NE(texture, nullptr);
  Paint(texture, 0x11);
  FillTextureFromVectors(texture, Values{Column{D3DXVECTOR3(0.0f, 0.0f, 0.0f)}});  // one column of one
  INT pitch;
  const std::vector<BYTE> bytes = Bytes(texture, 0, &pitch);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[4], 0x11);          // (1, 0)
  EXPECT_EQ(bytes[pitch], 0x11);      // (0, 1)
  EXPECT_EQ(bytes[pitch + 4], 0x11);  // (1, 1)
  texture->Release();
}

}  // namespace
