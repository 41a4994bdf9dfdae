// Walk-surface caches: the input is offered as "UnitSurface.bin" for a small hill; a load that
// passes is queried as the units query it (heights, nodes, a search), so bad counts, sizes or
// records show as reads past the data, huge allocations or undefined conversions.
#include "fuzz/fuzz_support.h"
#include "fuzz/walk_surface_ground.h"

#include "engine/scene/GeomObject.h"
#include "engine/scripting/WalkSurface.h"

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
    if (surface.Load("UnitSurface.bin", &object)) {
      RegularNet& net = surface.m_Net;
      const float probes[][2] = {{0.0f, 0.0f}, {5.5f, 7.25f}, {11.9f, 11.9f}, {-3.0f, 40.0f}};
      for (const auto& p : probes) {
        D3DXVECTOR3 point(p[0], p[1], 0.0f);
        surface.GetSurfacePosition(&point, p[0], p[1]);
        surface.PlaceOnSurface(&point, p[0], p[1]);
        surface.GetNodeAt(p[0], p[1]);
        net.IsWalkable(point);
        net.GetRandomNodeInRing(point, 0.0f, 3.0f);
      }
      if (net.GetNodeCount() >= 2) {
        std::vector<NetNode*> path;
        const D3DXVECTOR3 start(0.5f, 0.5f, 0.0f);
        surface.FindPathFromPoint(start, net.GetNodeByIndex(net.GetNodeCount() - 1), path, true);
        net.GetNearestNode(D3DXVECTOR3(1e6f, -1e6f, 0.0f));
      }
    }
  }
  std::remove(path.c_str());
  return 0;
}
