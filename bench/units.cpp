// Figures of the units' per-frame update on the null back end, for 100, 1,000 and 10,000 box figures
// at one per 25 m² (a square grid 5 m apart) on a flat walk net: us per frame of UnitManager::Update
// with lua_Proxy::OnRender (the fastest of three runs), ns per unit and its ratio to the figure at 100
// units, for
//   placing    each figure stepping round a small circle with SetPosition (a neighbour scan a step);
//   (a) path   each walking its own closed custom path with Move and Continue, as Unit:HumanAI does;
//   (b) MoveTo each going back and forth over 30 m, neighbours the other way, collisions on (radius
//              0.4, pushing and priority while resolving on).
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
#include "tests/engine/scripting/walk_surface_fixtures.h"

#include <lumivale/paths.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Set before each scene: Count, Side (figures a row) and Margin (metres of net round the grid).
const char kCommon[] =
    "UnitSurface = 'Walk_surface_01'\r\n"
    "function lua_Proxy:Init() end\r\n"
    "function lua_Proxy:Render() end\r\n"
    "function Spot(i) return Margin + (i % Side) * 5, Margin + math.floor(i / Side) * 5 end\r\n";

struct Scenario {
  const char* label;
  const char* script;
};

const Scenario kScenarios[] = {
    {"placing",
     "function Unit:Circle()\r\n"
     "  local p = self:GetPosition() local x, y, t = p[1], p[2], 0\r\n"
     "  while true do t = t + 0.04 self:SetPosition(x + math.cos(t), y + math.sin(t), 0) coroutine.yield() end\r\n"
     "end\r\n"
     "function UnitManager:Init()\r\n"
     "  for i = 0, Count - 1 do\r\n"
     "    local u = self:AddUnit('Figure_dummy', 'Figure', 'U' .. i, 'Circle')\r\n"
     "    u:SetRadius(0.4) u:SetGetPositionFromSurface(false)\r\n"
     "    local x, y = Spot(i) u:ForceSetPosition(x + 1, y, 0)\r\n"
     "  end\r\n"
     "end\r\n"},
    {"(a) path",
     "function Unit:Walk()\r\n"
     "  while true do\r\n"
     "    while not self:OnPosition() do self:Move() self:Continue() end\r\n"
     "    self:Continue()\r\n"
     "  end\r\n"
     "end\r\n"
     "function UnitManager:Init()\r\n"
     "  for i = 0, Count - 1 do\r\n"
     "    local x, y = Spot(i)\r\n"
     "    for _, c in ipairs({{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}}) do\r\n"
     "      self:AddCustomPathPoint(x + c[1], y + c[2], 0)\r\n"
     "    end\r\n"
     "    self:BuildCustomPath('P' .. i, 'Polyline') self:SetPathLoop('P' .. i, true)\r\n"
     "    local u = self:AddUnit('Figure_dummy', 'Figure', 'U' .. i, 'Walk')\r\n"
     "    u:SetRadius(0.4) u:SetSpeed(1.2) u:ForceSetPosition(x, y, 0)\r\n"
     "    u:SetCustomPath('P' .. i) u:SetPathLoop(true)\r\n"
     "  end\r\n"
     "end\r\n"},
    {"(b) MoveTo",
     "function Unit:Shuttle()\r\n"
     "  local p = self:GetPosition() local x, y = p[1], p[2]\r\n"
     "  local ends = {x + self.Way * 30, x} local i = 1\r\n"
     "  while true do\r\n"
     "    self:MoveTo(ends[i], y, 0)\r\n"
     "    if self:OnPosition() then i = 3 - i end\r\n"
     "    coroutine.yield()\r\n"
     "  end\r\n"
     "end\r\n"
     "function UnitManager:Init()\r\n"
     "  for i = 0, Count - 1 do\r\n"
     "    local u = self:AddUnit('Figure_dummy', 'Figure', 'U' .. i, 'Shuttle')\r\n"
     "    u.Way = i % 2 == 0 and 1 or -1\r\n"
     "    u:SetRadius(0.4) u:SetSpeed(1.2) u:PushLowerPriorityFromPath(true)\r\n"
     "    u:SetAllowPriorityWhileResolving(true)\r\n"
     "    local x, y = Spot(i) u:ForceSetPosition(x, y, 0)\r\n"
     "  end\r\n"
     "end\r\n"},
};

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Optional arguments, for profiling one case: the scenario's index (0-2) and the unit count.
int main(int argc, char** argv) {
  const int onlyScenario = argc > 1 ? std::atoi(argv[1]) : -1;
  const int onlyCount = argc > 2 ? std::atoi(argv[2]) : -1;
  SetTestTimerMode();
  GetGlobalTimer()->SetSpeed(0.04f);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3DDevice9* device = CreateBenchDevice(d3d);
  if (!device) return std::fprintf(stderr, "no device\n"), 1;
  CDeviceStateManager::Instance()->SetDevice(device);

  const std::string folder = "/tmp/lumivale_bench_units_" + std::to_string(getpid());
  mkdir(folder.c_str(), 0700);
  Storage::CDiskStorage disk;
  disk.SetRoot(platform::ToWindowsPath(folder));
  Storage::GetMainStorage()->AddStorage(&disk, true);
  // The shipped utilities: Continue and its event checks as the figures' scripts run them.
  WriteFile(folder + "/UnitUtil.lua", ReadFile(std::string(LUMIVALE_SCRIPTS_DIR) + "/UnitUtil.lua"));

  const float margin = 35.0f;  // room for the 30 m shuttles on either side
  int status = 0;
  for (const Scenario& scenario : kScenarios) {
    if (onlyScenario >= 0 && &scenario != &kScenarios[onlyScenario]) continue;
    double perUnitAt100 = 0.0;
    for (int count : {100, 1000, 10000}) {
      if (onlyCount > 0 && count != onlyCount) continue;
      UnitManager::ForgetNameCounts();  // each count starts as a fresh player
      const int side = int(std::ceil(std::sqrt(double(count))));
      const float extent = 2.0f * margin + 5.0f * float(side);
      // The flat net: one node a metre (at most 1,024 a side).
      const int cells = std::min(1024, int(extent));
      WriteFile(folder + "/Units.lua", "Count = " + std::to_string(count) + "\r\nSide = " + std::to_string(side) +
                                           "\r\nMargin = " + std::to_string(margin) + "\r\nWidthCells = " +
                                           std::to_string(cells) + "\r\nHeightCells = " + std::to_string(cells) +
                                           "\r\n" + kCommon + scenario.script);
      Scene scene(device);
      ScenePack::Scene data;
      scene.AddObject(new GeomObject(
          *scenefixture::AddGeom(data, "Walk_surface_01", "",
                                 {walkfixture::HeightField(10, 10, extent / 10.0f, walkfixture::Flat)}),
          &scene));
      Object* dummy = new Object(std::string("Figure_dummy"));
      scene.AddObject(dummy);
      GeomObject* mesh = new GeomObject(std::string("Figure"));
      dummy->AddChild(mesh);
      scene.AddObject(mesh);
      TuningControl tuning;
      UnitController controller;
      if (!controller.Init(&scene, &tuning, "Units.lua", "UnitSurface.bin") ||
          controller.GetManager()->GetUnitsCount() != count) {
        std::fprintf(stderr, "%s: the units did not start:\n%s", scenario.label, GetProgramLog()->GetText().c_str());
        status = 1;
        break;
      }
      lua_State* L = controller.GetLuaState();
      auto frame = [&](long) {
        GetGlobalTimer()->Update();
        controller.GetManager()->Update(L);
        controller.GetProxy()->OnRender(L);
      };
      for (long i = 0; i < 5; ++i) frame(i);  // every coroutine past its start
      // The fastest of three runs: the figure least disturbed by whatever else the machine does.
      const long frames = count >= 10000 ? 20 : 200;
      double us = 1e300;
      for (int run = 0; run < 3; ++run) us = std::min(us, NanosecondsPer(frames, frame) / 1000.0);
      const double perUnit = us * 1000.0 / count;
      if (count == 100 || perUnitAt100 == 0.0) perUnitAt100 = perUnit;
      std::printf("%-11s %5d units: %10.1f us per frame, %7.1f ns per unit, %5.2f x the ns per unit at 100\n",
                  scenario.label, count, us, perUnit, perUnit / perUnitAt100);
    }
  }
  Storage::GetMainStorage()->RemoveStorage(&disk);
  for (const char* name : {"UnitUtil.lua", "Units.lua"}) std::remove((folder + "/" + name).c_str());
  rmdir(folder.c_str());
  device->Release();
  d3d->Release();
  return status;
}
