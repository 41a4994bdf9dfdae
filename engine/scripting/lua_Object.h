// The scripts' wrapper of one scene node (class "lua_Object", kind 1) and of a geometry node
// (class "lua_GeomObject", kind 2): position, orientation, linking, animations, clones, distances and
// the per-frame debug drawing of the node.
#pragma once

#include "engine/scripting/LuaClassBinder.h"

#include <string>

class AnimationController;
class Object;
class GeomObject;
class Scene;

class lua_Object {
public:
  lua_Object();
  virtual ~lua_Object();
  lua_Object(const lua_Object&) = delete;
  lua_Object& operator=(const lua_Object&) = delete;

  // Draws the node's name and its wire cube when debug output is on.
  virtual void DrawDebugInfo();

  Object* GetObject() const { return m_pObject; }
  Scene* GetScene() const { return m_pScene; }
  void SetObject(Object* object, Scene* scene) {
    m_pObject = object;
    m_pScene = scene;
  }
  bool GetDebugOutput() const { return m_bDebugOutput; }
  float GetDebugBoxSize() const { return m_fDebugBoxSize; }
  int GetKind() const { return m_nKind; }

  // ---- script methods ----
  int GetPosition(lua_State* L);
  int SetPosition(lua_State* L);
  int AddAnimation(lua_State* L);
  int StartAnimation(lua_State* L);
  int StopAnimation(lua_State* L);
  int Link(lua_State* L);
  int Unlink(lua_State* L);
  int Clone(lua_State* L);
  int GetName(lua_State* L);
  int IsAnimationStarted(lua_State* L);
  int StartUnblockedAnimation(lua_State* L);
  int OutputDebugInfo(lua_State* L);
  int SetBoundingBoxSize(lua_State* L);
  int SetStartAnimationFromParent(lua_State* L);
  int GetDistanceToUnit(lua_State* L);
  int GetDistanceToCamera(lua_State* L);
  int SetAnimationSpeed(lua_State* L);
  int PrintHierarchyToLog(lua_State* L);
  int SetMatrixFromObject(lua_State* L);
  int SetMatrixFromObjectAbs(lua_State* L);
  int RotateX(lua_State* L);
  int RotateY(lua_State* L);
  int RotateZ(lua_State* L);
  int RotateParentZ(lua_State* L);
  int SetScale(lua_State* L);
  int GetEulerAngles(lua_State* L);
  int GetParentName(lua_State* L);

  static const char* LuaClassName() { return "lua_Object"; }
  static const LuaMethodEntry<lua_Object>* LuaMethods();
  static lua_Object* LuaCreate(lua_State*) { return new (std::nothrow) lua_Object(); }
  static void LuaAfterCreate(lua_State*, lua_Object*) {}

protected:
  // False (with the "does not have attached Object" line) when the wrapper has no node.
  bool HasNode(const char* method) const;
  // Logs the name line of the node.
  void LogNameLine() const;
  const std::string& NodeName() const;
  // A matrix change of the node: the argument on the top is a number, popped; false and logged else.
  int Transform(lua_State* L, const char* method, int which);
  int SetMatrixFrom(lua_State* L, bool world, const char* label);
  int Relink(lua_State* L, bool link);

  bool m_bDebugOutput = false;
  float m_fDebugBoxSize = 50.0f;
  Object* m_pObject = nullptr;
  Scene* m_pScene = nullptr;
  AnimationController* m_pAnimationController = nullptr;
  int m_nKind = 1;
};

class lua_GeomObject : public lua_Object {
public:
  lua_GeomObject() { m_nKind = 2; }
  ~lua_GeomObject() override;

  GeomObject* GetGeomObject() const;

  int Clone(lua_State* L);
  int IsVisible(lua_State* L);
  int SetVisible(lua_State* L);
  int AddMeshAnimation(lua_State* L);
  int AddSkeletalAnimation(lua_State* L);
  int SetMaterial(lua_State* L);
  int GetMaterialName(lua_State* L);

  static const char* LuaClassName() { return "lua_GeomObject"; }
  static const LuaMethodEntry<lua_GeomObject>* LuaMethods();
  static lua_GeomObject* LuaCreate(lua_State*) { return new (std::nothrow) lua_GeomObject(); }
  static void LuaAfterCreate(lua_State*, lua_GeomObject*) {}

private:
  void LogGeomNameLine() const;
};

void RegisterLuaObject(lua_State* L);
void RegisterLuaGeomObject(lua_State* L);
