// The texture cache and device the maps fill, and the camera view matrix they read.
#include "engine/render/CameraView.h"
#include "engine/render/TextureCache.h"

#include <d3d9.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class TextureCacheTest : public ::testing::Test {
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

TEST_F(TextureCacheTest, TextureCacheOwnsOneReferencePerEntry) {
  IDirect3DTexture9* a = NewTexture();
  IDirect3DTexture9* b = NewTexture();
  IDirect3DTexture9* c = NewTexture();
  a->AddRef();
  b->AddRef();
  c->AddRef();  // ours, to watch the counts
  {
    TextureCache scene(device_);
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

TEST(CameraViewTest, ViewMatrixStartsAsIdentityAndIsRecomputedVirtually) {
  struct Moved : CameraView {
    void UpdateViewMatrix() override { D3DXMatrixTranslation(&m_matView, 1.0f, 2.0f, 3.0f); }
  } moved;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_EQ(moved.m_matView, identity);
  CameraView& camera = moved;
  camera.UpdateViewMatrix();
  EXPECT_EQ(moved.m_matView._42, 2.0f);
  CameraView plain;
  plain.m_matView._41 = 5.0f;
  plain.UpdateViewMatrix();  // nothing to derive it from: kept
  EXPECT_EQ(plain.m_matView._41, 5.0f);
}

TEST_F(TextureCacheTest, ReleaseTexturesGivesEveryReferenceBackAndEmptiesTheCache) {
  IDirect3DTexture9* a = NewTexture();
  a->AddRef();
  TextureCache cache(device_);
  cache.SetTexture("a", 0, a);
  cache.ReleaseTextures();
  EXPECT_TRUE(cache.GetTextureCache().empty());
  EXPECT_EQ(RefCount(a), 1u);
  a->Release();
}

}  // namespace
