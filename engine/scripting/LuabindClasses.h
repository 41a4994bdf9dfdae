// The engine classes the units' scripts see through luabind: Material, Mesh, Object, GeomObject,
// Scene and TuningControl, as non-owning references. luabind stays inside LuabindClasses.cpp.
#pragma once

struct lua_State;
class Scene;
class TuningControl;

// luabind::open, then the six classes in their order. False (logged) when luabind failed.
bool RegisterLuabindClasses(lua_State* L);
// The globals "UnitScene" and "Ctrl" (nil for null). False (logged) when luabind failed.
bool SetLuabindGlobals(lua_State* L, Scene* scene, TuningControl* control);
bool SetLuabindUnitScene(lua_State* L, Scene* scene);
