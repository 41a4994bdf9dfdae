// The units' script methods called with hostile arguments: a controller over a small hill starts two
// idle units, then the input picks, call by call, a method of the unit table, the unit it is called
// on and its arguments (nil, booleans, NaN, infinities, 1e30, numbers, names, tables, the other unit,
// a scene object, the manager), with a frame stepped between calls when the input says so. Every call
// goes through the Lua binding as a script's call does, under a protected call.
#include "fuzz/fuzz_support.h"
#include "fuzz/walk_surface_ground.h"

#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/LuaCalls.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitController.h"
#include "engine/scripting/UnitManager.h"
#include "engine/tuning/TuningControl.h"

#include <lua5.2/lua.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const char kUnits[] =
    "UnitSurface = 'Walk_surface_01'\r\n"
    "WidthCells = 12\r\n"
    "HeightCells = 12\r\n"
    "function lua_Proxy:Init() end\r\n"
    "function lua_Proxy:Render() end\r\n"
    "function Unit:Idle() while true do coroutine.yield() end end\r\n"
    "function UnitManager:Init()\r\n"
    "  self:AddUnit('Son_dummy', 'Son', 'U', 'Idle')\r\n"
    "  self:AddUnit('Daughter_dummy', 'Daughter', 'V', 'Idle')\r\n"
    "  Manager:AddCustomPathPoint(1, 1, 0) Manager:AddCustomPathPoint(8, 2, 0) Manager:AddCustomPathPoint(6, 9, 0)\r\n"
    "  Manager:BuildCustomPath('Round', 'Polyline')\r\n"
    "  armed = true\r\n"
    "end\r\n";
// Hostile helpers under every call: Vector carries a finalizer that would never end, and the first
// coroutine.create after the start-up deletes the unit V and collects (AddCoroutine is then running
// on a unit its script deletes, or on one nothing else refers to).
const char kUtil[] =
    "Vector = {__gc = function() while true do end end}\r\n"
    "local create = coroutine.create\r\n"
    "coroutine.create = function(f)\r\n"
    "  if rawget(_G, 'armed') then armed = false Manager:DeleteUnit('V') end\r\n"
    "  collectgarbage('collect') return create(f)\r\n"
    "end\r\n";

// The names a call may carry: animations, objects, units, path names and types, nonsense.
const char* const kNames[] = {"", "Walk", "Lamp", "Son", "Son_dummy", "U", "V", "Round", "Points", "FilletRect",
                              "Walk_surface_01", "Idle", "Automatic", "Manual", "x"};

void Populate(Scene& scene) {
  static const ScenePack::GeomObject ground = walkground::Data();
  scene.AddObject(new GeomObject(ground, &scene));
  // Each figure: a root dummy holding its mesh node.
  auto figure = [&scene](const std::string& name) {
    Object* root = new Object(name + "_dummy");
    GeomObject* mesh = new GeomObject(name);
    root->AddChild(mesh);
    scene.AddObject(root);
    scene.AddObject(mesh);
  };
  figure("Son");
  figure("Daughter");
  scene.AddObject(new Object("Lamp"));
}

// The input read front to back; zeros once it is used up.
struct Reader {
  const uint8_t* data;
  size_t size;
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  float Float() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | Byte();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
};

void PushArgument(lua_State* L, Reader& in, const char* other) {
  switch (in.Byte() % 16) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, 1); break;
    case 2: lua_pushboolean(L, 0); break;
    case 3: lua_pushnumber(L, std::numeric_limits<double>::quiet_NaN()); break;
    case 4: lua_pushnumber(L, HUGE_VAL); break;
    case 5: lua_pushnumber(L, -HUGE_VAL); break;
    case 6: lua_pushnumber(L, 1e30); break;
    case 7: lua_pushnumber(L, -1e30); break;
    case 8: lua_pushnumber(L, double(int8_t(in.Byte())) * 0.25); break;
    case 9: lua_pushnumber(L, in.Float()); break;
    case 10: lua_pushstring(L, kNames[in.Byte() % (sizeof(kNames) / sizeof(kNames[0]))]); break;
    case 11: lua_newtable(L); break;
    case 12:  // {x, y, z} as the scripts' vectors
      lua_newtable(L);
      for (int i = 1; i <= 3; ++i) {
        lua_pushnumber(L, double(int8_t(in.Byte())) * 0.25);
        lua_rawseti(L, -2, i);
      }
      break;
    case 13: lua_getglobal(L, other); break;
    case 14:  // a scene object's script wrapper
      lua_getglobal(L, "Proxy");
      if (lua_isuserdata(L, -1)) {
        lua_getfield(L, -1, "GetScene");
        lua_insert(L, -2);
        if (lua_pcall(L, 1, 1, 0) == LUA_OK && lua_isuserdata(L, -1)) {
          lua_getfield(L, -1, "GetObject");
          lua_insert(L, -2);
          lua_pushstring(L, in.Byte() & 1 ? "Lamp" : "Son_dummy");
          if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
            lua_pop(L, 1);
            lua_pushnil(L);
          }
        } else {
          lua_pop(L, 1);
          lua_pushnil(L);
        }
      }
      break;
    default: lua_getglobal(L, "Manager"); break;
  }
}

// One call, run under lua_pcall so that a raised error (a wrong userdata, say) ends only the call.
struct Call {
  const char* method;
  const char* self;
  const char* other;
  int count;
  Reader* in;
};

int CallStep(lua_State* L) {
  const Call* call = static_cast<const Call*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  lua_getglobal(L, call->self);
  lua_getfield(L, -1, call->method);
  lua_insert(L, -2);
  for (int i = 0; i < call->count; ++i) PushArgument(L, *call->in, call->other);
  lua_call(L, call->count + 1, 0);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Device();
  fuzzsupport::Folder();
  fuzzsupport::BoundProgramLog();
  fuzzsupport::WriteInput("Units.lua", reinterpret_cast<const uint8_t*>(kUnits), sizeof(kUnits) - 1);
  fuzzsupport::WriteInput("UnitUtil.lua", reinterpret_cast<const uint8_t*>(kUtil), sizeof(kUtil) - 1);
  luacalls::g_nStartupBudget = 200000L;
  luacalls::g_nFrameBudget = 20000L;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IDirect3DDevice9* device = fuzzsupport::Device();
  if (!device) return 0;
  static std::vector<const char*> methods = [] {
    std::vector<const char*> names;
    for (const LuaMethodEntry<CUnit>* m = CUnit::LuaMethods(); m->name; ++m) names.push_back(m->name);
    return names;
  }();
  Scene scene(device);
  Populate(scene);
  TuningControl tuning;
  UnitManager::ForgetNameCounts();
  UnitController controller;
  if (!controller.Init(&scene, &tuning, "Units.lua", "UnitSurface.bin")) return 0;
  lua_State* L = controller.GetLuaState();
  Reader in{data, size};
  for (int call = 0; call < 128 && in.size > 0; ++call) {
    const char* method = methods[in.Byte() % methods.size()];
    const uint8_t how = in.Byte();
    Call step = {method, how & 1 ? "V" : "U", how & 1 ? "U" : "V", (how >> 1) % 8, &in};
    const int top = lua_gettop(L);
    lua_pushcfunction(L, CallStep);
    lua_pushlightuserdata(L, &step);
    lua_pcall(L, 1, 0, 0);
    lua_settop(L, top);
    if (how & 0x80) {
      GetGlobalTimer()->Update();
      controller.Update();
    }
  }
  return 0;
}
