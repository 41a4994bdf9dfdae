// The static-object octree against a linear scan: N boxes spread over a 1000 x 1000 square (heights
// -50 ... 50), a camera looking straight down at a tenth of it. Per marking (octree mode 1, depth 4) and per linear test of
// every box against the six planes: microseconds, the culled counts, and the ratio linear / octree.
#include <d3d9.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Timer.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/FrustumPlanes.h"
#include "engine/scene/Scene.h"
#include "support/scene_fixture.h"

#include "scene_bench.h"

namespace sf = scenefixture;

namespace {

// Culled when all eight corners lie outside one plane (the test the marking makes per node), per box.
unsigned LinearCull(const COctreeManager& octree) {
  unsigned culled = 0;
  for (const auto& entry : octree.GetEntries()) {
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i) {
      corners[i] = D3DXVECTOR3((i & 1) ? entry->maximum[0] : entry->minimum[0],
                               (i & 2) ? entry->maximum[1] : entry->minimum[1],
                               (i & 4) ? entry->maximum[2] : entry->minimum[2]);
    }
    bool outside = false;
    for (int p = 0; p < 6 && !outside; ++p) {
      outside = true;
      for (int i = 0; i < 8 && outside; ++i) outside = D3DXPlaneDotCoord(&ScenePlanes.planes[p], &corners[i]) <= 0.0f;
    }
    entry->object->m_bCulled = outside;  // the flag rendering reads, as the marking sets it
    culled += outside ? 1u : 0u;
  }
  return culled;
}

}  // namespace

int main() {
  const SceneBenchDevice bench;
  IDirect3DDevice9* device = bench.Device();
  if (!device) return 1;

  // A square of side sqrt(0.1) x 1000 seen from its centre with a 90 degree frustum.
  const float side = 316.2f;
  const D3DXVECTOR3 eye(side / 2, side / 2, side / 2 + 60.0f), at(side / 2, side / 2, 0), up(0, 1, 0);
  D3DXMATRIX view, projection, both;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, static_cast<float>(D3DX_PI) / 2, 1.0f, 1.0f, 5000.0f);
  D3DXMatrixMultiply(&both, &view, &projection);

  std::printf("%8s %14s %14s %10s %10s %8s\n", "objects", "octree us", "linear us", "culled", "linear", "ratio");
  for (int n : {100, 1000, 10000}) {
    auto scene = std::make_unique<Scene>(device);
    const int perRow = static_cast<int>(std::sqrt(static_cast<double>(n)) + 0.5);
    for (int i = 0; i < n; ++i) {
      ScenePack::Scene data;
      GeomObject* object =
          new GeomObject(*sf::AddGeom(data, "Static" + std::to_string(i), "", {sf::Box(0.5f, "Stone")}), nullptr);
      const float x = (static_cast<float>(i % perRow) + 0.5f) * 1000.0f / perRow;
      const float y = (static_cast<float>(i / perRow) + 0.5f) * 1000.0f / perRow;
      // Spread in height too, so that the octree's z splits separate them.
      const float z = static_cast<float>((i * 37) % 100) - 49.75f;
      object->SetLocalPosition(D3DXVECTOR3(x, y, z));
      scene->AddObject(object);
    }
    scene->GetRoot()->UpdateHierarchy();
    COctreeManager& octree = *scene->GetOctree();
    octree.Build(1, 4);
    ExtractFrustumPlanes(ScenePlanes.planes, both);

    const long rounds = n >= 10000 ? 200 : 2000;
    const double octreeNs = NanosecondsPer(rounds, [&](long) { octree.MarkVisibility(); });
    const unsigned culled = octree.CountCulled();
    unsigned linearCulled = 0;
    const double linearNs = NanosecondsPer(rounds, [&](long) { linearCulled = LinearCull(octree); });
    std::printf("%8d %14.2f %14.2f %10u %10u %8.2f\n", n, octreeNs / 1000.0, linearNs / 1000.0, culled, linearCulled,
                linearNs / octreeNs);
    scene.reset();
  }
  return 0;
}
