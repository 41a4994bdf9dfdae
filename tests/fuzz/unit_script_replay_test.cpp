// The units script harness's findings, run through the harness's calls, each ending in its log lines:
// a table grown without end by a unit and by Render, which ran for seconds while the allocator still
// granted 64 MiB above a lowered limit (the reserve is now a quarter of the limit); Render growing a
// global table under pcall, which collected the full heap at every check without end (a collection
// now counts against the budget, and an entry past its budget ends at the next instruction); errors
// raised with megabyte texts, which took a second under AddressSanitizer only to allocate (the
// harness's memory limit is now 1 MiB).
#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/core/Timer.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/LuaCalls.h"
#include "engine/scripting/UnitController.h"
#include "engine/scripting/UnitManager.h"
#include "engine/tuning/TuningControl.h"
#include "support/log_mark.h"
#include "support/test_env.h"
#include "tests/fuzz/fuzz_case.h"

#include <lumivale/paths.h>

#include <gtest/gtest.h>

#include <d3d9.h>

#include <filesystem>
#include <fstream>

namespace {

// Runs a case as the harness does; the log it wrote.
std::string Replay(IDirect3DDevice9* device, const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(testenv::Home()) / "unit_script";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "UnitUtil.lua", std::ios::binary) << fuzzcase::ReadFile(LUMIVALE_UNIT_UTIL);
  std::ofstream(folder / "Units.lua", std::ios::binary) << fuzzcase::Read(name);
  Storage::CDiskStorage disk;
  disk.SetRoot(platform::ToWindowsPath(folder.string()));
  Storage::GetMainStorage()->AddStorage(&disk, true);
  luacalls::g_nStartupBudget = 200000L;
  luacalls::g_nFrameBudget = 20000L;
  luacalls::g_nMemoryLimit = size_t(1) << 20;

  testlog::LogMark mark;
  {
    Scene scene(device);
    for (const char* person : {"Son", "Daughter"}) {
      Object* dummy = new Object(std::string(person) + "_dummy");
      scene.AddObject(dummy);
      GeomObject* mesh = new GeomObject(std::string(person));
      dummy->AddChild(mesh);
      scene.AddObject(mesh);
    }
    TuningControl tuning;
    UnitManager::ForgetNameCounts();
    UnitController controller;
    EXPECT_TRUE(controller.Init(&scene, &tuning, "Units.lua", "UnitSurface.bin")) << name;
    for (int frame = 0; frame < 3; ++frame) {
      GetGlobalTimer()->Update();
      controller.Update();
    }
    controller.OnCameraChanged();
  }
  Storage::GetMainStorage()->RemoveStorage(&disk);
  return mark.Since();
}

TEST(UnitScriptReplay, FindingsEndInLogLines) {
  SetTestTimerMode();
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS p = {};
  p.BackBufferWidth = 64;
  p.BackBufferHeight = 64;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                              &device),
            D3D_OK);
  CDeviceStateManager::Instance()->SetDevice(device);

  std::string log = Replay(device, "unit_script_table_grown_past_the_limit.lua");
  EXPECT_EQ(testlog::CountOf(log, "Error while updating units (coroutine Bad_coroutine).\n"), 1) << log;
  EXPECT_EQ(testlog::CountOf(log, "Proxy:Render() failed : "), 1) << log;

  log = Replay(device, "unit_script_render_pcall_loop_past_the_limit.lua");
  EXPECT_EQ(testlog::CountOf(log, "Error while updating units"), 0) << log;
  EXPECT_EQ(testlog::CountOf(log, "Proxy:Render() failed : instruction limit exceeded"), 1) << log;

  log = Replay(device, "unit_script_megabyte_error_texts.lua");
  EXPECT_EQ(testlog::CountOf(log, "Error while updating units (coroutine Bad_coroutine).\n"), 1) << log;
  EXPECT_EQ(testlog::CountOf(log, "Proxy:Render() failed : "), 1) << log;

  // Closing the state held at its memory ceiling by the dead recursions ran luabind's finalizers
  // without memory (a leak under AddressSanitizer).
  log = Replay(device, "unit_script_recursion_at_the_ceiling.lua");
  EXPECT_LE(testlog::CountOf(log, "Proxy:Render() failed : "), 3) << log;  // at most one a frame
  EXPECT_EQ(testlog::CountOf(log, "Error while updating units (coroutine "), 1) << log;
  EXPECT_NE(log.find("Unit controller deleted.\n"), std::string::npos) << log;

  device->Release();
  d3d->Release();
}

}  // namespace
