// Face and vertex ordering: permutations, triangles kept, refused input, and a cache gain on a
// shuffled grid.
#include <d3dx9.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <set>
#include <vector>

namespace {

// A 32 x 32 quad grid (33 x 33 vertices) as 16-bit triangles, faces shuffled.
std::vector<uint16_t> ShuffledGrid() {
  std::vector<std::vector<uint16_t>> faces;
  for (uint16_t y = 0; y < 32; ++y) {
    for (uint16_t x = 0; x < 32; ++x) {
      const uint16_t a = y * 33 + x, b = a + 1, c = a + 33, d = c + 1;
      faces.push_back({a, b, c});
      faces.push_back({b, d, c});
    }
  }
  std::mt19937 random(7);
  std::shuffle(faces.begin(), faces.end(), random);
  std::vector<uint16_t> indices;
  for (const auto& f : faces) indices.insert(indices.end(), f.begin(), f.end());
  return indices;
}

// Misses of a 16-entry FIFO cache per triangle.
double MissRatio(const std::vector<uint16_t>& indices) {
  std::deque<uint16_t> fifo;
  size_t misses = 0;
  for (uint16_t v : indices) {
    if (std::find(fifo.begin(), fifo.end(), v) != fifo.end()) continue;
    ++misses;
    fifo.push_back(v);
    if (fifo.size() > 16) fifo.pop_front();
  }
  return static_cast<double>(misses) / (indices.size() / 3);
}

bool IsPermutation(const std::vector<DWORD>& remap) {
  std::vector<DWORD> sorted = remap;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i)
    if (sorted[i] != i) return false;
  return true;
}

TEST(D3DXMeshOptimizeTest, ReorderedGridKeepsItsTrianglesAndMissesLess) {
  const std::vector<uint16_t> indices = ShuffledGrid();
  const UINT faces = static_cast<UINT>(indices.size() / 3), vertices = 33 * 33;
  std::vector<DWORD> faceRemap(faces);
  ASSERT_EQ(D3DXOptimizeFaces(indices.data(), faces, vertices, FALSE, faceRemap.data()), D3D_OK);
  EXPECT_TRUE(IsPermutation(faceRemap));
  std::vector<uint16_t> reordered;
  for (DWORD f : faceRemap) reordered.insert(reordered.end(), &indices[f * 3], &indices[f * 3] + 3);
  EXPECT_GT(MissRatio(indices), 1.5);
  EXPECT_LT(MissRatio(reordered), 1.0);

  std::vector<DWORD> vertexRemap(vertices);
  ASSERT_EQ(D3DXOptimizeVertices(reordered.data(), faces, vertices, FALSE, vertexRemap.data()), D3D_OK);
  EXPECT_TRUE(IsPermutation(vertexRemap));
  EXPECT_EQ(vertexRemap[reordered[0]], 0u);
  // Every triangle still joins the same three vertices.
  std::set<std::vector<uint16_t>> before, after;
  for (size_t f = 0; f < faces; ++f) {
    std::vector<uint16_t> a(&indices[f * 3], &indices[f * 3] + 3), b(&reordered[f * 3], &reordered[f * 3] + 3);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    before.insert(a);
    after.insert(b);
  }
  EXPECT_EQ(before, after);
}

TEST(D3DXMeshOptimizeTest, UnusedVerticesFollowAndBadInputIsRefused) {
  const uint32_t indices32[] = {4, 2, 0};
  DWORD remap[6];
  ASSERT_EQ(D3DXOptimizeVertices(indices32, 1, 6, TRUE, remap), D3D_OK);
  EXPECT_EQ(std::vector<DWORD>(remap, remap + 6), (std::vector<DWORD>{2, 3, 1, 4, 0, 5}));
  DWORD faces[1];
  EXPECT_EQ(D3DXOptimizeFaces(indices32, 1, 6, TRUE, faces), D3D_OK);
  EXPECT_EQ(faces[0], 0u);
  struct Case {
    const void* indices;
    UINT faces;
    UINT vertices;
    DWORD* out;
  } bad[] = {{nullptr, 1, 6, remap}, {indices32, 0, 6, remap}, {indices32, 1, 0, remap}, {indices32, 1, 4, remap},
             {indices32, 1, 6, nullptr}};
  for (const Case& c : bad) {
    EXPECT_EQ(D3DXOptimizeFaces(c.indices, c.faces, c.vertices, TRUE, c.out), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXOptimizeVertices(c.indices, c.faces, c.vertices, TRUE, c.out), D3DERR_INVALIDCALL);
  }
}

}  // namespace
