/*
 * Registers engine classes with luabind for one Lua state, sets the globals UnitScene and Ctrl,
 * and lets a script function follow a TuningControl value. RegisterLuabindClasses has to run first
 * on a state, because it opens luabind and creates the registry link list that LinkAdaptor appends
 * to. Each link keeps its function in a LinkShared that two things reach: every copy of the
 * handler held by the tuning control, and a weak entry in the link list. When the state closes,
 * the list's __gc empties each function, so handlers that outlive the state return at once. The
 * three exported functions catch std::exception, log it with the "LUA: " prefix and return false.
 */
#include "engine/scripting/LuabindClasses.h"

#include "engine/core/Log.h"
#include "engine/core/lua/LuaSandbox.h"
#include "engine/effects/Material.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Object.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/LuaCalls.h"
#include "engine/tuning/TuningControl.h"

extern "C" {
#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>
}
#include <luabind/luabind.hpp>
#include <luabind/object.hpp>

#include <algorithm>
#include <exception>
#include <vector>
#include <memory>
#include <sstream>
#include <string>

namespace {

// ---- text forms: the stream's pointer output gives what "%p" gives on the target ----

void PushText(lua_State* L, const std::string& head, const void* address) {
  // The head carries the opening text, e.g. "Mesh(0x", and the closing parenthesis is added here.
  std::ostringstream text;
  text << head << std::hex << FormatPointer(address) << ")";
  const std::string s = text.str();
  // The explicit size keeps the whole text even when a name holds a zero byte.
  lua_pushlstring(L, s.data(), s.size());
}

// Bound as __tostring below, so luabind passes the bound pointer as the argument.
void MaterialText(lua_State* L, Material* m) { PushText(L, "Object(" + m->GetName() + ", 0x", m); }
void MeshText(lua_State* L, Mesh* m) { PushText(L, "Mesh(0x", m); }
void ObjectText(lua_State* L, Object* o) { PushText(L, "Object(" + o->GetName() + ", 0x", o); }
void GeomObjectText(lua_State* L, GeomObject* o) { PushText(L, "GeomObject(" + o->GetName() + ", 0x", o); }
void SceneText(lua_State* L, Scene* s) { PushText(L, "Scene(0x", s); }

// ---- TuningControl adaptors ----

// A script value linked to a tuning value. It lives on the main thread: the coroutine that linked it
// may be collected long before the value changes. Once AddParameterLink has returned, a failing call
// is logged here instead of leaving the tuning control as an exception. The tuning control may
// outlive the state: closing the state lets every link of it go (LinkList below), and a link whose
// state is gone does nothing.
struct LinkShared {
  // Holds a reference in the main thread's state. LinkListCollect resets it to an invalid object,
  // and operator() checks for that.
  luabind::object function;
  bool armed = false;
};

struct LuaLinkHandler {
  std::shared_ptr<LinkShared> shared;

  // Every copy of this handler shares one LinkShared, so clearing the function or arming it
  // reaches all of the copies at once.
  void operator()(float value) const {
    if (!shared->function.is_valid()) return;
    lua_State* L = shared->function.interpreter();
    LuaSandbox::Entry entry(L, luacalls::g_nFrameBudget);
    try {
      luabind::call_function<void>(shared->function, value);
    } catch (const luabind::error& e) {
      if (!shared->armed) throw;
      // On a luabind::error the error value is still on the top of the failing state. A number is
      // converted by lua_tostring, any other non-string is logged as a fixed text, and the value
      // is popped so repeated failures do not grow the stack.
      lua_State* state = e.state();
      const char* text = state ? lua_tostring(state, -1) : nullptr;
      LogMessage("LUA: %s\n", text ? text : "(error object is not a string)");
      if (state) lua_pop(state, 1);
    } catch (const std::exception& e) {
      if (!shared->armed) throw;
      LogMessage("LUA: %s\n", e.what());
    }
  }
};

// The links of one state, in a registry userdata whose "__gc" lets them go while the state still works.
const char kLinkListKey[] = "lumivale.TuningLinks";
// Weak pointers, so the list never keeps a link alive. Expired entries are pruned in LinkAdaptor.
typedef std::vector<std::weak_ptr<LinkShared>> LinkList;

// Runs as __gc of the registry userdata. It resets every function still linked, frees the list and
// nulls the slot, so a second call or a later GetLinkList finds no list.
int LinkListCollect(lua_State* L) {
  LinkList** list = static_cast<LinkList**>(lua_touserdata(L, 1));
  if (!list || !*list) return 0;
  for (const std::weak_ptr<LinkShared>& link : **list)
    if (std::shared_ptr<LinkShared> shared = link.lock()) shared->function = luabind::object();
  delete *list;
  *list = nullptr;
  return 0;
}

void MakeLinkList(lua_State* L) {
  // The slot stays null until the __gc metatable is set and the list is allocated. Both
  // LinkListCollect and GetLinkList treat a null slot as no list.
  LinkList** list = static_cast<LinkList**>(lua_newuserdata(L, sizeof(LinkList*)));
  *list = nullptr;
  lua_newtable(L);
  lua_pushcfunction(L, LinkListCollect);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  *list = new LinkList();
  // A second call on the same state replaces the previous userdata, and that userdata's __gc frees
  // the old list when it is collected.
  lua_setfield(L, LUA_REGISTRYINDEX, kLinkListKey);
}

LinkList* GetLinkList(lua_State* L) {
  // When the key is absent, the pushed value is nil, lua_touserdata gives NULL and the result is
  // nullptr.
  lua_getfield(L, LUA_REGISTRYINDEX, kLinkListKey);
  LinkList** list = static_cast<LinkList**>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return list ? *list : nullptr;
}

// Bound as TuningControl:AddParameterLink(name, handler). The handler is pushed on the calling
// thread and moved to the main thread, so the stored reference stays valid after that coroutine is
// collected.
void LinkAdaptor(TuningControl* control, const std::string& name, const luabind::object& handler) {
  lua_State* L = handler.interpreter();
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
  lua_State* main = lua_tothread(L, -1);
  lua_pop(L, 1);
  handler.push(L);
  // When the caller already is the main thread, the value is taken where it stands.
  if (main != L) lua_xmove(L, main, 1);
  LuaLinkHandler link{std::make_shared<LinkShared>()};
  link.shared->function = luabind::object(luabind::from_stack(main, -1));
  lua_pop(main, 1);
  if (LinkList* list = GetLinkList(main)) {
    // Expired entries are pruned before appending, so the list only grows with live links.
    list->erase(std::remove_if(list->begin(), list->end(), [](const std::weak_ptr<LinkShared>& w) { return w.expired(); }),
                list->end());
    list->push_back(link.shared);
  }
  // Kept here so the flag can still be set after the link has been handed to the control.
  std::shared_ptr<LinkShared> shared = link.shared;
  control->AddParameterLink(name, link);
  // From this point on, handler errors are logged instead of rethrown.
  shared->armed = true;
}

float GetAdaptor(TuningControl* control, const std::string& name, float defaultValue) {
  // Dereferences the pointer that Get returns, giving the current float value.
  return *control->Get(name, defaultValue);
}

}  // namespace

bool RegisterLuabindClasses(lua_State* L) {
  using namespace luabind;
  try {
    // luabind::open has to precede the class_ registrations and the link list.
    open(L);
    MakeLinkList(L);
    module(L)[class_<Material>("Material")
                  .def("__tostring", &MaterialText)
                  .def("SetEffectNameTemplate", &Material::SetEffectNameTemplate)];
    module(L)[class_<Mesh>("Mesh")
                  .def("__tostring", &MeshText)
                  .def("GetMaterial", &Mesh::GetMaterial)
                  .def("SetEnableHardwareSkinning", &Mesh::SetEnableHardwareSkinning)];
    module(L)[class_<Object>("Object")
                  .def("__tostring", &ObjectText)
                  .def("GetName", &Object::GetName)
                  .def("StartMatrixAnimation", &Object::StartMatrixAnimation)];
    // Declaring Object as the base lets Object's methods apply to GeomObject values too.
    module(L)[class_<GeomObject, Object>("GeomObject")
                  .def("__tostring", &GeomObjectText)
                  .def("GetNumMeshes", &GeomObject::GetNumMeshes)
                  .def("GetMesh", static_cast<Mesh* (GeomObject::*)(unsigned) const>(&GeomObject::GetMesh))
                  .def("SetEnableHardwareSkinning", &GeomObject::SetEnableHardwareSkinning)
                  .def("SetVisible", &GeomObject::SetVisible)
                  .def("EnableAmbient", &GeomObject::EnableAmbient)];
    module(L)[class_<Scene>("Scene").def("__tostring", &SceneText).def("GetGeomObject", &Scene::GetGeomObject)];
    module(L)[class_<TuningControl>("TuningControl")
                  .def("AddParameterLink", &LinkAdaptor)
                  .def("Get", &GetAdaptor)];
  } catch (const std::exception& e) {
    LogMessage("LUA: %s\n", e.what());
    return false;
  }
  return true;
}

namespace {
// Uses lua_setglobal, unlike the raw helpers in LuaGlobals.h.
void SetNil(lua_State* L, const char* name) {
  lua_pushnil(L);
  lua_setglobal(L, name);
}
}  // namespace

bool SetLuabindUnitScene(lua_State* L, Scene* scene) {
  try {
    // Stores the pointer without ownership. The Scene must outlive the script's use of UnitScene.
    if (scene)
      luabind::globals(L)["UnitScene"] = scene;
    else
      SetNil(L, "UnitScene");
  } catch (const std::exception& e) {
    LogMessage("LUA: %s\n", e.what());
    return false;
  }
  return true;
}

bool SetLuabindGlobals(lua_State* L, Scene* scene, TuningControl* control) {
  // When UnitScene fails, Ctrl is left as it was.
  if (!SetLuabindUnitScene(L, scene)) return false;
  try {
    if (control)
      luabind::globals(L)["Ctrl"] = control;
    else
      SetNil(L, "Ctrl");
  } catch (const std::exception& e) {
    LogMessage("LUA: %s\n", e.what());
    return false;
  }
  return true;
}
