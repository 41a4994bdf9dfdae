// The scene-graph node and the base of every scene object.
//
//   ObjectType             GetType answers: geometry, light, camera, plain node
//   ObjectModifier         per-frame hook attached to a node (not owned by it)
//   MatrixAnimationState   play state and clock of a node's keyframe animation
//   Object                 name, parent and children, local and world matrix, keyframes, billboards
//   PrintMatrix            four log lines, one per row
//
// Matrices are row-vector D3DX matrices: world = local x parent's world.
#pragma once

#include <d3dx9math.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/Timer.h"

namespace ScenePack {
class ObjectProperties;
}

// CLog is needed only by reference for PrintMatrix and Camera only by pointer, so neither header
// has to be included here.
class CLog;
class Camera;
class Object;

// The values are fixed; callers such as the octree compare GetType() with OBJECT_GEOMETRY and then
// static_cast to GeomObject, so only real GeomObject instances may answer OBJECT_GEOMETRY.
enum ObjectType { OBJECT_GEOMETRY = 0, OBJECT_LIGHT = 1, OBJECT_CAMERA = 2, OBJECT_PLAIN = 3 };

// Object stores modifiers as raw pointers in two lists; the protected non-virtual destructor means
// code outside a subclass cannot delete one through an ObjectModifier pointer.
class ObjectModifier {
public:
  virtual void Apply(Object* object) = 0;
  virtual std::string GetName() { return "Undefined"; }

protected:
  // Owners delete a modifier through its concrete type.
  ~ObjectModifier() = default;
};

// Playback bookkeeping for one node's keyframe animation; Object holds one by value and
// GetAnimationState hands out a mutable reference, so outside code can change these fields without
// going through the start and stop methods.
struct MatrixAnimationState {
  // D3DXMATRIX's default constructor initializes nothing, so m_matBlendFrom gets no value from its
  // declaration; this out-of-line constructor is where it can be given one.
  MatrixAnimationState();

  D3DXMATRIX m_matBlendFrom;
  bool m_bPlaying = false;
  int32_t m_nLoops = 0;
  float m_fSpan = 0.0f;
  float m_fStart = 0.0f;
  bool m_bResetAtEnd = false;
  float m_fLastClock = 0.0f;
  // GetMatrixAnimationSpeed reads the speed from this clock, so the playback speed lives in the
  // timer rather than in a field of its own.
  CLocalTimer m_Clock;
  bool m_bStartWithParent = true;
  bool m_bBlending = false;
  float m_fBlendTime = 0.0f;
};

// Allocator giving the key lists the 16-byte alignment the blend relies on.
template <class T>
struct AlignedAllocator16 {
  typedef T value_type;
  AlignedAllocator16() = default;
  template <class U>
  AlignedAllocator16(const AlignedAllocator16<U>&) {}
  // Uses the C++17 aligned operator new; memory from it must go back through the matching aligned
  // operator delete, which deallocate does.
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(16))); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(16)); }
  // Stateless, so any instance may free memory from any other; std::vector relies on this equality
  // when it swaps or move-assigns buffers.
  bool operator==(const AlignedAllocator16&) const { return true; }
  bool operator!=(const AlignedAllocator16&) const { return false; }
};

// A D3DXMATRIX is 16 floats, 64 bytes, a multiple of 16, so in a 16-aligned buffer every element
// stays aligned: element 3 starts at byte 192.
typedef std::vector<D3DXMATRIX, AlignedAllocator16<D3DXMATRIX>> KeyMatrixList;
typedef std::vector<float> KeyTimeList;

struct KeyMatrixRecord {
  float time;
  D3DXMATRIX matrix;
};

typedef std::function<void(void* user, Object* object, float position)> TimeCallbackFunction;

struct TimeCallback {
  float time;
  TimeCallbackFunction callback;
  void* user;
};

// alignas(16) sets the type's alignment, and the class's own operator new and delete request the
// same alignment from the heap, so an Object's address is 16-aligned whether it is on the stack, a
// member or created with new.
class alignas(16) Object {
public:
  explicit Object(const ScenePack::ObjectProperties& properties);
  explicit Object(const std::string& name);
  Object(const Object& source);
  // A copy with a new name, no children and no modifiers, attached to the source's parent.
  Object(const Object& source, const std::string& name);
  // m_pMetadata is a unique_ptr, which cannot be copied, so Object's implicit copy operations
  // would be deleted; the declared copy constructors and this operator are what make copying
  // compile.
  Object& operator=(const Object& other);

  // ---- virtual operations, in slot order ----
  virtual ObjectType GetType() { return OBJECT_PLAIN; }
  virtual bool IsGeometry() { return false; }
  virtual bool IsTransparent() { return false; }
  virtual void Reserved0() {}
  virtual void Reserved1() {}
  virtual void Reserved2() {}
  virtual void UpdateWorldMatrix(const D3DXMATRIX& parentWorld);
  virtual void UpdateMeshAnimation() {}
  virtual ~Object();
  virtual bool IsVisible() { return true; }
  // Row-vector matrices keep the translation in the fourth row, so _41, _42, _43 are x, y, z in
  // consecutive floats; OccluderManager::Update reads exactly these three.
  virtual const float* GetWorldPosition() { return &m_matWorld._41; }
  virtual const float* GetLocalPosition() { return &m_matLocal._41; }
  virtual void ClearStatic();
  virtual bool SetDebugDraw(bool on) {
    m_bDebugDraw = on;
    return true;
  }
  virtual bool GetDebugDraw() { return m_bDebugDraw; }

  // ---- hierarchy and per-frame update ----
  void AddChild(Object* child);
  void RemoveChild(Object* child);
  void UpdateHierarchy();
  void UpdateMatrixAnimation();
  const std::string& GetName() const { return m_name; }
  Object* GetParent() const { return m_pParent; }
  const std::vector<Object*>& GetChildren() const { return m_children; }
  // Reads m_bHasChildren, not m_children, so it is only as current as the code that keeps that
  // flag.
  bool HasChildren() const { return m_bHasChildren; }

  // ---- transforms ----
  void SetWorldMatrix(const D3DXMATRIX& matrix);
  const D3DXMATRIX& GetWorldMatrix() const { return m_matWorld; }
  // A mutable reference: edits through it, like SetLocalMatrix, change only the local matrix, and
  // m_matWorld keeps its old value until a world update runs.
  D3DXMATRIX& GetLocalMatrix() { return m_matLocal; }
  void SetLocalMatrix(const D3DXMATRIX& matrix) { m_matLocal = matrix; }

  // ---- matrix animation ----
  void StartMatrixAnimation(uint32_t startMs, uint32_t endMs, float offsetMs, float speed, int32_t loops,
                            bool recursive, bool resetAtEnd);
  void StartMatrixAnimationBlended(uint32_t startMs, uint32_t endMs, float offsetMs, float speed, float blendTime,
                                   int32_t loops, bool recursive, bool resetAtEnd);
  void SetMatrixAnimationSpeed(float speed);
  bool IsMatrixAnimationStarted(bool recursive);
  float GetMatrixAnimationTime();
  void SetStartAnimationFromParent(bool flag, bool recursive);
  // One shared record, overwritten by the next call.
  const KeyMatrixRecord* GetKeyMatrix(unsigned index) const;
  float GetFrameTime() const { return m_fFrameTime; }
  void StopMatrixAnimation(bool recursive, bool resetToFirstKey);
  float GetMatrixAnimationSpeed() { return m_AnimState.m_Clock.GetSpeed(); }
  float GetMatrixAnimationProgress();
  // Two keys are the minimum; with no key list GetKeyCount answers 0, so a node without keys and
  // one with a single key both report no animation.
  bool HasMatrixAnimation() const { return GetKeyCount() >= 2; }
  // The scene file's animation range in milliseconds.
  uint32_t GetAnimationStart() const { return m_nAnimStart; }
  uint32_t GetAnimationEnd() const { return m_nAnimEnd; }
  size_t GetKeyCount() const { return m_pKeys ? m_pKeys->size() : 0; }
  void AddKey(uint32_t timeMs, const D3DXMATRIX& matrix);
  void ClearKeys();
  void SetReversed(bool reversed);
  bool IsReversed() const { return m_bReversed; }
  // The key lists sit behind shared_ptr, so copies of a node can share one list, and an edit to a
  // shared list is seen by every node holding it.
  void MakeAnimationDataUnique();
  void AddTimeCallback(float timeSeconds, TimeCallbackFunction callback, void* user);
  void ClearTimeCallbacks() { m_timeCallbacks.clear(); }
  MatrixAnimationState& GetAnimationState() { return m_AnimState; }
  const std::vector<int32_t>& GetTickTable() const { return m_tickTable; }
  float GetTickLength() const { return m_fTickLength; }
  const KeyTimeList* GetKeyTimes() const { return m_pKeyTimes.get(); }

  // ---- modifiers ----
  void AddModifier(ObjectModifier* modifier) { m_modifiers.push_back(modifier); }
  // Goes to a separate list, so GetModifierCount and GetModifier do not see it while it is
  // pending.
  void AddModifierDeferred(ObjectModifier* modifier) { m_pendingModifiers.push_back(modifier); }
  size_t GetModifierCount() const { return m_modifiers.size(); }
  ObjectModifier* GetModifier(int index) const;
  ObjectModifier* FindModifier(const std::string& name, int index) const;
  void RemoveModifier(ObjectModifier* modifier);
  bool HasModifier(ObjectModifier* modifier) const;

  // ---- the rest of the class ----
  void SetStatic(bool on) { m_bStatic = on; }
  bool IsStatic() const { return m_bStatic; }
  const std::string& GetParentName() const { return m_parentName; }
  void SetParentName(const std::string& name) { m_parentName = name; }
  void SetBillboard() { m_bBillboard = true; }
  bool IsBillboard() const { return m_bBillboard; }
  bool IsBillboardAlongView() const { return m_bBillboardAlongView; }
  bool IsBillboardAroundZ() const { return m_bBillboardAroundZ; }
  void SetName(const std::string& name) { m_name = name; }
  void SetLocalPosition(const D3DXVECTOR3& position);
  void DisableBillboardAroundZ() { m_bBillboardAroundZ = false; }
  float GetDistanceToWorldPosition(float x, float y, float z) const;
  float GetDistanceToLocalPosition(float x, float y, float z) const;
  void PrintHierarchy(const std::string& prefix);
  void ForEachDescendant(const std::function<void(Object*)>& callback);
  // Null unless the scene file gave valid JSON.
  const nlohmann::json& GetMetadata() const;
  nlohmann::json& GetMetadata();

  // Current camera that billboards turn to; the scene publishes it every frame.
  static void SetBillboardCamera(Camera* camera);
  static Camera* GetBillboardCamera();

  static void* operator new(size_t size) { return ::operator new(size, std::align_val_t(16)); }
  static void operator delete(void* p) { ::operator delete(p, std::align_val_t(16)); }

protected:
  void DrawDebug();
  void TurnToCamera(Camera* camera);
  void BuildKeys(const ScenePack::ObjectProperties& properties);
  void StartSelf(uint32_t startMs, uint32_t endMs, float offsetMs, float speed, int32_t loops, bool resetAtEnd);

  D3DXMATRIX m_matLocal;
  D3DXMATRIX m_matWorld;
  MatrixAnimationState m_AnimState;
  std::vector<Object*> m_children;
  bool m_bStatic = false;
  std::string m_name;
  std::vector<ObjectModifier*> m_modifiers;
  std::vector<ObjectModifier*> m_pendingModifiers;
  Object* m_pParent = nullptr;
  std::string m_parentName;
  uint32_t m_nAnimStart = 0;
  uint32_t m_nAnimEnd = 0;
  std::shared_ptr<KeyMatrixList> m_pKeys;
  std::shared_ptr<KeyTimeList> m_pKeyTimes;
  float m_fTickLength = 0.0f;
  std::vector<int32_t> m_tickTable;
  bool m_bHasChildren = false;
  bool m_bBillboard = false;
  bool m_bBillboardAroundZ = false;
  bool m_bBillboardAlongView = false;
  float m_fFrameTime = 0.0f;
  float m_fPreviousPosition = 0.0f;
  std::vector<TimeCallback> m_timeCallbacks;
  bool m_bReversed = false;
  bool m_bDebugDraw = false;
  std::unique_ptr<nlohmann::json> m_pMetadata;
};

void PrintMatrix(CLog& log, const D3DXMATRIX& matrix);
