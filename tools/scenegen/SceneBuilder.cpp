#include "tools/scenegen/SceneBuilder.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cmath>
#include <cstring>

namespace scenebuild {

int FrameTime(int frame) { return static_cast<int>(std::lround(frame * 1000.0 / 30.0)); }

// ---- meshes ----

void MeshData::Append(const MeshData& other, const D3DXMATRIX& transform) {
  const uint32_t base = static_cast<uint32_t>(position.size());
  for (size_t i = 0; i < other.position.size(); ++i) {
    D3DXVECTOR3 p, n;
    D3DXVec3TransformCoord(&p, &other.position[i], &transform);
    position.push_back(p);
    if (i < other.normal.size()) {
      D3DXVec3TransformNormal(&n, &other.normal[i], &transform);
      D3DXVec3Normalize(&n, &n);
      normal.push_back(n);
    }
    if (i < other.uv0.size()) uv0.push_back(other.uv0[i]);
    if (i < other.uv1.size()) uv1.push_back(other.uv1[i]);
    if (i < other.weight.size()) weight.push_back(other.weight[i]);
    if (i < other.bone.size()) bone.push_back(other.bone[i]);
  }
  for (uint32_t i : other.index) index.push_back(base + i);
}

void MeshData::AddTriangle(uint32_t a, uint32_t b, uint32_t c) {
  index.push_back(a);
  index.push_back(b);
  index.push_back(c);
}

void MeshData::ComputeNormals() {
  normal.assign(position.size(), D3DXVECTOR3(0, 0, 0));
  for (size_t t = 0; t + 2 < index.size(); t += 3) {
    const D3DXVECTOR3& a = position[index[t]];
    const D3DXVECTOR3& b = position[index[t + 1]];
    const D3DXVECTOR3& c = position[index[t + 2]];
    D3DXVECTOR3 e1 = b - a, e2 = c - a, n;
    D3DXVec3Cross(&n, &e1, &e2);
    for (int k = 0; k < 3; ++k) normal[index[t + k]] += n;
  }
  for (D3DXVECTOR3& n : normal) {
    if (D3DXVec3LengthSq(&n) < 1e-20f) n = D3DXVECTOR3(0, 0, 1);
    D3DXVec3Normalize(&n, &n);
  }
}

namespace {

void PutFloat(std::string& out, float f) { out.append(reinterpret_cast<const char*>(&f), 4); }

// The position part of a format: its floats (3 or 4) and its blend weights (0-5).
struct PositionLayout {
  int floats = 3;
  int betas = 0;
};
PositionLayout PositionOf(int fvf) {
  if ((fvf & 0x400E) == 0x4002) return {4, 0};  // XYZW
  switch (fvf & 0x00E) {
    case 0x004: return {4, 0};  // XYZRHW
    case 0x006: return {3, 1};
    case 0x008: return {3, 2};
    case 0x00A: return {3, 3};
    case 0x00C: return {3, 4};
    case 0x00E: return {3, 5};
    default: return {3, 0};
  }
}

}  // namespace

int VertexSize(int fvf) {
  const PositionLayout position = PositionOf(fvf);
  int size = 4 * (position.floats + position.betas);
  if (fvf & kFvfNormal) size += 12;
  if (fvf & 0x020) size += 4;  // point size
  if (fvf & 0x040) size += 4;  // diffuse
  if (fvf & 0x080) size += 4;  // specular
  size += 8 * ((fvf >> 8) & 0xF);
  return size;
}

std::string PackVertices(const MeshData& mesh, int fvf) {
  std::string out;
  out.reserve(mesh.VertexCount() * VertexSize(fvf));
  const PositionLayout position = PositionOf(fvf);
  const bool boneBytes = position.betas > 0 && (fvf & kFvfLastBetaUByte4);
  const int weights = position.betas - (boneBytes ? 1 : 0);
  const int sets = (fvf >> 8) & 0xF;
  for (size_t i = 0; i < mesh.VertexCount(); ++i) {
    const D3DXVECTOR3& p = mesh.position[i];
    PutFloat(out, p.x);
    PutFloat(out, p.y);
    PutFloat(out, p.z);
    if (position.floats == 4) PutFloat(out, 1.0f);
    if (position.betas > 0) {
      std::array<float, 4> w = i < mesh.weight.size() ? mesh.weight[i] : std::array<float, 4>{1, 0, 0, 0};
      std::array<unsigned char, 4> b =
          i < mesh.bone.size() ? mesh.bone[i] : std::array<unsigned char, 4>{0, kNoBone, kNoBone, kNoBone};
      for (int k = 0; k < weights; ++k) PutFloat(out, k < 4 ? w[k] : 0.0f);
      if (boneBytes) out.append(reinterpret_cast<const char*>(b.data()), 4);
    }
    if (fvf & kFvfNormal) {
      D3DXVECTOR3 n = i < mesh.normal.size() ? mesh.normal[i] : D3DXVECTOR3(0, 0, 1);
      PutFloat(out, n.x);
      PutFloat(out, n.y);
      PutFloat(out, n.z);
    }
    for (int bit : {0x020, 0x040, 0x080})
      if (fvf & bit) out.append(4, '\0');
    for (int s = 0; s < sets; ++s) {
      const std::vector<D3DXVECTOR2>& set = (s == 1 && !mesh.uv1.empty()) ? mesh.uv1 : mesh.uv0;
      D3DXVECTOR2 t = i < set.size() ? set[i] : D3DXVECTOR2(0, 0);
      PutFloat(out, t.x);
      PutFloat(out, t.y);
    }
  }
  return out;
}

std::string PackIndices(const std::vector<uint32_t>& indices) {
  std::string out;
  out.reserve(indices.size() * 2);
  for (uint32_t i : indices) {
    const uint16_t v = static_cast<uint16_t>(i);
    out.append(reinterpret_cast<const char*>(&v), 2);
  }
  return out;
}

void FillMesh(ScenePack::Mesh* out, const MeshData& mesh, int fvf, const std::string& material,
              const std::vector<std::pair<std::string, int>>& bones) {
  if (!material.empty()) out->set_materialname(material);
  out->set_vertexformat(fvf);
  out->set_numvertices(static_cast<int>(mesh.VertexCount()));
  out->set_vertices(PackVertices(mesh, fvf));
  out->set_numindices(static_cast<int>(mesh.index.size()));
  out->set_indices(PackIndices(mesh.index));
  for (const auto& b : bones) {
    ScenePack::Bone* bone = out->add_bone();
    bone->set_name(b.first);
    bone->set_index(b.second);
  }
}

std::string SerializeScene(const ScenePack::Scene& scene, bool partial) {
  std::string bytes;
  {
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    if (partial) scene.SerializePartialToCodedStream(&coded);
    else scene.SerializeToCodedStream(&coded);
  }
  return bytes;
}

MeshData MakeBox(const D3DXVECTOR3& size, float uvScale) {
  MeshData m;
  const D3DXVECTOR3 h = size * 0.5f;
  // Each face: normal, then two in-face axes (u, v) so that u x v = normal.
  const D3DXVECTOR3 faces[6][3] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
  };
  for (const auto& f : faces) {
    const uint32_t base = static_cast<uint32_t>(m.position.size());
    const D3DXVECTOR3 n = f[0], u = f[1], v = f[2];
    auto extent = [&](const D3DXVECTOR3& axis) {
      return std::fabs(axis.x) * h.x + std::fabs(axis.y) * h.y + std::fabs(axis.z) * h.z;
    };
    const float en = extent(n), eu = extent(u), ev = extent(v);
    for (int j = 0; j < 4; ++j) {
      const float su = (j == 1 || j == 2) ? 1.0f : -1.0f, sv = (j >= 2) ? 1.0f : -1.0f;
      m.position.push_back(n * en + u * (eu * su) + v * (ev * sv));
      m.normal.push_back(n);
      m.uv0.push_back(D3DXVECTOR2((su + 1) * eu * uvScale, (1 - sv) * ev * uvScale));
    }
    m.AddTriangle(base, base + 1, base + 2);
    m.AddTriangle(base, base + 2, base + 3);
  }
  return m;
}

MeshData MakeCylinder(float r0, float r1, float height, int sides, float uvScale, bool caps) {
  MeshData m;
  for (int i = 0; i <= sides; ++i) {
    const float a = 2.0f * D3DX_PI * i / sides, c = std::cos(a), s = std::sin(a);
    const float slope = (r0 - r1) / height;
    D3DXVECTOR3 n(c, s, slope);
    D3DXVec3Normalize(&n, &n);
    m.position.push_back(D3DXVECTOR3(r0 * c, r0 * s, 0));
    m.position.push_back(D3DXVECTOR3(r1 * c, r1 * s, height));
    m.normal.push_back(n);
    m.normal.push_back(n);
    const float u = uvScale * 2.0f * D3DX_PI * std::max(r0, 0.05f) * i / sides;
    m.uv0.push_back(D3DXVECTOR2(u, height * uvScale));
    m.uv0.push_back(D3DXVECTOR2(u, 0));
    if (i < sides) {
      const uint32_t b = 2 * i;
      m.AddTriangle(b, b + 2, b + 3);
      m.AddTriangle(b, b + 3, b + 1);
    }
  }
  if (caps) {
    for (int top = 0; top < 2; ++top) {
      const float r = top ? r1 : r0, z = top ? height : 0.0f;
      if (r <= 0) continue;
      const uint32_t centre = static_cast<uint32_t>(m.position.size());
      m.position.push_back(D3DXVECTOR3(0, 0, z));
      m.normal.push_back(D3DXVECTOR3(0, 0, top ? 1.0f : -1.0f));
      m.uv0.push_back(D3DXVECTOR2(0.5f, 0.5f));
      for (int i = 0; i <= sides; ++i) {
        const float a = 2.0f * D3DX_PI * i / sides;
        m.position.push_back(D3DXVECTOR3(r * std::cos(a), r * std::sin(a), z));
        m.normal.push_back(D3DXVECTOR3(0, 0, top ? 1.0f : -1.0f));
        m.uv0.push_back(D3DXVECTOR2(0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)));
        if (i < sides) {
          if (top) m.AddTriangle(centre, centre + 1 + i, centre + 2 + i);
          else m.AddTriangle(centre, centre + 2 + i, centre + 1 + i);
        }
      }
    }
  }
  return m;
}

MeshData MakeSphere(float radius, int rings, int sides) {
  MeshData m;
  for (int r = 0; r <= rings; ++r) {
    const float phi = D3DX_PI * r / rings;
    for (int s = 0; s <= sides; ++s) {
      const float theta = 2.0f * D3DX_PI * s / sides;
      D3DXVECTOR3 n(std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi));
      m.position.push_back(n * radius);
      m.normal.push_back(n);
      m.uv0.push_back(D3DXVECTOR2(static_cast<float>(s) / sides, static_cast<float>(r) / rings));
      if (r < rings && s < sides) {
        const uint32_t a = r * (sides + 1) + s, b = a + sides + 1;
        m.AddTriangle(a, b, b + 1);
        m.AddTriangle(a, b + 1, a + 1);
      }
    }
  }
  return m;
}

MeshData MakeQuad(float width, float height) {
  MeshData m;
  const float w = width * 0.5f, h = height * 0.5f;
  m.position = {{-w, -h, 0}, {w, -h, 0}, {w, h, 0}, {-w, h, 0}};
  m.normal.assign(4, D3DXVECTOR3(0, 0, 1));
  m.uv0 = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  m.index = {0, 1, 2, 0, 2, 3};
  return m;
}

MeshData MakeGrid(float x0, float y0, float x1, float y1, int cx, int cy, float uvScale) {
  MeshData m;
  for (int j = 0; j <= cy; ++j) {
    for (int i = 0; i <= cx; ++i) {
      const float x = x0 + (x1 - x0) * i / cx, y = y0 + (y1 - y0) * j / cy;
      m.position.push_back(D3DXVECTOR3(x, y, 0));
      m.normal.push_back(D3DXVECTOR3(0, 0, 1));
      m.uv0.push_back(D3DXVECTOR2(x * uvScale, -y * uvScale));
      if (i < cx && j < cy) {
        const uint32_t a = j * (cx + 1) + i, b = a + cx + 1;
        m.AddTriangle(a, a + 1, b + 1);
        m.AddTriangle(a, b + 1, b);
      }
    }
  }
  return m;
}

MeshData MakeDisc(float radius, int sides, float uvScale) {
  MeshData m;
  m.position.push_back(D3DXVECTOR3(0, 0, 0));
  m.normal.push_back(D3DXVECTOR3(0, 0, 1));
  m.uv0.push_back(D3DXVECTOR2(0, 0));
  for (int i = 0; i <= sides; ++i) {
    const float a = 2.0f * D3DX_PI * i / sides;
    const D3DXVECTOR3 p(radius * std::cos(a), radius * std::sin(a), 0);
    m.position.push_back(p);
    m.normal.push_back(D3DXVECTOR3(0, 0, 1));
    m.uv0.push_back(D3DXVECTOR2(p.x * uvScale, -p.y * uvScale));
    if (i < sides) m.AddTriangle(0, 1 + i, 2 + i);
  }
  return m;
}

// ---- matrices ----

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}
D3DXMATRIX Scaling(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixScaling(&m, x, y, z);
  return m;
}
D3DXMATRIX RotationZ(float a) {
  D3DXMATRIX m;
  D3DXMatrixRotationZ(&m, a);
  return m;
}
D3DXMATRIX RotationX(float a) {
  D3DXMATRIX m;
  D3DXMatrixRotationX(&m, a);
  return m;
}
D3DXMATRIX RotationY(float a) {
  D3DXMATRIX m;
  D3DXMatrixRotationY(&m, a);
  return m;
}
D3DXMATRIX Multiply(const D3DXMATRIX& first, const D3DXMATRIX& then) {
  D3DXMATRIX m;
  D3DXMatrixMultiply(&m, &first, &then);
  return m;
}
D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

namespace {
D3DXMATRIX FromAxes(const D3DXVECTOR3& x, const D3DXVECTOR3& y, const D3DXVECTOR3& z, const D3DXVECTOR3& t) {
  D3DXMATRIX m = Identity();
  m._11 = x.x, m._12 = x.y, m._13 = x.z;
  m._21 = y.x, m._22 = y.y, m._23 = y.z;
  m._31 = z.x, m._32 = z.y, m._33 = z.z;
  m._41 = t.x, m._42 = t.y, m._43 = t.z;
  return m;
}
}  // namespace

D3DXMATRIX LookFrame(const D3DXVECTOR3& eye, const D3DXVECTOR3& target) {
  D3DXVECTOR3 z = eye - target, x, y, up(0, 0, 1);
  D3DXVec3Normalize(&z, &z);
  D3DXVec3Cross(&x, &up, &z);
  if (D3DXVec3LengthSq(&x) < 1e-10f) x = D3DXVECTOR3(1, 0, 0);
  D3DXVec3Normalize(&x, &x);
  D3DXVec3Cross(&y, &z, &x);
  return FromAxes(x, y, z, eye);
}

D3DXMATRIX AxisFrame(const D3DXVECTOR3& origin, const D3DXVECTOR3& axis) {
  D3DXVECTOR3 z = axis, x, y, helper = std::fabs(axis.z) < 0.9f ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(1, 0, 0);
  D3DXVec3Normalize(&z, &z);
  D3DXVec3Cross(&x, &helper, &z);
  D3DXVec3Normalize(&x, &x);
  D3DXVec3Cross(&y, &z, &x);
  return FromAxes(x, y, z, origin);
}

ScenePack::Color MakeColor(float r, float g, float b, float a) {
  ScenePack::Color c;
  c.set_r(r);
  c.set_g(g);
  c.set_b(b);
  c.set_a(a);
  return c;
}

void SetMatrix(ScenePack::Matrix* out, const D3DXMATRIX& m) {
  out->clear_values();
  for (int i = 0; i < 16; ++i) out->add_values(static_cast<const float*>(m)[i]);
}

// ---- the scene file ----

SceneBuilder::SceneBuilder(std::string fileName) : m_fileName(std::move(fileName)) {}

void SceneBuilder::Fail(const std::string& message) { m_errors.push_back(m_fileName + ": " + message); }

void SceneBuilder::AddTextureImage(const std::string& name, std::string bytes) {
  if (!m_textureNames.insert(name).second) {
    Fail("duplicate texture image \"" + name + "\"");
    return;
  }
  ScenePack::TextureImage* image = m_scene.add_textureimage();
  image->set_name(name);
  image->set_data(std::move(bytes));
}

ScenePack::Material& SceneBuilder::AddMaterial(const std::string& name, const D3DXCOLOR& diffuse,
                                               const std::vector<MapSpec>& maps, const std::string& metadata) {
  if (!m_materials.insert(name).second) Fail("duplicate material \"" + name + "\"");
  ScenePack::Material* m = m_scene.add_material();
  m->set_name(name);
  *m->mutable_diffuse() = MakeColor(diffuse.r, diffuse.g, diffuse.b, diffuse.a);
  *m->mutable_ambient() = MakeColor(diffuse.r, diffuse.g, diffuse.b, 1);
  *m->mutable_specular() = MakeColor(0.2f, 0.2f, 0.2f, 1);
  *m->mutable_emissive() = MakeColor(0, 0, 0, 1);
  m->set_power(16);
  m->set_twosided(false);
  for (const MapSpec& spec : maps) {
    ScenePack::TextureMap* map = m->add_texturemap();
    map->set_typename_(spec.type);
    if (spec.hasAddressModes || spec.addressModes) map->set_addressmodes(spec.addressModes);
    map->set_texcoordchannel(spec.channel);
    for (const std::string& t : spec.textures) map->add_texture(t);
  }
  if (!metadata.empty()) m->set_metadata(metadata);
  return *m;
}

ScenePack::ObjectProperties& SceneBuilder::NewObject(ScenePack::ObjectProperties* object, const std::string& name,
                                                     const std::string& parent, const D3DXMATRIX& local) {
  if (!m_objects.insert(name).second) Fail("duplicate object \"" + name + "\"");
  m_objectOrder.push_back(name);
  object->set_name(name);
  if (!parent.empty()) object->set_parentname(parent);
  ScenePack::MatrixFrame* key = object->add_matrixframe();
  key->set_time(0);
  SetMatrix(key->mutable_matrix(), local);
  return *object;
}

ScenePack::GeomObject& SceneBuilder::AddNode(const std::string& name, const std::string& parent,
                                             const D3DXMATRIX& local) {
  ScenePack::GeomObject* node = m_scene.add_geomobject();
  NewObject(node->mutable_object(), name, parent, local);
  return *node;
}

void SceneBuilder::SetKeys(ScenePack::ObjectProperties& object, const std::vector<D3DXMATRIX>& keys) {
  if (keys.size() > 65535) Fail("object \"" + object.name() + "\" has more than 65535 keys");
  object.clear_matrixframe();
  for (size_t k = 0; k < keys.size(); ++k) {
    ScenePack::MatrixFrame* key = object.add_matrixframe();
    key->set_time(FrameTime(static_cast<int>(k)));
    SetMatrix(key->mutable_matrix(), keys[k]);
  }
  if (keys.size() > 1) {
    object.set_animtimestart(0);
    object.set_animtimeend(FrameTime(static_cast<int>(keys.size()) - 1));
  }
}

void SceneBuilder::AddMesh(ScenePack::GeomObject& node, const MeshData& mesh, int fvf, const std::string& material,
                           const std::vector<std::string>& bones) {
  if (mesh.VertexCount() > static_cast<size_t>(kMaxVertices)) {
    Fail("object \"" + node.object().name() + "\" has a mesh of " + std::to_string(mesh.VertexCount()) +
         " vertices (at most 65535)");
    return;
  }
  if (node.meshframe_size() == 0) node.add_meshframe()->set_time(0);
  std::vector<std::pair<std::string, int>> palette;
  for (size_t b = 0; b < bones.size(); ++b) palette.emplace_back(bones[b], static_cast<int>(b));
  // The shapes are built counter-clockwise round their outward normals (right-handed, as the scene
  // data is). The player's view mirrors that space into Direct3D's left-handed one and culls
  // counter-clockwise triangles on screen, so every front face is written clockwise.
  MeshData written = mesh;
  for (size_t t = 0; t + 2 < written.index.size(); t += 3) std::swap(written.index[t + 1], written.index[t + 2]);
  FillMesh(node.mutable_meshframe(0)->add_mesh(), written, fvf, material, palette);
}

ScenePack::Light& SceneBuilder::AddLight(const std::string& name, ScenePack::Light::Type type,
                                         const D3DXMATRIX& local, const D3DXCOLOR& diffuse) {
  ScenePack::Light* light = m_scene.add_light();
  NewObject(light->mutable_object(), name, "", local);
  light->set_type(type);
  *light->mutable_diffuse() = MakeColor(diffuse.r, diffuse.g, diffuse.b, 1);
  *light->mutable_specular() = MakeColor(diffuse.r, diffuse.g, diffuse.b, 1);
  *light->mutable_ambient() = MakeColor(0, 0, 0, 1);
  return *light;
}

ScenePack::Camera& SceneBuilder::AddCamera(const std::string& name, const std::vector<D3DXMATRIX>& keys, float fovY,
                                           float aspect, float nearPlane, float farPlane) {
  ScenePack::Camera* camera = m_scene.add_camera();
  NewObject(camera->mutable_object(), name, "", keys.empty() ? Identity() : keys[0]);
  if (keys.size() > 1) SetKeys(*camera->mutable_object(), keys);
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, fovY, aspect, nearPlane, farPlane);
  SetMatrix(camera->mutable_projectionmatrix(), projection);
  return *camera;
}

std::string SceneBuilder::Check() {
  for (const ScenePack::Material& material : m_scene.material()) {
    for (const ScenePack::TextureMap& map : material.texturemap()) {
      for (const std::string& t : map.texture()) {
        if (!m_textureNames.count(t) && !m_sharedTextures.count(t)) {
          Fail("material \"" + material.name() + "\": texture \"" + t + "\" is neither embedded nor shared");
        }
      }
    }
  }
  for (const ScenePack::GeomObject& node : m_scene.geomobject()) {
    for (const ScenePack::MeshFrame& frame : node.meshframe()) {
      for (const ScenePack::Mesh& mesh : frame.mesh()) {
        if (mesh.has_materialname() && !m_materials.count(mesh.materialname())) {
          Fail("object \"" + node.object().name() + "\": material \"" + mesh.materialname() + "\" is not defined");
        }
      }
    }
  }
  if (!m_scene.IsInitialized()) Fail("unset required field: " + m_scene.InitializationErrorString());
  return m_errors.empty() ? std::string() : m_errors.front();
}

std::string SceneBuilder::Serialize() const { return SerializeScene(m_scene); }

}  // namespace scenebuild
