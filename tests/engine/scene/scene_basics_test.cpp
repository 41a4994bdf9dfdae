// The scene's texture cache and device, the camera's view matrix, and the wire form of the
// scene-file messages (field numbers and labels of Scene.proto).
#include "engine/scene/Camera.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Scene.pb.h"

#include <d3d9.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 16;
    p.BackBufferHeight = 16;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                 &device_),
              D3D_OK);
  }
  void TearDown() override {
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
  }
  IDirect3DTexture9* NewTexture() {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    return t;
  }
  static ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
  }

  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
};

TEST_F(SceneTest, TextureCacheOwnsOneReferencePerEntry) {
  IDirect3DTexture9* a = NewTexture();
  IDirect3DTexture9* b = NewTexture();
  IDirect3DTexture9* c = NewTexture();
  a->AddRef();
  b->AddRef();
  c->AddRef();  // ours, to watch the counts
  {
    Scene scene(device_);
    EXPECT_EQ(scene.GetDevice(), device_);
    scene.SetTexture("rock.png", 6, a);
    scene.SetTexture("rock.png", 0, b);
    scene.SetTexture("Rock.png", 9, c);
    EXPECT_EQ(scene.FindTexture("rock.png", 0), b);
    EXPECT_EQ(scene.FindTexture("rock.png", 6), a);
    EXPECT_EQ(scene.FindTexture("rock.png", 7), nullptr);
    EXPECT_EQ(scene.FindTexture("ROCK.PNG", 0), nullptr);  // names match exactly
    // Name first (byte order: 'R' before 'r'), then kind.
    std::vector<TextureCacheKey> keys;
    for (const auto& entry : scene.GetTextureCache()) keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<TextureCacheKey>{{"Rock.png", 9}, {"rock.png", 0}, {"rock.png", 6}}));

    // Overwriting an entry gives the old texture's reference back.
    IDirect3DTexture9* d = NewTexture();
    scene.SetTexture("rock.png", 6, d);
    EXPECT_EQ(RefCount(a), 1u);
    EXPECT_EQ(scene.FindTexture("rock.png", 6), d);
    scene.SetTexture("rock.png", 6, d);  // the same texture again changes nothing
    EXPECT_EQ(RefCount(d), 1u);
  }
  EXPECT_EQ(RefCount(b), 1u);
  EXPECT_EQ(RefCount(c), 1u);
  a->Release();
  b->Release();
  c->Release();
}

TEST(CameraTest, ViewMatrixStartsAsIdentityAndIsRecomputedVirtually) {
  struct Moved : Camera {
    void UpdateViewMatrix() override { D3DXMatrixTranslation(&m_matView, 1.0f, 2.0f, 3.0f); }
  } moved;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_EQ(moved.m_matView, identity);
  Camera& camera = moved;
  camera.UpdateViewMatrix();
  EXPECT_EQ(moved.m_matView._42, 2.0f);
  Camera plain;
  plain.m_matView._41 = 5.0f;
  plain.UpdateViewMatrix();  // nothing to derive it from: kept
  EXPECT_EQ(plain.m_matView._41, 5.0f);
}

// Field numbers and wire types as the scene files carry them.
TEST(ScenePackTest, WireFormOfTheMessagesTheMapsRead) {
  ScenePack::TextureMap map;
  map.set_typename_("D");
  map.set_addressmodes(36);
  map.set_texcoordchannel(1);
  map.set_width(4);
  map.set_height(5);
  map.add_texture("a");
  map.set_metadata("m");
  EXPECT_EQ(map.SerializeAsString(), std::string("\x0A\x01" "D" "\x10\x24\x18\x01\x20\x04\x28\x05\x32\x01" "a"
                                                 "\x3A\x01" "m",
                                                 17));
  ScenePack::TextureImage image;
  image.set_name("n");
  image.set_data(std::string("\0\1", 2));
  EXPECT_EQ(image.SerializeAsString(), std::string("\x0A\x01" "n" "\x12\x02\x00\x01", 7));

  // A matrix is written unpacked: one fixed 32-bit entry per value; packed values are read too.
  ScenePack::Matrix matrix;
  matrix.add_values(1.0f);
  EXPECT_EQ(matrix.SerializeAsString(), std::string("\x0D\x00\x00\x80\x3F", 5));
  ScenePack::Matrix packed;
  ASSERT_TRUE(packed.ParseFromString(std::string("\x0A\x08\x00\x00\x80\x3F\x00\x00\x00\x40", 10)));
  ASSERT_EQ(packed.values_size(), 2);
  EXPECT_EQ(packed.values(1), 2.0f);

  // Required fields: a texture map without texCoordChannel is incomplete.
  ScenePack::TextureMap partial;
  EXPECT_FALSE(partial.ParsePartialFromString(std::string("\x0A\x01" "D", 3)) && partial.IsInitialized());

  // The scene's repeated parts and the light type.
  ScenePack::Scene scene;
  scene.add_textureimage()->set_name("t");
  scene.mutable_environment()->add_ambientexcludedobject("x");
  scene.set_metadata("{}");
  EXPECT_EQ(scene.SerializePartialAsString(),
            std::string("\x0A\x03\x0A\x01" "t" "\x32\x03\x12\x01" "x" "\x3A\x02" "{}", 14));
  EXPECT_EQ(ScenePack::Light::DIRECTIONAL, 2);
  ScenePack::GeomObject geom;
  geom.add_meshframe()->set_time(7);
  EXPECT_EQ(geom.SerializePartialAsString(), std::string("\x1A\x02\x08\x07", 4));
}

}  // namespace
