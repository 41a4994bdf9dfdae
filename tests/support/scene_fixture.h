// Builders of scene files for tests, the bench and content tools: matrices, nodes with frames, lights,
// cameras, materials with 4 x 4 PNG images, meshes of any vertex format with bones, the environment,
// and the fixtures the scene tests load (basic, linking, skinned, broken variants, a large file).
#pragma once

#include "engine/scene/Scene.pb.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace scenefixture {

typedef std::vector<float> Matrix16;  // row order _11 .. _44

Matrix16 Identity();
Matrix16 Translation(float x, float y, float z);
// D3DXMatrixPerspectiveFovLH's form.
Matrix16 PerspectiveFovLH(float fovY, float aspect, float zn, float zf);
void SetMatrix(ScenePack::Matrix* out, const Matrix16& m);
void SetColor(ScenePack::Color* out, float r, float g, float b, float a);

// Frames as (time ms, local matrix); none gives the identity rest pose.
void SetNode(ScenePack::ObjectProperties* node, const std::string& name, const std::string& parent = std::string(),
             const std::vector<std::pair<int, Matrix16>>& frames = {}, int animEnd = 0);

ScenePack::Light* AddLight(ScenePack::Scene& scene, const std::string& name, ScenePack::Light::Type type,
                           float range, const std::string& parent = std::string());
ScenePack::Camera* AddCamera(ScenePack::Scene& scene, const std::string& name, const Matrix16& projection,
                             const std::string& parent = std::string());
// A plain material; with textures, one "Diffuse" map naming them.
ScenePack::Material* AddMaterial(ScenePack::Scene& scene, const std::string& name,
                                 const std::vector<std::string>& textures = {}, const std::string& typeName = "Diffuse");
// A 4 x 4 PNG of one colour.
std::string PngImage(uint32_t argb);
void AddImage(ScenePack::Scene& scene, const std::string& name, uint32_t argb);

// Vertex records of the format, positions given; other fields zero except normals (0, 0, 1).
struct MeshSpec {
  uint32_t fvf = 0x112;  // XYZ | NORMAL | TEX1
  std::vector<float> positions;  // x, y, z per vertex
  std::vector<uint16_t> indices;
  std::string material;
  std::vector<std::pair<std::string, int>> bones;
};
void FillMesh(ScenePack::Mesh* mesh, const MeshSpec& spec);
MeshSpec Box(float size, const std::string& material);
MeshSpec Pane(float size, const std::string& material);
ScenePack::GeomObject* AddGeom(ScenePack::Scene& scene, const std::string& name, const std::string& parent,
                               const std::vector<MeshSpec>& meshes);

// The basic scene: textured and alpha materials, a box, a pane, a keyed "Pendulum", "bb_", "bb2_", "bb3"
// nodes, a three-frame "Morph", lights "Sun", "Lamp", "Spot", camera "Camera_01_01" with child
// "Camera_01_01_target", ambient (1, 1, 1, 0) excluding the pane.
ScenePack::Scene BasicScene();
// A mesh of format 0x111C skinned by two bones.
ScenePack::Scene SkinnedScene();

bool Write(const ScenePack::Scene& scene, const std::string& path);
// Writes also an incomplete message (broken-file variants).
bool WriteBytes(const std::string& bytes, const std::string& path);

}  // namespace scenefixture
