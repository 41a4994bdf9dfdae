// Figures of the units' per-frame update on the null back end: for 100, 1,000 and 10,000 figures at
// one per 25 m², each stepping round a small circle with SetPosition from its coroutine (a placement,
// so a neighbour scan), us per frame of UnitManager::Update with lua_Proxy::OnRender, ns per unit and
// its ratio to the figure at 100 units.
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
#include <sys/stat.h>
#include <unistd.h>

#include "bench_timing.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Units laid on a square grid 5 m apart, each circling its own spot at 1 m.
const char kUnits[] =
    "function lua_Proxy:Init() end\r\n"
    "function lua_Proxy:Render() end\r\n"
    "function Unit:Circle()\r\n"
    "  local p = self:GetPosition() local x, y, t = p[1], p[2], 0\r\n"
    "  while true do t = t + 0.04 self:SetPosition(x + math.cos(t), y + math.sin(t), 0) coroutine.yield() end\r\n"
    "end\r\n"
    "function UnitManager:Init()\r\n"
    "  local side = math.ceil(math.sqrt(Count))\r\n"
    "  for i = 0, Count - 1 do\r\n"
    "    local u = self:AddUnit('Figure_dummy', 'Figure', 'U' .. i, 'Circle')\r\n"
    "    u:SetRadius(0.4) u:SetGetPositionFromSurface(false)\r\n"
    "    u:ForceSetPosition((i % side) * 5 + 1, math.floor(i / side) * 5, 0)\r\n"
    "  end\r\n"
    "end\r\n";

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

int main() {
  SetTestTimerMode();
  GetGlobalTimer()->SetSpeed(0.04f);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3DDevice9* device = CreateBenchDevice(d3d);
  if (!device) return std::fprintf(stderr, "no device\n"), 1;
  CDeviceStateManager::Instance()->SetDevice(device);

  const std::string folder = "/tmp/lumivale_bench_unit_update_" + std::to_string(getpid());
  mkdir(folder.c_str(), 0700);
  Storage::CDiskStorage disk;
  disk.SetRoot(platform::ToWindowsPath(folder));
  Storage::GetMainStorage()->AddStorage(&disk, true);
  WriteFile(folder + "/UnitUtil.lua", "");

  double perUnitAt100 = 0.0;
  for (int count : {100, 1000, 10000}) {
    UnitManager::ForgetNameCounts();  // each count starts as a fresh player
    WriteFile(folder + "/Units.lua", "Count = " + std::to_string(count) + "\r\n" + kUnits);
    Scene scene(device);
    Object* dummy = new Object(std::string("Figure_dummy"));
    scene.AddObject(dummy);
    GeomObject* mesh = new GeomObject(std::string("Figure"));
    dummy->AddChild(mesh);
    scene.AddObject(mesh);
    TuningControl tuning;
    UnitController controller;
    if (!controller.Init(&scene, &tuning, "Units.lua", "UnitSurface.bin") ||
        controller.GetManager()->GetUnitsCount() != count)
      return std::fprintf(stderr, "the units did not start:\n%s", GetProgramLog()->GetText().c_str()), 1;
    lua_State* L = controller.GetLuaState();
    auto frame = [&](long) {
      GetGlobalTimer()->Update();
      controller.GetManager()->Update(L);
      controller.GetProxy()->OnRender(L);
    };
    for (long i = 0; i < 5; ++i) frame(i);  // every coroutine past its start
    const long frames = count >= 10000 ? 20 : 200;
    const double us = NanosecondsPer(frames, frame) / 1000.0;
    const double perUnit = us * 1000.0 / count;
    if (count == 100) perUnitAt100 = perUnit;
    std::printf("%5d units: %10.1f us per frame, %7.1f ns per unit, %5.2f x the ns per unit at 100\n", count, us,
                perUnit, perUnit / perUnitAt100);
  }
  Storage::GetMainStorage()->RemoveStorage(&disk);
  for (const char* name : {"UnitUtil.lua", "Units.lua"}) std::remove((folder + "/" + name).c_str());
  rmdir(folder.c_str());
  device->Release();
  d3d->Release();
  return 0;
}
