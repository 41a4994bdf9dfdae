// What the scripting tests share: a small scene on the null device, a folder of scripts mounted first
// in the main storage, a units controller started over them, and Lua run straight in its state.
#pragma once

#include "engine/effects/Material.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/scene_test_util.h"
#include "engine/scripting/UnitController.h"
#include "engine/tuning/TuningControl.h"

#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>

#include <fstream>
#include <memory>
#include <string>

namespace scripttest {

namespace sf = scenefixture;

// A units script with the three functions the engine calls, doing nothing.
const char* const kQuietUnits =
    "function lua_Proxy:Init() end\r\n"
    "function lua_Proxy:Render() end\r\n"
    "function UnitManager:Init() end\r\n";

class ScriptingTest : public ::testing::Test {
protected:
  void SetUp() override {
    device_.Create();
    scene_.reset(new Scene(device_.Device()));
    folder_.Mount("scripts");
    for (const char* name : {"Skin", "Leaves", "Bark"}) {
      Material* material = new Material();
      material->SetName(name);
      scene_->SetMaterial(name, material);
    }
    surface_ = AddGeom("Walk_surface_01", nullptr, {sf::Pane(100.0f, "Bark")});
    Object* dummy = AddNode("Dummy_Man", nullptr);
    dummy->GetLocalMatrix()._41 = 10.0f;
    AddGeom("Man", dummy, {sf::Box(2.0f, "Skin")});
    AddGeom("Tree01", nullptr, {sf::Box(1.0f, "Leaves"), sf::Box(3.0f, "Bark")});
    AddNode("Lamp", nullptr);
    for (const char* name : {"Instance1#Dummy_Son_path", "Instance10#Dummy_Son_path", "Instance2#Dummy_Son_path",
                             "XInstance3#Dummy_Son_path"})
      AddNode(name, nullptr);
    UpdateWorld();
    Write("UnitUtil.lua", "");
  }
  void TearDown() override {
    controller_.reset();
    scene_.reset();
    folder_.Unmount();
    device_.Destroy();
  }

  Object* AddNode(const std::string& name, Object* parent) {
    Object* node = new Object(name);
    if (parent) parent->AddChild(node);
    scene_->AddObject(node);
    return node;
  }
  GeomObject* AddGeom(const std::string& name, Object* parent, const std::vector<sf::MeshSpec>& meshes) {
    ScenePack::Scene data;
    GeomObject* geom = new GeomObject(*sf::AddGeom(data, name, "", meshes), scene_.get());
    if (parent) parent->AddChild(geom);
    scene_->AddObject(geom);
    return geom;
  }
  void UpdateWorld() {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    scene_->GetRoot()->UpdateWorldMatrix(identity);
    scene_->GetRoot()->UpdateHierarchy();
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_.Path(name), std::ios::binary) << text;
  }
  // Starts a controller with this units script (and the UnitUtil.lua written before).
  bool Start(const std::string& units = kQuietUnits, bool withTuning = true) {
    Write("Units.lua", units);
    controller_.reset(new UnitController());
    return controller_->Init(scene_.get(), withTuning ? &tuning_ : nullptr, "Units.lua", "UnitSurface.bin");
  }
  lua_State* L() const { return controller_->GetLuaState(); }
  // Runs code in the units' state; the error text, or "" when it ran.
  std::string Run(const std::string& code) {
    lua_State* state = L();
    const int top = lua_gettop(state);
    int status = luaL_loadbufferx(state, code.data(), code.size(), "test", "t");
    if (status == LUA_OK) status = lua_pcall(state, 0, 0, 0);
    std::string error;
    if (status != LUA_OK) {
      const char* text = lua_tostring(state, -1);
      error = text ? text : "(error object)";
    }
    lua_settop(state, top);
    return error;
  }
  // The value of a Lua expression as text (tostring).
  std::string Eval(const std::string& expression) {
    lua_State* state = L();
    const int top = lua_gettop(state);
    const std::string code = "return tostring(" + expression + ")";
    std::string result = "(error)";
    if (luaL_loadbufferx(state, code.data(), code.size(), "eval", "t") == LUA_OK && lua_pcall(state, 0, 1, 0) == 0)
      result = lua_tostring(state, -1);
    else
      result = std::string("(error) ") + (lua_tostring(state, -1) ? lua_tostring(state, -1) : "");
    lua_settop(state, top);
    return result;
  }
  double Number(const std::string& expression) { return std::stod(Eval(expression)); }

  scenetest::NullDevice device_;
  std::unique_ptr<Scene> scene_;
  scenetest::SceneFolder folder_;
  TuningControl tuning_;
  std::unique_ptr<UnitController> controller_;
  GeomObject* surface_ = nullptr;
};

}  // namespace scripttest
