// Ground meshes for the walk-surface tests and bench: height fields of square quads (two triangles
// each) with optional holes, merged into one mesh or kept as several.
#pragma once

#include "engine/scripting/WalkSurface.h"
#include "support/scene_fixture.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace walkfixture {

namespace sf = scenefixture;

struct Ground {
  std::string name;
  std::vector<sf::MeshSpec> meshes;
};

// nx x ny quads of side `size` from (x0, y0); quad (i, j) is left out when keep(i, j) is false.
inline sf::MeshSpec HeightField(int nx, int ny, float size, const std::function<float(float, float)>& height,
                                const std::function<bool(int, int)>& keep = nullptr, float x0 = 0.0f,
                                float y0 = 0.0f) {
  sf::MeshSpec spec;
  spec.material = "Bark";
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      const float x = x0 + static_cast<float>(i) * size, y = y0 + static_cast<float>(j) * size;
      spec.positions.insert(spec.positions.end(), {x, y, height(x, y)});
    }
  }
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      if (keep && !keep(i, j)) continue;
      const uint16_t a = static_cast<uint16_t>(j * (nx + 1) + i), b = static_cast<uint16_t>(a + 1),
                     c = static_cast<uint16_t>(a + nx + 2), d = static_cast<uint16_t>(a + nx + 1);
      spec.indices.insert(spec.indices.end(), {a, b, c, a, c, d});
    }
  }
  return spec;
}

// Two meshes' vertices and triangles in one mesh.
inline sf::MeshSpec Merge(const sf::MeshSpec& first, const sf::MeshSpec& second) {
  sf::MeshSpec merged = first;
  const uint16_t offset = static_cast<uint16_t>(first.positions.size() / 3);
  merged.positions.insert(merged.positions.end(), second.positions.begin(), second.positions.end());
  for (uint16_t index : second.indices) merged.indices.push_back(static_cast<uint16_t>(index + offset));
  return merged;
}

inline float Flat(float, float) { return 0.0f; }

// Rolling hills over 80 x 80 with n x n quads (2 n^2 triangles).
inline sf::MeshSpec Terrain(int n) {
  return HeightField(n, n, 80.0f / static_cast<float>(n),
                     [](float x, float y) { return 2.0f * std::sin(x / 7.0f) * std::cos(y / 5.0f); });
}

// The grounds every generation test runs over.
inline std::vector<Ground> Grounds() {
  return {
      {"plane", {HeightField(10, 10, 1.0f, Flat)}},
      {"slope", {HeightField(10, 10, 1.0f, [](float x, float) { return 0.1f * x; })}},
      {"hole", {HeightField(10, 10, 1.0f, Flat, [](int i, int j) { return !(i >= 4 && i < 6 && j >= 4 && j < 6); })}},
      {"islands",
       {HeightField(10, 10, 1.0f, Flat, [](int i, int j) { return (i < 4 && j < 4) || (i >= 6 && j >= 6); })}},
      {"bridge",
       {Merge(HeightField(10, 10, 1.0f, Flat), HeightField(10, 2, 1.0f, [](float, float) { return 2.0f; }, nullptr,
                                                           0.0f, 4.0f))}},
      {"two meshes",
       {HeightField(5, 10, 1.0f, Flat), HeightField(5, 10, 1.0f, [](float, float) { return 1.0f; }, nullptr, 5.0f)}},
      {"terrain 512", {Terrain(16)}},
      {"terrain 2048", {Terrain(32)}},
      {"terrain 8192", {Terrain(64)}},
  };
}

// A net set by hand: nodeColumns x nodeRows slots `cell` apart from the origin, heights z(r, c) (0
// without a function), no node where z is NaN; linked and listed as a filled surface's.
inline void HandNet(RegularNet& net, int nodeColumns, int nodeRows,
                    const std::function<float(int, int)>& z = nullptr, float cell = 1.0f) {
  net.Init(0, 0, cell * static_cast<float>(nodeColumns - 1), cell * static_cast<float>(nodeRows - 1), nodeColumns,
           nodeRows);
  for (int r = 0; r < nodeRows; ++r) {
    for (int c = 0; c < nodeColumns; ++c) {
      const float height = z ? z(r, c) : 0.0f;
      if (!std::isnan(height)) net.SetNode(r, c, height);
    }
  }
  net.BuildLinks();
  net.GetRandomNode();
  for (NetNode* node : net.m_Nodes) node->mark = 0.0f;
}

inline void HandSurface(WalkSurface& surface, int nodeColumns, int nodeRows,
                        const std::function<float(int, int)>& z = nullptr, float cell = 1.0f) {
  HandNet(surface.m_Net, nodeColumns, nodeRows, z, cell);
  surface.m_bInitialized = true;
}

}  // namespace walkfixture
