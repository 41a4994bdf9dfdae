// Walk-surface caches: the input is offered as "UnitSurface.bin" for a small hill; a load that
// passes is queried as the units query it (heights, nodes, a search), so bad counts, sizes or
// records show as reads past the data, huge allocations or undefined conversions.
#include "fuzz/fuzz_support.h"
#include "fuzz/walk_surface_ground.h"

#include "engine/scene/GeomObject.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Device();
  fuzzsupport::Folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzsupport::Device()) return 0;
  static const ScenePack::GeomObject ground = walkground::Data();
  static GeomObject object(ground, nullptr);
  const std::string path = fuzzsupport::WriteInput("UnitSurface.bin", data, size);
  {
    WalkSurface surface;
    walkground::LoadAndQuery(surface, &object);
  }
  std::remove(path.c_str());
  return 0;
}
