// Shared helpers of the content tests: the generated files, parsed scenes and node lookups.
#pragma once

#include <d3dx9math.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/scene/Scene.pb.h"

namespace contenttest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string ContentPath(const std::string& name) { return std::string(LUMIVALE_CONTENT_DIR) + "/" + name; }

inline const ScenePack::Scene& LoadScene(const std::string& name) {
  static std::map<std::string, ScenePack::Scene> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    ScenePack::Scene scene;
    scene.ParseFromString(ReadFile(ContentPath(name)));
    it = cache.emplace(name, scene).first;
  }
  return it->second;
}

inline D3DXMATRIX IdentityMatrix() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

inline D3DXMATRIX ToMatrix(const ScenePack::Matrix& m) {
  D3DXMATRIX out;
  D3DXMatrixIdentity(&out);
  for (int i = 0; i < 16 && i < m.values_size(); ++i) static_cast<float*>(out)[i] = m.values(i);
  return out;
}

// Every object of a scene (nodes, lights, cameras) by name.
inline std::map<std::string, const ScenePack::ObjectProperties*> Objects(const ScenePack::Scene& scene) {
  std::map<std::string, const ScenePack::ObjectProperties*> out;
  for (const auto& g : scene.geomobject()) out[g.object().name()] = &g.object();
  for (const auto& l : scene.light()) out[l.object().name()] = &l.object();
  for (const auto& c : scene.camera()) out[c.object().name()] = &c.object();
  return out;
}

inline const ScenePack::GeomObject* FindNode(const ScenePack::Scene& scene, const std::string& name) {
  for (const auto& g : scene.geomobject())
    if (g.object().name() == name) return &g;
  return nullptr;
}

inline const ScenePack::Material* FindMaterial(const ScenePack::Scene& scene, const std::string& name) {
  for (const auto& m : scene.material())
    if (m.name() == name) return &m;
  return nullptr;
}

// World matrix of key k (0 = bind pose) through the parents' key k (parents without k: key 0).
inline D3DXMATRIX WorldAt(const std::map<std::string, const ScenePack::ObjectProperties*>& objects,
                          const std::string& name, int key = 0) {
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  for (std::string n = name; !n.empty();) {
    auto it = objects.find(n);
    if (it == objects.end()) break;
    const auto& frames = it->second->matrixframe();
    const int k = key < frames.size() ? key : 0;
    const D3DXMATRIX local = ToMatrix(frames.Get(k).matrix());
    D3DXMatrixMultiply(&world, &world, &local);
    n = it->second->parentname();
  }
  return world;
}

}  // namespace contenttest
