// The scene's occluder set and static-object octree as far as the scene uses them: occluder quads and
// the enabled flags. Occlusion volumes and the octree itself arrive with their own classes; until then
// the octree stays empty and no volume is built, so nothing is culled by either.
#pragma once

#include <string>
#include <vector>

class Camera;
class GeomObject;

class OccluderManager {
public:
  void Enable() { m_bEnabled = true; }
  void Disable() { m_bEnabled = false; }
  bool IsEnabled() const { return m_bEnabled; }
  // Enables the set.
  void AddOccluder(GeomObject* object) {
    m_occluders.push_back(object);
    m_bEnabled = true;
  }
  void Update(Camera*) {}
  const std::vector<GeomObject*>& GetOccluders() const { return m_occluders; }

private:
  bool m_bEnabled = false;
  std::vector<GeomObject*> m_occluders;
};

class COctreeManager {
public:
  void Build(int, int) {}
  void RemoveStaticObject(GeomObject*) {}
  void AddExcludedStaticObject(const std::string& name) { m_excluded.push_back(name); }
  void SetEnabled(bool on) { m_bEnabled = on; }
  bool IsEnabled() const { return m_bEnabled; }
  void PrintStaticObjects() {}
  void DrawStatistics() {}
  void MarkVisibility() {}
  size_t GetEntryCount() const { return 0; }

private:
  bool m_bEnabled = true;
  std::vector<std::string> m_excluded;
};
