// Builders of scene files: matrices, meshes of any vertex format (with bones), nodes with their key
// frames, materials, lights, cameras, environment and embedded images, checked and written as one
// ScenePack::Scene. Shared by tools/scenegen and by tests that need a scene file of their own.
//
// Conventions: 1 unit = 1 metre, Z up, right-handed; a matrix is a row-vector D3DX matrix. Key k of
// an animated node is frame k at 30 frames per second (time round(k * 1000 / 30) ms); key 0 is the
// node's local matrix.
#pragma once

#include <d3dx9math.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/Scene.pb.h"

namespace scenebuild {

// Vertex format bits (Direct3D FVF codes).
enum : int {
  kFvfXyz = 0x002,
  kFvfXyzB4 = 0x00C,
  kFvfNormal = 0x010,
  kFvfTex1 = 0x100,
  kFvfTex2 = 0x200,
  kFvfLastBetaUByte4 = 0x1000,
  kFvfStatic = kFvfXyz | kFvfNormal | kFvfTex1,         // 0x112
  kFvfLightMapped = kFvfXyz | kFvfNormal | kFvfTex2,    // 0x212
  kFvfSkin = kFvfXyzB4 | kFvfLastBetaUByte4 | kFvfNormal | kFvfTex1,  // 0x111C
};

constexpr int kMaxVertices = 65535;
constexpr unsigned char kNoBone = 255;

// Time in milliseconds of frame f at 30 frames per second.
int FrameTime(int frame);

// Vertices in separate streams; the writer packs the ones the format names.
struct MeshData {
  std::vector<D3DXVECTOR3> position;
  std::vector<D3DXVECTOR3> normal;
  std::vector<D3DXVECTOR2> uv0;
  std::vector<D3DXVECTOR2> uv1;                    // second set (light maps); uv0 when empty
  std::vector<std::array<float, 4>> weight;        // skins only
  std::vector<std::array<unsigned char, 4>> bone;  // skins only, kNoBone = unused
  std::vector<uint32_t> index;                     // triangle list

  size_t VertexCount() const { return position.size(); }
  // Appends another mesh moved by a matrix (normals by its rotation).
  void Append(const MeshData& other, const D3DXMATRIX& transform);
  void AddTriangle(uint32_t a, uint32_t b, uint32_t c);
  // Smooth normals from the triangles (area weighted).
  void ComputeNormals();
};

// Packs vertices in FVF order: position (XYZ, XYZRHW/XYZW with w = 1, or XYZ with 1-5 blend weights,
// the last one the four bone bytes under kFvfLastBetaUByte4), normal, point size, diffuse and
// specular colours, texture sets of two floats. Missing weights are (1, 0, 0, 0) on bones
// (0, none, none, none); missing normals (0, 0, 1); point size, colours and missing sets zero.
std::string PackVertices(const MeshData& mesh, int fvf);
int VertexSize(int fvf);
std::string PackIndices(const std::vector<uint32_t>& indices);  // 16-bit

// One mesh record: material ("" = none), packed vertices and indices, bones as (name, palette index).
void FillMesh(ScenePack::Mesh* out, const MeshData& mesh, int fvf, const std::string& material,
              const std::vector<std::pair<std::string, int>>& bones = {});

// The bytes of a scene file: deterministic (map fields in key order). With partial, a message
// missing required fields is written as it is (for broken-file tests).
std::string SerializeScene(const ScenePack::Scene& scene, bool partial = false);

// Primitive shapes, centred on the origin unless said; uv in metres times uvScale.
MeshData MakeBox(const D3DXVECTOR3& size, float uvScale = 1.0f);
MeshData MakeCylinder(float radiusBottom, float radiusTop, float height, int sides, float uvScale = 1.0f,
                      bool caps = true);  // base at z 0
MeshData MakeSphere(float radius, int rings, int sides);
MeshData MakeQuad(float width, float height);  // in the XY plane, facing +Z, uv 0..1
MeshData MakeGrid(float x0, float y0, float x1, float y1, int cellsX, int cellsY, float uvScale);  // z 0
MeshData MakeDisc(float radius, int sides, float uvScale);  // z 0, facing +Z

D3DXMATRIX Translation(float x, float y, float z);
D3DXMATRIX Scaling(float x, float y, float z);
D3DXMATRIX RotationZ(float radians);
D3DXMATRIX RotationX(float radians);
D3DXMATRIX RotationY(float radians);
D3DXMATRIX Multiply(const D3DXMATRIX& first, const D3DXMATRIX& then);
D3DXMATRIX Identity();
// A camera-style frame at eye looking at target: local -Z forward, local Y up-ish, world Z up.
D3DXMATRIX LookFrame(const D3DXVECTOR3& eye, const D3DXVECTOR3& target);
// A frame whose local Z runs along axis (unit), placed at origin.
D3DXMATRIX AxisFrame(const D3DXVECTOR3& origin, const D3DXVECTOR3& axis);

ScenePack::Color MakeColor(float r, float g, float b, float a = 1.0f);

struct MapSpec {
  std::string type;                   // "Diffuse", "Bump", ...
  std::vector<std::string> textures;  // one per frame
  int channel = 0;
  int addressModes = 0;
  bool hasAddressModes = false;
};

// One scene file under construction. Errors (duplicate names, missing textures, oversized meshes,
// unset fields) are collected; the first one is the file's message.
class SceneBuilder {
 public:
  explicit SceneBuilder(std::string fileName);

  const std::string& FileName() const { return m_fileName; }

  // Texture names found outside this file (shared resources).
  void SetSharedTextures(const std::set<std::string>& names) { m_sharedTextures = names; }
  void AddTextureImage(const std::string& name, std::string bytes);
  bool HasTextureImage(const std::string& name) const { return m_textureNames.count(name) != 0; }

  ScenePack::Material& AddMaterial(const std::string& name, const D3DXCOLOR& diffuse,
                                   const std::vector<MapSpec>& maps, const std::string& metadata = "");

  // A node (GeomObject) with key 0 = local matrix; parent "" = root.
  ScenePack::GeomObject& AddNode(const std::string& name, const std::string& parent, const D3DXMATRIX& local);
  // Key k = frame k; key 0 replaces the local matrix; animTimeStart/End cover the keys.
  void SetKeys(ScenePack::ObjectProperties& object, const std::vector<D3DXMATRIX>& keys);
  void AddMesh(ScenePack::GeomObject& node, const MeshData& mesh, int fvf, const std::string& material,
               const std::vector<std::string>& bones = {});

  ScenePack::Light& AddLight(const std::string& name, ScenePack::Light::Type type, const D3DXMATRIX& local,
                             const D3DXCOLOR& diffuse);
  ScenePack::Camera& AddCamera(const std::string& name, const std::vector<D3DXMATRIX>& keys, float fovY,
                               float aspect, float nearPlane, float farPlane);
  ScenePack::Environment& Environment() { return *m_scene.mutable_environment(); }

  // Names of every object (nodes, lights, cameras) in insertion order.
  const std::vector<std::string>& ObjectNames() const { return m_objectOrder; }
  const ScenePack::Scene& Scene() const { return m_scene; }
  ScenePack::Scene& MutableScene() { return m_scene; }

  void Fail(const std::string& message);
  // Runs the whole-file checks; "" when the file is sound, else the first message.
  std::string Check();
  // Deterministic bytes of the scene message (call after a clean Check).
  std::string Serialize() const;

 private:
  ScenePack::ObjectProperties& NewObject(ScenePack::ObjectProperties* object, const std::string& name,
                                         const std::string& parent, const D3DXMATRIX& local);

  std::string m_fileName;
  ScenePack::Scene m_scene;
  std::set<std::string> m_objects, m_materials, m_textureNames, m_sharedTextures;
  std::vector<std::string> m_objectOrder;
  std::vector<std::string> m_errors;
};

void SetMatrix(ScenePack::Matrix* out, const D3DXMATRIX& m);

}  // namespace scenebuild
