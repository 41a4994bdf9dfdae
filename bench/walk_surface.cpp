// The walk surface, node nets and paths:
//   - ms for Generate at 200 x 200 cells over three terrains and the shipped "Walk_surface_01" (from
//     "lumivale.sss" in LUMIVALE_CONTENT_DIR), through the ray octree and, estimated from a 40 x 40
//     sample of the same rays, without it; ms for Load of the saved cache;
//   - us for FindPath corner to corner on the open 201 x 201 net, mean and max over 1,000 pairs drawn
//     after srand(1) on a net with a wall of holes (thinned), and mean us per CPath::BuildPath over
//     those pairs;
//   - ns per CPath::GetPosition per kind and per GetNearestNode inside, just outside and far outside.
#include <d3d9.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <crtrand.h>
#include <lumivale/paths.h>

#include "engine/core/Storage.h"
#include "engine/effects/EffectManager.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/Path.h"
#include "engine/scripting/WalkSurface.h"
#include "tests/engine/scripting/walk_surface_fixtures.h"

#include "scene_bench.h"

namespace {

double MillisecondsOf(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The linear ray test (no octree) over an n x n sample of the grid, scaled to 201 x 201 rays.
double LinearEstimateMs(GeomObject* object, int n) {
  const D3DXVECTOR3 hi = object->GetWorldBoundsMax(false), lo = object->GetWorldBoundsMin(false);
  int hits = 0;
  const double ms = MillisecondsOf([&] {
    for (int r = 0; r <= n; ++r) {
      for (int c = 0; c <= n; ++c) {
        D3DXVECTOR3 hit;
        const D3DXVECTOR3 origin(lo.x + (hi.x - lo.x) * static_cast<float>(c) / static_cast<float>(n),
                                 lo.y + (hi.y - lo.y) * static_cast<float>(r) / static_cast<float>(n), hi.z + 1.0f);
        hits += object->IntersectRay(&hit, origin, D3DXVECTOR3(0, 0, -1)) ? 1 : 0;
      }
    }
  });
  return hits >= 0 ? ms * (201.0 * 201.0) / ((n + 1.0) * (n + 1.0)) : 0.0;
}

void GenerateRow(const std::string& name, GeomObject* fast, GeomObject* slow) {
  const double linear = LinearEstimateMs(slow, 40);
  WalkSurface surface;
  const double octree = MillisecondsOf([&] { surface.Generate(fast, 200, 200); });
  surface.Save("BenchSurface.bin");
  WalkSurface loaded;
  const double load = MillisecondsOf([&] { loaded.Load("BenchSurface.bin", fast); });
  std::printf("%-18s %9u %12.1f %14.1f %10.1f %8zu\n", name.c_str(), fast->GetFaceCount(), octree, linear, load,
              surface.m_Net.GetNodeCount());
}

GeomObject* FindSurface(Scene& scene) {
  for (const char* file : {"lumivale.sss", "Outside.SSS", "units.SSS"}) {
    if (scene.ParseSceneFile(file) == 0) continue;
    scene.LoadSceneFile(file, nullptr);
    if (Object* object = scene.GetObject("Walk_surface_01", OBJECT_GEOMETRY)) return static_cast<GeomObject*>(object);
  }
  return nullptr;
}

}  // namespace

int main() {
  const SceneBenchDevice bench;
  if (!bench.Device()) return 1;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lumivale_bench_walk_surface";
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  Storage::CDiskStorage disk, content;
  disk.SetRoot(platform::ToWindowsPath(folder.string()));
  content.SetRoot(platform::ToWindowsPath(LUMIVALE_CONTENT_DIR));
  Storage::GetMainStorage()->AddStorage(&content, true);
  Storage::GetMainStorage()->AddStorage(&disk, true);
  GetEffectManager(Storage::GetMainStorage())->SetMaterialSetName("LV");

  std::printf("%-18s %9s %12s %14s %10s %8s\n", "surface 200x200", "triangles", "octree ms", "linear ms est", "load ms",
              "nodes");
  {
    Scene scene(bench.Device());
    for (int n : {16, 32, 64}) {
      ScenePack::Scene data;
      const scenefixture::MeshSpec terrain = walkfixture::Terrain(n);
      const std::string suffix = std::to_string(n);
      GeomObject* fast = new GeomObject(*scenefixture::AddGeom(data, "Fast" + suffix, "", {terrain}), &scene);
      GeomObject* slow = new GeomObject(*scenefixture::AddGeom(data, "Slow" + suffix, "", {terrain}), &scene);
      scene.AddObject(fast);
      scene.AddObject(slow);
      D3DXMATRIX identity;
      D3DXMatrixIdentity(&identity);
      scene.GetRoot()->UpdateWorldMatrix(identity);
      scene.GetRoot()->UpdateHierarchy();
      GenerateRow("terrain " + std::to_string(2 * n * n), fast, slow);
    }
    Scene shipped(bench.Device()), again(bench.Device());
    GeomObject* fast = FindSurface(shipped);
    GeomObject* slow = FindSurface(again);
    if (fast && slow) {
      D3DXMATRIX identity;
      D3DXMatrixIdentity(&identity);
      for (Scene* s : {&shipped, &again}) {
        s->GetRoot()->UpdateWorldMatrix(identity);
        s->GetRoot()->UpdateHierarchy();
      }
      GenerateRow("Walk_surface_01", fast, slow);
    } else {
      std::printf("Walk_surface_01: not found in %s\n", LUMIVALE_CONTENT_DIR);
    }
  }

  // Searches and paths on 201 x 201 nodes one unit apart.
  WalkSurface open, walled;
  walkfixture::HandSurface(open, 201, 201);
  // A wall across the middle with a gap every 40 nodes.
  walkfixture::HandSurface(walled, 201, 201,
                           [](int r, int c) { return c == 100 && r % 40 != 20 ? std::nanf("") : 0.0f; });
  std::vector<NetNode*> path;
  path.reserve(1024);
  const double corner = NanosecondsPer(20, [&](long) {
                          path.clear();
                          open.m_Net.FindPath(open.GetNode(0, 0), open.GetNode(200, 200), path, true);
                        }) /
                        1000.0;
  std::printf("\nFindPath corner to corner, open 201x201: %.1f us (%zu nodes after thinning)\n", corner, path.size());

  srand(1);
  std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> pairs;
  const size_t count = walled.m_Net.GetNodeCount();
  for (int i = 0; i < 1000; ++i) {
    const NetNode* a = walled.m_Net.GetNodeByIndex(static_cast<size_t>(rand()) % count);
    const NetNode* b = walled.m_Net.GetNodeByIndex(static_cast<size_t>(rand()) % count);
    pairs.emplace_back(a->GetPosition() + D3DXVECTOR3(0.3f, 0.2f, 0), b->GetPosition() + D3DXVECTOR3(0.1f, 0.4f, 0));
  }
  double total = 0.0, worst = 0.0;
  for (const auto& pair : pairs) {
    NetNode* goal = walled.GetNodeAt(pair.second.x, pair.second.y);
    const double us = NanosecondsPer(1, [&](long) {
                        path.clear();
                        walled.m_Net.FindPathFromPoint(pair.first, goal, path, true);
                      }) /
                      1000.0;
    total += us;
    worst = std::max(worst, us);
  }
  std::printf("FindPath, wall of holes, 1000 pairs: mean %.1f us, max %.1f us\n", total / 1000.0, worst);
  CPath built;
  built.SetWalkSurface(&walled);
  const double buildUs = NanosecondsPer(1000, [&](long i) {
                           built.BuildPath(pairs[static_cast<size_t>(i)].first, pairs[static_cast<size_t>(i)].second);
                         }) /
                         1000.0;
  std::printf("CPath::BuildPath over those pairs: mean %.1f us\n", buildUs);

  // Evaluation per kind, along the whole path.
  CPath spline, polyline, line, arc;
  std::vector<D3DXVECTOR3> corners;
  for (int i = 0; i < 12; ++i) corners.emplace_back(static_cast<float>(10 * i), static_cast<float>(i % 2 * 10), 0.0f);
  spline.BuildCustomPath(corners);
  polyline.BuildCustomPathPolyline(corners);
  line.BuildLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 50, 0));
  arc.BuildArc(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 0, 0), 2, 3.0f);
  std::printf("\n%-10s %12s\n", "kind", "ns/GetPosition");
  const std::pair<const char*, CPath*> kinds[] = {{"spline", &spline}, {"polyline", &polyline}, {"line", &line},
                                                  {"arc", &arc}};
  for (const auto& kind : kinds) {
    CPath* p = kind.second;
    p->SetWalkSurface(&open);
    const float length = p->GetLength();
    D3DXVECTOR3 out(0, 0, 0);
    const double ns = NanosecondsPer(200000, [&](long i) {
      float d = length * static_cast<float>(i % 1000) * 0.001f;
      p->GetPosition(d, &out);
    });
    std::printf("%-10s %12.1f\n", kind.first, ns);
  }
  std::printf("\n%-14s %12s\n", "nearest node", "ns/call");
  const std::pair<const char*, D3DXVECTOR3> points[] = {
      {"inside", {100.3f, 57.6f, 0}}, {"just outside", {-2.5f, 80.0f, 0}}, {"far outside", {-5000.0f, 80.0f, 0}}};
  for (const auto& point : points) {
    const double ns = NanosecondsPer(point.first[0] == 'f' ? 20 : 200000,
                                     [&](long) { walled.m_Net.GetNearestNode(point.second); });
    std::printf("%-14s %12.1f\n", point.first, ns);
  }
  DestroyEffectManager();
  Storage::GetMainStorage()->RemoveStorage(&disk);
  Storage::GetMainStorage()->RemoveStorage(&content);
  return 0;
}
