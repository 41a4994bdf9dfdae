// Named animations of the scripted figures: frame ranges of a node's keyframes (matrix), of a geometry
// object's vertex frames (mesh) or of a bone hierarchy that drives a skinned mesh (skeletal), started,
// blended, slowed, stopped and queried by name, and the four script entry points.
//
//   AnimationEntry, SkeletalBinding, AnimationParameters   the records
//   MeshAnimationHooks                                     the mesh-frame playback the controller drives
//   AnimationController                                    AnimationController.cpp
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Timer.h"

struct lua_State;
class GeomObject;
class Object;
class Scene;
class SkeletalAnimationModifierSSE;

struct AnimationEntry {
  enum Kind { Matrix = 1, MeshFrames = 2, Skeletal = 3 };
  // Frame sentinels: the node's own animation start and end.
  static constexpr int32_t kAnimationStart = -10000000;
  static constexpr int32_t kAnimationEnd = -10000001;

  std::string name;
  Object* object = nullptr;
  int32_t startFrame = 0;
  int32_t endFrame = 0;
  float speed = 1.0f;
  int32_t kind = Matrix;
};

struct SkeletalBinding {
  std::string geomName;
  GeomObject* geom = nullptr;
  std::shared_ptr<SkeletalAnimationModifierSSE> modifier;
};

struct AnimationParameters {
  AnimationParameters() = default;
  AnimationParameters(const std::string& name, int32_t loops, float blendTime, bool recursive, bool resetAtEnd)
      : name(name), loops(loops), blendTime(blendTime), recursive(recursive), resetAtEnd(resetAtEnd) {}
  AnimationParameters(const std::string& name, float offset) : name(name), loops(1), offset(offset) {}

  std::string name;
  int32_t loops = -1;
  float blendTime = 0.0f;
  float offset = 0.0f;
  bool recursive = true;
  bool resetAtEnd = false;
  float startTime = 0.0f;
};

// The vertex-frame playback of a geometry object lives with the geometry object
// (`GeomObject::StartMeshAnimation`, `MeshFrameAnimation`); tests replace it through these, and an
// unset field leaves it to the geometry object.
struct MeshAnimationHooks {
  void (*start)(GeomObject* object, uint32_t startMs, uint32_t endMs, uint32_t offsetMs, float speed, int32_t loops,
                bool resetAtEnd) = nullptr;
  bool (*isPlaying)(GeomObject* object) = nullptr;
  // Current position / span, not yet clamped; ends the playback when its loops are used up.
  float (*progress)(GeomObject* object) = nullptr;
  void (*setSpeed)(GeomObject* object, float speed) = nullptr;
};
void SetMeshAnimationHooks(const MeshAnimationHooks& hooks);

class AnimationController {
public:
  AnimationController();
  ~AnimationController();
  AnimationController(const AnimationController&) = delete;
  AnimationController& operator=(const AnimationController&) = delete;

  void AddAnimation(const std::string& name, Object* object, int startFrame, int endFrame);
  void AddMeshAnimation(const std::string& name, Object* object, int startFrame, int endFrame);
  void AddSkeletalAnimation(const std::string& name, int startFrame, int endFrame, Scene* scene,
                            const std::string& rootName, const std::string& geomName);

  bool Start(const std::string& name, int loops, float offsetSeconds, bool recursive, bool resetAtEnd);
  bool StartBlended(const std::string& name, int loops, float blendTime, float offsetSeconds, bool recursive,
                    bool resetAtEnd);
  bool StartWithParameters(AnimationParameters& parameters);
  void Stop(const std::string& name);
  void SetAnimationSpeed(const std::string& name, float speed);
  float GetAnimationLength(const std::string& name);
  bool IsAnimationStarted(const std::string& name);
  bool IsAnyAnimationStarted();
  float GetAnimationProgress(const std::string& name);
  AnimationEntry* FindAnimation(const std::string& name);
  float GetTime();
  void SetSkinningEnabled(bool on);

  void SetAnimationSpeed(AnimationEntry* entry, float speed);
  float GetAnimationLength(AnimationEntry* entry);
  float GetAnimationProgress(AnimationEntry* entry);
  bool IsAnimationStarted(AnimationEntry* entry, bool recursive);

  // Script entry points: arguments read from the top of the stack down, each popped after its
  // check. They answer the count of values pushed.
  int LuaAddAnimation(lua_State* L, Object* object);
  int LuaStart(lua_State* L);
  int LuaStop(lua_State* L);
  int LuaGetAnimationLength(lua_State* L);

  AnimationEntry* GetCurrent() const { return m_pCurrent; }
  const std::vector<std::unique_ptr<SkeletalBinding>>& GetSkeletalBindings() const { return m_bindings; }
  float GetStartTime() const { return m_fStartTime; }
  float GetLength() const { return m_fLength; }

private:
  bool IsPlaying(AnimationEntry* entry, bool recursiveSkeletal);
  float LengthOf(const AnimationEntry* entry) const;

  AnimationEntry* m_pCurrent = nullptr;
  std::vector<std::unique_ptr<AnimationEntry>> m_entries;
  std::vector<std::unique_ptr<SkeletalBinding>> m_bindings;
  CLocalTimer m_clock;
  float m_fStartTime = 0.0f;
  float m_fLength = 0.0f;
};
