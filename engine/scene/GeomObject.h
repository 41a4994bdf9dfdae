// A scene node with geometry: its meshes, their materials and the render-queue parts that draw them,
// render-state overrides, visibility, ambient colour and the lights that must not light it.
#pragma once

#include <d3d9.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/debug/ObjectInformation.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Object.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/SoftwareMesh.h"

class Camera;
class CDeviceStateManager;
class COctreeManager;
class GeomObject;
class Light;
class Scene;
namespace ScenePack {
class GeomObject;
}

// The render-queue part of one mesh: its sort group and key, and the blending states it draws with.
class GeomObjectPart : public RenderQueueObjectPart {
public:
  GeomObjectPart(GeomObject* owner, uint32_t mesh);
  virtual ~GeomObjectPart() = default;
  void Render() override;
  void UpdateSortKey() override;

  int32_t GetSortGroup() const { return m_nSortGroup; }
  // Fixes the group: later key updates leave it.
  void SetSortGroup(int32_t group) {
    m_nSortGroup = group;
    m_bGroupComputed = true;
  }
  void SetTransparent(bool on) { m_bTransparent = on; }
  Mesh* GetMesh() const;

  // Ordinals of the vertex buffers in the order parts first met them; never cleared.
  static size_t GetOrdinalTableSize();

private:
  GeomObject* m_pOwner;
  uint32_t m_nMesh;
  bool m_bGroupComputed = false;
  bool m_bTransparent;
};

// One vertex-animation frame: its time in seconds and a software mesh per mesh of frame 0.
struct MeshFrame {
  float m_fTime = 0.0f;
  std::vector<SoftwareMeshPtr> m_softwareMeshes;
};

// The timeline of an object's vertex-animation frames.
class MeshFrameAnimation {
public:
  // The frame the timeline is in (index 0 while stopped) and the fraction towards the next; stops
  // playback once the passes are used up.
  void GetFrame(unsigned* index, float* fraction = nullptr, float* time = nullptr);
  float GetFirstFrameTimeMs() const { return m_frameTimes.empty() ? 0.0f : m_frameTimes.front() * 1000.0f; }
  float GetLastFrameTimeMs() const { return m_frameTimes.empty() ? 0.0f : m_frameTimes.back() * 1000.0f; }

  float m_fLength = 0.0f;
  float m_fStart = 0.0f;
  int32_t m_nLoops = 0;
  bool m_bPlaying = false;
  bool m_bResetAtEnd = false;
  CLocalTimer m_timer;
  std::vector<float> m_frameTimes;
};

// An object's render-time record: three lists with room for six 8-byte stamps each (one per frame in
// flight), one with room for a 4-byte result, two counters and the frame interval. Nothing in the
// player fills or reads it; made on request, every one is kept in a process-wide list until exit.
class CQueryRenderTimeEntity {
public:
  static constexpr size_t kFramesInFlight = 6;
  CQueryRenderTimeEntity();

  std::vector<uint64_t> m_beginStamps;
  std::vector<uint64_t> m_endStamps;
  std::vector<uint64_t> m_frequencies;
  std::vector<float> m_results;
  uint32_t m_nIssued = 0;
  uint32_t m_nCollected = 0;
  uint32_t m_nInterval = 1;

  // Every entity made, in order; the list is made on first use and freed with its entities at exit.
  static std::vector<std::shared_ptr<CQueryRenderTimeEntity>>& GetEntities();
};

// The sign of the point's distance to the plane: 1, 0 or -1.
int PlaneSide(const D3DXPLANE& plane, const D3DXVECTOR3& point);

class GeomObject : public Object, public CObjectInformation, public RenderQueueObject {
public:
  // The node part from scene data; the scene's materials are looked up by the meshes.
  GeomObject(const ScenePack::GeomObject& data, Scene* scene);
  explicit GeomObject(const std::string& name);
  ~GeomObject() override;

  // ---- Object ----
  ObjectType GetType() override { return OBJECT_GEOMETRY; }
  bool IsGeometry() override { return true; }
  bool IsVisible() override { return m_bVisible; }
  void ClearStatic() override;

  // ---- CObjectInformation ----
  std::string GetName() override { return Object::GetName(); }
  uint32_t GetVertexCount() override;
  uint32_t GetFaceCount() override;
  const float* GetWorldPosition() override { return Object::GetWorldPosition(); }
  bool PickScreenPoint(unsigned x, unsigned y, float* distance) override;

  // ---- RenderQueueObject: one part per mesh ----
  unsigned GetPartCount() override { return static_cast<unsigned>(GetNumMeshes()); }
  // Makes the missing parts up to the index; null at or past the mesh count.
  RenderQueueObjectPart* GetPart(unsigned index) override;

  // ---- meshes and drawing ----
  uint64_t GetNumMeshes() const { return m_meshes.size(); }
  // Null at or past the mesh count (scripts pass any index).
  Mesh* GetMesh(unsigned index) const { return index < m_meshes.size() ? m_meshes[index].get() : nullptr; }
  void RenderMesh(IDirect3DDevice9* device, unsigned index);
  // The frustum test of every mesh under the object's world matrix (set as WORLD in the state cache);
  // true when any mesh is visible.
  bool UpdateMeshVisibility();
  void ApplyRenderStateOverrides(CDeviceStateManager* cache);
  void DisableLights(std::set<Light*>& restore);
  void DrawDebug(unsigned index);
  void SetDebugFlags(uint32_t bits) { m_dwDebugFlags |= bits; }
  void ClearDebugFlags(uint32_t bits) { m_dwDebugFlags &= ~bits; }
  static float SetDebugAxisLength(float length);
  const D3DXVECTOR3& GetLocalBoundsMin() const { return m_vBoundsMin; }
  const D3DXVECTOR3& GetLocalBoundsMax() const { return m_vBoundsMax; }
  D3DXVECTOR3 GetLocalSize() const { return m_vBoundsMax - m_vBoundsMin; }
  void SetCullMode(DWORD mode);
  bool IsHardwareSkinningEnabled() const;
  void SetEnableHardwareSkinning(bool on);
  void SetVisible(bool visible, bool recursive);
  // ---- over every mesh: triangle order and the ray-test octrees (MeshQueries.cpp) ----
  void SortMeshTriangles(const D3DXVECTOR3& point, bool farFirst);
  void BuildTriangleOctrees();
  void EnableAmbient(bool enable, bool recursive);
  void SetAmbient(D3DCOLOR colour) {
    m_dwAmbient = colour;
    m_bAmbient = true;
  }
  D3DCOLOR GetAmbient() const { return m_dwAmbient; }
  bool HasAmbient() const { return m_bAmbient; }
  void AddExcludingLight(Light* light) {
    m_excludingLights.push_back(light);
    m_bExcludingLights = true;
  }
  const std::vector<Light*>& GetExcludingLights() const { return m_excludingLights; }

  // The object whose mesh is being drawn; materials name it in their failure message. Inline so that
  // effects read it through this header alone.
  static GeomObject* GetCurrentRenderObject() { return s_pCurrentRenderObject; }
  static void SetCurrentRenderObject(GeomObject* object) { s_pCurrentRenderObject = object; }

  std::vector<MeshPtr> m_meshes;
  std::vector<Light*> m_excludingLights;
  bool m_bExcludingLights = false;
  bool m_bVisible = true;
  D3DCOLOR m_dwAmbient = 0;
  bool m_bAmbient = false;
  uint32_t m_dwDebugFlags = 0;
  bool m_bOcclusionTest = true;
  COctreeManager* m_pOctree = nullptr;
  bool m_bCulled = false;
  bool m_bLightCulling = true;
  DWORD m_dwZWriteEnable = 1;
  float m_fDepthBias = 0.0f;
  bool m_bDepthBias = false;
  bool m_bSrcBlend = false;
  DWORD m_dwSrcBlend = 0;
  bool m_bDestBlend = false;
  DWORD m_dwDestBlend = 0;
  bool m_bFogColor = false;
  DWORD m_dwFogColor = 0;
  bool m_bAlphaTest = false;
  DWORD m_dwAlphaTest = 0;
  bool m_bAlphaBlend = false;
  bool m_bAlphaBlendValue = false;
  bool m_bFogEnable = false;
  bool m_bFogEnableValue = true;
  bool m_bFogDensity = false;
  float m_fFogDensity = 0.0f;
  D3DXVECTOR3 m_vBoundsMin;
  D3DXVECTOR3 m_vBoundsMax;
  std::vector<std::shared_ptr<GeomObjectPart>> m_parts;
  DWORD m_dwCullMode = 0;

  // ---- copies, vertex frames and the remaining operations (GeomObjectCopies.cpp) ----
  // A copy under a new name without children, modifiers or parts; with ownVertices its meshes get
  // vertex data and slices of their own, else they share the source's.
  GeomObject(const GeomObject& source, const std::string& name, bool ownVertices);
  // Copies the subtree under names with the suffix; materials are copied once per suffix.
  static GeomObject* Clone(GeomObject* source, const std::string& suffix, Scene* scene, Object* parent,
                           bool ownVertices, bool attach, bool recurse);
  bool IsTransparent() override;
  void UpdateMeshAnimation() override;
  void StartMeshAnimation(uint32_t startMs, uint32_t endMs, uint32_t offsetMs, float speed, int32_t loops,
                          bool resetAtEnd);
  void AddMeshFrame(uint32_t timeMs, const std::vector<SoftwareMeshPtr>& softwareMeshes);
  int32_t GetCurrentFrameTime();
  MeshFrameAnimation& GetMeshAnimation() { return m_meshAnimation; }
  const std::vector<MeshFrame>& GetMeshFrames() const { return m_meshFrames; }
  void EnableOcclusionTest() { m_bOcclusionTest = true; }
  void DisableOcclusionTest() { m_bOcclusionTest = false; }
  bool IsOcclusionTestEnabled() const { return m_bOcclusionTest; }
  void SetAlphaRef(int32_t value);
  void SetMapValue(unsigned value, int slot);
  void ReplaceMaterial(Material* replacement, Material* old);
  void SetRenderInfo(bool on);
  void RemoveMesh(Mesh* mesh);
  // Extra render states, set while the switch is on; nothing in the player fills them.
  void SetExtraRenderState(D3DRENDERSTATETYPE state, DWORD value) { m_extraRenderStates[state] = value; }
  void RemoveExtraRenderState(D3DRENDERSTATETYPE state) { m_extraRenderStates.erase(state); }
  void ApplyExtraRenderStates(CDeviceStateManager* cache);
  void SetCustomValue(float value) {
    m_fCustomValue = value;
    m_bCustomValue = true;
  }
  void ClearCustomValue() { m_bCustomValue = false; }
  // Makes the object's render-time record when it has none; the process-wide list owns it.
  void CreateRenderTimeQuery();
  // Forgets the record (it stays in the process-wide list).
  void ClearRenderTimeQuery() { m_pRenderTimeQuery = nullptr; }
  CQueryRenderTimeEntity* GetRenderTimeQuery() const { return m_pRenderTimeQuery; }

  MeshFrameAnimation m_meshAnimation;
  std::vector<MeshFrame> m_meshFrames;
  std::map<D3DRENDERSTATETYPE, DWORD> m_extraRenderStates;
  bool m_bExtraRenderStates = false;
  float m_fCustomValue = 0.0f;
  bool m_bCustomValue = false;
  CQueryRenderTimeEntity* m_pRenderTimeQuery = nullptr;

  // ---- bounds, screen area and ray queries (GeomObjectQueries.cpp) ----
  // Every vertex of every mesh under the world matrix; with children also the geometry children's
  // boxes (other kinds of node and their subtrees are skipped). Extremes of float with no vertex.
  D3DXVECTOR3 GetWorldBoundsMin(bool withChildren);
  D3DXVECTOR3 GetWorldBoundsMax(bool withChildren);
  // The viewport rectangle the world box covers under the camera; min above max when none of it
  // is in front of the camera.
  void GetScreenRect(Camera* camera, float* minX, float* minY, float* maxX, float* maxY);
  // The hit of the meshes nearest to the origin, in world space; *hit untouched without one.
  bool IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);

private:
  void ComputeBounds();
  void FoldWorldBounds(D3DXVECTOR3& lo, D3DXVECTOR3& hi, bool withChildren);
  // Frames need rising times and frame 0's meshes and vertex counts; otherwise only frame 0 stays.
  void LoadMeshFrames(const ScenePack::GeomObject& data);

  static inline GeomObject* s_pCurrentRenderObject = nullptr;
};
