// Skinning and mesh figures on the null back end: the processor skinning pass for N bones x M vertices
// with 64- and 80-byte records (SSE2 and scalar), the animation update of N keyed bones, the tangent
// build of a 128 x 128 grid, and the triangle-octree ray test against the linear one on that grid.
#include <d3d9.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Timer.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Object.h"
#include "engine/scene/Scene.pb.h"
#include "engine/scene/SkeletalAnimation.h"
#include "support/scene_fixture.h"

#include "scene_bench.h"

namespace sf = scenefixture;

namespace {

// Records of M vertices, each blending four of N bones.
AlignedBytes MakeRecords(uint32_t vertices, uint32_t stride, uint32_t bones) {
  AlignedBytes records;
  records.Resize(static_cast<size_t>(vertices) * stride);
  uint32_t seed = 12345;
  for (uint32_t i = 0; i < vertices; ++i) {
    SkinVertex& r = *reinterpret_cast<SkinVertex*>(records.Data() + static_cast<size_t>(i) * stride);
    r.position[0] = static_cast<float>(i % 100);
    r.position[1] = static_cast<float>(i / 100 % 100);
    r.position[2] = 1.0f;
    r.position[3] = 1.0f;
    r.normal[2] = 1.0f;
    r.count = 4;
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1664525u + 1013904223u;
      r.bones[k] = static_cast<uint8_t>((seed >> 16) % bones);
      r.weights[k] = 0.25f;
    }
  }
  return records;
}

// A (n + 1) x (n + 1) vertex grid with texture coordinates, gently waved.
ScenePack::GeomObject Grid(const std::string& name, int n) {
  ScenePack::GeomObject geom;
  sf::SetNode(geom.mutable_object(), name);
  ScenePack::MeshFrame* frame = geom.add_meshframe();
  frame->set_time(0);
  ScenePack::Mesh* mesh = frame->add_mesh();
  std::string bytes;
  for (int y = 0; y <= n; ++y) {
    for (int x = 0; x <= n; ++x) {
      const float v[8] = {static_cast<float>(x), static_cast<float>(y), 0.3f * static_cast<float>((x * 7 + y * 3) % 5),
                          0, 0, 1, static_cast<float>(x) / n, static_cast<float>(y) / n};
      bytes.append(reinterpret_cast<const char*>(v), sizeof v);
    }
  }
  std::string indices;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const uint16_t a = static_cast<uint16_t>(y * (n + 1) + x), b = a + 1, c = a + n + 1, d = c + 1;
      const uint16_t t[6] = {a, b, d, a, d, c};
      indices.append(reinterpret_cast<const char*>(t), sizeof t);
    }
  }
  mesh->set_vertexformat(0x112);
  mesh->set_numvertices((n + 1) * (n + 1));
  mesh->set_vertices(bytes);
  mesh->set_numindices(n * n * 6);
  mesh->set_indices(indices);
  return geom;
}

}  // namespace

int main() {
  const SceneBenchDevice bench;
  IDirect3DDevice9* device = bench.Device();
  if (!device) return 1;

  std::printf("Processor skinning (palette and vertices), per frame:\n");
  std::printf("%6s %8s %6s %12s %10s %14s\n", "bones", "vertices", "record", "us/frame", "ns/vertex", "scalar/SSE2");
  for (uint32_t bones : {2u, 20u, 61u}) {
    std::vector<D3DXMATRIX> world(bones), offsets(bones);
    D3DXMATRIX* palette = static_cast<D3DXMATRIX*>(::operator new(255 * sizeof(D3DXMATRIX), std::align_val_t(64)));
    for (uint32_t b = 0; b < bones; ++b) {
      D3DXMatrixRotationYawPitchRoll(&world[b], 0.01f * b, 0.02f * b, 0.0f);
      D3DXMatrixTranslation(&offsets[b], -0.1f * b, 0, 0);
    }
    for (uint32_t vertices : {1000u, 10000u, 100000u}) {
      for (uint32_t stride : {64u, 80u}) {
        const AlignedBytes records = MakeRecords(vertices, stride, bones);
        std::vector<uint8_t> out(static_cast<size_t>(vertices) * 48);
        const long rounds = std::max<long>(3, 2000000 / vertices);
        double ns[2];
        for (int path = 0; path < 2; ++path) {
          ns[path] = NanosecondsPer(rounds, [&](long) {
            for (uint32_t b = 0; b < bones; ++b) D3DXMatrixMultiply(&palette[b], &offsets[b], &world[b]);
            SkinVertices(records.Data(), stride, vertices, palette, out.data(), 48, nullptr, nullptr, path == 0);
          });
        }
        std::printf("%6u %8u %6u %12.1f %10.2f %14.2f\n", bones, vertices, stride, ns[0] / 1000.0, ns[0] / vertices,
                    ns[1] / ns[0]);
      }
    }
    ::operator delete(palette, std::align_val_t(64));
  }

  std::printf("\nAnimation update of N keyed bones (a chain, every bone with 31 keys), per frame:\n");
  for (int bones : {2, 20, 61}) {
    std::vector<std::unique_ptr<Object>> chain;
    for (int b = 0; b < bones; ++b) {
      ScenePack::ObjectProperties properties;
      std::vector<std::pair<int, sf::Matrix16>> frames;
      for (int k = 0; k <= 30; ++k) frames.push_back({k * 33, sf::Translation(0.01f * k, 1.0f, 0)});
      sf::SetNode(&properties, "Bone" + std::to_string(b), "", frames, 990);
      chain.push_back(std::make_unique<Object>(properties));
      if (b > 0) chain[b - 1]->AddChild(chain[b].get());
    }
    chain[0]->StartMatrixAnimation(0, 990, 0, 1.0f, -1, true, false);
    const double ns = NanosecondsPer(2000, [&](long) {
      GetGlobalTimer()->Update();
      chain[0]->UpdateHierarchy();
    });
    std::printf("%6d bones: %10.2f us\n", bones, ns / 1000.0);
    for (int b = bones - 1; b > 0; --b) chain[b - 1]->RemoveChild(chain[b].get());
  }

  std::printf("\nTangent build of a 128 x 128 grid (127 x 127 quads):\n");
  {
    const ScenePack::GeomObject data = Grid("Grid", 127);
    const int builds = 5;
    double total = 0;
    for (int i = 0; i < builds; ++i) {
      GeomObject object(data, nullptr);
      const auto start = std::chrono::steady_clock::now();
      object.GetMesh(0)->BuildTangentFrames();
      total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    std::printf("%10.2f ms per build\n", total / builds);
  }

  std::printf("\nRay test on the 128 x 128 grid, rays straight down:\n");
  {
    Mesh::SetMeshOptimization(false);
    const ScenePack::GeomObject data = Grid("Grid", 127);
    GeomObject linear(data, nullptr), tree(data, nullptr);
    tree.GetMesh(0)->BuildTriangleOctree();
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    int hits = 0;
    auto ray = [&](Mesh* mesh, long i) {
      D3DXVECTOR3 hit;
      const D3DXVECTOR3 origin(0.37f + static_cast<float>(i % 120), 0.61f + static_cast<float>(i / 120 % 120), 10.0f);
      hits += mesh->IntersectRay(&hit, origin, D3DXVECTOR3(0, 0, -1), world);
    };
    const double linearNs = NanosecondsPer(200, [&](long i) { ray(linear.GetMesh(0), i); });
    const double treeNs = NanosecondsPer(20000, [&](long i) { ray(tree.GetMesh(0), i); });
    std::printf("linear %10.2f us, octree %10.2f us, linear / octree %8.1f (%d hits)\n", linearNs / 1000.0,
                treeNs / 1000.0, linearNs / treeNs, hits);
  }

  return 0;
}
