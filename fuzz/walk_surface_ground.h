// The ground of the walk-surface cache harness and its seeds: a 6 x 6-quad hill with a hole, one
// mesh, so that a cache saved over it carries the signature the harness's loads compare.
#pragma once

#include "engine/scripting/WalkSurface.h"
#include "tests/engine/scripting/walk_surface_fixtures.h"

#include <cmath>
#include <vector>

namespace walkground {

const int kCells = 8;  // cell columns and rows of the seed caches

inline ScenePack::GeomObject Data() {
  ScenePack::Scene scene;
  const scenefixture::MeshSpec hill = walkfixture::HeightField(
      6, 6, 2.0f, [](float x, float y) { return std::sin(x * 0.5f) + 0.25f * y; },
      [](int i, int j) { return !(i == 3 && j == 2); });
  return *scenefixture::AddGeom(scene, "Walk_surface_01", "", {hill});
}

// Loads "UnitSurface.bin" for the object and, when it loads, queries it as the units do (heights,
// nodes, a band, a search, a far nearest node). The load's result.
inline bool LoadAndQuery(WalkSurface& surface, GeomObject* object) {
  if (!surface.Load("UnitSurface.bin", object)) return false;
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
    surface.FindPathFromPoint(D3DXVECTOR3(0.5f, 0.5f, 0.0f), net.GetNodeByIndex(net.GetNodeCount() - 1), path, true);
    net.GetNearestNode(D3DXVECTOR3(1e6f, -1e6f, 0.0f));
  }
  return true;
}

}  // namespace walkground
