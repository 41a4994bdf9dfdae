// The octree (or quadtree) over a scene's static geometry objects. Each frame the marking culls the
// static objects whose tree node lies outside the frustum of the camera activated last; rendering
// skips culled objects.
//
//   COctreeManager::StaticEntry   one static object and its world box
//   COctreeNode                   a node's box, its entries, children and marking flags
//   COctreeManager                collection, build, marking, removal, debug output
#pragma once

#include <d3dx9math.h>

#include <memory>
#include <string>
#include <vector>

class GeomObject;
class Object;
class Scene;

class COctreeNode;

class COctreeManager {
public:
  struct StaticEntry {
    explicit StaticEntry(GeomObject* o) : object(o) {}
    GeomObject* object;
    // Undefined until the bounding points are updated.
    float maximum[3];
    float minimum[3];
  };

  explicit COctreeManager(Scene* scene);
  ~COctreeManager();
  COctreeManager(const COctreeManager&) = delete;
  COctreeManager& operator=(const COctreeManager&) = delete;

  void AddExcludedStaticObject(GeomObject* object);
  // Looks the object up in the scene; an unknown name is logged and changes nothing.
  void AddExcludedStaticObject(const std::string& name);
  // Mode 1 an octree, mode 2 a quadtree in x and y, any other a single node; depth levels below the root.
  void Build(int mode, int depth);
  // Updates the existing entries' boxes and builds the root again, without collecting.
  void Rebuild(int mode, int depth);
  void CollectStaticObjects();
  void UpdateBoundingPoints(StaticEntry& entry);
  void RemoveStaticObject(GeomObject* object);
  void RemoveStaticObject(Object* object);
  void MarkVisibility();
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return m_bEnabled; }
  void ClearCulledFlags();
  void SetMeshFrustumTests(bool on);
  unsigned CountCulled() const;
  void DrawStatistics();
  void DrawCounts();
  void PrintStaticObjects();

  size_t GetEntryCount() const { return m_entries.size(); }
  const std::vector<std::unique_ptr<StaticEntry>>& GetEntries() const { return m_entries; }
  const std::vector<GeomObject*>& GetExcluded() const { return m_excluded; }
  COctreeNode* GetRoot() const { return m_pRoot.get(); }

private:
  Scene* m_pScene;
  std::vector<std::unique_ptr<StaticEntry>> m_entries;
  std::vector<GeomObject*> m_excluded;
  std::unique_ptr<COctreeNode> m_pRoot;
  bool m_bEnabled = true;
};

class COctreeNode {
public:
  typedef COctreeManager::StaticEntry StaticEntry;

  COctreeNode() = default;
  COctreeNode(const COctreeNode&) = delete;
  COctreeNode& operator=(const COctreeNode&) = delete;

  // The root takes the given entries and their union box; a node below takes from its parent's
  // entries those lying wholly inside the box its parent gave it.
  void Build(const std::vector<StaticEntry*>& entries, int mode, COctreeNode* parent, int depth);
  void GetChildBox(int mode, int index, float maximum[3], float minimum[3]) const;
  static int ChildCount(int mode);
  // Culls or settles this node's entries against the six planes, going down only where it is partly
  // visible. A node without entries is left alone.
  void Mark(const D3DXPLANE planes[6]);
  // Removes the first reference to the entry here and, depth first, below.
  void RemoveObject(const StaticEntry* entry);
  void DrawEmptyLeaves();

  void SetBox(const float maximum[3], const float minimum[3]);
  const D3DXVECTOR3* GetCorners() const { return m_corners; }
  const float* GetMaximum() const { return m_maximum; }
  const float* GetMinimum() const { return m_minimum; }
  bool IsVisible() const { return m_bVisible; }
  bool IsInside() const { return m_bInside; }
  const std::vector<StaticEntry*>& GetEntries() const { return m_entries; }
  const std::vector<std::unique_ptr<COctreeNode>>& GetChildren() const { return m_children; }

private:
  void SetCulled(bool culled);

  std::vector<std::unique_ptr<COctreeNode>> m_children;
  std::vector<StaticEntry*> m_entries;
  D3DXVECTOR3 m_corners[8];
  float m_maximum[3] = {0.0f, 0.0f, 0.0f};
  float m_minimum[3] = {0.0f, 0.0f, 0.0f};
  bool m_bVisible = true;
  bool m_bInside = false;
};
