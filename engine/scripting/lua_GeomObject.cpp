/*
 * Exposes geometry objects to Lua on top of lua_Object. kGeomObjectMethods pairs script names with
 * members and is handed out by LuaMethods for LuaClassBinder to register. Each method pops its
 * arguments from the top of the stack, last argument first, checks their types, and on bad input
 * logs and returns no results. GetGeomObject narrows the shared m_pObject to a GeomObject only
 * when its type is OBJECT_GEOMETRY, so geometry-only calls on another kind of object do nothing.
 * Several methods compare the final stack height with LuaStackCheck against the height expected
 * once their arguments are gone.
 */
#include "engine/core/Log.h"
#include "engine/core/NumericConversion.h"
#include "engine/effects/Material.h"
#include "engine/scene/AnimationController.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/lua_Object.h"

// The flat table: 14 entries name lua_Object's own members.
static const LuaMethodEntry<lua_GeomObject> kGeomObjectMethods[] = {
    {"GetPosition", &lua_Object::GetPosition},
    {"SetPosition", &lua_Object::SetPosition},
    {"AddAnimation", &lua_Object::AddAnimation},
    {"StartAnimation", &lua_Object::StartAnimation},
    {"StopAnimation", &lua_Object::StopAnimation},
    {"Link", &lua_Object::Link},
    {"Unlink", &lua_Object::Unlink},
    {"Clone", &lua_GeomObject::Clone},
    {"IsVisible", &lua_GeomObject::IsVisible},
    {"SetVisible", &lua_GeomObject::SetVisible},
    {"AddMeshAnimation", &lua_GeomObject::AddMeshAnimation},
    {"AddSkeletalAnimation", &lua_GeomObject::AddSkeletalAnimation},
    {"GetName", &lua_Object::GetName},
    {"IsAnimationStarted", &lua_Object::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_Object::StartUnblockedAnimation},
    {"SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent},
    {"SetMaterial", &lua_GeomObject::SetMaterial},
    {"GetMaterialName", &lua_GeomObject::GetMaterialName},
    {"GetDistanceToUnit", &lua_Object::GetDistanceToUnit},
    {"GetEulerAngles", &lua_Object::GetEulerAngles},
    {"GetParentName", &lua_Object::GetParentName},
    {nullptr, nullptr},
};

const LuaMethodEntry<lua_GeomObject>* lua_GeomObject::LuaMethods() { return kGeomObjectMethods; }

void RegisterLuaGeomObject(lua_State* L) { LuaClassBinder<lua_GeomObject>::Register(L); }

lua_GeomObject::~lua_GeomObject() {
  // Logged only when OutputDebugInfo turned output on for this wrapper.
  if (m_bDebugOutput) LogMessage("\tLuaGeomObject \"%s\" deleted.\n", NodeName().c_str());
}

GeomObject* lua_GeomObject::GetGeomObject() const {
  // No object, or an object of another type, gives nullptr.
  return m_pObject && m_pObject->GetType() == OBJECT_GEOMETRY ? static_cast<GeomObject*>(m_pObject) : nullptr;
}

void lua_GeomObject::LogGeomNameLine() const { LogMessage("\tlua_GeomObject name: \"%s\"\n", NodeName().c_str()); }

int lua_GeomObject::Clone(lua_State* L) {
  std::string parentName, suffix;
  // The top is the last script argument, so the script calls Clone(suffix, parentName).
  if (!LuaPopString(L, lua_gettop(L), parentName) || !LuaPopString(L, lua_gettop(L), suffix)) {
    LogMessage("Object Error: bad parameters at function lua_GeomObject::Clone\n");
    LogNameLine();
    return 0;
  }
  GeomObject* geom = GetGeomObject();
  if (!geom) {
    // HasNode logs only when no object is attached. A non-geometry object returns silently.
    HasNode("Clone");
    return 0;
  }
  Object* parent = nullptr;
  // An unknown parent name, or no scene, leaves parent null and the clone still goes ahead.
  if (m_pScene) {
    auto it = m_pScene->GetObjects().find(parentName);
    if (it != m_pScene->GetObjects().end()) parent = it->second;
  }
  GeomObject::Clone(geom, suffix, m_pScene, parent, true, true, true);
  return 0;
}

int lua_GeomObject::IsVisible(lua_State* L) {
  if (!HasNode("IsVisible")) return 0;
  lua_pushboolean(L, m_pObject->IsVisible());
  return 1;
}

int lua_GeomObject::SetVisible(lua_State* L) {
  // Needs a real boolean on top; numbers and nil are refused, not converted.
  if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TBOOLEAN) {
    LogMessage("Object Error: bad parameters at function lua_GeomObject::SetVisible\n");
    LogNameLine();
    return 0;
  }
  const bool visible = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  GeomObject* geom = GetGeomObject();
  if (!geom) {
    HasNode("SetVisible");
    return 0;
  }
  // The object's own flag is set directly. Geometry children go through SetVisible with true, and
  // other children are skipped.
  geom->m_bVisible = visible;
  for (Object* child : geom->GetChildren())
    if (child->GetType() == OBJECT_GEOMETRY) static_cast<GeomObject*>(child)->SetVisible(visible, true);
  return 0;
}

int lua_GeomObject::AddMeshAnimation(lua_State* L) {
  // The call takes (name, first frame, last frame); all three are gone by the end, which
  // LuaStackCheck verifies.
  const int expected = lua_gettop(L) - 3;
  double frames[2] = {};
  std::string name;
  bool good = true;
  // i runs from 1 to 0, so the top number is the last frame and the one below it the first.
  for (int i = 1; i >= 0 && good; --i) {
    good = lua_gettop(L) > 0 && lua_isnumber(L, -1);
    if (good) {
      frames[i] = lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
  }
  if (good) good = LuaPopString(L, lua_gettop(L), name);
  if (!good) {
    LogMessage("lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n");
    LogGeomNameLine();
    return 0;
  }
  // Checked after parsing, so the arguments are consumed and bad ones reported even with no object
  // attached.
  if (!HasNode("AddMeshAnimation")) return 0;
  // Frames are truncated toward zero: 10.9 becomes 10.
  m_pAnimationController->AddMeshAnimation(name, m_pObject, TruncateToInteger<int>(frames[0]),
                                           TruncateToInteger<int>(frames[1]));
  LuaStackCheck(L, "lua_GeomObject::AddMeshAnimation", expected);
  return 0;
}

int lua_GeomObject::AddSkeletalAnimation(lua_State* L) {
  // Four arguments, (name, root name, first frame, last frame), popped in reverse.
  const int expected = lua_gettop(L) - 4;
  double frames[2] = {};
  std::string rootName, name;
  bool good = true;
  for (int i = 1; i >= 0 && good; --i) {
    good = lua_gettop(L) > 0 && lua_isnumber(L, -1);
    if (good) {
      frames[i] = lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
  }
  if (good) good = LuaPopString(L, lua_gettop(L), rootName);
  if (good) good = LuaPopString(L, lua_gettop(L), name);
  if (!good) {
    LogMessage("lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation\n");
    LogGeomNameLine();
    return 0;
  }
  if (!HasNode("AddSkeletalAnimation")) return 0;
  // Unlike the mesh case, no object pointer is passed, only the scene, the root name and this
  // object's name.
  m_pAnimationController->AddSkeletalAnimation(name, TruncateToInteger<int>(frames[0]),
                                               TruncateToInteger<int>(frames[1]), m_pScene, rootName,
                                               m_pObject->GetName());
  LuaStackCheck(L, "lua_GeomObject::AddSkeletalAnimation", expected);
  return 0;
}

namespace {
// A script's mesh number as the engine reads it: truncated (saturated, NaN as 0), negative numbers
// wrap to huge indices.
uint64_t MeshIndex(double number) { return uint64_t(TruncateToInteger<int64_t>(number)); }
}  // namespace

int lua_GeomObject::SetMaterial(lua_State* L) {
  // Two arguments, the material name and then the mesh number: SetMaterial("Stone", 0).
  const int expected = lua_gettop(L) - 2;
  if (lua_gettop(L) == 0 || !lua_isnumber(L, -1)) {
    LogMessage("lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.\n");
    LogGeomNameLine();
    return 0;
  }
  const double number = lua_tonumber(L, -1);
  lua_pop(L, 1);
  std::string name;
  if (!LuaPopString(L, lua_gettop(L), name)) {
    LogMessage("lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::SetMaterial expected string.\n");
    LogGeomNameLine();
    return 0;
  }
  GeomObject* geom = GetGeomObject();
  if (!geom) {
    HasNode("SetMaterial");
    return 0;
  }
  // The material is looked up by name in the scene; no scene counts as not found.
  Material* material = m_pScene ? m_pScene->GetMaterial(name) : nullptr;
  if (!material) {
    LogMessage("Error at function lua_GeomObject::SetMaterial, no material with name %s.\n", name.c_str());
    LogGeomNameLine();
    return 0;
  }
  // 1.7 selects mesh 1. -1 wraps to 2^64 − 1 and fails the range test like any index that is too
  // large.
  const uint64_t index = MeshIndex(number);
  const uint64_t count = geom->GetNumMeshes();
  if (index >= count) {
    LogMessage("Error at function lua_GeomObject::SetMaterial, mesh number must be in range [%d, %d].\n", 0,
               int(count) - 1);
    LogGeomNameLine();
    return 0;
  }
  geom->GetMesh(unsigned(index))->SetMaterial(material);
  LuaStackCheck(L, "lua_GeomObject::SetMaterial", expected);
  return 0;
}

int lua_GeomObject::GetMaterialName(lua_State* L) {
  if (lua_gettop(L) == 0 || !lua_isnumber(L, -1)) {
    LogMessage(
        "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::GetMaterialName expected number.\n");
    LogGeomNameLine();
    return 0;
  }
  // Taken before the pop: one number goes and one string comes back, so the height ends where it
  // started.
  const int expected = lua_gettop(L);
  const uint64_t index = MeshIndex(lua_tonumber(L, -1));
  lua_pop(L, 1);
  GeomObject* geom = GetGeomObject();
  // Without a geometry object the count is 0, so every index takes the error branch.
  const uint64_t count = geom ? geom->GetNumMeshes() : 0;
  if (index < count) {
    Material* material = geom->GetMesh(unsigned(index))->GetMaterial();
    // A mesh with no material gives the empty string, as the error branch does.
    lua_pushstring(L, material ? material->GetName().c_str() : "");
  } else {
    LogMessage("Error at function lua_GeomObject::GetMaterialName, mesh number must be in range [%d, %d].\n", 0,
               int(count) - 1);
    LogGeomNameLine();
    lua_pushstring(L, "");
  }
  LuaStackCheck(L, "lua_GeomObject::GetMaterialName", expected);
  return 1;
}
