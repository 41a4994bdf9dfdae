/*
 * Gives scripts access to one Scene's nodes by name. GetObject and GetGeomObject wrap a registered
 * node in a lua_Object or a lua_GeomObject and store the wrapper as a global named after the node.
 * A registry reference to each wrapper is kept in m_Wrappers, so later lookups read the global.
 * FillTable copies matching node names into a script table, and CloneUnitObject clones a unit's
 * model subtree under a suffix. lua_Proxy calls Update each frame for debug drawing and calls
 * DeleteLuaObjects before deleting the scene wrapper.
 */
#include "engine/scripting/lua_Scene.h"

#include "engine/core/Log.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/NamePattern.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/LuaGlobals.h"
#include "engine/scripting/lua_Object.h"

#include <deque>
#include <map>

static const LuaMethodEntry<lua_Scene> kSceneMethods[] = {
    {"GetObject", &lua_Scene::GetObject},
    {"GetGeomObject", &lua_Scene::GetGeomObject},
    {"FillTableWithObjectNames", &lua_Scene::FillTableWithObjectNames},
    {"FillTableWithGeomObjectNames", &lua_Scene::FillTableWithGeomObjectNames},
    {"CloneUnitObject", &lua_Scene::CloneUnitObject},
    {"HasObject", &lua_Scene::HasObject},
    {nullptr, nullptr},
};

const LuaMethodEntry<lua_Scene>* lua_Scene::LuaMethods() { return kSceneMethods; }

void RegisterLuaScene(lua_State* L) { LuaClassBinder<lua_Scene>::Register(L); }

namespace {
// The registered node of that exact name, or null.
Object* Registered(Scene* scene, const std::string& name) {
  // A null scene yields null, so every lookup below then reports no node.
  if (!scene) return nullptr;
  auto it = scene->GetObjects().find(name);
  return it == scene->GetObjects().end() ? nullptr : it->second;
}

// The scene's argument rule: the top must be a string (or number), popped.
bool PopName(lua_State* L, std::string& name) {
  // Numbers pass too, since lua_isstring accepts them.
  if (lua_gettop(L) == 0 || !lua_isstring(L, -1)) {
    LogMessage("Error in function Scene:GetObject bad parameters\n");
    return false;
  }
  return LuaPopString(L, lua_gettop(L), name);
}

// "(.+)(_Dummy01|_Bip01)" as a whole match, without a regular expression: the ending and a
// non-empty head of characters '.' matches.
bool SplitModelName(const std::string& name, std::string& head, std::string& tail) {
  for (const char* ending : {"_Dummy01", "_Bip01"}) {
    const std::string e(ending);
    // The name must be longer than the ending: Tank_Bip01 splits into Tank and _Bip01, while
    // _Bip01 alone does not split. _Dummy01 is tried first.
    if (name.size() <= e.size() || name.compare(name.size() - e.size(), e.size(), e) != 0) continue;
    head = name.substr(0, name.size() - e.size());
    if (head.find_first_of("\r\n") != std::string::npos) return false;
    tail = e;
    return true;
  }
  return false;
}
}  // namespace

lua_Scene::~lua_Scene() {
  // Releases the references only; the wrappers themselves are deleted by DeleteLuaObjects.
  for (const Wrapper& w : m_Wrappers) luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, w.ref);
}

bool lua_Scene::AddWrapper(lua_State* L, lua_Object* wrapper) {
  // A wrapper already listed takes no second reference. The userdata on top is copied for the
  // registry and stays on the stack for the caller.
  if (HasWrapper(wrapper)) return false;
  lua_pushvalue(L, -1);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  m_Wrappers.push_back({wrapper, ref});
  return true;
}

bool lua_Scene::HasWrapper(const lua_Object* wrapper) const {
  for (const Wrapper& w : m_Wrappers)
    if (w.object == wrapper) return true;
  return false;
}

bool lua_Scene::HasWrapperFor(const Object* object) const {
  for (const Wrapper& w : m_Wrappers)
    if (w.object->GetObject() == object) return true;
  return false;
}

bool lua_Scene::HasWrapperNamed(const std::string& name) const {
  for (const Wrapper& w : m_Wrappers)
    if (w.object->GetObject() && w.object->GetObject()->GetName() == name) return true;
  return false;
}

void lua_Scene::DeleteLuaObject(lua_State* L, const Wrapper& wrapper) {
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, wrapper.ref);
  LuaObjectUserdata* ud = static_cast<LuaObjectUserdata*>(lua_touserdata(L, -1));
  // Deletes only when the referenced userdata still holds this wrapper; the reference is released
  // in either case.
  if (ud && ud->m_pObject == wrapper.object) {
    delete wrapper.object;
    LuaDetachUserdata(L, -1);
  }
  lua_pop(L, 1);
  luaL_unref(L, LUA_REGISTRYINDEX, wrapper.ref);
  LuaStackCheck(L, "lua_Scene::DeleteLuaObject", top);
}

void lua_Scene::DeleteLuaObjects(lua_State* L) {
  std::vector<Wrapper> wrappers;
  // Swapping empties m_Wrappers before any delete, so the destructor does not release these
  // references a second time.
  wrappers.swap(m_Wrappers);
  for (const Wrapper& w : wrappers)
    if (w.object->GetKind() == 1 || w.object->GetKind() == 2) DeleteLuaObject(L, w);
}

void lua_Scene::Update() {
  // Draws every listed wrapper, whatever its kind.
  for (const Wrapper& w : m_Wrappers) w.object->DrawDebugInfo();
}

int lua_Scene::Wrap(lua_State* L, const std::string& name, Object* object, bool geometry) {
  // On failure nil is pushed. On success the wrapper becomes the global named after the node and
  // is pushed back, replacing any earlier global of that name.
  lua_Object* wrapper = geometry ? static_cast<lua_Object*>(LuaClassBinder<lua_GeomObject>::CreateInstance(L))
                                 : LuaClassBinder<lua_Object>::CreateInstance(L);
  if (!wrapper) {
    LogMessage("LUA: %s\n", LuaErrorText(L, -1).c_str());
    lua_pop(L, 1);
    lua_pushnil(L);
    return 1;
  }
  wrapper->SetObject(object, m_pScene);
  AddWrapper(L, wrapper);
  LuaRawSetGlobal(L, name.c_str());
  LuaRawGetGlobal(L, name.c_str());
  return 1;
}

int lua_Scene::GetObject(lua_State* L) {
  std::string name;
  if (!PopName(L, name)) {
    lua_pushnil(L);
    return 1;
  }
  // Any wrapper with that node name is returned from its global, including a lua_GeomObject made
  // by GetGeomObject.
  if (HasWrapperNamed(name)) {
    LuaRawGetGlobal(L, name.c_str());
    return 1;
  }
  if (Object* object = Registered(m_pScene, name)) return Wrap(L, name, object, false);
  LogMessage("Error in function Scene:GetObject() no object with name \"%s\"\n", name.c_str());
  lua_pushnil(L);
  return 1;
}

int lua_Scene::GetGeomObject(lua_State* L) {
  std::string name;
  if (!PopName(L, name)) {
    lua_pushnil(L);
    return 1;
  }
  for (const Wrapper& w : m_Wrappers) {
    // Only a kind 2 wrapper is reused. A kind 1 wrapper of the same name logs a warning, and Wrap
    // below then makes a geometry wrapper that takes over the global of that name.
    if (!w.object->GetObject() || w.object->GetObject()->GetName() != name) continue;
    if (w.object->GetKind() == 2) {
      LuaRawGetGlobal(L, name.c_str());
      return 1;
    }
    LogMessage("Warning. There is object and GeomObject in scene with name \"%s\"\n", name.c_str());
  }
  Object* object = Registered(m_pScene, name);
  if (object && object->GetType() == OBJECT_GEOMETRY) return Wrap(L, name, object, true);
  LogMessage("Error in function Scene:GetGeomObject() no object with name \"%s\"\n", name.c_str());
  lua_pushnil(L);
  return 1;
}

int lua_Scene::FillTable(lua_State* L, bool geometryOnly) {
  const char* function = geometryOnly ? "Scene::FillTableWithGeomObjectNames" : "CUnit::FillTableWithObjects";
  // Expects the table below the pattern string. After the pattern is popped, exactly one value
  // must remain; otherwise the stack is cleared and nothing is returned.
  if (lua_gettop(L) == 0 || !lua_isstring(L, -1)) {
    LogMessage("Error at function %s bad parameter 1, expected string.\n", function);
    return 0;
  }
  const int expected = lua_gettop(L) - 1;
  std::string pattern;
  LuaPopString(L, lua_gettop(L), pattern);
  if (lua_gettop(L) != 1) {
    lua_settop(L, 0);
    LogMessage("Error at function %s invalid parameter count.\n", function);
    return 0;
  }
  int n = 0;
  // Names go to t[1]..t[n] in the scene map's order, so three matches fill t[1..3] and return 3. A
  // missing scene, a non-table argument or an invalid pattern leaves n at 0, and entries past n
  // keep their old values.
  if (m_pScene && lua_istable(L, 1)) {
    const std::shared_ptr<const NamePattern> compiled = CompileNamePattern(pattern);
    if (compiled->IsValid()) {
      for (const auto& entry : m_pScene->GetObjects()) {
        if (!entry.second || (geometryOnly && entry.second->GetType() != OBJECT_GEOMETRY)) continue;
        if (!compiled->Matches(entry.first)) continue;
        lua_pushstring(L, entry.second->GetName().c_str());
        lua_rawseti(L, 1, ++n);
      }
    }
  }
  // The count replaces the table, so two arguments in give one result out, the expected depth.
  lua_pop(L, 1);
  lua_pushinteger(L, n);
  LuaStackCheck(L, geometryOnly ? "Scene::FillTableWithGeomObjectNames" : "Scene::FillTableWithObjects", expected);
  return 1;
}

int lua_Scene::FillTableWithObjectNames(lua_State* L) { return FillTable(L, false); }

int lua_Scene::FillTableWithGeomObjectNames(lua_State* L) { return FillTable(L, true); }

int lua_Scene::CloneUnitObject(lua_State* L) {
  bool copy = true;
  // A trailing boolean is optional and defaults to true; the two strings are then read from the
  // top, first the suffix and then the name.
  if (lua_gettop(L) > 0 && lua_type(L, -1) == LUA_TBOOLEAN) {
    copy = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
  }
  std::string suffix, name;
  if (!LuaPopString(L, lua_gettop(L), suffix)) {
    LogMessage("Error at function Scene::CloneUnitObject bad parameter 2, expected string.\n");
    return 0;
  }
  if (!LuaPopString(L, lua_gettop(L), name)) {
    LogMessage("Error at function Scene::CloneUnitObject bad parameter 1, expected string.\n");
    return 0;
  }
  Object* object = Registered(m_pScene, name);
  if (!object || object->GetType() != OBJECT_GEOMETRY) {
    LogMessage("Error at function Scene::CloneUnitObject. Failed to find unit object %s in scene.\n", name.c_str());
    return 0;
  }
  // The cloned root is the node's parent, which must itself have a parent; the named node is
  // cloned as part of that subtree.
  Object* model = object->GetParent();
  if (!model || !model->GetParent()) {
    LogMessage("Error at function Scene::CloneUnitObject. Unit object %s has no model node.\n", name.c_str());
    return 0;
  }
  CloneUnitModel(model, suffix, m_pScene, copy);
  // The pushed name is built from the arguments, so Turret and _2 give Turret_2; it is not read
  // from the clones.
  lua_pushstring(L, (name + suffix).c_str());
  return 1;
}

int lua_Scene::HasObject(lua_State* L) {
  std::string name;
  if (!PopName(L, name)) {
    // A bad argument answers false rather than nil.
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, Registered(m_pScene, name) != nullptr);
  return 1;
}

void lua_Scene::CloneUnitModel(Object* root, const std::string& suffix, Scene* scene, bool copy) {
  std::vector<Object*> nodes;
  // Breadth-first order puts every parent before its children, so a child's parent clone is
  // already in clones when the child is reached.
  std::deque<Object*> queue{root};
  while (!queue.empty()) {
    Object* node = queue.front();
    queue.pop_front();
    nodes.push_back(node);
    for (Object* child : node->GetChildren()) queue.push_back(child);
  }
  std::map<Object*, GeomObject*> clones;
  std::vector<GeomObject*> made;
  for (Object* node : nodes) {
    // Non-geometry nodes are not cloned; geometry beneath them attaches to the original parent.
    if (node->GetType() != OBJECT_GEOMETRY) continue;
    auto found = clones.find(node->GetParent());
    Object* parent = found != clones.end() ? found->second : node->GetParent();
    GeomObject* clone = GeomObject::Clone(static_cast<GeomObject*>(node), suffix, scene, parent, copy, false, false);
    // Moves the clone from the parent that Clone gave it to the parent chosen above.
    if (clone->GetParent()) clone->GetParent()->RemoveChild(clone);
    if (parent) parent->AddChild(clone);
    std::string head, tail;
    // Names with these endings keep the ending last: Tank_Bip01 with suffix _2 becomes
    // Tank_2_Bip01.
    if (SplitModelName(node->GetName(), head, tail)) clone->SetName(head + suffix + tail);
    clones[node] = clone;
    made.push_back(clone);
    // A clone whose name is already registered is still offered to AddObject, which refuses it,
    // and is then handed to DeleteAfterRegistry.
    if (scene->GetObjects().count(clone->GetName())) {
      scene->AddObject(clone);  // logs the refusal
      scene->DeleteAfterRegistry(clone);
    } else {
      scene->AddObject(clone);
    }
  }
  // Every clone, refused ones included, gets the suffix on its meshes' bone names.
  for (GeomObject* clone : made)
    for (uint64_t i = 0; i < clone->GetNumMeshes(); ++i) clone->GetMesh(unsigned(i))->AddBoneNameSuffix(suffix);
}
