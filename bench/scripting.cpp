// Figures of the units' scripting layer on the null back end: ns per script method call through the
// binding's thunk, us per proxy Render with the shipped scripts (the units' own methods stood in by
// no-ops), us per UnitManager::Update of two units, and ms per frame of a Render that spends its
// whole instruction budget.
#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/core/Timer.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/UnitController.h"
#include "engine/scripting/UnitManager.h"
#include "engine/scripting/lua_Proxy.h"
#include "engine/tuning/TuningControl.h"

#include <lumivale/paths.h>
#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench_timing.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Every method the units bring later answers 0; the path end is never reached.
const char kStandIns[] =
    "local function zero() return 0 end\n"
    "for _, n in ipairs({'SetVariable', 'GetVariable', 'SetSpeed', 'GetSpeed', 'GetScale', 'SetScale',\n"
    "  'GetRotationSpeed', 'SetRotationSpeed', 'SetCustomPath', 'SetPositionOnPath', 'GetPathLength',\n"
    "  'GetPositionOnPath', 'AddSkeletalAnimation', 'SetRadius', 'SetZPosChangeSpeed',\n"
    "  'SetCollisionExternalAnimation', 'StartUnblockedAnimation', 'StartUnblockedAnimationBlending',\n"
    "  'SetAnimationSpeed', 'IsAnimationStarted', 'Move', 'GetGeomObjectName'}) do Unit[n] = zero end\n"
    "for _, n in ipairs({'AddCustomPathPoint', 'BuildCustomPath', 'ReversePathPoints'}) do UnitManager[n] = zero end\n"
    "function Unit:OnPosition() return false end\n";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void Populate(Scene& scene) {
  scene.AddObject(new GeomObject(std::string("Walk_surface_01")));
  for (const char* person : {"Son", "Daughter"}) {
    Object* dummy = new Object(std::string(person) + "_dummy");
    scene.AddObject(dummy);
    GeomObject* mesh = new GeomObject(std::string(person));
    dummy->AddChild(mesh);
    scene.AddObject(mesh);
  }
  for (const char* name : {"Instance1#Dummy_Son_path", "Instance2#Dummy_Son_path"}) scene.AddObject(new Object(name));
}

double Microseconds(long iterations, UnitController& controller, bool render) {
  return NanosecondsPer(iterations, [&](long) {
           GetGlobalTimer()->Update();
           if (render)
             controller.GetProxy()->OnRender(controller.GetLuaState());
           else
             controller.GetManager()->Update(controller.GetLuaState());
         }) /
         1000.0;
}

}  // namespace

int main() {
  SetTestTimerMode();
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3DDevice9* device = CreateBenchDevice(d3d);
  if (!device) return std::fprintf(stderr, "no device\n"), 1;
  CDeviceStateManager::Instance()->SetDevice(device);

  const std::string folder = "/tmp/lumivale_bench_scripting_" + std::to_string(getpid());
  mkdir(folder.c_str(), 0700);
  Storage::CDiskStorage disk;
  disk.SetRoot(platform::ToWindowsPath(folder));
  Storage::GetMainStorage()->AddStorage(&disk, true);
  WriteFile(folder + "/UnitUtil.lua", ReadFile(LUMIVALE_SCRIPTS_DIR "/UnitUtil.lua"));
  WriteFile(folder + "/StandIns.lua", kStandIns);
  WriteFile(folder + "/Shipped.lua", ReadFile(LUMIVALE_SCRIPTS_DIR "/Units.lua"));
  WriteFile(folder + "/Units.lua", "dofileFromStorage('StandIns.lua') dofileFromStorage('Shipped.lua')\r\n");
  WriteFile(folder + "/Runaway.lua",
            "function lua_Proxy:Init() end\r\nfunction UnitManager:Init() end\r\n"
            "function lua_Proxy:Render() while true do end end\r\n");

  double thunkNs = 0, renderUs = 0, updateUs = 0, runawayMs = 0;
  {
    Scene scene(device);
    Populate(scene);
    TuningControl tuning;
    UnitController controller;
    if (!controller.Init(&scene, &tuning, "Units.lua", "UnitSurface.bin"))
      return std::fprintf(stderr, "the shipped scripts did not start:\n%s", GetProgramLog()->GetText().c_str()), 1;
    lua_State* L = controller.GetLuaState();
    const long calls = 2000000;
    luaL_loadstring(L, "local n = ... for i = 1, n do Proxy:GetTime() end");
    const auto start = std::chrono::steady_clock::now();
    lua_pushinteger(L, calls);
    lua_pcall(L, 1, 0, 0);
    thunkNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / calls;
    renderUs = Microseconds(20000, controller, true);
    updateUs = Microseconds(20000, controller, false);
    if (controller.GetManager()->GetUnitsCount() != 2) std::fprintf(stderr, "expected two units\n");
  }
  {
    Scene scene(device);
    Populate(scene);
    TuningControl tuning;
    UnitController controller;
    controller.Init(&scene, &tuning, "Runaway.lua", "UnitSurface.bin");
    runawayMs = Microseconds(20, controller, true) / 1000.0;
  }
  Storage::GetMainStorage()->RemoveStorage(&disk);
  for (const char* name : {"UnitUtil.lua", "StandIns.lua", "Shipped.lua", "Units.lua", "Runaway.lua"})
    std::remove((folder + "/" + name).c_str());
  rmdir(folder.c_str());
  device->Release();
  d3d->Release();

  std::printf("method call through the thunk:       %8.1f ns\n", thunkNs);
  std::printf("OnRender, shipped Render:            %8.2f us\n", renderUs);
  std::printf("UnitManager::Update, two units:      %8.2f us\n", updateUs);
  std::printf("OnRender exhausting its budget:      %8.2f ms\n", runawayMs);
  return 0;
}
