// COctreeManager and COctreeNode: collection of static objects, boxes, build, marking, removal and
// the debug output.
#include "engine/scene/Octree.h"
#include "engine/core/Geometry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/debug/DebugInfo.h"
#include "engine/scene/FrustumPlanes.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"

namespace {

using geometry_constants::kFloatMax;
const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};

// Draws an axis-aligned box from its extremes: maximum (2,4,6) and minimum (0,0,0) give centre
// (1,2,3) and size (2,4,6).
void DrawBox(const float maximum[3], const float minimum[3], const float colour[4]) {
  const float centre[3] = {(maximum[0] + minimum[0]) * 0.5f, (maximum[1] + minimum[1]) * 0.5f,
                           (maximum[2] + minimum[2]) * 0.5f};
  const float size[3] = {maximum[0] - minimum[0], maximum[1] - minimum[1], maximum[2] - minimum[2]};
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  CDebugInfo::GetInstance()->AddOrientedBox(centre, size, identity, colour);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// COctreeManager

COctreeManager::COctreeManager(Scene* scene) : m_pScene(scene), m_pRoot(new COctreeNode()) {}

COctreeManager::~COctreeManager() = default;

void COctreeManager::AddExcludedStaticObject(GeomObject* object) { m_excluded.push_back(object); }

void COctreeManager::AddExcludedStaticObject(const std::string& name) {
  Object* object = m_pScene ? m_pScene->GetObject(name, OBJECT_GEOMETRY) : nullptr;
  if (!object) {
    LogMessage("Error at function COctreeManager::AddExcludedStaticObject no object with name %s\n", name.c_str());
    return;
  }
  AddExcludedStaticObject(static_cast<GeomObject*>(object));
}

// Every GeomObject in the scene gets m_pOctree set, even those skipped; only objects with meshes,
// no billboard, no skinned mesh and not excluded become entries and are marked static.
void COctreeManager::CollectStaticObjects() {
  if (!m_pScene) return;
  std::vector<GeomObject*> boneObjects;
  for (auto entry : SelectObjectsByName<GeomObject>(*m_pScene, ".*")) {
    GeomObject* object = entry.second;
    object->m_pOctree = this;
    if (object->GetNumMeshes() == 0 || object->IsBillboard()) continue;
    bool skinned = false;
    for (const MeshPtr& mesh : object->m_meshes) {
      // A mesh with bones makes its owner skinned; each bone's geometry object is remembered once,
      // found by a linear search, for the pass below.
      if (!mesh || mesh->m_bones.empty()) continue;
      skinned = true;
      for (const MeshBone& bone : mesh->m_bones) {
        Object* found = m_pScene->GetObject(bone.name, OBJECT_GEOMETRY);
        GeomObject* boneObject = static_cast<GeomObject*>(found);
        if (boneObject && std::find(boneObjects.begin(), boneObjects.end(), boneObject) == boneObjects.end()) {
          boneObjects.push_back(boneObject);
        }
      }
    }
    if (skinned) continue;
    if (std::find(m_excluded.begin(), m_excluded.end(), object) != m_excluded.end()) continue;
    object->SetStatic(true);
    m_entries.push_back(std::make_unique<StaticEntry>(object));
  }
  // Bones move, and nothing below a moving top-level node stays static.
  for (GeomObject* bone : boneObjects) bone->ClearStatic();
  // Iterates a copy of the root's child list, so the loop does not depend on that list staying
  // unchanged while ClearStatic runs.
  if (GeomObject* root = m_pScene->GetRoot()) {
    const std::vector<Object*> children = root->GetChildren();
    for (Object* child : children) {
      if (!child->IsStatic()) child->ClearStatic();
    }
  }
}

void COctreeManager::UpdateBoundingPoints(StaticEntry& entry) {
  GeomObject* object = entry.object;
  // A meshless object gets a zero box at the origin.
  if (object->GetNumMeshes() == 0) {
    LogMessage("Error while updating bounding points for static object %s, object doesn't contain meshes.\n",
               object->GetName().c_str());
    std::fill(entry.maximum, entry.maximum + 3, 0.0f);
    std::fill(entry.minimum, entry.minimum + 3, 0.0f);
    return;
  }
  // Starting at the extremes lets the first vertex set both bounds; if no mesh has usable vertex
  // data the box stays inverted, minimum +kFloatMax and maximum -kFloatMax.
  D3DXVECTOR3 lo(kFloatMax, kFloatMax, kFloatMax), hi(-kFloatMax, -kFloatMax, -kFloatMax);
  const D3DXMATRIX& world = object->GetWorldMatrix();
  for (const MeshPtr& mesh : object->m_meshes) {
    if (!mesh || !mesh->m_pVertexData || mesh->m_nStride < 12) continue;
    const std::vector<uint8_t>& bytes = *mesh->m_pVertexData;
    const size_t count = std::min<size_t>(mesh->m_nVertices, bytes.size() / mesh->m_nStride);
    for (size_t v = 0; v < count; ++v) {
      D3DXVECTOR3 p, w;
      std::memcpy(&p.x, &bytes[v * mesh->m_nStride], 12);
      // Each vertex goes through the world matrix, so the box is axis-aligned in world space and
      // must be refreshed when the object moves.
      D3DXVec3TransformCoord(&w, &p, &world);
      D3DXVec3Minimize(&lo, &lo, &w);
      D3DXVec3Maximize(&hi, &hi, &w);
    }
  }
  std::memcpy(entry.maximum, &hi.x, 12);
  std::memcpy(entry.minimum, &lo.x, 12);
}

// CollectStaticObjects appends entries, so to refresh boxes after objects move, Rebuild is the
// call that does not collect again.
void COctreeManager::Build(int mode, int depth) {
  CollectStaticObjects();
  Rebuild(mode, depth);
}

void COctreeManager::Rebuild(int mode, int depth) {
  std::vector<StaticEntry*> entries;
  entries.reserve(m_entries.size());
  for (const std::unique_ptr<StaticEntry>& entry : m_entries) {
    UpdateBoundingPoints(*entry);
    entries.push_back(entry.get());
  }
  // The root clears and recreates its children, so every node box follows the new union box.
  m_pRoot->Build(entries, mode, nullptr, depth);
}

void COctreeManager::RemoveStaticObject(GeomObject* object) {
  auto it = std::find_if(m_entries.begin(), m_entries.end(),
                         [object](const std::unique_ptr<StaticEntry>& e) { return e->object == object; });
  if (it == m_entries.end()) return;
  // Unlinks the entry from every node before erasing it, because nodes hold raw StaticEntry
  // pointers and erasing destroys the entry.
  m_pRoot->RemoveObject(it->get());
  m_entries.erase(it);
  // Clears the flag so rendering does not keep skipping an object the tree no longer marks.
  object->m_bCulled = false;
}

void COctreeManager::RemoveStaticObject(Object* object) {
  if (object && object->GetType() == OBJECT_GEOMETRY) RemoveStaticObject(static_cast<GeomObject*>(object));
}

void COctreeManager::MarkVisibility() {
  if (m_entries.empty() || !m_bEnabled) return;
  // Clearing first means only nodes found wholly outside set m_bCulled; an entry reached only by
  // partly visible nodes stays drawn.
  ClearCulledFlags();
  m_pRoot->Mark(ScenePlanes.planes);
}

void COctreeManager::SetEnabled(bool enabled) {
  // Turning marking off clears the flags so objects culled in the last marking are not left
  // hidden.
  if (m_bEnabled && !enabled) ClearCulledFlags();
  m_bEnabled = enabled;
}

void COctreeManager::ClearCulledFlags() {
  for (const std::unique_ptr<StaticEntry>& entry : m_entries) entry->object->m_bCulled = false;
}

void COctreeManager::SetMeshFrustumTests(bool on) {
  for (const std::unique_ptr<StaticEntry>& entry : m_entries) {
    for (const MeshPtr& mesh : entry->object->m_meshes) {
      if (mesh) mesh->m_bFrustumTest = on;
    }
  }
}

unsigned COctreeManager::CountCulled() const {
  unsigned count = 0;
  for (const std::unique_ptr<StaticEntry>& entry : m_entries) count += entry->object->m_bCulled ? 1u : 0u;
  return count;
}

void COctreeManager::DrawCounts() {
  char text[96];
  std::snprintf(text, sizeof text, "Total object count: %zu", m_entries.size());
  CDebugInfo::GetInstance()->DrawText(200.0f, 100.0f, text, kWhite, false);
  std::snprintf(text, sizeof text, "Cctree occluded count: %d", static_cast<int>(CountCulled()));
  CDebugInfo::GetInstance()->DrawText(200.0f, 120.0f, text, kWhite, false);
}

void COctreeManager::DrawStatistics() {
  DrawCounts();
  m_pRoot->DrawEmptyLeaves();
  for (const std::unique_ptr<StaticEntry>& entry : m_entries) DrawBox(entry->maximum, entry->minimum, kWhite);
}

void COctreeManager::PrintStaticObjects() {
  const std::string rule = std::string(50, '=') + "\n";
  LogMessage("%s", rule.c_str());
  LogMessage("= Scene static objects (%d)\n", static_cast<int>(m_entries.size()));
  int number = 0;
  for (const std::unique_ptr<StaticEntry>& entry : m_entries) {
    LogMessage("(% 4i) Static object: \"%s\"\n", ++number, entry->object->GetName().c_str());
  }
  LogMessage("%s", rule.c_str());
}

// ---------------------------------------------------------------------------------------------
// COctreeNode

int COctreeNode::ChildCount(int mode) { return mode == 1 ? 8 : mode == 2 ? 4 : 0; }

void COctreeNode::SetBox(const float maximum[3], const float minimum[3]) {
  std::memcpy(m_maximum, maximum, sizeof m_maximum);
  std::memcpy(m_minimum, minimum, sizeof m_minimum);
}

void COctreeNode::GetChildBox(int mode, int index, float maximum[3], float minimum[3]) const {
  float centre[3];
  for (int a = 0; a < 3; ++a) centre[a] = (m_maximum[a] + m_minimum[a]) * 0.5f;
  // Upper half (+) of x, y, z per child; mode 2 keeps the whole z range.
  static const bool kUpper[8][3] = {{false, true, true},  {true, true, true},  {false, false, true},
                                    {true, false, true},  {false, true, false}, {true, true, false},
                                    {false, false, false}, {true, false, false}};
  // Mode 2 uses rows 0 to 3 and leaves z whole, so children are x–y quadrants: for x and y in
  // [0,10], index 2 gets x [0,5] and y [0,5].
  const int axes = mode == 2 ? 2 : 3;
  for (int a = 0; a < 3; ++a) {
    if (a >= axes) {
      maximum[a] = m_maximum[a];
      minimum[a] = m_minimum[a];
    } else if (kUpper[index][a]) {
      minimum[a] = centre[a];
      maximum[a] = m_maximum[a];
    } else {
      minimum[a] = m_minimum[a];
      maximum[a] = centre[a];
    }
  }
}

void COctreeNode::Build(const std::vector<StaticEntry*>& entries, int mode, COctreeNode* parent, int depth) {
  m_children.clear();
  m_entries.clear();
  // The root's box is the union of its entries' boxes; with no entries it stays inverted, maximum
  // -kFloatMax and minimum +kFloatMax.
  if (!parent) {
    m_entries = entries;
    for (int a = 0; a < 3; ++a) {
      m_maximum[a] = -kFloatMax;
      m_minimum[a] = kFloatMax;
    }
    for (const StaticEntry* e : entries) {
      for (int a = 0; a < 3; ++a) {
        m_maximum[a] = std::max(m_maximum[a], e->maximum[a]);
        m_minimum[a] = std::min(m_minimum[a], e->minimum[a]);
      }
    }
  } else {
    for (StaticEntry* e : entries) {
      bool inside = true;
      // An entry must fit wholly inside the child box; one straddling a split plane stays only in
      // the parent. Because the tests use >= and <=, a box touching the centre from one side still
      // fits its half.
      for (int a = 0; a < 3 && inside; ++a) inside = m_maximum[a] >= e->maximum[a] && m_minimum[a] <= e->minimum[a];
      if (inside) m_entries.push_back(e);
    }
  }
  // Bit 0 of i picks x, bit 1 y and bit 2 z from the maximum: i = 5 gives (max x, min y, max z).
  for (int i = 0; i < 8; ++i) {
    m_corners[i] = D3DXVECTOR3((i & 1) ? m_maximum[0] : m_minimum[0], (i & 2) ? m_maximum[1] : m_minimum[1],
                               (i & 4) ? m_maximum[2] : m_minimum[2]);
  }
  if (depth <= 0) return;
  const int count = ChildCount(mode);
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<COctreeNode> child(new COctreeNode());
    float maximum[3], minimum[3];
    GetChildBox(mode, i, maximum, minimum);
    child->SetBox(maximum, minimum);
    // Children filter this node's list, so each node's entries include all of its descendants'
    // entries.
    child->Build(m_entries, mode, this, depth - 1);
    m_children.push_back(std::move(child));
  }
}

void COctreeNode::SetCulled(bool culled) {
  for (StaticEntry* e : m_entries) e->object->m_bCulled = culled;
}

void COctreeNode::Mark(const D3DXPLANE planes[6]) {
  // Returns before touching the flags, so an empty node keeps the visibility it had.
  if (m_entries.empty()) return;
  m_bVisible = true;
  m_bInside = false;
  int total = 0;
  for (int p = 0; p < 6; ++p) {
    int count = 0;
    for (const D3DXVECTOR3& corner : m_corners) {
      // A positive distance counts as the inner side of a frustum plane.
      if (D3DXPlaneDotCoord(&planes[p], &corner) > 0.0f) ++count;
    }
    // All eight corners on or behind one plane put the whole box outside; a box outside only
    // across a frustum edge is still marked visible.
    if (count == 0) {
      m_bVisible = false;
      break;
    }
    total += count;
  }
  // 48 is 6 planes times 8 corners, every corner strictly inside every plane, so the box is wholly
  // inside.
  if (total == 48) m_bInside = true;
  if (m_bVisible && !m_bInside) {
    for (const std::unique_ptr<COctreeNode>& child : m_children) child->Mark(planes);
  }
  // Settling a node settles its whole subtree's entries, since its list includes theirs; a partly
  // visible node leaves its own entries to the children and to the cleared default.
  if (m_bInside) {
    SetCulled(false);
  } else if (!m_bVisible) {
    SetCulled(true);
  }
}

void COctreeNode::RemoveObject(const StaticEntry* entry) {
  auto it = std::find(m_entries.begin(), m_entries.end(), entry);
  if (it != m_entries.end()) m_entries.erase(it);
  for (const std::unique_ptr<COctreeNode>& child : m_children) child->RemoveObject(entry);
}

void COctreeNode::DrawEmptyLeaves() {
  if (m_children.empty()) {
    if (m_entries.empty()) DrawBox(m_maximum, m_minimum, kRed);
    return;
  }
  for (const std::unique_ptr<COctreeNode>& child : m_children) child->DrawEmptyLeaves();
}
