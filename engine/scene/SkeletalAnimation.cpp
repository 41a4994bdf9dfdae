// SkeletalAnimationModifierSSE: set-up (records in world space, bone table, two-set meshes moved to
// format 786) and the per-frame pass (palette, then every vertex through SSE2 or the scalar path).
//
// Set-up refuses what the pass could not skin safely: meshes whose layout lacks position, normal or
// texture set or is narrower than the bytes the pass writes, bone entries with index 255; vertices
// without a valid influence, or with weights that are not finite or sum to 1e-6 or less, keep their
// bind pose. Palette entries start as the identity and singular bind poses give the identity.
//
//   layouts and records   FvfLayout, AlignedBytes, the 4-wide helpers
//   the vertex pass       SkinVertices (SSE2, scalar)
//   the modifier          construction, SetUp, AddBone / RemoveBone, Apply
#include "engine/scene/SkeletalAnimation.h"

#include <d3dx9fvf.h>
#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/Log.h"
#include "engine/effects/Material.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"

namespace {

bool s_bSoftwareSkinning = true;

constexpr DWORD kSkeletalFVF = 786;  // XYZ | NORMAL | TEX3
constexpr uint32_t kSkeletalStride = 48;
constexpr float kNoTime = 1.1920928955078125e-7f;

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

bool InvertChecked(D3DXMATRIX* out, const D3DXMATRIX& in) {
  if (D3DXMatrixInverse(out, nullptr, &in)) return true;
  D3DXMatrixIdentity(out);
  return false;
}

}  // namespace

void SetSoftwareSkinning(bool on) { s_bSoftwareSkinning = on; }
bool IsSoftwareSkinning() { return s_bSoftwareSkinning; }

// ---------------------------------------------------------------------------------------------
// layouts and records

FvfLayout::FvfLayout(DWORD code) : fvf(code) {
  vertexSize = D3DXGetFVFVertexSize(code);
  hasPosition = (code & 0x002) != 0;
  hasNormal = (code & 0x010) != 0;
  hasDiffuse = (code & 0x040) != 0;
  hasSpecular = (code & 0x080) != 0;
  texSets = (code >> 8) & 0xF;
  normalOffset = hasPosition ? 12 : 0;
  diffuseOffset = normalOffset + (hasNormal ? 12 : 0);
  specularOffset = diffuseOffset + (hasDiffuse ? 4 : 0);
  uint32_t at = specularOffset + (hasSpecular ? 4 : 0);
  for (uint32_t k = 0; k < 8; ++k) {
    static const uint32_t floats[4] = {2, 3, 4, 1};
    texFloats[k] = floats[(code >> (16 + 2 * k)) & 3];
    texOffsets[k] = at;
    if (k < texSets) at += 4 * texFloats[k];
  }
}

void AlignedBytes::Free::operator()(uint8_t* p) const { ::operator delete(p, std::align_val_t(64)); }

void AlignedBytes::Resize(size_t bytes) {
  m_pData.reset(bytes ? static_cast<uint8_t*>(::operator new(bytes, std::align_val_t(64))) : nullptr);
  m_nSize = bytes;
  if (bytes) std::memset(m_pData.get(), 0, bytes);
}

void TransformPoint4(float out[4], const float point[4], const D3DXMATRIX& m) {
  float r[4];
  for (int c = 0; c < 4; ++c) r[c] = point[0] * m(0, c) + point[1] * m(1, c) + point[2] * m(2, c) + point[3] * m(3, c);
  for (int c = 0; c < 4; ++c) out[c] = r[c] / m._44;
}

void TransformDirection4(float out[4], const float direction[3], const D3DXMATRIX& m) {
  for (int c = 0; c < 4; ++c) out[c] = direction[0] * m(0, c) + direction[1] * m(1, c) + direction[2] * m(2, c);
}

// ---------------------------------------------------------------------------------------------
// the vertex pass

namespace {

void SkinScalar(const uint8_t* records, uint32_t recordStride, uint32_t count, const D3DXMATRIX* palette,
                uint8_t* out, uint32_t outStride, const float* frames, float* tangentsOut) {
  for (uint32_t i = 0; i < count; ++i) {
    const SkinVertex& r = *reinterpret_cast<const SkinVertex*>(records + static_cast<size_t>(i) * recordStride);
    uint8_t* v = out + static_cast<size_t>(i) * outStride;
    float position[4], normal[4];
    const float* frame = frames ? frames + 8 * i : nullptr;
    float tangent[4], binormal[4];
    if (r.count == 0) {
      std::memcpy(position, r.position, 16);
      std::memcpy(normal, r.normal, 16);
      if (frame) {
        std::memcpy(tangent, frame, 16);
        std::memcpy(binormal, frame + 4, 16);
      }
    } else {
      D3DXMATRIX M = palette[r.bones[0]] * r.weights[0];
      for (uint32_t k = 1; k < r.count; ++k) M += palette[r.bones[k]] * r.weights[k];
      TransformPoint4(position, r.position, M);
      TransformDirection4(normal, r.normal, M);
      if (frame) {
        TransformDirection4(tangent, frame, M);
        TransformDirection4(binormal, frame + 4, M);
      }
    }
    std::memcpy(v, position, 12);
    std::memcpy(v + 12, normal, 12);
    std::memcpy(v + 24, r.tex0, 8);
    if (recordStride > 64) std::memcpy(v + 32, r.tex1, 16);
    if (frame) {
      std::memcpy(tangentsOut + 8 * i, tangent, 16);
      std::memcpy(tangentsOut + 8 * i + 4, binormal, 16);
    }
  }
}

inline __m128 Blend3(__m128 x, __m128 y, __m128 z, const __m128* rows) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, rows[0]), _mm_mul_ps(y, rows[1])), _mm_mul_ps(z, rows[2]));
}

void SkinSSE(const uint8_t* records, uint32_t recordStride, uint32_t count, const D3DXMATRIX* palette, uint8_t* out,
             uint32_t outStride, const float* frames, float* tangentsOut) {
  alignas(16) float store[4];
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record = records + static_cast<size_t>(i) * recordStride;
    _mm_prefetch(reinterpret_cast<const char*>(record + 3 * recordStride), _MM_HINT_NTA);
    const SkinVertex& r = *reinterpret_cast<const SkinVertex*>(record);
    uint8_t* v = out + static_cast<size_t>(i) * outStride;
    const float* frame = frames ? frames + 8 * i : nullptr;
    __m128 position, normal, tangent = _mm_setzero_ps(), binormal = _mm_setzero_ps();
    if (r.count == 0) {
      position = _mm_load_ps(r.position);
      normal = _mm_load_ps(r.normal);
      if (frame) {
        tangent = _mm_loadu_ps(frame);
        binormal = _mm_loadu_ps(frame + 4);
      }
    } else {
      __m128 rows[4];
      const float* m = &palette[r.bones[0]]._11;
      __m128 w = _mm_set1_ps(r.weights[0]);
      for (int k = 0; k < 4; ++k) rows[k] = _mm_mul_ps(w, _mm_load_ps(m + 4 * k));
      for (uint32_t b = 1; b < r.count; ++b) {
        m = &palette[r.bones[b]]._11;
        w = _mm_set1_ps(r.weights[b]);
        for (int k = 0; k < 4; ++k) rows[k] = _mm_add_ps(rows[k], _mm_mul_ps(w, _mm_load_ps(m + 4 * k)));
      }
      const __m128 p = _mm_load_ps(r.position);
      const __m128 x = _mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0));
      const __m128 y = _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1));
      const __m128 z = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2));
      const __m128 w44 = _mm_shuffle_ps(rows[3], rows[3], _MM_SHUFFLE(3, 3, 3, 3));
      position = _mm_div_ps(_mm_add_ps(Blend3(x, y, z, rows), rows[3]), w44);
      const __m128 n = _mm_load_ps(r.normal);
      normal = Blend3(_mm_shuffle_ps(n, n, _MM_SHUFFLE(0, 0, 0, 0)), _mm_shuffle_ps(n, n, _MM_SHUFFLE(1, 1, 1, 1)),
                      _mm_shuffle_ps(n, n, _MM_SHUFFLE(2, 2, 2, 2)), rows);
      if (frame) {
        const __m128 t = _mm_loadu_ps(frame);
        const __m128 b = _mm_loadu_ps(frame + 4);
        tangent = Blend3(_mm_shuffle_ps(t, t, _MM_SHUFFLE(0, 0, 0, 0)), _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 1, 1, 1)),
                         _mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 2, 2, 2)), rows);
        binormal = Blend3(_mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 0, 0, 0)), _mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 1, 1, 1)),
                          _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 2, 2, 2)), rows);
      }
    }
    _mm_store_ps(store, position);
    std::memcpy(v, store, 12);
    _mm_store_ps(store, normal);
    std::memcpy(v + 12, store, 12);
    std::memcpy(v + 24, r.tex0, 8);
    if (recordStride > 64) _mm_storeu_ps(reinterpret_cast<float*>(v + 32), _mm_loadu_ps(r.tex1));
    if (frame) {
      _mm_storeu_ps(tangentsOut + 8 * i, tangent);
      _mm_storeu_ps(tangentsOut + 8 * i + 4, binormal);
    }
  }
}

// 1 / sum as a reciprocal estimate refined by one Newton step.
float Reciprocal(float sum) {
  const float e = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(sum)));
  return 2.0f * e - e * e * sum;
}

}  // namespace

void SkinVertices(const uint8_t* records, uint32_t recordStride, uint32_t count, const D3DXMATRIX* palette,
                  uint8_t* out, uint32_t outStride, const float* frames, float* tangentsOut, bool sse) {
  if (sse) {
    SkinSSE(records, recordStride, count, palette, out, outStride, frames, tangentsOut);
  } else {
    SkinScalar(records, recordStride, count, palette, out, outStride, frames, tangentsOut);
  }
}

// ---------------------------------------------------------------------------------------------
// the modifier

SkeletalAnimationModifierSSE::SkeletalAnimationModifierSSE(Scene* scene)
    : m_palette(static_cast<D3DXMATRIX*>(::operator new(255 * sizeof(D3DXMATRIX), std::align_val_t(64)))),
      m_pScene(scene) {
  for (int b = 0; b < 255; ++b) m_palette[b] = Identity();
}

SkeletalAnimationModifierSSE::~SkeletalAnimationModifierSSE() {
  ::operator delete(m_palette, std::align_val_t(64));
}

void SkeletalAnimationModifierSSE::SetUp(GeomObject* object) {
  for (BoneEntry& entry : m_bones) entry = BoneEntry();
  for (int b = 0; b < 255; ++b) m_palette[b] = Identity();
  m_nBones = 0;
  m_bSetUp = true;
  m_skins.clear();
  for (uint32_t i = 0; i < object->GetNumMeshes(); ++i) SetUpMesh(object, object->GetMesh(i), i);

  Mesh* first = object->GetMesh(0);
  if (!first) return;
  for (const MeshBone& bone : first->m_bones) {
    Object* found = m_pScene ? m_pScene->GetObject(bone.name, OBJECT_PLAIN) : nullptr;
    if (!found) {
      LogMessage("Error: can't find bone object %s\n", bone.name.c_str());
      continue;
    }
    if (found->GetType() == OBJECT_GEOMETRY) static_cast<GeomObject*>(found)->m_bVisible = false;
    if (bone.index == 255) {
      LogMessage("Error: bone %s has index 255, which means no bone; skipped\n", bone.name.c_str());
      continue;
    }
    if (m_bones[bone.index].m_pObject) {
      LogMessage("Error: bone %s with index %i is already present!\n", found->GetName().c_str(), bone.index);
      continue;
    }
    AddBone(found, bone.index);
  }
}

void SkeletalAnimationModifierSSE::AddBone(Object* object, uint8_t index) {
  if (index == 255) return;
  BoneEntry& entry = m_bones[index];
  if (entry.m_pObject) {
    LogMessage("Error: bone %s with index %i is already present!\n", object->GetName().c_str(), index);
    return;
  }
  m_nBones = std::max<int32_t>(m_nBones, index + 1);
  if (!InvertChecked(&entry.m_offset, object->GetWorldMatrix())) {
    LogMessage("Error: bone %s has a singular world matrix, identity used\n", object->GetName().c_str());
  }
  entry.m_pObject = object;
}

void SkeletalAnimationModifierSSE::RemoveBone(uint8_t index) {
  if (index < 255) m_bones[index].m_pObject = nullptr;
}

bool SkeletalAnimationModifierSSE::SetUpMesh(GeomObject* object, Mesh* mesh, uint32_t index) {
  const std::string& name = object->Object::GetName();
  if (!mesh->m_pTangentBuffer && mesh->m_pMaterial) {
    mesh->m_pMaterial->GetTechnique();
    if (mesh->m_pMaterial->NeedsTangentFrame()) mesh->BuildTangentFrames();
  }
  if (mesh->m_bones.empty()) {
    LogMessage("Error: mesh %u of object %s doesn't contain bones!\n", index, name.c_str());
    return false;
  }
  const uint32_t count = mesh->m_nVertices;
  if (mesh->m_boneWeights.size() < count || mesh->m_boneWeights.empty()) {
    LogMessage("Error: mesh %u of object %s doesn't contain bone weights!\n", index, name.c_str());
    return false;
  }
  const FvfLayout L(mesh->m_dwFVF);
  const uint32_t recordStride = L.texSets < 2 ? 64 : 80;
  const bool convert = L.texSets == 2;
  const uint32_t outStride = convert ? kSkeletalStride : mesh->m_nStride;
  const uint32_t written = recordStride > 64 ? 48 : 32;
  if (!L.hasPosition || !L.hasNormal || L.texSets == 0 || outStride < written || L.vertexSize != mesh->m_nStride ||
      mesh->m_pVertexData->size() < static_cast<size_t>(count) * mesh->m_nStride) {
    LogMessage("Error: mesh %u of object %s has no position, normal and texture set for skinning; skipped\n", index,
               name.c_str());
    return false;
  }

  D3DXMATRIX W = object->GetWorldMatrix(), inverse, N;
  InvertChecked(&inverse, W);
  D3DXMatrixTranspose(&N, &inverse);

  auto entry = std::make_unique<SkinEntry>();
  entry->m_pMesh = mesh;
  entry->m_nStride = recordStride;
  entry->m_nCount = count;
  entry->m_vertices.Resize(static_cast<size_t>(count) * recordStride);
  const float* frames = nullptr;
  if (mesh->m_pTangentBuffer && mesh->m_pTangentBuffer->GetSize() >= count * 32u) {
    frames = static_cast<const float*>(mesh->m_pTangentBuffer->GetData(false));
    if (frames) entry->m_tangentFrames.Resize(static_cast<size_t>(count) * 32);
  }

  ManagedVertexBufferPtr skeletal;
  uint8_t* target = nullptr;
  if (convert) {
    skeletal = VertexBufferManager::Instance()->CreateBuffer(
        kSkeletalStride * count, kSkeletalFVF, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
        name + FormatString("mesh%02u_skeletal", index));
    target = skeletal ? static_cast<uint8_t*>(skeletal->GetData(true)) : nullptr;
  }

  const uint8_t* source = mesh->m_pVertexData->data();
  uint32_t unskinned = 0;
  for (uint32_t j = 0; j < count; ++j) {
    SkinVertex& r = *reinterpret_cast<SkinVertex*>(entry->m_vertices.Data() + static_cast<size_t>(j) * recordStride);
    const uint8_t* v = L.Vertex(source, j);
    D3DXVECTOR3 p, n, out;
    std::memcpy(&p, v, 12);
    std::memcpy(&n, L.Normal(source, j), 12);
    D3DXVec3TransformCoord(&out, &p, &W);
    r.position[0] = out.x, r.position[1] = out.y, r.position[2] = out.z, r.position[3] = 1.0f;
    D3DXVec3TransformNormal(&out, &n, &N);
    r.normal[0] = out.x, r.normal[1] = out.y, r.normal[2] = out.z, r.normal[3] = 0.0f;

    // Influences: index 255 weighs nothing; valid ones move to the front.
    const BoneWeights& bw = mesh->m_boneWeights[j];
    const float w[4] = {bw.weights[0], bw.weights[1], bw.weights[2], 1.0f - (bw.weights[0] + bw.weights[1] + bw.weights[2])};
    float sum = 0.0f;
    bool finite = true;
    r.count = 0;
    std::memset(r.bones, 255, 4);
    for (int k = 0; k < 4; ++k) {
      if (bw.indices[k] == 255) continue;
      finite = finite && std::isfinite(w[k]);
      r.weights[r.count] = w[k];
      r.bones[r.count] = bw.indices[k];
      sum += w[k];
      ++r.count;
    }
    if (r.count == 0 || !finite || !(sum > 1e-6f)) {
      r.count = 0;
      std::memset(r.weights, 0, sizeof r.weights);
      ++unskinned;
    } else {
      const float reciprocal = Reciprocal(sum);
      for (uint32_t k = 0; k < r.count; ++k) r.weights[k] *= reciprocal;
    }

    if (frames) {
      float* f = reinterpret_cast<float*>(entry->m_tangentFrames.Data()) + 8 * j;
      for (int part = 0; part < 2; ++part) {
        const D3DXVECTOR3 vector(frames[8 * j + 4 * part], frames[8 * j + 4 * part + 1], frames[8 * j + 4 * part + 2]);
        D3DXVec3TransformNormal(&out, &vector, &N);
        f[4 * part] = out.x, f[4 * part + 1] = out.y, f[4 * part + 2] = out.z, f[4 * part + 3] = 0.0f;
      }
    }
    std::memcpy(r.tex0, L.TexCoord(source, j, 0), 8);
    if (L.texSets > 1) std::memcpy(r.tex1, L.TexCoord(source, j, 1), 8);
    if (L.texSets > 2) std::memcpy(r.tex2, L.TexCoord(source, j, 2), 8);
    if (target) {
      uint8_t* t = target + static_cast<size_t>(j) * kSkeletalStride;
      std::memcpy(t, &p, 12);
      std::memcpy(t + 12, &n, 12);
      std::memcpy(t + 24, r.tex0, 8);
      std::memcpy(t + 32, r.tex1, 8);
    }
  }
  if (unskinned) {
    LogMessage("Error: mesh %u of object %s has %u vertices without usable bone weights; they keep the bind pose\n",
               index, name.c_str(), unskinned);
  }
  if (target) {
    mesh->m_pVertexBuffer = skeletal;
    mesh->m_dwFVF = kSkeletalFVF;
    mesh->m_nStride = kSkeletalStride;
    auto data = std::make_shared<std::vector<uint8_t>>(target, target + skeletal->GetSize());
    mesh->m_pVertexData = data;
  }
  m_skins.push_back(std::move(entry));
  return true;
}

void SkeletalAnimationModifierSSE::Apply(Object* node) {
  if (!s_bSoftwareSkinning || node->GetType() != OBJECT_GEOMETRY) return;
  GeomObject* object = static_cast<GeomObject*>(node);
  if (!m_bSetUp) {
    SetUp(object);
  } else {
    for (const auto& skin : m_skins) {
      if (skin->m_nCount != skin->m_pMesh->m_nVertices) {
        SetUp(object);
        break;
      }
    }
  }
  if (!m_bEnabled) return;
  object->SetWorldMatrix(Identity());
  if (object->IsStatic()) object->ClearStatic();
  if (m_timer.GetTime() < kNoTime) return;
  m_timer.SetTime(0.0f);

  for (int32_t b = 0; b < m_nBones; ++b) {
    if (m_bones[b].m_pObject) D3DXMatrixMultiply(&m_palette[b], &m_bones[b].m_offset, &m_bones[b].m_pObject->GetWorldMatrix());
  }
  for (const auto& skin : m_skins) {
    Mesh* mesh = skin->m_pMesh.get();
    if (!mesh->m_pVertexBuffer) continue;
    uint8_t* out = static_cast<uint8_t*>(mesh->m_pVertexBuffer->GetData(true));
    if (!out) continue;
    const uint32_t count =
        std::min(skin->m_nCount, mesh->m_pVertexBuffer->GetSize() / std::max(mesh->m_nStride, 1u));
    const float* frames = nullptr;
    float* tangents = nullptr;
    if (skin->m_tangentFrames.Size() && mesh->m_pTangentBuffer && mesh->m_pTangentBuffer->GetSize() >= count * 32u) {
      tangents = static_cast<float*>(mesh->m_pTangentBuffer->GetData(true));
      if (tangents) frames = reinterpret_cast<const float*>(skin->m_tangentFrames.Data());
    }
    SkinVertices(skin->m_vertices.Data(), skin->m_nStride, count, m_palette, out, mesh->m_nStride, frames, tangents,
                 !m_bScalar);
  }
}
