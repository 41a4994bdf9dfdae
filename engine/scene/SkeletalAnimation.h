// Skinning on the processor: once per frame every vertex of a geometry object's skinned meshes blends
// up to four bone matrices and is written, in world space, into the mesh's vertex (and tangent)
// slices.
//
//   FvfLayout                       a decoded vertex format
//   SkinVertex                      the 64- or 80-byte working record (bind pose in world space)
//   BoneEntry, SkinEntry            the bone table entry, one skinned mesh's records
//   SkinVertices                    the per-vertex pass: SSE2 and a scalar reference
//   SkeletalAnimationModifierSSE    set-up and the per-frame pass (SkeletalAnimation.cpp)
//   SetSoftwareSkinning             the process-wide switch, on at start
#pragma once

#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Timer.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Object.h"

class GeomObject;
class Scene;

struct FvfLayout {
  explicit FvfLayout(DWORD fvf);

  DWORD fvf;
  uint32_t vertexSize;
  bool hasPosition;
  bool hasNormal;
  bool hasDiffuse;
  bool hasSpecular;
  uint32_t texSets;
  uint32_t texFloats[8];
  uint32_t normalOffset;
  uint32_t diffuseOffset;
  uint32_t specularOffset;
  uint32_t texOffsets[8];

  uint8_t* Vertex(uint8_t* buffer, uint32_t i) const { return buffer + static_cast<size_t>(i) * vertexSize; }
  const uint8_t* Vertex(const uint8_t* buffer, uint32_t i) const {
    return buffer + static_cast<size_t>(i) * vertexSize;
  }
  const uint8_t* Normal(const uint8_t* buffer, uint32_t i) const { return Vertex(buffer, i) + normalOffset; }
  const uint8_t* TexCoord(const uint8_t* buffer, uint32_t i, uint32_t set) const {
    return Vertex(buffer, i) + texOffsets[set];
  }
};

// Bytes 0-63 of every record; 80-byte records add texture sets 1 and 2.
struct SkinVertex {
  float position[4];  // world-space bind pose, w = 1
  float normal[4];    // world-space bind pose, w = 0
  float weights[4];
  float tex0[2];
  uint32_t count;     // valid influences, all at the front; 0 keeps the bind pose
  uint8_t bones[4];   // 255 = no bone
  float tex1[2];
  float tex2[2];
};
static_assert(sizeof(SkinVertex) == 80, "80-byte record");

struct BoneEntry {
  D3DXMATRIX m_offset;  // inverse of the bone's world matrix at set-up
  Object* m_pObject = nullptr;
};

// Byte storage on a 64-byte boundary, zero-filled when sized.
class AlignedBytes {
public:
  void Resize(size_t bytes);
  uint8_t* Data() { return m_pData.get(); }
  const uint8_t* Data() const { return m_pData.get(); }
  size_t Size() const { return m_nSize; }

private:
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, Free> m_pData;
  size_t m_nSize = 0;
};

struct SkinEntry {
  MeshPtr m_pMesh;
  AlignedBytes m_vertices;       // SkinVertex records at m_nStride
  AlignedBytes m_tangentFrames;  // 32 bytes per vertex: tangent, binormal (world space), or empty
  uint32_t m_nStride = 64;
  uint32_t m_nCount = 0;
};

// Skins count records into out (outStride bytes apart). With frames, the records' tangent frames
// (32 bytes each) are turned by each vertex's blended matrix into tangentsOut.
void SkinVertices(const uint8_t* records, uint32_t recordStride, uint32_t count, const D3DXMATRIX* palette,
                  uint8_t* out, uint32_t outStride, const float* frames, float* tangentsOut, bool sse);

// (x, y, z, w) x the four rows, divided by the matrix's _44; a direction x the first three rows.
void TransformPoint4(float out[4], const float point[4], const D3DXMATRIX& m);
void TransformDirection4(float out[4], const float direction[3], const D3DXMATRIX& m);

void SetSoftwareSkinning(bool on);
bool IsSoftwareSkinning();

class SkeletalAnimationModifierSSE : public ObjectModifier {
public:
  explicit SkeletalAnimationModifierSSE(Scene* scene);
  SkeletalAnimationModifierSSE(const SkeletalAnimationModifierSSE&) = delete;
  SkeletalAnimationModifierSSE& operator=(const SkeletalAnimationModifierSSE&) = delete;
  ~SkeletalAnimationModifierSSE();

  void Apply(Object* object) override;
  std::string GetName() override { return "SkeletalAnimationModifierSSE"; }

  void SetUp(GeomObject* object);
  void AddBone(Object* object, uint8_t index);
  void RemoveBone(uint8_t index);
  void SetEnabled(bool on) { m_bEnabled = on; }
  bool IsSetUp() const { return m_bSetUp; }
  int32_t GetBoneCount() const { return m_nBones; }
  const BoneEntry& GetBone(uint8_t index) const { return m_bones[index]; }
  const std::vector<std::unique_ptr<SkinEntry>>& GetSkins() const { return m_skins; }
  const D3DXMATRIX& GetPaletteEntry(uint8_t index) const { return m_palette[index]; }
  // The scalar pass instead of the SSE2 one (the tests' and the bench's reference).
  void UseScalarPath(bool on) { m_bScalar = on; }

  std::vector<std::unique_ptr<SkinEntry>> m_skins;
  BoneEntry m_bones[255];
  D3DXMATRIX* m_palette;  // 255 entries on a 64-byte boundary
  int32_t m_nBones = 0;
  bool m_bSetUp = false;
  Scene* m_pScene;
  bool m_bEnabled = true;
  CLocalTimer m_timer;

private:
  bool SetUpMesh(GeomObject* object, Mesh* mesh, uint32_t index);
  bool m_bScalar = false;
};
