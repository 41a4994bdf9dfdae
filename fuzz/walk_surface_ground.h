// The ground of the walk-surface cache harness and its seeds: a 6 x 6-quad hill with a hole, one
// mesh, so that a cache saved over it carries the signature the harness's loads compare.
#pragma once

#include "tests/engine/scripting/walk_surface_fixtures.h"

#include <cmath>

namespace walkground {

const int kCells = 8;  // cell columns and rows of the seed caches

inline ScenePack::GeomObject Data() {
  ScenePack::Scene scene;
  const scenefixture::MeshSpec hill = walkfixture::HeightField(
      6, 6, 2.0f, [](float x, float y) { return std::sin(x * 0.5f) + 0.25f * y; },
      [](int i, int j) { return !(i == 3 && j == 2); });
  return *scenefixture::AddGeom(scene, "Walk_surface_01", "", {hill});
}

}  // namespace walkground
