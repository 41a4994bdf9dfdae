// GeomObject: construction with its meshes, bounds, visibility and ambient walks; the render-queue
// parts; drawing one mesh with overrides, excluded and out-of-range lights, and the debug overlay.
#include "engine/scene/GeomObject.h"
#include "engine/core/Geometry.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <map>

#include "engine/debug/DebugInfo.h"
#include "engine/effects/Material.h"
#include "engine/effects/Technique.h"
#include "engine/render/DXUtil.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/Occluders.h"
#include "engine/scene/Scene.pb.h"

namespace {

using geometry_constants::kFloatMax;

std::map<IDirect3DVertexBuffer9*, int32_t>& OrdinalTable() {
  static std::map<IDirect3DVertexBuffer9*, int32_t> table;
  return table;
}

float g_fDebugAxisLength = 30.0f;

DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// construction

GeomObject::GeomObject(const ScenePack::GeomObject& data, Scene* scene)
    : Object(data.object()),
      m_vBoundsMin(kFloatMax, kFloatMax, kFloatMax),
      m_vBoundsMax(-kFloatMax, -kFloatMax, -kFloatMax) {
  const int frames = data.meshframe_size();
  if (frames > 0) {
    const ScenePack::MeshFrame& first = data.meshframe(0);
    for (int j = 0; j < first.mesh_size(); ++j) {
      m_meshes.emplace_back(new Mesh(first.mesh(j), scene, this, static_cast<uint32_t>(j), frames == 1));
    }
  }
  LoadMeshFrames(data);
  ComputeBounds();
}

GeomObject::GeomObject(const std::string& name)
    : Object(name), m_vBoundsMin(kFloatMax, kFloatMax, kFloatMax), m_vBoundsMax(-kFloatMax, -kFloatMax, -kFloatMax) {}

GeomObject::~GeomObject() {
  if (s_pCurrentRenderObject == this) s_pCurrentRenderObject = nullptr;
  m_parts.clear();
}

void GeomObject::ComputeBounds() {
  for (const MeshPtr& mesh : m_meshes) {
    for (uint32_t v = 0; v < mesh->m_nVertices; ++v) {
      float p[3];
      std::memcpy(p, mesh->GetVertexData() + static_cast<size_t>(v) * mesh->m_nStride, 12);
      m_vBoundsMin = D3DXVECTOR3(std::min(m_vBoundsMin.x, p[0]), std::min(m_vBoundsMin.y, p[1]),
                                 std::min(m_vBoundsMin.z, p[2]));
      m_vBoundsMax = D3DXVECTOR3(std::max(m_vBoundsMax.x, p[0]), std::max(m_vBoundsMax.y, p[1]),
                                 std::max(m_vBoundsMax.z, p[2]));
    }
  }
}

void GeomObject::ClearStatic() {
  if (m_pOctree) m_pOctree->RemoveStaticObject(this);
  Object::ClearStatic();
}

void GeomObject::SetVisible(bool visible, bool recursive) {
  m_bVisible = visible;
  if (!recursive) return;
  for (Object* child : m_children) {
    if (child->GetType() == OBJECT_GEOMETRY) static_cast<GeomObject*>(child)->SetVisible(visible, true);
  }
}

void GeomObject::EnableAmbient(bool enable, bool recursive) {
  m_bAmbient = enable;
  if (!recursive) return;
  std::deque<Object*> queue(m_children.begin(), m_children.end());
  while (!queue.empty()) {
    Object* node = queue.front();
    queue.pop_front();
    if (node->GetType() == OBJECT_GEOMETRY) static_cast<GeomObject*>(node)->m_bAmbient = enable;
    queue.insert(queue.end(), node->GetChildren().begin(), node->GetChildren().end());
  }
}

void GeomObject::SetCullMode(DWORD mode) {
  m_dwCullMode = mode;
  for (const MeshPtr& mesh : m_meshes) mesh->m_dwCullMode = mode;
}

bool GeomObject::IsHardwareSkinningEnabled() const {
  for (const MeshPtr& mesh : m_meshes) {
    if (!mesh->m_bHardwareSkinning) return false;
  }
  return true;
}

void GeomObject::SetEnableHardwareSkinning(bool on) {
  for (const MeshPtr& mesh : m_meshes) mesh->SetEnableHardwareSkinning(on);
}

float GeomObject::SetDebugAxisLength(float length) {
  g_fDebugAxisLength = length;
  return length;
}

// ---------------------------------------------------------------------------------------------
// parts

GeomObjectPart::GeomObjectPart(GeomObject* owner, uint32_t mesh) : m_pOwner(owner), m_nMesh(mesh) {
  Mesh* m = owner->GetMesh(mesh);
  m_bTransparent = m && m->m_bTransparent;
  m_nSortGroup = m_bTransparent ? 200000 : 100000;
}

Mesh* GeomObjectPart::GetMesh() const { return m_pOwner->GetMesh(m_nMesh); }

size_t GeomObjectPart::GetOrdinalTableSize() { return OrdinalTable().size(); }

void GeomObjectPart::UpdateSortKey() {
  float d = 0.0f;
  if (Camera* camera = Camera::GetCurrent()) {
    const float* a = m_pOwner->Object::GetWorldPosition();
    const float* b = camera->GetWorldPosition();
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    d = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  if (std::isnan(d)) d = 0.0f;
  const float key = d + static_cast<float>(m_nMesh) * 1e-4f;
  m_fSortKey = m_bTransparent ? -key : key;
  if (!m_bTransparent && !m_bGroupComputed) {
    m_bGroupComputed = true;
    Mesh* mesh = GetMesh();
    IDirect3DVertexBuffer9* buffer = mesh && mesh->m_pVertexBuffer ? mesh->m_pVertexBuffer->GetBuffer() : nullptr;
    auto& table = OrdinalTable();
    auto it = table.find(buffer);
    if (it == table.end()) it = table.emplace(buffer, static_cast<int32_t>(table.size())).first;
    m_nSortGroup = 100000 + it->second;
  }
}

void GeomObjectPart::Render() {
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  if (m_bTransparent) {
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  } else {
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  }
  m_pOwner->RenderMesh(cache->GetDevice(), m_nMesh);
}

RenderQueueObjectPart* GeomObject::GetPart(unsigned index) {
  if (index >= m_meshes.size()) return nullptr;
  while (m_parts.size() <= index) {
    m_parts.push_back(std::make_shared<GeomObjectPart>(this, static_cast<uint32_t>(m_parts.size())));
  }
  return m_parts[index].get();
}

// ---------------------------------------------------------------------------------------------
// drawing one mesh

void GeomObject::RenderMesh(IDirect3DDevice9* device, unsigned index) {
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  Mesh* mesh = GetMesh(index);
  if (!mesh || !m_bVisible || m_bCulled) {
    if (m_dwDebugFlags != 0) {
      cache->PushStates();
      cache->SetTransform(D3DTS_WORLD, &m_matWorld);
      DrawDebug(index);
      cache->PopStates();
    }
    return;
  }
  s_pCurrentRenderObject = this;
  cache->SetTransform(D3DTS_WORLD, &m_matWorld);
  if (mesh->m_bFrustumTest) {
    mesh->UpdateFrustumVisibility();
    if (!mesh->m_bVisible) return;
    mesh->UpdateOcclusion(device);
    if (mesh->m_bOccluded) return;
  }
  cache->PushStates();
  ApplyRenderStateOverrides(cache);
  std::set<Light*> restore;
  DisableLights(restore);
  mesh->Render(device);
  if (m_dwDebugFlags != 0) DrawDebug(index);
  for (Light* light : restore) {
    const int32_t slot = light->GetSlot();
    if (light->IsEnabled() && slot >= 0 && slot < 8 && !cache->IsLightEnabled(static_cast<DWORD>(slot))) {
      cache->LightEnable(static_cast<DWORD>(slot), TRUE);
    }
  }
  cache->PopStates();
}

bool GeomObject::UpdateMeshVisibility() {
  CDeviceStateManager::Instance()->SetTransform(D3DTS_WORLD, &m_matWorld);
  bool any = false;
  for (const MeshPtr& mesh : m_meshes) {
    mesh->UpdateFrustumVisibility();
    any = any || mesh->m_bVisible;
  }
  return any;
}

void GeomObject::ApplyRenderStateOverrides(CDeviceStateManager* cache) {
  cache->SetRenderState(D3DRS_ZWRITEENABLE, m_dwZWriteEnable);
  if (m_bAmbient) cache->SetRenderState(D3DRS_AMBIENT, m_dwAmbient);
  if (m_bSrcBlend) cache->SetRenderState(D3DRS_SRCBLEND, m_dwSrcBlend);
  if (m_bDestBlend) cache->SetRenderState(D3DRS_DESTBLEND, m_dwDestBlend);
  if (m_bFogColor) cache->SetRenderState(D3DRS_FOGCOLOR, m_dwFogColor);
  if (m_bAlphaTest) cache->SetRenderState(D3DRS_ALPHATESTENABLE, m_dwAlphaTest);
  if (m_bFogEnable) cache->SetRenderState(D3DRS_FOGENABLE, m_bFogEnableValue ? 1 : 0);
  if (m_bDepthBias) cache->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(m_fDepthBias));
  if (m_bAlphaBlend) cache->SetRenderState(D3DRS_ALPHABLENDENABLE, m_bAlphaBlendValue ? 1 : 0);
  if (m_bFogDensity) cache->SetRenderState(D3DRS_FOGDENSITY, FloatBits(m_fFogDensity));
}

void GeomObject::DisableLights(std::set<Light*>& restore) {
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  auto switchOff = [cache, &restore](Light* light) {
    const int32_t slot = light->GetSlot();
    if (slot >= 0 && slot < 8 && cache->IsLightEnabled(static_cast<DWORD>(slot)))
      cache->LightEnable(static_cast<DWORD>(slot), FALSE);
    restore.insert(light);
  };
  if (m_bExcludingLights) {
    for (Light* light : m_excludingLights) {
      if (light->IsEnabled()) switchOff(light);
    }
  }
  if (!m_bLightCulling) return;
  for (const MeshPtr& mesh : m_meshes) {
    Material* material = mesh->GetMaterial();
    if (!material) continue;
    Technique* technique = material->GetTechnique();
    if (!technique || technique->GetName() != "OmniPass") return;
  }
  LightSystem* system = cache->GetLightSystem();
  if (!system) return;
  D3DXMATRIX inverse;
  if (!D3DXMatrixInverse(&inverse, nullptr, &m_matWorld)) return;
  for (Light* light : system->GetLights()) {
    if (!light->IsEnabled()) continue;
    const float r = light->GetLight().Range;
    const float* p = light->GetWorldPosition();
    const D3DXVECTOR3 position(p[0], p[1], p[2]);
    const D3DXVECTOR3 reach = position + D3DXVECTOR3(0, 0, r);
    D3DXVECTOR3 p1, r1;
    D3DXVec3TransformCoord(&p1, &position, &inverse);
    D3DXVec3TransformCoord(&r1, &reach, &inverse);
    const D3DXVECTOR3 span = r1 - p1;
    const float rho2 = D3DXVec3LengthSq(&span);
    float delta2 = 0.0f;
    const float pc[3] = {p1.x, p1.y, p1.z};
    const float lo[3] = {m_vBoundsMin.x, m_vBoundsMin.y, m_vBoundsMin.z};
    const float hi[3] = {m_vBoundsMax.x, m_vBoundsMax.y, m_vBoundsMax.z};
    for (int axis = 0; axis < 3; ++axis) {
      if (pc[axis] < lo[axis]) delta2 += (lo[axis] - pc[axis]) * (lo[axis] - pc[axis]);
      if (pc[axis] > hi[axis]) delta2 += (pc[axis] - hi[axis]) * (pc[axis] - hi[axis]);
    }
    if (rho2 < delta2) switchOff(light);
  }
}

void GeomObject::DrawDebug(unsigned index) {
  CDebugInfo* debug = CDebugInfo::GetInstance();
  const D3DXVECTOR3 origin(m_matWorld._41, m_matWorld._42, m_matWorld._43);
  if (m_dwDebugFlags & 0x01) {
    const DWORD colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (int axis = 0; axis < 3; ++axis) {
      D3DXVECTOR3 unit(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f), dir;
      D3DXVec3TransformNormal(&dir, &unit, &m_matWorld);
      D3DXVec3Normalize(&dir, &dir);
      debug->AddLine(origin, origin + dir * g_fDebugAxisLength, colours[axis], colours[axis]);
    }
  }
  if ((m_dwDebugFlags & 0x18) && index == 0) {
    D3DVIEWPORT9 viewport = {};
    if (IDirect3DDevice9* device = CDeviceStateManager::Instance()->GetDevice()) device->GetViewport(&viewport);
    D3DXVECTOR3 screen;
    DXUtil::ProjectToScreen(&screen, origin);
    const int x = static_cast<int>(screen.x), y = static_cast<int>(screen.y);
    const float W = static_cast<float>(viewport.Width), H = static_cast<float>(viewport.Height);
    const bool onScreen = x >= 0 && x < static_cast<int>(viewport.Width) && y >= 0 &&
                          y < static_cast<int>(viewport.Height) && screen.z > 0;
    const std::string name = Object::GetName();
    if (onScreen && (m_dwDebugFlags & 0x08)) {
      const float white[4] = {1, 1, 1, 1};
      debug->DrawText(static_cast<float>(x), static_cast<float>(y), name, white, false);
    } else if (!onScreen && (m_dwDebugFlags & 0x10) && screen.z > 0) {
      const float cx = std::min(std::max(static_cast<float>(x), 0.0f), W);
      const float cy = std::min(std::max(static_cast<float>(y), 0.0f), H);
      const float pink[4] = {1, 0.7f, 0.7f, 1};
      debug->DrawTextAligned(cx, cy, cx + debug->GetTextWidth(name) > W ? 1.0f : 0.0f,
                             cy + debug->GetLineHeight() > H ? 1.0f : 0.0f, name, pink);
    }
  }
  if (m_dwDebugFlags & 0x02) {
    const D3DXVECTOR3& a = m_vBoundsMin;
    const D3DXVECTOR3& b = m_vBoundsMax;
    D3DXVECTOR3 corners[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
                              {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
    for (D3DXVECTOR3& c : corners) D3DXVec3TransformCoord(&c, &c, &m_matWorld);
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
    const float white[4] = {1, 1, 1, 1};
    for (const auto& e : edges) debug->AddLine(corners[e[0]], corners[e[1]], white);
  }
  if (m_dwDebugFlags & 0x20) {
    if (Mesh* mesh = GetMesh(index)) mesh->DrawDebug();
  }
}
