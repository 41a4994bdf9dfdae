// The scripts' view of one Scene (class "lua_Scene"): object wrappers by name, name lists by pattern,
// and unit model clones. Every wrapper it hands out is listed with a registry reference to its
// userdata, so a script that drops the wrapper's global cannot let the collector free a listed one.
#pragma once

#include "engine/scripting/LuaClassBinder.h"

#include <string>
#include <vector>

class Object;
class Scene;
class lua_Object;

class lua_Scene {
public:
  struct Wrapper {
    lua_Object* object;
    int ref;  // registry reference of its userdata
  };

  explicit lua_Scene(lua_State* L) : m_pLuaState(L) {}
  ~lua_Scene();
  lua_Scene(const lua_Scene&) = delete;
  lua_Scene& operator=(const lua_Scene&) = delete;

  Scene* GetScene() const { return m_pScene; }
  void SetScene(Scene* scene) { m_pScene = scene; }
  const std::vector<Wrapper>& GetWrappers() const { return m_Wrappers; }

  // ---- script methods ----
  int GetObject(lua_State* L);
  int GetGeomObject(lua_State* L);
  int FillTableWithObjectNames(lua_State* L);
  int FillTableWithGeomObjectNames(lua_State* L);
  int CloneUnitObject(lua_State* L);
  int HasObject(lua_State* L);

  // ---- engine side ----
  // Destroys the listed wrapper through its own userdata (pointer nulled, metatable removed,
  // reference released); one whose userdata was finalised already is only unlisted.
  void DeleteLuaObject(lua_State* L, const Wrapper& wrapper);
  void DeleteLuaObjects(lua_State* L);
  // Per frame: the debug drawing of every listed wrapper.
  void Update();
  // Lists the wrapper whose userdata is on the top (left there); false when listed already.
  bool AddWrapper(lua_State* L, lua_Object* wrapper);
  bool HasWrapper(const lua_Object* wrapper) const;
  bool HasWrapperFor(const Object* object) const;
  bool HasWrapperNamed(const std::string& name) const;

  // Clones the model below root (geometry nodes, breadth first) under names with the suffix.
  static void CloneUnitModel(Object* root, const std::string& suffix, Scene* scene, bool copy);

  static const char* LuaClassName() { return "lua_Scene"; }
  static const LuaMethodEntry<lua_Scene>* LuaMethods();
  static lua_Scene* LuaCreate(lua_State* L) { return new (std::nothrow) lua_Scene(L); }
  static void LuaAfterCreate(lua_State*, lua_Scene*) {}

private:
  int FillTable(lua_State* L, bool geometryOnly);
  int Wrap(lua_State* L, const std::string& name, Object* object, bool geometry);

  Scene* m_pScene = nullptr;
  std::vector<Wrapper> m_Wrappers;
  lua_State* m_pLuaState;
};

void RegisterLuaScene(lua_State* L);
