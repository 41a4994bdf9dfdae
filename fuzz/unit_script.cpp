// The units script: run as "Units.lua" by a units controller over a small scene, with the shipped
// "UnitUtil.lua": start-up, three frames, a camera change and the tear-down. The budgets and the
// memory limit are lowered so that each input ends in milliseconds.
#include "fuzz/fuzz_support.h"

#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/LuaCalls.h"
#include "engine/scripting/UnitController.h"
#include "engine/scripting/UnitManager.h"
#include "engine/tuning/TuningControl.h"

#include <fstream>
#include <sstream>

namespace {

void Copy(const std::string& from, const std::string& name) {
  std::ifstream in(from, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  fuzzsupport::WriteInput(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The nodes the shipped script and the seeds use.
void Populate(Scene& scene) {
  GeomObject* surface = new GeomObject(std::string("Walk_surface_01"));
  scene.AddObject(surface);
  for (const char* person : {"Son", "Daughter"}) {
    Object* dummy = new Object(std::string(person) + "_dummy");
    scene.AddObject(dummy);
    GeomObject* mesh = new GeomObject(std::string(person));
    dummy->AddChild(mesh);
    scene.AddObject(mesh);
  }
  for (const char* name : {"Instance1#Dummy_Son_path", "Instance2#Dummy_Son_path", "Instance1#Dummy_Daughter_path",
                           "Instance2#Dummy_Daughter_path", "Lamp"})
    scene.AddObject(new Object(name));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Device();
  fuzzsupport::Folder();
  fuzzsupport::BoundProgramLog();
  Copy(LUMIVALE_UNIT_UTIL, "UnitUtil.lua");
  luacalls::g_nStartupBudget = 200000L;
  luacalls::g_nFrameBudget = 20000L;
  // 1 MiB (the scripts hold about 120 KiB): a script cannot make the megabyte strings whose
  // allocation alone takes a good part of a second under AddressSanitizer.
  luacalls::g_nMemoryLimit = size_t(1) << 20;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IDirect3DDevice9* device = fuzzsupport::Device();
  if (!device) return 0;
  const std::string path = fuzzsupport::WriteInput("Units.lua", data, size);
  {
    Scene scene(device);
    Populate(scene);
    TuningControl tuning;
    UnitManager::ForgetNameCounts();
    {
      UnitController controller;
      controller.Init(&scene, &tuning, "Units.lua", "UnitSurface.bin");
      for (int frame = 0; frame < 3; ++frame) {
        GetGlobalTimer()->Update();
        controller.Update();
      }
      controller.OnCameraChanged();
    }
  }
  std::remove(path.c_str());
  return 0;
}
