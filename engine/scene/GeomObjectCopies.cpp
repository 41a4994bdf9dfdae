// GeomObject: copies and clones, the vertex-animation frames and their timeline, and the remaining
// small operations over every mesh.
//
//   copies and clones         copy constructor, Clone with materials per suffix
//   vertex frames             loading with checks, StartMeshAnimation, GetFrame, UpdateMeshAnimation
//   operations over meshes    transparency, alpha reference, map values, materials, extra states
//   render-time records       CQueryRenderTimeEntity and its process-wide list
#include <cmath>

#include "engine/core/Log.h"
#include "engine/effects/Material.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/TexMap.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Scene.pb.h"

// ---------------------------------------------------------------------------------------------
// copies and clones

GeomObject::GeomObject(const GeomObject& source, const std::string& name, bool ownVertices)
    : Object(source, name),
      CObjectInformation(source),
      RenderQueueObject(),
      m_excludingLights(source.m_excludingLights),
      m_bExcludingLights(source.m_bExcludingLights),
      m_bVisible(source.m_bVisible),
      m_dwAmbient(source.m_dwAmbient),
      m_bAmbient(source.m_bAmbient),
      m_dwDebugFlags(source.m_dwDebugFlags),
      m_bOcclusionTest(source.m_bOcclusionTest),
      m_pOctree(source.m_pOctree),
      m_bCulled(source.m_bCulled),
      m_bLightCulling(source.m_bLightCulling),
      m_dwZWriteEnable(source.m_dwZWriteEnable),
      m_fDepthBias(source.m_fDepthBias),
      m_bDepthBias(source.m_bDepthBias),
      m_bSrcBlend(source.m_bSrcBlend),
      m_dwSrcBlend(source.m_dwSrcBlend),
      m_bDestBlend(source.m_bDestBlend),
      m_dwDestBlend(source.m_dwDestBlend),
      m_bFogColor(source.m_bFogColor),
      m_dwFogColor(source.m_dwFogColor),
      m_bAlphaTest(source.m_bAlphaTest),
      m_dwAlphaTest(source.m_dwAlphaTest),
      m_bAlphaBlend(source.m_bAlphaBlend),
      m_bAlphaBlendValue(source.m_bAlphaBlendValue),
      m_bFogEnable(source.m_bFogEnable),
      m_bFogEnableValue(source.m_bFogEnableValue),
      m_bFogDensity(source.m_bFogDensity),
      m_fFogDensity(source.m_fFogDensity),
      m_vBoundsMin(source.m_vBoundsMin),
      m_vBoundsMax(source.m_vBoundsMax),
      m_dwCullMode(source.m_dwCullMode),
      m_meshAnimation(source.m_meshAnimation),
      m_meshFrames(source.m_meshFrames),
      m_extraRenderStates(source.m_extraRenderStates),
      m_bExtraRenderStates(source.m_bExtraRenderStates),
      m_fCustomValue(source.m_fCustomValue),
      m_bCustomValue(source.m_bCustomValue),
      m_pRenderTimeQuery(source.m_pRenderTimeQuery) {
  Object::operator=(source);
  m_children.clear();
  m_bHasChildren = false;
  m_modifiers.clear();
  SetName(name);
  for (size_t j = 0; j < source.m_meshes.size(); ++j) {
    const Mesh& mesh = *source.m_meshes[j];
    Mesh* copy = ownVertices ? mesh.Clone() : new Mesh(mesh);
    copy->SetOwner(this, static_cast<uint32_t>(j));
    m_meshes.emplace_back(copy);
  }
}

GeomObject* GeomObject::Clone(GeomObject* source, const std::string& suffix, Scene* scene, Object* parent,
                              bool ownVertices, bool attach, bool recurse) {
  GeomObject* copy = new GeomObject(*source, source->GetName() + suffix, ownVertices);
  // Clones made with one suffix share one copy of each material. Without a scene to register the
  // copies in, the meshes keep the source's materials.
  for (const MeshPtr& mesh : copy->m_meshes) {
    Material* material = mesh->GetMaterial();
    if (!material || !scene) continue;
    const std::string name = material->GetName() + suffix;
    Material* cloned = scene->GetMaterial(name);
    if (!cloned) {
      cloned = new Material(*material, name);
      scene->SetMaterial(name, cloned);
    }
    mesh->SetMaterial(cloned);
  }
  if (attach) {
    Object* target = parent ? parent : source->GetParent();
    if (target) target->AddChild(copy);
  }
  if (recurse) {
    // A snapshot: a child's copy joins the source's children until it is attached elsewhere. Only
    // geometry children are copies of this kind; other nodes stay with the source.
    const std::vector<Object*> children = source->GetChildren();
    for (Object* child : children) {
      if (child->GetType() != OBJECT_GEOMETRY) continue;
      Clone(static_cast<GeomObject*>(child), suffix, scene, copy, ownVertices, attach, recurse);
    }
  }
  if (scene && attach) scene->AddObject(copy);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// vertex frames

void GeomObject::LoadMeshFrames(const ScenePack::GeomObject& data) {
  const int frames = data.meshframe_size();
  if (frames < 2) return;
  const char* fault = nullptr;
  float previous = 0.0f;
  for (int i = 0; i < frames && !fault; ++i) {
    const ScenePack::MeshFrame& frame = data.meshframe(i);
    const float time = static_cast<float>(frame.time()) * 0.001f;
    if (i > 0 && !(time > previous)) {
      fault = "frame times do not rise";
    } else if (frame.mesh_size() != static_cast<int>(m_meshes.size())) {
      fault = "mesh count differs from frame 0";
    }
    for (int j = 0; j < frame.mesh_size() && !fault; ++j) {
      const ScenePack::Mesh& mesh = frame.mesh(j);
      if (!SoftwareMesh::IsUsable(mesh)) {
        fault = "frame mesh without position and normal or with bytes its count does not give";
      } else if (static_cast<uint32_t>(mesh.numvertices()) != m_meshes[j]->m_nVertices) {
        fault = "vertex count differs from frame 0";
      }
    }
    previous = time;
  }
  if (fault) {
    LogMessage("Object %s: %s, only mesh frame 0 kept\n", GetName().c_str(), fault);
    return;
  }
  m_meshFrames.resize(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const ScenePack::MeshFrame& frame = data.meshframe(i);
    MeshFrame& entry = m_meshFrames[static_cast<size_t>(i)];
    entry.m_fTime = static_cast<float>(frame.time()) * 0.001f;
    m_meshAnimation.m_frameTimes.push_back(entry.m_fTime);
    for (const ScenePack::Mesh& mesh : frame.mesh()) entry.m_softwareMeshes.emplace_back(new SoftwareMesh(mesh));
  }
}

void GeomObject::AddMeshFrame(uint32_t timeMs, const std::vector<SoftwareMeshPtr>& softwareMeshes) {
  m_meshFrames.push_back(MeshFrame{static_cast<float>(timeMs) * 0.001f, softwareMeshes});
}

void GeomObject::StartMeshAnimation(uint32_t startMs, uint32_t endMs, uint32_t offsetMs, float speed, int32_t loops,
                                    bool resetAtEnd) {
  MeshFrameAnimation& a = m_meshAnimation;
  if (a.m_frameTimes.size() < 2 || startMs >= endMs) return;
  const float start = static_cast<float>(startMs) * 0.001f;
  const float end = static_cast<float>(endMs) * 0.001f;
  if (end != start) {
    a.m_nLoops = loops;
    a.m_fStart = start;
    a.m_fLength = end - start;
    a.m_timer.SetSpeed(speed);
    a.m_bResetAtEnd = resetAtEnd;
    a.m_bPlaying = true;
    a.m_timer.SetTime(static_cast<float>(offsetMs) * 0.001f);
  }
  if (m_bStatic) ClearStatic();
  for (const MeshPtr& mesh : m_meshes) {
    if (mesh->m_pVertexBuffer) mesh->SetVertexBufferUsage(mesh->m_pVertexBuffer->GetUsage() | D3DUSAGE_DYNAMIC);
  }
}

void MeshFrameAnimation::GetFrame(unsigned* index, float* fraction, float* time) {
  *index = 0;
  if (!m_bPlaying) return;
  const float a = static_cast<float>(m_timer.GetTime());
  float b = std::fmod(a, m_fLength);
  if (m_nLoops != -1) {
    const float passes = std::floor(a / m_fLength);
    if (passes >= static_cast<float>(m_nLoops)) {
      m_bPlaying = false;
      b = m_bResetAtEnd ? 0.0f : m_fLength;
    }
  }
  const float t = b + m_fStart;
  if (time) *time = t;
  unsigned found = 0;
  float f = 0.0f;
  const size_t c = m_frameTimes.size();
  if (c >= 2) {
    const float* T = m_frameTimes.data();
    const float e = static_cast<float>(c - 1) * (t - T[0]) / (T[c - 1] - T[0]);
    // Outside (-1, c) the truncated guess is not below c as an unsigned value: the first frame.
    if (e > -1.0f && e < static_cast<float>(c)) {
      const int k = static_cast<int>(e);
      if (k == static_cast<int>(c) - 1) {
        found = static_cast<unsigned>(c - 2);
        f = 1.0f;
      } else {
        int i = -1;
        if (t >= T[k]) {
          for (int j = k; j < static_cast<int>(c) - 1 && i < 0; ++j)
            if (T[j] <= t && t <= T[j + 1]) i = j;
        } else {
          for (int j = k - 1; j > -1 && i < 0; --j)
            if (T[j] <= t && t <= T[j + 1]) i = j;
        }
        if (i >= 0) {
          found = static_cast<unsigned>(i);
          f = (t - T[i]) / (T[i + 1] - T[i]);
        }
      }
    }
  }
  *index = found;
  if (fraction) *fraction = f;
}

void GeomObject::UpdateMeshAnimation() {
  if (m_bStatic || !m_meshAnimation.m_bPlaying) return;
  unsigned i = 0;
  float f = 0.0f;
  m_meshAnimation.GetFrame(&i, &f);
  // Frames added by hand may not match the timeline: never blend past the frame list.
  if (static_cast<size_t>(i) + 1 >= m_meshFrames.size()) return;
  const MeshFrame& a = m_meshFrames[i];
  const MeshFrame& b = m_meshFrames[i + 1];
  for (size_t j = 0; j < b.m_softwareMeshes.size() && j < a.m_softwareMeshes.size() && j < m_meshes.size(); ++j) {
    m_meshes[j]->BlendFrames(*a.m_softwareMeshes[j], *b.m_softwareMeshes[j], f);
  }
}

int32_t GeomObject::GetCurrentFrameTime() {
  unsigned i = 0;
  m_meshAnimation.GetFrame(&i);
  const std::vector<float>& times = m_meshAnimation.m_frameTimes;
  return i < times.size() ? static_cast<int32_t>(times[i]) : 0;
}

// ---------------------------------------------------------------------------------------------
// operations over meshes

bool GeomObject::IsTransparent() {
  if (m_meshes.empty()) return false;
  const Material* material = m_meshes[0]->GetMaterial();
  return material && (material->IsMapEnabled(SlotAlpha) || material->IsMapEnabled(SlotDiffuseAlpha));
}

void GeomObject::SetAlphaRef(int32_t value) {
  for (const MeshPtr& mesh : m_meshes) {
    if (Material* material = mesh->GetMaterial()) material->m_nAlphaRef = value;
  }
}

void GeomObject::SetMapValue(unsigned value, int slot) {
  // Scripts pass the slot: one outside the table changes nothing.
  if (slot < 0 || slot >= SlotCount) return;
  for (const MeshPtr& mesh : m_meshes) {
    Material* material = mesh->GetMaterial();
    if (material && material->GetMapEntry(slot).map) material->GetMapEntry(slot).map->SetFrameRate(static_cast<float>(value));
  }
}

void GeomObject::ReplaceMaterial(Material* replacement, Material* old) {
  for (const MeshPtr& mesh : m_meshes) {
    if (mesh->GetMaterial() == old) mesh->SetMaterial(replacement);
  }
}

void GeomObject::SetRenderInfo(bool on) {
  for (const MeshPtr& mesh : m_meshes) mesh->RequestRenderInformation(on);
}

void GeomObject::RemoveMesh(Mesh* mesh) {
  for (auto it = m_meshes.begin(); it != m_meshes.end(); ++it) {
    if (it->get() == mesh) {
      m_meshes.erase(it);
      return;
    }
  }
}

void GeomObject::ApplyExtraRenderStates(CDeviceStateManager* cache) {
  if (!m_bExtraRenderStates) return;
  for (const auto& entry : m_extraRenderStates) cache->SetRenderState(entry.first, entry.second);
}

int PlaneSide(const D3DXPLANE& plane, const D3DXVECTOR3& point) {
  const float distance = D3DXPlaneDotCoord(&plane, &point);
  return distance > 0.0f ? 1 : (distance == 0.0f ? 0 : -1);
}

// ---------------------------------------------------------------------------------------------
// render-time records

CQueryRenderTimeEntity::CQueryRenderTimeEntity() {
  m_beginStamps.reserve(kFramesInFlight);
  m_endStamps.reserve(kFramesInFlight);
  m_frequencies.reserve(kFramesInFlight);
  m_results.reserve(1);
}

std::vector<std::shared_ptr<CQueryRenderTimeEntity>>& CQueryRenderTimeEntity::GetEntities() {
  static std::vector<std::shared_ptr<CQueryRenderTimeEntity>> entities;  // destroyed at exit
  return entities;
}

void GeomObject::CreateRenderTimeQuery() {
  if (m_pRenderTimeQuery) return;
  auto entity = std::make_shared<CQueryRenderTimeEntity>();
  CQueryRenderTimeEntity::GetEntities().push_back(entity);
  m_pRenderTimeQuery = entity.get();
}
