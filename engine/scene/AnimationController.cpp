// AnimationController: adding entries (skeletal ones attach a skinning modifier), the frame-to-
// millisecond rule, starts, stops, speeds and queries, and the Lua 5.2 entry points.
//
// Frame numbers become milliseconds in double precision, clamped to 0 ... 4294967295; a speed of 0
// or a zero span gives a length and progress of 0. Script numbers that are not finite or do not fit
// an int32 are bad arguments.
#include "engine/scene/AnimationController.h"

#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SkeletalAnimation.h"

namespace {

MeshAnimationHooks s_meshHooks;

uint32_t ToMilliseconds(double value) {
  if (!(value > 0.0)) return 0;  // NaN too
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(value);
}

uint32_t FrameMs(int32_t frame, const Object* object) {
  return ToMilliseconds(static_cast<double>(frame) * object->GetFrameTime() * 1000.0);
}

void ForEachMesh(GeomObject* object, void (*action)(Mesh*)) {
  for (const MeshPtr& mesh : object->m_meshes) action(mesh.get());
}

// A script number as the int32 it truncates to; false when it has none.
bool ToInt(lua_State* L, int index, int32_t* out) {
  if (lua_gettop(L) < 1 || !lua_isnumber(L, index)) return false;
  const float value = static_cast<float>(lua_tonumber(L, index));
  if (!std::isfinite(value) || value < -2147483648.0f || value >= 2147483648.0f) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// The top value, when there is one, of Lua's boolean type or passing Lua's string test.
bool IsBoolean(lua_State* L) { return lua_gettop(L) >= 1 && lua_isboolean(L, -1); }
bool IsString(lua_State* L) { return lua_gettop(L) >= 1 && lua_isstring(L, -1) != 0; }

void StackCheck(lua_State* L, int expected, const char* function) {
  const int actual = lua_gettop(L);
  if (actual == expected) return;
  LogMessage("ERROR: Function AnimationController:%s stack size error. \n", function);
  LogMessage("       Stack size before %d after %d\n", expected, actual);
}

}  // namespace

void SetMeshAnimationHooks(const MeshAnimationHooks& hooks) { s_meshHooks = hooks; }

AnimationController::AnimationController() = default;

AnimationController::~AnimationController() {
  m_entries.clear();
  for (const auto& binding : m_bindings) {
    binding->geom->RemoveModifier(binding->modifier.get());
    ForEachMesh(binding->geom, [](Mesh* mesh) { mesh->m_bFrustumTest = true; });
  }
  m_bindings.clear();
}

// ---------------------------------------------------------------------------------------------
// adding

void AnimationController::AddAnimation(const std::string& name, Object* object, int startFrame, int endFrame) {
  m_entries.push_back(std::make_unique<AnimationEntry>(
      AnimationEntry{name, object, startFrame, endFrame, 1.0f, AnimationEntry::Matrix}));
}

void AnimationController::AddMeshAnimation(const std::string& name, Object* object, int startFrame, int endFrame) {
  m_entries.push_back(std::make_unique<AnimationEntry>(
      AnimationEntry{name, object, startFrame, endFrame, 1.0f, AnimationEntry::MeshFrames}));
}

void AnimationController::AddSkeletalAnimation(const std::string& name, int startFrame, int endFrame, Scene* scene,
                                               const std::string& rootName, const std::string& geomName) {
  GeomObject* geom = scene->GetGeomObject(geomName);
  if (!geom) {
    LogMessage("Error while adding animation no GeomObject with name \"%s\"\n", geomName.c_str());
    return;
  }
  bool softwareNeeded = false;
  for (const MeshPtr& mesh : geom->m_meshes) softwareNeeded = softwareNeeded || !mesh->m_bHardwareSkinning;
  const bool bound = std::any_of(m_bindings.begin(), m_bindings.end(),
                                 [&geomName](const auto& b) { return b->geomName == geomName; });
  if (softwareNeeded && !bound) {
    auto binding = std::make_unique<SkeletalBinding>();
    binding->geomName = geomName;
    binding->geom = geom;
    binding->modifier = std::make_shared<SkeletalAnimationModifierSSE>(scene);
    geom->AddModifier(binding->modifier.get());
    geom->SetVisible(true, true);
    const D3DXMATRIX world = geom->GetWorldMatrix();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    geom->SetLocalMatrix(identity);
    if (geom->IsStatic()) geom->ClearStatic();
    geom->UpdateHierarchy();
    geom->SetWorldMatrix(world);
    ForEachMesh(geom, [](Mesh* mesh) { mesh->m_bFrustumTest = false; });
    m_bindings.push_back(std::move(binding));
  }
  Object* root = scene->GetObject(rootName, OBJECT_PLAIN);
  if (!root) {
    LogMessage("Error while adding animation no object with name \"%s\"\n", rootName.c_str());
    return;
  }
  m_entries.push_back(std::make_unique<AnimationEntry>(
      AnimationEntry{name, root, startFrame, endFrame, 1.0f, AnimationEntry::Skeletal}));
}

AnimationEntry* AnimationController::FindAnimation(const std::string& name) {
  for (const auto& entry : m_entries) {
    if (entry->name == name) return entry.get();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// starting and stopping

float AnimationController::LengthOf(const AnimationEntry* entry) const {
  if (entry->speed == 0.0f) return 0.0f;
  const double frames = static_cast<double>(entry->endFrame) - static_cast<double>(entry->startFrame);
  return static_cast<float>(frames * entry->object->GetFrameTime() / entry->speed);
}

bool AnimationController::Start(const std::string& name, int loops, float offsetSeconds, bool recursive,
                                bool resetAtEnd) {
  AnimationEntry* entry = FindAnimation(name);
  if (!entry) {
    LogMessage("Error at function AnimationController::Start no animation with given name \"%s\".\n", name.c_str());
    return false;
  }
  m_pCurrent = entry;
  m_fStartTime = GetTime() - offsetSeconds;
  m_fLength = LengthOf(entry);
  Object* object = entry->object;
  const uint32_t offsetMs = ToMilliseconds(static_cast<double>(offsetSeconds) * 1000.0);
  if (entry->kind == AnimationEntry::MeshFrames) {
    GeomObject* geom = static_cast<GeomObject*>(object);
    if (!s_meshHooks.start) {  // the object's own playback also makes its buffers dynamic and unfreezes it
      geom->StartMeshAnimation(FrameMs(entry->startFrame, object), FrameMs(entry->endFrame, object), offsetMs,
                               entry->speed, loops, resetAtEnd);
      return true;
    }
    s_meshHooks.start(geom, FrameMs(entry->startFrame, object), FrameMs(entry->endFrame, object), offsetMs,
                      entry->speed, loops, resetAtEnd);
    for (const MeshPtr& mesh : geom->m_meshes) {
      if (mesh->m_pVertexBuffer) mesh->SetVertexBufferUsage(mesh->m_pVertexBuffer->GetUsage() | D3DUSAGE_DYNAMIC);
    }
    if (geom->IsStatic()) geom->ClearStatic();
    return true;
  }
  const uint32_t startMs = entry->startFrame == AnimationEntry::kAnimationStart ? object->GetAnimationStartMs()
                                                                                 : FrameMs(entry->startFrame, object);
  const uint32_t endMs = entry->endFrame == AnimationEntry::kAnimationEnd ? object->GetAnimationEndMs()
                                                                           : FrameMs(entry->endFrame, object);
  object->StartMatrixAnimation(startMs, endMs, static_cast<float>(offsetMs), entry->speed, loops, recursive,
                               resetAtEnd);
  return true;
}

bool AnimationController::StartBlended(const std::string& name, int loops, float blendTime, float offsetSeconds,
                                       bool recursive, bool resetAtEnd) {
  AnimationEntry* entry = FindAnimation(name);
  if (!entry) {
    LogMessage("Error at function AnimationController::StartBlended no animation with given name \"%s\".\n",
               name.c_str());
    return false;
  }
  m_pCurrent = entry;
  m_fStartTime = GetTime();
  m_fLength = LengthOf(entry);
  if (entry->kind == AnimationEntry::MeshFrames) {
    LogMessage("Error at function AnimationController::StartBlended impossible to start mesh animation with blending.\n");
    return false;
  }
  Object* object = entry->object;
  const float offsetMs = static_cast<float>(ToMilliseconds(static_cast<double>(offsetSeconds) * 1000.0));
  object->StartMatrixAnimationBlended(FrameMs(entry->startFrame, object), FrameMs(entry->endFrame, object), offsetMs,
                                      entry->speed, blendTime, loops, recursive, resetAtEnd);
  return true;
}

bool AnimationController::StartWithParameters(AnimationParameters& p) {
  if (p.name.empty()) {
    LogMessage("Error at function AnimationController::Start wrong animation parameters.\n");
    return false;
  }
  const bool started = p.blendTime != 0.0f
                           ? StartBlended(p.name, p.loops, p.blendTime, p.offset, p.recursive, p.resetAtEnd)
                           : Start(p.name, p.loops, p.offset, p.recursive, p.resetAtEnd);
  if (started) p.startTime = GetTime();
  return started;
}

void AnimationController::Stop(const std::string& name) {
  AnimationEntry* entry = FindAnimation(name);
  if (!entry) {
    LogMessage("Error at function AnimationController::Stop no animation with given name \"%s\".\n", name.c_str());
    return;
  }
  // Frozen where it is: the animation still counts as started.
  entry->object->SetMatrixAnimationSpeed(0.0f);
}

void AnimationController::SetAnimationSpeed(const std::string& name, float speed) {
  AnimationEntry* entry = FindAnimation(name);
  if (!entry) {
    LogMessage("Error at function AnimationController::SetAnimationSpeed no animation with given name \"%s\".\n",
               name.c_str());
    return;
  }
  SetAnimationSpeed(entry, speed);
}

void AnimationController::SetAnimationSpeed(AnimationEntry* entry, float speed) {
  entry->speed = speed;
  if (entry != m_pCurrent || !IsPlaying(entry, true)) return;
  if (entry->kind == AnimationEntry::MeshFrames) {
    GeomObject* geom = static_cast<GeomObject*>(entry->object);
    if (s_meshHooks.setSpeed) s_meshHooks.setSpeed(geom, speed);
    else geom->GetMeshAnimation().m_timer.SetSpeed(speed);
  } else {
    entry->object->SetMatrixAnimationSpeed(speed);
  }
}

void AnimationController::SetSkinningEnabled(bool on) {
  for (const auto& binding : m_bindings) binding->modifier->m_bEnabled = on;
}

// ---------------------------------------------------------------------------------------------
// queries

float AnimationController::GetTime() { return static_cast<float>(m_clock.GetTime()); }

float AnimationController::GetAnimationLength(const std::string& name) {
  AnimationEntry* entry = FindAnimation(name);
  if (!entry) {
    LogMessage("Error at function AnimationController::GetAnimationLength no animation with name \"%s\".\n",
               name.c_str());
    return 0.0f;
  }
  return LengthOf(entry);
}

float AnimationController::GetAnimationLength(AnimationEntry* entry) { return LengthOf(entry); }

bool AnimationController::IsPlaying(AnimationEntry* entry, bool recursiveSkeletal) {
  if (entry->kind == AnimationEntry::MeshFrames) {
    GeomObject* geom = static_cast<GeomObject*>(entry->object);
    return s_meshHooks.isPlaying ? s_meshHooks.isPlaying(geom) : geom->GetMeshAnimation().m_bPlaying;
  }
  return entry->object->IsMatrixAnimationStarted(entry->kind == AnimationEntry::Skeletal && recursiveSkeletal);
}

bool AnimationController::IsAnimationStarted(const std::string& name) {
  AnimationEntry* entry = FindAnimation(name);
  if (!entry) {
    LogMessage(
        "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown animation \"%s\".\n",
        name.c_str());
    return false;
  }
  return m_pCurrent && IsPlaying(entry, true);
}

bool AnimationController::IsAnimationStarted(AnimationEntry* entry, bool recursive) {
  return m_pCurrent && IsPlaying(entry, recursive);
}

bool AnimationController::IsAnyAnimationStarted() {
  if (!m_pCurrent) return false;
  for (const auto& entry : m_entries) {
    if (IsPlaying(entry.get(), true)) return true;
  }
  return false;
}

float AnimationController::GetAnimationProgress(const std::string& name) {
  AnimationEntry* entry = FindAnimation(name);
  return entry ? GetAnimationProgress(entry) : 0.0f;
}

float AnimationController::GetAnimationProgress(AnimationEntry* entry) {
  if (!m_pCurrent || !IsPlaying(entry, true)) return 0.0f;
  float progress = 0.0f;
  if (entry->kind == AnimationEntry::MeshFrames) {
    GeomObject* geom = static_cast<GeomObject*>(entry->object);
    if (s_meshHooks.progress) {
      progress = s_meshHooks.progress(geom);
    } else {
      MeshFrameAnimation& frames = geom->GetMeshAnimation();
      unsigned index = 0;
      float time = frames.m_fStart;
      frames.GetFrame(&index, nullptr, &time);  // also ends the playback once its loops are used up
      progress = frames.m_fLength > 0.0f ? (time - frames.m_fStart) / frames.m_fLength : 0.0f;
    }
  } else {
    const MatrixAnimationState& state = entry->object->GetAnimationState();
    if (state.m_fSpan == 0.0f) return 0.0f;
    progress = std::fmod(static_cast<float>(const_cast<CLocalTimer&>(state.m_Clock).GetTime()), state.m_fSpan) /
               state.m_fSpan;
  }
  if (!(progress > 0.0f)) return 0.0f;
  return std::min(progress, 1.0f);
}

// ---------------------------------------------------------------------------------------------
// script entry points

int AnimationController::LuaAddAnimation(lua_State* L, Object* object) {
  const int expected = lua_gettop(L) - 3;
  int32_t endFrame = 0, startFrame = 0;
  bool good = ToInt(L, -1, &endFrame);
  if (good) {
    lua_pop(L, 1);
    good = ToInt(L, -1, &startFrame);
  }
  if (good) {
    lua_pop(L, 1);
    good = IsString(L);
  }
  if (!good) {
    LogMessage("Units Error: bad parameters at function AnimationController::AddAnimation\n");
    return 0;
  }
  const std::string name = lua_tostring(L, -1);
  lua_pop(L, 1);
  AddAnimation(name, object, startFrame, endFrame);
  StackCheck(L, expected, "AddAnimation");
  return 0;
}

int AnimationController::LuaStart(lua_State* L) {
  const int expected = lua_gettop(L) - 4;
  bool resetAtEnd = false, recursive = false;
  int32_t loops = 0;
  bool good = IsBoolean(L);
  if (good) {
    resetAtEnd = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    good = IsBoolean(L);
  }
  if (good) {
    recursive = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    good = ToInt(L, -1, &loops);
  }
  if (good) {
    lua_pop(L, 1);
    good = IsString(L);
  }
  if (!good) {
    LogMessage("Units Error: bad parameters at function AnimationController::Start\n");
    return 0;
  }
  const std::string name = lua_tostring(L, -1);
  lua_pop(L, 1);
  Start(name, loops, 0.0f, recursive, resetAtEnd);
  StackCheck(L, expected, "Start");
  return 0;
}

int AnimationController::LuaStop(lua_State* L) {
  const int expected = lua_gettop(L) - 2;
  bool good = IsBoolean(L);
  if (good) {
    lua_pop(L, 1);
    good = IsString(L);
  }
  if (!good) {
    LogMessage("Units Error: bad parameters at function AnimationController::Stop\n");
    return 0;
  }
  const std::string name = lua_tostring(L, -1);
  lua_pop(L, 1);
  Stop(name);
  StackCheck(L, expected, "Stop");
  return 0;
}

int AnimationController::LuaGetAnimationLength(lua_State* L) {
  if (!IsString(L)) {
    LogMessage("Units Error: bad parameters at function AnimationController::GetAnimationLength\n");
    lua_pushnumber(L, 0);
    return 1;
  }
  const std::string name = lua_tostring(L, -1);
  lua_pop(L, 1);
  lua_pushnumber(L, GetAnimationLength(name));
  return 1;
}
