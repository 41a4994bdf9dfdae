// One drawable piece of a geometry object: vertices of one FVF layout in a pooled vertex slice, a
// 16-bit triangle list in a pooled index slice, one material, and for skinned figures the bone
// weights and bones. Shared through the intrusive count of RefCounter.
//
//   BoneWeights, MeshBone   per-vertex blend data and the bones of a skinned mesh
//   Mesh                    construction with validation (Mesh.cpp), drawing and culling
//   MeshPtr                 the holders' reference
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/RefCounter.h"
#include "engine/render/BufferManager.h"
#include "engine/scene/TriangleOctree.h"

class GeomObject;
class Material;
class Object;
class OccluderManager;
class Scene;
class Technique;
class EffectVariable;
namespace ScenePack {
class Mesh;
}
class SoftwareMesh;

struct BoneWeights {
  float weights[3];
  uint8_t indices[4];
};

struct MeshBone {
  std::string name;
  uint8_t index;
};

class Mesh : public RefCounter {
public:
  // Bad data (sizes that disagree, an index past the vertices, an unknown format) builds an empty mesh
  // with one log line naming the object and the mesh: it draws nothing.
  Mesh(const ScenePack::Mesh& data, Scene* scene, GeomObject* owner, uint32_t index, bool singleFrame);
  Mesh(const Mesh& source);
  ~Mesh() override;

  void Render(IDirect3DDevice9* device);
  void UpdateFrustumVisibility();
  void UpdateOcclusion(IDirect3DDevice9* device);
  bool TestVisibility(bool test);
  bool IsBoxInsidePlanes(const D3DXPLANE planes[6]) const;
  void SetMaterial(Material* material);
  Material* GetMaterial() const { return m_pMaterial; }
  void SetOccluders(OccluderManager* occluders) { m_pOccluders = occluders; }
  void SetOwner(GeomObject* owner, uint32_t index) {
    m_pOwner = owner;
    m_nIndex = index;
  }
  void SetVertexBufferUsage(DWORD usage);
  void RequestRenderInformation(bool on) { m_bRenderInfo = on; }
  bool IsSkinned() const { return !m_boneWeights.empty(); }
  uint32_t GetVertexCount() const { return m_nVertices; }
  uint32_t GetFaceCount() const { return m_nFaces; }
  uint32_t GetStride() const { return m_nStride; }
  DWORD GetFVF() const { return m_dwFVF; }
  const uint8_t* GetVertexData() const { return m_pVertexData->data(); }
  const std::vector<uint16_t>& GetIndexData() const { return *m_pIndexData; }
  const ManagedVertexBufferPtr& GetVertexBuffer() const { return m_pVertexBuffer; }
  const ManagedIndexBufferPtr& GetIndexBuffer() const { return m_pIndexBuffer; }
  bool OwnsMaterial() const { return m_pPrivateMaterial != nullptr; }

  static unsigned GetDrawCallCount() { return s_nDrawCalls; }
  static void ResetDrawCallCount() { s_nDrawCalls = 0; }
  static unsigned GetTriangleCount() { return s_nTriangles; }
  static void ResetTriangleCount() { s_nTriangles = 0; }
  static void AddTriangleCount(unsigned count) { s_nTriangles += count; }
  // Single-frame unskinned meshes are reordered for the vertex cache while this is on (at start).
  static void SetMeshOptimization(bool on) { s_bOptimize = on; }

  // ---- copies, vertex frames, normal recomputation, render information, queries ----
  // A copy with vertex data and a vertex slice of its own holding the source slice's current pose;
  // no occluder set until the scene adds the new owner.
  Mesh* Clone() const;
  // Position and normal of every vertex become (1 - f) a + f b in the vertex slice; nothing without
  // a system-memory copy, and never past either frame.
  void BlendFrames(const SoftwareMesh& a, const SoftwareMesh& b, float f);
  D3DXVECTOR3 GetWorldBoundsMin(const D3DXMATRIX& matrix) const;
  D3DXVECTOR3 GetWorldBoundsMax(const D3DXMATRIX& matrix) const;
  // Widens lo and hi by every vertex position under the matrix.
  void FoldWorldBounds(const D3DXMATRIX& matrix, D3DXVECTOR3* lo, D3DXVECTOR3* hi) const;
  // Smooth normals per position (positions equal to 1e-4) into the recomputed copy.
  void RecomputeNormals();
  // Puts the recomputed copy (true) or the file's vertices (false) into the vertex slice.
  void UseRecomputedNormals(bool wanted);
  // Dumps the device state and writes "MeshInfo.txt" into the folder.
  void WriteRenderInfo(const std::string& folder);
  // Logs, names the pass's folder after the owner (made safe as a folder name) and writes into it.
  void WriteRenderInfoForPass(int pass);
  const std::vector<uint8_t>& GetRecomputedVertexData() const { return m_recomputedVertexData; }
  bool AreNormalsRecomputed() const { return m_bNormalsRecomputed; }
  // The occlusion test with the state cache's device; the answer is m_bOccluded.
  bool TestOcclusion();
  // Drops this mesh's references to its vertex and index slices: it draws nothing afterwards.
  void ReleaseBuffers();
  // Orders two meshes by the Direct3D vertex buffers their slices live in (uploaded first).
  bool CompareVertexBuffers(Mesh& other);
  // True: the caller keeps its own vertex format and shader while the mesh draws.
  void SetKeepCallerFormat(bool keep) { m_bSetFVF = !keep; }
  uint32_t GetIndexCount() const { return 3 * m_nFaces; }
  // Index k of the triangle list; 0 past its end.
  uint16_t GetIndex(uint32_t k) const { return k < m_pIndexData->size() ? (*m_pIndexData)[k] : 0; }
  size_t GetBoneCount() const { return m_bones.size(); }
  // Null (and index 0) past the bone list.
  const MeshBone* GetBone(size_t k) const { return k < m_bones.size() ? &m_bones[k] : nullptr; }
  uint8_t GetBoneIndex(size_t k) const { return k < m_bones.size() ? m_bones[k].index : 0; }
  DWORD GetVertexUsage() const { return m_pVertexBuffer ? m_pVertexBuffer->GetUsage() : 0; }

  std::vector<uint8_t> m_recomputedVertexData;
  bool m_bNormalsRecomputed = false;
  bool m_bRecomputedInSlice = false;
  bool m_bRecomputeNormals = false;

  // Data read and written by other classes.
  std::shared_ptr<std::vector<uint8_t>> m_pVertexData;
  uint32_t m_nVertices = 0;
  std::shared_ptr<std::vector<uint16_t>> m_pIndexData;
  uint32_t m_nFaces = 0;
  Material* m_pMaterial = nullptr;
  Technique* m_pTechnique = nullptr;
  bool m_bOmniPass = false;
  DWORD m_dwFVF = 0;
  std::vector<BoneWeights> m_boneWeights;
  bool m_bTransparent = false;
  ManagedVertexBufferPtr m_pVertexBuffer;
  uint32_t m_nStride = 0;
  ManagedIndexBufferPtr m_pIndexBuffer;
  DWORD m_dwCullMode = 0;
  D3DXVECTOR3 m_vBoundsMin;
  D3DXVECTOR3 m_vBoundsMax;
  D3DXVECTOR3 m_boxCorners[8];
  D3DXPLANE m_frustumPlanes[6];
  bool m_bVisible = true;
  D3DXMATRIX m_matWorldCache;
  bool m_bFrustumTest = true;
  bool m_bSetFVF = true;
  bool m_bUseMaterial = true;
  std::vector<MeshBone> m_bones;
  bool m_bRenderInfo = false;
  GeomObject* m_pOwner = nullptr;
  uint32_t m_nIndex = 0;
  OccluderManager* m_pOccluders = nullptr;
  bool m_bOccluded = false;
  bool m_bUsageOverride = false;
  DWORD m_dwUsageOverride = 0;
  Scene* m_pScene = nullptr;
  bool m_bHardwareSkinning = false;

  // ---- tangent and bone streams (MeshTangents.cpp, MeshBones.cpp); ray test, vertex export and debug
  //      drawing (MeshQueries.cpp) ----
  // At most once per mesh; a failed build leaves the mesh as it was, without tangent stream.
  void BuildTangentFrames();
  void BuildTangentFramesIfNeeded();
  // Binds the tangent stream at 1 when the technique needs it (the recomputed copy's slice for a mesh
  // with recomputed normals); answers the next free stream.
  UINT BindTangentStream(IDirect3DDevice9* device);
  const ManagedVertexBufferPtr& GetTangentBuffer() const { return m_pTangentBuffer; }
  const std::vector<uint32_t>& GetVertexMap() const { return m_vertexMap; }
  bool LoadTangentCache(bool copy);
  void SaveTangentCache(bool copy);
  bool ReadMendFile(const std::string& path);
  void WriteMendFile(const std::string& path);
  // The process-wide tangent-cache switch: off at start.
  static void SetTangentCacheEnabled(bool on);
  static bool IsTangentCacheEnabled();

  void SetEnableHardwareSkinning(bool on);
  void CreateBoneInfoBuffer();
  UINT SetBoneMatrices(IDirect3DDevice9* device, UINT stream);
  void BuildBoneTable();
  void AddBoneNameSuffix(const std::string& suffix);
  void RenameBone(const std::string& oldName, const std::string& newName);
  void DrawBoneBoxes();

  bool IntersectRay(D3DXVECTOR3* hit, uint32_t* face, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                    const D3DXMATRIX& world);
  bool IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                    const D3DXMATRIX& world);
  void CopyVertices(void* destination, uint32_t length, DWORD fvf);
  HRESULT CopyVerticesToBuffer(IDirect3DVertexBuffer9* buffer);
  HRESULT CopyIndicesToBuffer(IDirect3DIndexBuffer9* buffer);
  void CopyIndices(void* destination, uint32_t length);
  void SortTrianglesByDistance(const D3DXVECTOR3& point, const D3DXMATRIX& world, bool farFirst);
  void BuildTriangleOctree();
  void DrawTriangleOctree(const D3DXMATRIX& matrix);
  void DrawDebug();

  bool m_bTangentsBuilt = false;
  ManagedVertexBufferPtr m_pTangentBuffer;
  ManagedVertexBufferPtr m_pRecomputedTangentBuffer;
  std::vector<uint32_t> m_vertexMap;
  std::vector<uint32_t> m_indices32;
  ManagedVertexBufferPtr m_pBoneInfoBuffer;
  std::vector<D3DXMATRIX> m_boneOffsets;
  std::vector<Object*> m_boneObjects;
  std::vector<D3DXVECTOR4> m_palette;
  Material* m_pPaletteMaterial = nullptr;
  std::weak_ptr<EffectVariable> m_pBoneMatrices;
  bool m_bBoneTableBuilt = false;
  std::vector<D3DXVECTOR3> m_octreePositions;
  TriangleOctreeNode m_triangleOctree;

private:
  // Copies the fields of the block above for the copy constructor.
  void CopyStreamState(const Mesh& source);
  std::string TangentCacheName(bool copy, bool tangentFile) const;
  // Vertex i of the result is vertex m_vertexMap[i] of the array (empty stays empty).
  std::vector<uint8_t> RemapVertices(const std::vector<uint8_t>& vertices) const;
  // The vertices the mender reads: the recomputed copy (copy set and filled) or the file's.
  const std::vector<uint8_t>& MenderVertices(bool copy) const;
  bool ReadMendData(const std::string& name, uint32_t loadVertices, uint32_t hash, std::vector<uint32_t>& map,
                    std::vector<uint32_t>& indices) const;
  void WriteMendData(const std::string& path, uint32_t loadVertices, uint32_t hash) const;
  void SaveTangentCache(bool copy, uint32_t loadVertices, uint32_t hash);
  // The load-time vertex count and input hash the cache header names.
  uint32_t m_nLoadVertices = 0;
  uint32_t m_nCacheHash = 0;
  bool Validate(const ScenePack::Mesh& data, uint32_t fileStride);
  void ComputeBox();
  void CreateBuffers(bool optimise);
  std::string BufferName() const;
  DWORD VertexUsage() const;

  // A material made for this mesh alone because the scene has none of that name.
  std::shared_ptr<Material> m_pPrivateMaterial;

  static inline unsigned s_nDrawCalls = 0;
  static inline unsigned s_nTriangles = 0;
  static inline bool s_bOptimize = true;
};

typedef boost::intrusive_ptr<Mesh> MeshPtr;

// The object's first key matrix times the first key matrix of each ancestor up to the root.
D3DXMATRIX GetBindPoseWorldMatrix(Object* object);

// Length of the debug vector lines of Mesh::DrawDebug, in world units; 0.01 at start.
void SetDebugVectorLength(float length);
float GetDebugVectorLength();
