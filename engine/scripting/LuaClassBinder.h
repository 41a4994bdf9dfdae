// The binding of the script classes (lua_Proxy, lua_Scene, lua_Object, lua_GeomObject, Unit,
// UnitManager): a class table of native methods published under the class name, an instance
// metatable in the registry under the same name, and per instance a full userdata owning the engine
// object plus a Lua table of its own for script fields.
//
// Lua raises errors with longjmp. No function here keeps a C++ object with a destructor alive across
// a Lua call that can raise, and none lets a C++ exception out. A class T supplies:
//   static const char* LuaClassName();
//   static const LuaMethodEntry<T>* LuaMethods();       ended by an entry whose name is null
//   static T* LuaCreate(lua_State* L);                   no Lua call, no exception; null when out of memory
//   static void LuaAfterCreate(lua_State* L, T* object); Lua-side set-up of the new object (may raise)
#pragma once

#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>

#include <new>
#include <string>

struct LuaObjectUserdata {
  void* m_pObject;   // owned by the userdata; null once the engine deleted it
  int m_nTableRef;   // registry reference of the instance table
};

template <class T>
struct LuaMethodEntry {
  const char* name;
  int (T::*method)(lua_State*);
};

// Logs the two stack lines when the depth is not the expected one; changes nothing.
void LuaStackCheck(lua_State* L, const char* label, int expected);
// Pops the string (or number) at index into text; false and nothing changed otherwise.
bool LuaPopString(lua_State* L, int index, std::string& text);
// The object's text form "%s (%s)" with the class name and the pointer as "%p" prints it.
int LuaPushObjectText(lua_State* L, const char* className, const void* object);
// Logs "Error: method %s of %s called on a deleted object.\n".
void LuaLogDeletedObject(const char* method, const char* className);
// Engine-side deletion of an instance whose userdata is at index: the object is destroyed by the
// caller; here the pointer is nulled, the metatable removed and the instance table released.
void LuaDetachUserdata(lua_State* L, int index);

template <class T>
class LuaClassBinder {
public:
  // Registration steps 1-7; the stack is left as found.
  static void Register(lua_State* L) {
    lua_newtable(L);
    lua_pushvalue(L, -1);
    s_nClassRef = luaL_ref(L, LUA_REGISTRYINDEX);
    luaL_newmetatable(L, T::LuaClassName());
    lua_pushvalue(L, -2);
    lua_setglobal(L, T::LuaClassName());
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__metatable");
    // The index function reads the class table through its upvalue, never through the global.
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, Index, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, NewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, ToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, Collect);
    lua_setfield(L, -2, "__gc");
    lua_newtable(L);
    lua_pushcfunction(L, New);
    lua_setfield(L, -4, "new");
    lua_pushcfunction(L, New);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -3);
    for (const LuaMethodEntry<T>* entry = T::LuaMethods(); entry->name; ++entry) {
      lua_pushlightuserdata(L, const_cast<LuaMethodEntry<T>*>(entry));
      lua_pushcclosure(L, Thunk, 1);
      lua_setfield(L, -3, entry->name);
    }
    lua_pop(L, 2);
  }

  // The object of the instance at index; raises the argument type error naming the class otherwise.
  static T* Check(lua_State* L, int index) {
    LuaObjectUserdata* ud = static_cast<LuaObjectUserdata*>(luaL_checkudata(L, index, T::LuaClassName()));
    return static_cast<T*>(ud->m_pObject);
  }
  // As Check, without raising: null for anything but a live instance of the class.
  static T* Test(lua_State* L, int index) {
    LuaObjectUserdata* ud = static_cast<LuaObjectUserdata*>(luaL_testudata(L, index, T::LuaClassName()));
    return ud ? static_cast<T*>(ud->m_pObject) : nullptr;
  }

  // Engine code: calls the class table in protected mode; on success the new userdata is on the top
  // and its object is returned; on failure the error value is on the top and null is returned.
  static T* CreateInstance(lua_State* L) {
    lua_pushcfunction(L, NewProtected);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) return nullptr;
    LuaObjectUserdata* ud = static_cast<LuaObjectUserdata*>(luaL_testudata(L, -1, T::LuaClassName()));
    if (!ud || !ud->m_pObject) {
      lua_pop(L, 1);
      lua_pushliteral(L, "the class table did not create an instance");
      return nullptr;
    }
    return static_cast<T*>(ud->m_pObject);
  }

  static int s_nClassRef;

private:
  // The class table of this state is the "__metatable" of the instance metatable.
  static int NewProtected(lua_State* L) {
    luaL_getmetatable(L, T::LuaClassName());
    if (!lua_istable(L, -1)) return luaL_error(L, "class %s is not registered", T::LuaClassName());
    lua_getfield(L, -1, "__metatable");
    lua_call(L, 0, 1);
    return 1;
  }

  // "new" and "__call": the userdata gets its metatable before the object is made, so a failure
  // after it leaves an instance that "__gc" handles.
  static int New(lua_State* L) {
    if (lua_gettop(L) > 0) lua_remove(L, 1);
    LuaObjectUserdata* ud = static_cast<LuaObjectUserdata*>(lua_newuserdata(L, sizeof(LuaObjectUserdata)));
    ud->m_pObject = nullptr;
    ud->m_nTableRef = LUA_NOREF;
    luaL_setmetatable(L, T::LuaClassName());
    lua_newtable(L);
    ud->m_nTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    T* object = T::LuaCreate(L);
    if (!object) return luaL_error(L, "not enough memory");
    ud->m_pObject = object;
    T::LuaAfterCreate(L, object);
    return 1;
  }

  // The method runs one C call deeper, so the instance stays at index 1 of this frame while it runs:
  // an object only the call refers to (Unit():AddCoroutine(...)) is not collected under the method
  // when the script it calls collects garbage.
  static int Thunk(lua_State* L) {
    T* object = Check(L, 1);
    const LuaMethodEntry<T>* entry = static_cast<const LuaMethodEntry<T>*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!object) {
      LuaLogDeletedObject(entry->name, T::LuaClassName());
      return 0;
    }
    const int arguments = lua_gettop(L) - 1;
    // Lua gives a C function LUA_MINSTACK free slots above its arguments: room for the three.
    lua_pushcfunction(L, Invoke);
    lua_insert(L, 2);
    lua_pushlightuserdata(L, object);
    lua_insert(L, 3);
    lua_pushlightuserdata(L, const_cast<LuaMethodEntry<T>*>(entry));
    lua_insert(L, 4);
    lua_call(L, arguments + 2, LUA_MULTRET);
    return lua_gettop(L) - 1;
  }

  // Light userdata 1 and 2: the object and the method's entry; the method's arguments follow.
  static int Invoke(lua_State* L) {
    T* object = static_cast<T*>(lua_touserdata(L, 1));
    const LuaMethodEntry<T>* entry = static_cast<const LuaMethodEntry<T>*>(lua_touserdata(L, 2));
    lua_remove(L, 1);
    lua_remove(L, 1);
    return (object->*(entry->method))(L);
  }

  static int Index(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    LuaObjectUserdata* ud = static_cast<LuaObjectUserdata*>(lua_touserdata(L, 1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, ud->m_nTableRef);
    if (!lua_istable(L, -1)) return 0;
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    return 1;
  }

  static int NewIndex(lua_State* L) {
    LuaObjectUserdata* ud = static_cast<LuaObjectUserdata*>(lua_touserdata(L, 1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, ud->m_nTableRef);
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, 2);
      lua_pushvalue(L, 3);
      lua_settable(L, -3);
    }
    lua_settop(L, 0);
    return 0;
  }

  static int ToString(lua_State* L) {
    LuaObjectUserdata* ud = static_cast<LuaObjectUserdata*>(lua_touserdata(L, 1));
    return LuaPushObjectText(L, T::LuaClassName(), ud ? ud->m_pObject : nullptr);
  }

  static int Collect(lua_State* L) {
    LuaObjectUserdata* ud = static_cast<LuaObjectUserdata*>(lua_touserdata(L, 1));
    if (!ud) return 0;
    luaL_unref(L, LUA_REGISTRYINDEX, ud->m_nTableRef);
    ud->m_nTableRef = LUA_NOREF;
    T* object = static_cast<T*>(ud->m_pObject);
    ud->m_pObject = nullptr;
    delete object;
    return 0;
  }
};

template <class T>
int LuaClassBinder<T>::s_nClassRef = LUA_NOREF;
