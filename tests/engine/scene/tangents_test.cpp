// The mesh mender on small meshes, the mesh's tangent stream and its failure paths, the bone stream
// and bone table, and the tangent cache with a table of broken cache files.
#include "scene_test_util.h"
#include "skin_mesh_util.h"

#include "engine/debug/DebugInfo.h"
#include "debug_lines_util.h"
#include "engine/effects/EffectPass.h"
#include "engine/effects/EffectVariable.h"
#include "engine/effects/Technique.h"
#include "engine/effects/Material.h"
#include "engine/render/TexMap.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshMender.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SoftwareMesh.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include <lumivale/d3d9_test.h>

using namespace scenetest;
using skintest::Vertex;

namespace {

// Tests tangent-frame generation at three levels: MeshMender on raw records, Mesh building its
// tangent, bone and palette streams on a null device, and the on-disk tangent cache. The mender
// tests check which vertices are split, the mapping from each output vertex back to an input
// vertex, and the resulting frames. The mesh tests trigger builds either directly or through a
// draw whose technique asks for tangents, then read the buffers and the device's draw log. The
// cache tests run in a private working folder, corrupt the .mend and .tbn files, and expect every
// bad file to be rejected and rebuilt.
typedef MeshMender::VertexRecord Record;

// A record at (x, y, z) with normal +z and texture coordinates (s, t). Value-initialising it first
// leaves tangent, binormal and binormalW at zero, which the unused-vertex check relies on.
Record At(float x, float y, float z, float s, float t) {
  Record r = {};
  r.pos = D3DXVECTOR3(x, y, z);
  r.normal = D3DXVECTOR3(0, 0, 1);
  r.s = s;
  r.t = t;
  return r;
}

// Compares each component within 1e-5, which is enough for normalised frames computed in float.
void ExpectVector(const D3DXVECTOR3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

// ---- mender ----

TEST(MeshMenderTest, ContinuousQuadGainsNothingAndGetsTheTextureAxes) {
  // On this quad s grows with x and t grows with y, so every used vertex should get tangent (1, 0,
  // 0) and binormal (0, 1, 0).
  std::vector<Record> v = {At(0, 0, 0, 0, 0), At(1, 0, 0, 1, 0), At(0, 1, 0, 0, 1), At(1, 1, 0, 1, 1),
                           At(5, 5, 5, 0, 0)};  // the last one is used by no triangle
  std::vector<uint32_t> indices = {0, 1, 3, 0, 3, 2}, mapping;
  MeshMender mender;
  EXPECT_TRUE(mender.BuildTangentFrames(v, indices, mapping));
  ASSERT_EQ(v.size(), 5u);
  // No vertex is split: the mapping is the identity over all five vertices, the unused one
  // included, and the indices come back untouched.
  EXPECT_EQ(mapping, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 3, 0, 3, 2}));
  for (int i = 0; i < 4; ++i) {
    ExpectVector(v[i].tangent, 1, 0, 0);
    ExpectVector(v[i].binormal, 0, 1, 0);
    EXPECT_EQ(v[i].binormalW, 1.0f);
  }
  // Unused: w stays 0 and the frame comes from the axis fallback (N.x == N.y takes (0, 1, 0)).
  EXPECT_EQ(v[4].binormalW, 0.0f);
  ExpectVector(v[4].tangent, -1, 0, 0);
  ExpectVector(v[4].binormal, 0, -1, 0);
}

TEST(MeshMenderTest, SplitsVerticesBetweenGroupsAndCopiesOfCopiesNameTheInput) {
  // Position p = vertex 0. A touches p only at the corner; B and C share an edge through p, agree on
  // the tangent and disagree on the binormal: the tangent pass copies 0 for {B, C}, the binormal pass
  // copies that copy for C.
  std::vector<Record> v = {At(0, 0, 0, 0, 0),
                           At(0, 0, -1, 0, 1),  At(1, 0, -1, 1, 1),   // A
                           At(1, 0, 0, 1, 0),   At(0, 1, 0, 0, 1),    // B
                           At(0, 1, 0, 0, -1),  At(-1, 0, 0, -1, 0)};  // C
  std::vector<uint32_t> indices = {0, 1, 2, 0, 3, 4, 0, 5, 6}, mapping;
  MeshMender mender;
  mender.BuildTangentFrames(v, indices, mapping);
  // Seven inputs plus two copies. Vertex 7 serves B and C after the tangent pass, and vertex 8 is
  // C's copy from the binormal pass.
  ASSERT_EQ(v.size(), 9u);
  EXPECT_EQ(mapping[7], 0u);
  EXPECT_EQ(mapping[8], 0u);  // not 7
  EXPECT_EQ(indices[0], 0u);
  EXPECT_EQ(indices[3], 7u);
  EXPECT_EQ(indices[6], 8u);
  // The copies keep B's binormal of +y and C's of -y, since C's t runs the other way, from 0 to
  // -1.
  ExpectVector(v[7].binormal, 0, 1, 0);
  ExpectVector(v[8].binormal, 0, -1, 0);
  for (const Record& r : v) EXPECT_EQ(r.binormalW, 1.0f);
}

TEST(MeshMenderTest, NegativeAndPositiveZeroAreOnePosition) {
  // Two triangles along the shared edge (0,0,0)-(0,1,0) with different tangents; the first uses +0.0,
  // the second its own vertex at -0.0. One position entry gives both the averaged tangent.
  std::vector<Record> v = {At(0, 0, 0, 0, 0), At(1, 0, 0, 1, 0), At(0, 1, 0, 0, 1),
                           At(-0.0f, -0.0f, -0.0f, 0, 0), At(0, 1, 0, 0, 1), At(-1, 0, 0, -1, 0.5f)};
  std::vector<uint32_t> indices = {0, 1, 2, 3, 4, 5}, mapping;
  MeshMender mender;
  mender.BuildTangentFrames(v, indices, mapping);
  ASSERT_EQ(v.size(), 6u);
  // The equal tangents show that the -0.0 vertex was grouped with the +0.0 one rather than kept
  // apart by its sign bits.
  EXPECT_NEAR(v[0].tangent.x, v[3].tangent.x, 1e-6f);
  EXPECT_NEAR(v[0].tangent.y, v[3].tangent.y, 1e-6f);
  EXPECT_GT(v[0].tangent.y, 0.1f);  // the average, not the first triangle's own (1, 0, 0)
}

TEST(MeshMenderTest, DegenerateTextureMappingStillGivesFiniteFrames) {
  // All three corners share (0.5, 0.5), so the texture gradient is zero and a division by it would
  // give infinities. Only finite output is required.
  std::vector<Record> v = {At(0, 0, 0, 0.5f, 0.5f), At(1, 0, 0, 0.5f, 0.5f), At(0, 1, 0, 0.5f, 0.5f)};
  std::vector<uint32_t> indices = {0, 1, 2}, mapping;
  MeshMender mender;
  mender.BuildTangentFrames(v, indices, mapping);
  for (const Record& r : v) {
    for (float f : {r.tangent.x, r.tangent.y, r.tangent.z, r.binormal.x, r.binormal.y, r.binormal.z})
      EXPECT_TRUE(std::isfinite(f));
  }
}

TEST(MeshMenderTest, WrapRepairCopiesTheLowCorner) {
  // s drops from 0.9 to 0.1 between vertices 0 and 1, which the repair treats as a wrap. Vertex 1
  // is copied with s + 1 = 1.1 and appended as index 3.
  std::vector<Record> v = {At(0, 0, 0, 0.9f, 0), At(1, 0, 0, 0.1f, 0), At(0, 1, 0, 0.9f, 0.4f)};
  std::vector<uint32_t> indices = {0, 1, 2}, mapping;
  MeshMender mender;
  mender.SplitWrappedTexCoords(v, indices, mapping);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(indices[1], 3u);
  EXPECT_FLOAT_EQ(v[3].s, 1.1f);
  // mapping[3] = 1 records which input vertex the copy came from.
  EXPECT_EQ(mapping[3], 1u);
}

// ---- mesh streams ----

typedef skintest::SceneOnDevice MeshStreamTest;

TEST_F(MeshStreamTest, QuadBuildsOneFramePerVertexInTheTangentSlice) {
  GeomObject* object = Add(skintest::MeshObject("Quad", skintest::kPlain, skintest::Quad(), skintest::kQuadIndices));
  Mesh* mesh = object->GetMesh(0);
  mesh->BuildTangentFrames();
  ASSERT_TRUE(mesh->GetTangentBuffer());
  EXPECT_EQ(mesh->GetVertexMap(), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(mesh->GetTangentBuffer()->GetFormat(), 0xA0200u);
  // Four vertices of 32 bytes each give 128 bytes, that is eight floats per vertex, checked
  // against (1, 0, 0, 1, 0, 1, 0, 1) for every corner.
  ASSERT_EQ(mesh->GetTangentBuffer()->GetSize(), 128u);
  const float* frames = static_cast<const float*>(mesh->GetTangentBuffer()->GetData(false));
  const float expected[8] = {1, 0, 0, 1, 0, 1, 0, 1};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(frames[8 * i + k], expected[k], 1e-6f);
  // No vertex was added, and the mesh records that the build happened.
  EXPECT_EQ(mesh->m_nVertices, 4u);
  EXPECT_TRUE(mesh->m_bTangentsBuilt);
}

// A bump map on texture set 1.
class SecondSetMap : public DiffuseMap {
public:
  // Set index 1 makes the tangent build read s and t from the second texture set instead of the
  // first.
  DWORD GetTexCoordIndex() override { return 1; }
};

TEST_F(MeshStreamTest, BumpMapOnTheSecondSetBuildsFromIt) {
  std::vector<Vertex> v = skintest::Quad();
  for (Vertex& x : v) {
    // Set 1 swaps u and v, so its s axis runs along y. The expected tangent is therefore (0, 1,
    // 0), and the binormal's x is 1.
    x.uv1[0] = x.uv[1];  // set 1 grows along y
    x.uv1[1] = x.uv[0];
    x.normal[2] = 0;  // a zero normal enters as (0, 0, 1)
  }
  Mesh* mesh = Add(skintest::MeshObject("Bumped", skintest::kTwoSets, v, skintest::kQuadIndices))->GetMesh(0);
  SecondSetMap map;
  mesh->m_pMaterial->GetMapEntry(SlotBump).map = &map;
  mesh->BuildTangentFrames();
  // The material keeps only the raw pointer, and the material lives on until TearDown, so the
  // pointer is cleared before the local map is destroyed.
  mesh->m_pMaterial->GetMapEntry(SlotBump).map = nullptr;
  ASSERT_TRUE(mesh->GetTangentBuffer());
  const float* frames = static_cast<const float*>(mesh->GetTangentBuffer()->GetData(false));
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(frames[8 * i], 0.0f, 1e-6f);
    EXPECT_NEAR(frames[8 * i + 1], 1.0f, 1e-6f);
    EXPECT_NEAR(frames[8 * i + 4], 1.0f, 1e-6f);
  }
}

// While alive, the material's current technique is one whose pass declares a tangent and a binormal.
class BumpTechnique {
public:
  // Holds a reference into the material's effect state, so this object must not outlive the
  // material. GetTechnique runs the material's own lookup before the technique pointer and valid
  // flag are overwritten with a one-pass technique that declares Tangent and Binormal.
  explicit BumpTechnique(Material* material) : state_(material->GetEffectState()) {
    EffectPass pass;
    pass.AddStreamUsage({"Tangent", "Binormal"});
    technique_.AddPass(pass);
    material->GetTechnique();
    state_.technique = &technique_;
    state_.techniqueValid = true;
  }
  // Clears the injected pointer so the material never refers to technique_ after it is destroyed.
  ~BumpTechnique() {
    state_.technique = nullptr;
    state_.techniqueValid = false;
  }

private:
  MaterialEffectState& state_;
  Technique technique_;
};

// The streams of the one draw of a mesh: (stream, buffer, stride) in binding order.
std::vector<platform::d3d9test::StreamBinding> DrawStreams(IDirect3DDevice9* device, GeomObject* object) {
  // The first take drains earlier log entries, so the result holds only this draw. If several
  // draws are logged, the last one's streams win.
  platform::d3d9test::TakeDrawLog(device);
  EXPECT_EQ(device->BeginScene(), D3D_OK);
  object->RenderMesh(device, 0);
  EXPECT_EQ(device->EndScene(), D3D_OK);
  std::vector<platform::d3d9test::StreamBinding> streams;
  for (auto& e : platform::d3d9test::TakeDrawLog(device))
    if (e.kind == platform::d3d9test::LogKind::Draw) streams = e.streams;
  return streams;
}

TEST_F(MeshStreamTest, DrawBindsTangentsAtOneAndBonesAfterThem) {
  GeomObject* object =
      Add(skintest::MeshObject("Figure", skintest::kSkinned, skintest::Quad(), skintest::kQuadIndices, {{"Hip", 0}}));
  Mesh* mesh = object->GetMesh(0);
  mesh->m_bUseMaterial = false;  // the caller's own device set-up; the technique still asks for tangents
  mesh->SetEnableHardwareSkinning(true);
  auto variable = std::make_shared<EffectVariable>("BoneMatrices", "test");
  // This capacity is the value the palette test notes for the skinning effects; the one-bone table
  // then fills 3 vectors.
  variable->m_nCapacity = 183;
  mesh->m_pPaletteMaterial = mesh->m_pMaterial;
  mesh->m_pBoneMatrices = variable;

  // Without a tangent technique the bone stream takes stream 1.
  std::vector<platform::d3d9test::StreamBinding> streams = DrawStreams(device_.Device(), object);
  ASSERT_GE(streams.size(), 2u);
  // The bone stream has 16-byte records and binds at stream 1, directly after the vertex stream,
  // when no tangents are asked for.
  EXPECT_EQ(streams[1].stream, 1u);
  EXPECT_EQ(streams[1].buffer, mesh->m_pBoneInfoBuffer->GetBuffer());
  EXPECT_EQ(streams[1].stride, 16u);
  EXPECT_EQ(variable->m_nVectorCount, 3u);
  // The material is not yet asking for tangents, so the draw does not build them.
  EXPECT_FALSE(mesh->m_bTangentsBuilt);

  // A technique whose pass declares a tangent: the first draw builds the frames and binds them at 1.
  BumpTechnique bumped(mesh->m_pMaterial);
  streams = DrawStreams(device_.Device(), object);
  EXPECT_TRUE(mesh->m_bTangentsBuilt);
  ASSERT_TRUE(mesh->GetTangentBuffer());
  ASSERT_GE(streams.size(), 3u);
  EXPECT_EQ(streams[1].buffer, mesh->GetTangentBuffer()->GetBuffer());
  EXPECT_EQ(streams[1].offset, mesh->GetTangentBuffer()->GetOffset());
  EXPECT_EQ(streams[1].stride, 32u);
  EXPECT_EQ(streams[2].stream, 2u);
  EXPECT_EQ(streams[2].buffer, mesh->m_pBoneInfoBuffer->GetBuffer());

  // A plain bump-mapped mesh drawn next leaves no bone stream of the figure behind its tangents.
  GeomObject* plain = Add(skintest::MeshObject("Plain", skintest::kPlain, skintest::Quad(), skintest::kQuadIndices));
  // The figure did not need this line, because enabling hardware skinning already clears its
  // frustum test, as the weights test below checks.
  plain->GetMesh(0)->m_bUseMaterial = false;
  plain->GetMesh(0)->m_bFrustumTest = false;
  BumpTechnique plainBumped(plain->GetMesh(0)->m_pMaterial);
  streams = DrawStreams(device_.Device(), plain);
  // Exactly two streams are expected: the figure's bone stream at slot 2 must be unbound, not left
  // over for a mesh without bones.
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[1].stream, 1u);
  EXPECT_EQ(streams[1].buffer, plain->GetMesh(0)->GetTangentBuffer()->GetBuffer());
}

TEST_F(MeshStreamTest, RecomputedNormalsGiveTheTangentFrames) {
  // File normals leaning toward +x; the quad's recomputed normals are its face normal.
  std::vector<Vertex> v = skintest::Quad();
  for (Vertex& x : v) {
    // Plain's tangent is the s axis (1, 0, 0) minus its projection onto n = (0.707, 0, 0.707),
    // which is (0.5, 0, -0.5), normalised to (0.707, 0, -0.707). Smooth's recomputed normal is the
    // face normal +z, which leaves (1, 0, 0).
    x.normal[0] = 0.70710677f;
    x.normal[2] = 0.70710677f;
  }
  // The pattern is registered before the objects are added. The assertions below show that each
  // mesh's flag is set from its name when the mesh is created, matching only Smooth_quad.
  scene_->AddNormalRecomputePattern("Smooth.*");
  Mesh* smooth = Add(skintest::MeshObject("Smooth_quad", skintest::kPlain, v, skintest::kQuadIndices))->GetMesh(0);
  Mesh* plain = Add(skintest::MeshObject("Plain_quad", skintest::kPlain, v, skintest::kQuadIndices))->GetMesh(0);
  ASSERT_TRUE(smooth->m_bRecomputeNormals);
  ASSERT_FALSE(plain->m_bRecomputeNormals);
  // The tangent along the texture's s axis (+x), made perpendicular to the normal it is built with.
  const struct {
    Mesh* mesh;
    float tangent[3];
  } cases[] = {{smooth, {1, 0, 0}}, {plain, {0.70710677f, 0, -0.70710677f}}};
  for (const auto& c : cases) {
    BumpTechnique bumped(c.mesh->m_pMaterial);
    // Each mesh builds only the buffer that matches its flag and leaves the other one empty.
    c.mesh->BuildTangentFramesIfNeeded();
    const ManagedVertexBufferPtr& built = c.mesh->m_bRecomputeNormals ? c.mesh->m_pRecomputedTangentBuffer
                                                                      : c.mesh->m_pTangentBuffer;
    const ManagedVertexBufferPtr& other = c.mesh->m_bRecomputeNormals ? c.mesh->m_pTangentBuffer
                                                                      : c.mesh->m_pRecomputedTangentBuffer;
    ASSERT_TRUE(built);
    EXPECT_FALSE(other);
    const float* frames = static_cast<const float*>(built->GetData(false));
    for (uint32_t i = 0; i < c.mesh->m_nVertices; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(frames[8 * i + k], c.tangent[k], 1e-5f) << i;
  }
  // The recomputed copy follows the vertex map; the slice still holds it, and the draw binds its frames.
  EXPECT_EQ(smooth->GetRecomputedVertexData().size(), size_t(smooth->m_nVertices) * smooth->m_nStride);
  EXPECT_TRUE(smooth->m_bRecomputedInSlice);
  EXPECT_EQ(std::memcmp(smooth->m_pVertexBuffer->GetData(false), smooth->GetRecomputedVertexData().data(),
                        smooth->GetRecomputedVertexData().size()),
            0);
  smooth->m_bUseMaterial = false;
  smooth->m_bFrustumTest = false;
  BumpTechnique bumped(smooth->m_pMaterial);
  // The draw binds the recomputed frames at stream 1, not m_pTangentBuffer.
  const std::vector<platform::d3d9test::StreamBinding> streams = DrawStreams(device_.Device(), smooth->m_pOwner);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[1].buffer, smooth->m_pRecomputedTangentBuffer->GetBuffer());
}

TEST_F(MeshStreamTest, SkinnedMeshThatGainsVerticesGainsWeightsAndABoneStream) {
  std::vector<Vertex> v = skintest::Touching();
  // The bone indices alternate 0, 1, 0, 1, 0, and vertex 0's distinct weight of 0.25 shows where
  // its copy gets its data from.
  for (int i = 0; i < 5; ++i) v[i].bones[0] = static_cast<uint8_t>(i % 2);
  v[0].weights[0] = 0.25f;
  GeomObject* object = Add(skintest::MeshObject("Arm", skintest::kSkinned, v, skintest::kTouchingIndices,
                                                {{"Bone_A", 0}, {"Bone_B", 1}}));
  Mesh* mesh = object->GetMesh(0);
  mesh->SetEnableHardwareSkinning(true);
  const ManagedVertexBufferPtr first = mesh->m_pBoneInfoBuffer;
  ASSERT_TRUE(first);
  // A second enable leaves the bone stream as it was.
  mesh->SetEnableHardwareSkinning(true);
  EXPECT_EQ(mesh->m_pBoneInfoBuffer, first);  // once
  EXPECT_FALSE(mesh->m_bFrustumTest);
  mesh->BuildTangentFrames();
  // The build copies vertex 0 once (map[5] = 0), so 5 vertices become 6 and the copy carries the
  // 0.25 weight.
  ASSERT_EQ(mesh->m_nVertices, 6u);
  ASSERT_EQ(mesh->m_boneWeights.size(), 6u);
  EXPECT_EQ(mesh->GetVertexMap()[5], 0u);
  EXPECT_EQ(mesh->m_boneWeights[5].weights[0], 0.25f);
  // The bone stream is rebuilt for six vertices, 6 * 16 = 96 bytes, while the slice keeps 32 bytes
  // per vertex, 6 * 32 in total.
  ASSERT_NE(mesh->m_pBoneInfoBuffer, first);
  EXPECT_EQ(mesh->m_pBoneInfoBuffer->GetSize(), 96u);
  EXPECT_EQ(mesh->m_pBoneInfoBuffer->GetName(), "BoneInfo");
  EXPECT_EQ(mesh->m_pVertexData->size(), 6u * 32u);
}

TEST_F(MeshStreamTest, VertexFramesReachTheVerticesATangentBuildAppended) {
  GeomObject* object =
      Add(skintest::MeshObject("Flap", skintest::kPlain, skintest::Touching(), skintest::kTouchingIndices, {}));
  Mesh* mesh = object->GetMesh(0);
  mesh->BuildTangentFrames();
  ASSERT_EQ(mesh->m_nVertices, 6u);
  ASSERT_EQ(mesh->GetVertexMap()[5], 0u);
  // Frame b lifts every file vertex by 2 along y; halfway is 1 up, for the copy of vertex 0 too.
  std::vector<skintest::Vertex> lifted = skintest::Touching();
  for (skintest::Vertex& v : lifted) v.pos[1] += 2.0f;
  ScenePack::Mesh dataA, dataB;
  skintest::FillMesh(&dataA, skintest::kPlain, skintest::Touching(), skintest::kTouchingIndices);
  skintest::FillMesh(&dataB, skintest::kPlain, lifted, skintest::kTouchingIndices);
  // The two SoftwareMesh frames hold only the file's five vertices, so BlendFrames must reach all
  // six mesh vertices through the vertex map.
  const SoftwareMesh a(dataA), b(dataB);
  ASSERT_EQ(a.GetVertexCount(), 5u);
  // Half of b's lift of 2 gives +1 on y with x unchanged, for copy 5 as well.
  mesh->BlendFrames(a, b, 0.5f);
  const uint8_t* slice = static_cast<const uint8_t*>(mesh->m_pVertexBuffer->GetData(false));
  const std::vector<skintest::Vertex> original = skintest::Touching();
  for (uint32_t v = 0; v < 6; ++v) {
    float pos[3];
    std::memcpy(pos, slice + v * mesh->m_nStride, sizeof pos);
    const float* file = original[mesh->GetVertexMap()[v]].pos;
    EXPECT_EQ(pos[0], file[0]) << v;
    EXPECT_EQ(pos[1], file[1] + 1.0f) << v;
  }
}

TEST_F(MeshStreamTest, ANewVertexUsageTakesTheTangentSliceAlong) {
  GeomObject* object =
      Add(skintest::MeshObject("Flap", skintest::kPlain, skintest::Touching(), skintest::kTouchingIndices, {}));
  Mesh* mesh = object->GetMesh(0);
  mesh->BuildTangentFrames();
  ASSERT_TRUE(mesh->GetTangentBuffer());
  const ManagedVertexBufferPtr before = mesh->GetTangentBuffer();
  const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(before->GetData(false)),
                                   static_cast<const uint8_t*>(before->GetData(false)) + before->GetSize());
  // Adding D3DUSAGE_DYNAMIC to the current usage forces new buffers to be created.
  const DWORD usage = mesh->m_pVertexBuffer->GetUsage() | D3DUSAGE_DYNAMIC;
  mesh->SetVertexBufferUsage(usage);
  EXPECT_EQ(mesh->m_pVertexBuffer->GetUsage(), usage);
  // The tangent slice is recreated with the new usage, the old name and the old bytes, rather than
  // dropped.
  ASSERT_NE(mesh->GetTangentBuffer(), before);
  EXPECT_EQ(mesh->GetTangentBuffer()->GetUsage(), usage);
  EXPECT_EQ(mesh->GetTangentBuffer()->GetName(), before->GetName());
  const uint8_t* after = static_cast<const uint8_t*>(mesh->GetTangentBuffer()->GetData(false));
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), after));
}

TEST_F(MeshStreamTest, BoneStreamRecordsDropMissingBonesAndIndicesPastTheTable) {
  std::vector<Vertex> v = skintest::Quad();
  // Every vertex gets weights 0.6, 0.4 and 0.2. Row 0 pairs 255 with the third weight, row 1 uses
  // index 9 past the table, row 2 has no bone at all, and row 3 repeats bone 1.
  const uint8_t bones[4][4] = {{3, 7, 255, 255}, {0, 9, 255, 255}, {255, 255, 255, 255}, {1, 1, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    std::memcpy(v[i].bones, bones[i], 4);
    const float w[3] = {0.6f, 0.4f, 0.2f};
    std::memcpy(v[i].weights, w, 12);
  }
  GeomObject* object = Add(skintest::MeshObject("Hand", skintest::kSkinned, v, skintest::kQuadIndices,
                                                {{"Hip", 3}, {"Knee", 7}, {"Bad", 255}}));
  Mesh* mesh = object->GetMesh(0);
  mesh->CreateBoneInfoBuffer();
  const uint8_t* out = static_cast<const uint8_t*>(mesh->m_pBoneInfoBuffer->GetData(false));
  struct Row {
    float w[3];
    uint8_t i[4];
  };
  const Row expected[4] = {{{0.6f, 0.4f, 0.0f}, {3, 7, 0, 0}},  // the example of the stream layout
                           {{0.6f, 0.0f, 0.0f}, {0, 0, 0, 0}},  // 9 is past the table of 8
                           {{0.0f, 0.0f, 0.0f}, {0, 0, 0, 0}},
                           {{0.6f, 0.4f, 0.2f}, {1, 1, 1, 1}}};
  for (int r = 0; r < 4; ++r) {
    Row row;
    // Each row is 16 bytes: three float weights followed by four byte indices. A dropped slot is
    // expected to read weight 0 and index 0.
    std::memcpy(&row, out + 16 * r, 16);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(row.w[k], expected[r].w[k]) << r;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(row.i[k], expected[r].i[k]) << r;
  }
}

TEST_F(MeshStreamTest, BoneTableAndPaletteWithMissingAndSingularBones) {
  std::vector<Vertex> v = skintest::Quad();
  GeomObject* object = Add(skintest::MeshObject("Figure", skintest::kSkinned, v, skintest::kQuadIndices,
                                                {{"Hip", 0}, {"Flat", 1}, {"Gone", 2}, {"Knee", 39}}));
  scenefixture::Matrix16 flat = scenefixture::Identity();
  flat[0] = 0.0f;  // zero scale on x
  ScenePack::Scene data;
  for (const auto& node : std::vector<std::pair<std::string, scenefixture::Matrix16>>{
           {"Hip", scenefixture::Translation(1, 2, 3)}, {"Flat", flat}, {"Knee", scenefixture::Identity()}}) {
    ScenePack::GeomObject geom;
    // Each node gets a key at time 0 with the chosen matrix and a _1 suffix, which
    // AddBoneNameSuffix must append to the bone names for them to be found.
    scenefixture::SetNode(geom.mutable_object(), node.first + "_1", "", {{0, node.second}}, 0);
    Add(geom);
  }
  for (const char* name : {"Hip_1", "Flat_1", "Knee_1"}) {
    Object* bone = scene_->GetObject(name, OBJECT_PLAIN);
    // Placing each bone at its key matrix makes its world matrix equal its bind pose, so the
    // palette rows should be identity except for the flat bone.
    bone->SetWorldMatrix(bone->GetKeyMatrix(0)->matrix);
  }
  Mesh* mesh = object->GetMesh(0);
  mesh->AddBoneNameSuffix("_1");
  mesh->SetEnableHardwareSkinning(true);
  const testlog::LogMark mark;
  mesh->BuildBoneTable();
  // Flat's zero x scale has no inverse, so the build logs one line and uses an identity offset
  // instead.
  EXPECT_EQ(CountOf(mark.Since(), "Bone Flat_1 has a singular bind pose"), 1u);
  ASSERT_EQ(mesh->m_boneObjects.size(), 40u);
  EXPECT_EQ(mesh->m_boneObjects[0], scene_->GetObject("Hip_1", OBJECT_PLAIN));
  EXPECT_EQ(mesh->m_boneObjects[2], nullptr);
  EXPECT_EQ(mesh->m_boneObjects[5], nullptr);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_EQ(mesh->m_boneOffsets[1], identity);
  EXPECT_EQ(mesh->m_boneOffsets[2], identity);
  // Hip's bind pose translates by (1, 2, 3), so its offset translates by -1 along x.
  EXPECT_FLOAT_EQ(mesh->m_boneOffsets[0]._41, -1.0f);  // the inverse of Hip's bind pose

  // The palette: 3 rows per bone, handed to the variable the mesh holds for its material.
  auto variable = std::make_shared<EffectVariable>("BoneMatrices", "test");
  variable->m_nCapacity = 183;  // as the skinning effects declare it
  mesh->m_pPaletteMaterial = mesh->m_pMaterial;
  mesh->m_pBoneMatrices = variable;
  // Returns 3, while the palette still covers all 40 bones: 40 * 3 = 120 rows.
  EXPECT_EQ(mesh->SetBoneMatrices(device_.Device(), 2), 3u);
  ASSERT_EQ(mesh->m_palette.size(), 120u);
  // Bones at their bind pose and bones without object give identity rows; the flat bone's world has
  // a zero first row, which shows the rows are the matrix's columns.
  for (size_t b = 0; b < 40; ++b) {
    for (int k = 0; k < 3; ++k) {
      const D3DXVECTOR4 row = mesh->m_palette[3 * b + k];
      // Row k must have 1 at element k and sum to 1, which pins down an identity row. For bone 1,
      // row 0 holds zero, since flat's world times the identity offset keeps its zero x scale.
      const float one = (b == 1 && k == 0) ? 0.0f : 1.0f;
      EXPECT_NEAR(row[k], one, 1e-6f) << b;
      EXPECT_NEAR(row.x + row.y + row.z + row.w, one, 1e-6f) << b;
    }
  }
  EXPECT_EQ(variable->m_nVectorCount, 120u);
}

TEST_F(MeshStreamTest, BoneBoxesReachTheBonesChildren) {
  std::vector<Vertex> v = skintest::Quad();
  v[3].pos[2] = 1;  // a unit cube of extents: e = 0.05
  GeomObject* object =
      Add(skintest::MeshObject("Figure", skintest::kSkinned, v, skintest::kQuadIndices, {{"Hip", 0}, {"Gone", 1}}));
  Object* hip = new Object("Hip");
  scene_->AddObject(hip);
  Object* knee = new Object("Knee");
  knee->SetLocalPosition(D3DXVECTOR3(0, 0.5f, 0));
  hip->AddChild(knee);
  scene_->AddObject(knee);
  Mesh* mesh = object->GetMesh(0);
  mesh->BuildBoneTable();
  CDebugInfo* debug = CDebugInfo::GetInstance();
  // Clearing before the draw keeps only this mesh's lines, and clearing again afterwards keeps
  // them out of later tests.
  debug->Clear();
  mesh->DrawBoneBoxes();
  ASSERT_EQ(scenetest::RecordedLines().size(), 12u);  // one box: the missing bone draws none
  float low = 1e9f, high = -1e9f;
  for (const scenetest::DebugLine& line : scenetest::RecordedLines()) {
    low = std::min({low, line.from.y, line.to.y});
    high = std::max({high, line.from.y, line.to.y});
    EXPECT_EQ(line.fromColour, 0xFFFFFFFFu);
  }
  // The y span of 0.55 equals the knee's 0.5 offset plus the 0.05 noted above, so the box reaches
  // the child.
  EXPECT_NEAR(high - low, 0.55f, 1e-5f);
  debug->Clear();
}

TEST_F(MeshStreamTest, BrokenInputBuildsNoFrames) {
  struct Case {
    const char* name;
    std::function<void(std::vector<Vertex>&)> spoil;
    const char* line;
  };
  // Each case spoils one value of the quad, and both cases expect the same non-finite log line.
  const std::vector<Case> cases = {
      {"NanPos", [](std::vector<Vertex>& v) { v[1].pos[0] = NAN; }, "is not finite, no tangent frames"},
      {"InfUv", [](std::vector<Vertex>& v) { v[2].uv[1] = INFINITY; }, "is not finite, no tangent frames"},
  };
  for (const Case& c : cases) {
    std::vector<Vertex> v = skintest::Quad();
    c.spoil(v);
    Mesh* mesh = Add(skintest::MeshObject(c.name, skintest::kPlain, v, skintest::kQuadIndices))->GetMesh(0);
    const ManagedVertexBufferPtr before = mesh->GetVertexBuffer();
    const testlog::LogMark mark;
    mesh->BuildTangentFrames();
    EXPECT_EQ(CountOf(mark.Since(), c.line), 1u) << c.name;
    EXPECT_FALSE(mesh->GetTangentBuffer()) << c.name;
    // A failed build keeps the original vertex buffer.
    EXPECT_EQ(mesh->GetVertexBuffer(), before) << c.name;
    mesh->BuildTangentFrames();  // not again
    // The count stays at 1 because a failed build is remembered and not retried.
    EXPECT_EQ(CountOf(mark.Since(), c.line), 1u) << c.name;
  }
  // No texture set in the layout.
  ScenePack::GeomObject data = skintest::MeshObject("Bare", 0x012, skintest::Quad(), skintest::kQuadIndices);
  Mesh* bare = Add(data)->GetMesh(0);
  const testlog::LogMark mark;
  bare->BuildTangentFrames();
  EXPECT_EQ(CountOf(mark.Since(), "no position, normal and texture set"), 1u);
  EXPECT_FALSE(bare->GetTangentBuffer());
}

TEST_F(MeshStreamTest, ResultPastSixteenBitIndicesIsAFailedBuild) {
  // 21845 separate triangles use 65535 vertices; two more touch vertex 0 at its corner only and force
  // two copies of it: 65537 vertices cannot be drawn with 16-bit indices.
  std::vector<Vertex> v(65535);
  std::vector<uint16_t> indices;
  for (uint32_t t = 0; t < 21845; ++t) {
    for (uint32_t k = 0; k < 3; ++k) {
      Vertex& x = v[3 * t + k];
      // The triangles sit 4 apart on x, with s following x and t following y inside each one, so
      // none share a position or need a split.
      x.pos[0] = static_cast<float>(t) * 4 + (k == 1 ? 1.0f : 0.0f);
      x.pos[1] = k == 2 ? 1.0f : 0.0f;
      x.pos[2] = 0;
      x.uv[0] = k == 1 ? 1.0f : 0.0f;
      x.uv[1] = k == 2 ? 1.0f : 0.0f;
      indices.push_back(static_cast<uint16_t>(3 * t + k));
    }
  }
  // Vertices 3 and 4 move to z = -1 and +1, and vertices 5 and 8 to -2 and +2. The triangles (0,
  // 3, 5) and (0, 4, 8) therefore meet vertex 0 only at its corner, each with its own frame.
  for (int extra = 0; extra < 2; ++extra) {
    const float z = extra == 0 ? -1.0f : 1.0f;
    v[3 + extra].pos[2] = z;  // vertices 3 and 4, moved out of their own triangle's plane
    v[5 + extra * 3].pos[2] = 2 * z;
  }
  indices.insert(indices.end(), {0, 3, 5, 0, 4, 8});
  Mesh* mesh = Add(skintest::MeshObject("Huge", skintest::kPlain, v, indices))->GetMesh(0);
  const testlog::LogMark mark;
  mesh->BuildTangentFrames();
  EXPECT_EQ(CountOf(mark.Since(), "exceed 16-bit indices"), 1u);
  EXPECT_FALSE(mesh->GetTangentBuffer());
  // The failed build leaves the mesh at its file vertex count.
  EXPECT_EQ(mesh->m_nVertices, 65535u);
}

// ---- tangent cache ----

class TangentCacheTest : public MeshStreamTest {
protected:
  // Each test gets its own empty folder under the test home, named after the test, and makes it
  // the working directory so the Tangents folder the cache writes ends up there.
  void SetUp() override {
    MeshStreamTest::SetUp();
    folder_ = std::filesystem::path(testenv::Home()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    // The cache switch is static. TearDown turns it off again before restoring the previous
    // directory.
    Mesh::SetTangentCacheEnabled(true);
  }
  void TearDown() override {
    Mesh::SetTangentCacheEnabled(false);
    std::filesystem::current_path(previous_);
    MeshStreamTest::TearDown();
  }
  // A mesh whose build splits vertex 0.
  Mesh* Build(const std::string& name) {
    ScenePack::GeomObject data =
        skintest::MeshObject(name, skintest::kPlain, skintest::Touching(), skintest::kTouchingIndices);
    // The object is not added to the scene, so objects_ owns it. Every call builds a fresh object,
    // which reads the cache if one exists.
    GeomObject* object = new GeomObject(data, scene_.get());
    objects_.emplace_back(object);
    Mesh* mesh = object->GetMesh(0);
    mesh->BuildTangentFrames();
    return mesh;
  }
  std::vector<uint8_t> Read(const std::string& name) {
    std::ifstream in(folder_ / "Tangents" / name, std::ios::binary);
    // Reads the whole file; a missing file gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Truncating replaces the cache file completely, so a shorter case leaves no old tail bytes
    // behind.
    std::ofstream out(folder_ / "Tangents" / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path folder_, previous_;
  std::vector<std::unique_ptr<GeomObject>> objects_;
};

std::vector<float> Frames(Mesh* mesh) {
  const float* f = static_cast<const float*>(mesh->GetTangentBuffer()->GetData(false));
  // Copies every float of the tangent buffer, that is size / 4 of them.
  return std::vector<float>(f, f + mesh->GetTangentBuffer()->GetSize() / 4);
}

TEST_F(TangentCacheTest, RoundTripAndEveryBrokenCacheRebuilds) {
  Mesh* fresh = Build("Rock");
  ASSERT_TRUE(fresh->GetTangentBuffer());
  const std::vector<uint8_t> mend = Read("Rock0.mend");
  const std::vector<uint8_t> tbn = Read("Rock0.tbn");
  // The .mend layout used below: a 20-byte header (magic at 0, version at 4, counts at 8, hash at
  // 16), then N at 20 and six 4-byte map entries, then 4 more bytes and six 4-byte indices. The
  // .tbn file holds six 32-byte frames.
  ASSERT_EQ(mend.size(), 20u + 4 + 6 * 4 + 4 + 6 * 4);
  ASSERT_EQ(tbn.size(), 6u * 32);
  EXPECT_EQ(std::string(mend.begin(), mend.begin() + 4), "LVTM");

  // The mender is not run for a good cache: a changed map entry that still fits shows it was read.
  {
    const testlog::LogMark mark;
    Mesh* cached = Build("Rock");
    // The absence of any "Tangent cache" line means the cached files were accepted.
    EXPECT_EQ(mark.Since().find("Tangent cache"), std::string::npos) << mark.Since();
    EXPECT_EQ(cached->GetVertexMap(), fresh->GetVertexMap());
    EXPECT_EQ(Frames(cached), Frames(fresh));
    EXPECT_EQ(cached->GetTangentBuffer()->GetFormat(), 0xA0200u);
    EXPECT_EQ(cached->m_nVertices, 6u);
  }

  auto put32 = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    std::memcpy(&bytes[at], &value, 4);
    return bytes;
  };
  std::vector<uint8_t> nanTangent = tbn;
  const float nan = NAN;
  // The NaN goes into the second float of the first frame.
  std::memcpy(&nanTangent[4], &nan, 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> mend, tbn;
    const char* check;
  };
  // 20 + 4 + 24 + 4 = 52, the byte offset of the first index.
  const uint32_t indexAt = 20 + 4 + 6 * 4 + 4;
  // Each case breaks one field. "map entry" points entry 5 at 5 while the copy's source is 0.
  // "index range" writes 6 when only vertices 0 to 5 exist. "index maps elsewhere" points the
  // first index at vertex 1, whose source differs.
  const std::vector<Case> cases = {
      {"magic", put32(mend, 0, 0x4D545650), tbn, "magic"},
      {"version", put32(mend, 4, 2), tbn, "version"},
      {"counts", put32(mend, 8, 6), tbn, "counts"},
      {"hash", put32(mend, 16, 12345), tbn, "hash"},
      {"truncated", std::vector<uint8_t>(mend.begin(), mend.end() - 1), tbn, "length"},
      {"N beyond the file", put32(mend, 20, 7), tbn, "length"},
      {"N huge", put32(mend, 20, 0x40000000), tbn, "vertex count"},
      {"map entry", put32(mend, 24 + 4 * 5, 5), tbn, "map entry"},
      {"index range", put32(mend, indexAt, 6), tbn, "index"},
      {"index maps elsewhere", put32(mend, indexAt, 1), tbn, "index"},
      {"tangent short", mend, std::vector<uint8_t>(tbn.begin(), tbn.end() - 1), "length"},
      {"tangent NaN", mend, nanTangent, "finite values"},
  };
  for (const Case& c : cases) {
    Write("Rock0.mend", c.mend);
    Write("Rock0.tbn", c.tbn);
    const testlog::LogMark mark;
    Mesh* rebuilt = Build("Rock");
    // Each broken cache must log one "failed the ... check" line naming the failed check, after
    // which the frames are rebuilt to match the fresh ones.
    EXPECT_EQ(CountOf(mark.Since(), std::string("failed the ") + c.check + " check"), 1u) << c.name << mark.Since();
    ASSERT_TRUE(rebuilt->GetTangentBuffer()) << c.name;
    EXPECT_EQ(Frames(rebuilt), Frames(fresh)) << c.name;
    EXPECT_EQ(Read("Rock0.mend"), mend) << c.name;  // the fresh build wrote a good cache again
  }
}

TEST_F(TangentCacheTest, ObjectNamesStayInsideTheCacheFolder) {
  // The name contains path separators, parent steps and a colon. Only two files may appear, both
  // directly inside Tangents.
  Build("..\\..\\up:side/down");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
    if (entry.is_regular_file()) names.push_back(std::filesystem::relative(entry.path(), folder_).string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Tangents/____up_side_down0.mend", "Tangents/____up_side_down0.tbn"}));
}

}  // namespace
