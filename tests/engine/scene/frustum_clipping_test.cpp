// Frustum clipping of an indexed mesh: inside, outside and cut triangles, interpolated attributes,
// capacities, bad indices, no camera, and the layouts of vertex formats.
#include "engine/scene/FrustumClipping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/scene/Camera.h"
#include "scene_test_util.h"

namespace {

// XYZ | NORMAL | TEX1: position, normal, one (u, v) pair; 32 bytes.
struct Vertex {
  float x, y, z, nx, ny, nz, u, v;
};

class ClippingTest : public ::testing::Test {
protected:
  void SetUp() override {
    device_.Create();
    // Eye at z = -10 looking at +Z with a 90 degree square frustum: x and y within +-10 at z = 0.
    camera_ = std::make_unique<Camera>("Clipper");
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&camera_->m_matView, &eye, &at, &up);
    camera_->SetAspect(1.0f);
    camera_->SetNearPlane(1.0f);
    camera_->SetFarPlane(100.0f);
    camera_->SetFov(static_cast<float>(D3DX_PI) / 2.0f);
    D3DXMatrixIdentity(&identity_);
  }
  void TearDown() override {
    clipping_.reset();
    device_.Destroy();
  }
  // Builds the source buffers and the clipper; u of every vertex is x / 15.
  void Make(const std::vector<D3DXVECTOR3>& points, const std::vector<uint16_t>& indices) {
    std::vector<Vertex> vertices;
    for (const D3DXVECTOR3& p : points) vertices.push_back(Vertex{p.x, p.y, p.z, 0, 0, 1, p.x / 15.0f, 0.5f});
    vertices_ = VertexBufferManager::Instance()->CreateBuffer(static_cast<uint32_t>(vertices.size() * 32), 0x112, 0,
                                                              D3DPOOL_MANAGED, false, "ClipSource");
    std::memcpy(vertices_->GetData(true), vertices.data(), vertices.size() * 32);
    indices_ = IndexBufferManager::Instance()->CreateBuffer(static_cast<uint32_t>(indices.size() * 2), D3DFMT_INDEX16,
                                                            0, D3DPOOL_MANAGED, false, "ClipSource");
    std::memcpy(indices_->GetData(true), indices.data(), indices.size() * 2);
    clipping_ = std::make_unique<FrustumClipping>(vertices_, indices_);
    clipping_->SetCamera(camera_.get());
  }
  std::vector<uint16_t> Indices() const {
    const uint16_t* data = static_cast<const uint16_t*>(clipping_->GetIndexBuffer()->GetData(false));
    return std::vector<uint16_t>(data, data + clipping_->GetIndexCount());
  }
  Vertex VertexAt(uint32_t index) const {
    Vertex v;
    std::memcpy(&v, static_cast<const uint8_t*>(clipping_->GetVertexBuffer()->GetData(false)) + index * 32, 32);
    return v;
  }

  scenetest::NullDevice device_;
  std::unique_ptr<Camera> camera_;
  D3DXMATRIX identity_;
  ManagedVertexBufferPtr vertices_;
  ManagedIndexBufferPtr indices_;
  std::unique_ptr<FrustumClipping> clipping_;
};

TEST_F(ClippingTest, InsideOutsideAndCutTriangles) {
  // 0-2 inside, 3-5 beyond the right plane, 6-8 with one corner beyond it; the fourth triangle names
  // a vertex that does not exist.
  Make({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {20, 0, 0}, {22, 0, 0}, {21, 2, 0}, {0, -2, 0}, {0, 2, 0}, {15, 0, 0}},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 99});
  EXPECT_EQ(clipping_->GetIndexCapacity(), 18u);
  EXPECT_EQ(clipping_->GetVertexCapacity(), 13u);
  EXPECT_EQ(clipping_->GetVertexBuffer()->GetName(), "FrustumClipping");
  EXPECT_EQ(clipping_->GetVertexBuffer()->GetPool(), D3DPOOL_SYSTEMMEM);
  EXPECT_EQ(clipping_->GetIndexBuffer()->GetUsage(), static_cast<DWORD>(D3DUSAGE_DYNAMIC));

  clipping_->Clip(identity_);
  const std::vector<uint16_t> indices = Indices();
  ASSERT_EQ(indices.size(), 9u);
  EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 3), (std::vector<uint16_t>{0, 1, 2}));
  // The cut triangle is a quadrilateral of two sources and two new vertices on x = 10.
  EXPECT_EQ(clipping_->GetVertexCount(), 11u);
  for (uint32_t n : {9u, 10u}) {
    const Vertex v = VertexAt(n);
    EXPECT_NEAR(v.x, 10.0f, 1e-4f);
    EXPECT_NEAR(v.u, 10.0f / 15.0f, 1e-4f);
    EXPECT_NEAR(v.nz, 1.0f, 1e-6f);
  }
  EXPECT_EQ(indices[3], 6);
  for (size_t i = 3; i < indices.size(); ++i) EXPECT_NE(indices[i], 8);

  // Clipping again starts from the beginning.
  clipping_->Clip(identity_);
  EXPECT_EQ(clipping_->GetIndexCount(), 9u);
  EXPECT_EQ(clipping_->GetVertexCount(), 11u);

  // Moved far to the left by the world matrix, everything is outside.
  D3DXMATRIX away;
  D3DXMatrixTranslation(&away, -500, 0, 0);
  clipping_->Clip(away);
  EXPECT_EQ(clipping_->GetIndexCount(), 0u);
  EXPECT_EQ(clipping_->GetVertexCount(), 9u);
}

TEST_F(ClippingTest, CapacitiesAndMissingCameraBoundTheOutput) {
  // One triangle needing two new vertices: 3 + 2 passes the capacity of 4, so it is left out.
  Make({{0, -2, 0}, {0, 2, 0}, {15, 0, 0}}, {0, 1, 2});
  EXPECT_EQ(clipping_->GetVertexCapacity(), 4u);
  clipping_->Clip(identity_);
  EXPECT_EQ(clipping_->GetIndexCount(), 0u);
  EXPECT_EQ(clipping_->GetVertexCount(), 3u);

  // A fan of two triangles needs six indices: more than the capacity of a single triangle's 4.
  Make({{0, -2, 0}, {0, 2, 0}, {15, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 1, 2});
  clipping_->Clip(identity_);
  EXPECT_EQ(clipping_->GetIndexCount(), 0u);
  EXPECT_EQ(clipping_->GetVertexCount(), 8u);

  Make({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {0, 1, 2});
  clipping_->SetCamera(nullptr);
  clipping_->Clip(identity_);
  EXPECT_EQ(clipping_->GetIndexCount(), 0u);
  const Vertex untouched = VertexAt(0);
  EXPECT_EQ(untouched.x, 0.0f);  // nothing was copied
  clipping_->SetCamera(camera_.get());
  clipping_->Clip(identity_);
  EXPECT_EQ(Indices(), (std::vector<uint16_t>{0, 1, 2}));
}

TEST(ClippingLayoutTest, AttributesFollowTheVertexFormat) {
  struct Case {
    DWORD fvf;
    FrustumClipping::VertexLayout layout;
  };
  const Case cases[] = {
      {0x112, {1, 12, 0, 24, 1, 24}},  // normal, one pair
      {0x142, {0, 12, 1, 12, 1, 16}},  // diffuse, one pair
      {0x1C2, {0, 12, 1, 12, 1, 20}},  // diffuse and specular
      {0x042, {0, 12, 0, 12, 0, 12}},  // diffuse without pairs is not looked at
      {0x252, {1, 12, 1, 24, 2, 28}},  // normal, diffuse, two pairs
  };
  for (const Case& c : cases) {
    const FrustumClipping::VertexLayout l = FrustumClipping::LayoutOf(c.fvf);
    EXPECT_EQ(std::memcmp(&l, &c.layout, sizeof l), 0) << std::hex << c.fvf;
  }
}

}  // namespace
