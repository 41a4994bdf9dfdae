// Prints what one scene file loads into: item counts, the node tree as Object::PrintHierarchy writes it
// (a tab per level), and per mesh its vertex format, vertex and face counts and material.
#include <d3d9.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <lumivale/paths.h>

#include "engine/core/Storage.h"
#include "engine/core/Timer.h"
#include "engine/effects/Material.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Scene.h"

namespace {

void PrintTree(Object* node, const std::string& prefix) {
  std::printf("%s%s\n", prefix.c_str(), node->GetName().c_str());
  for (Object* child : node->GetChildren()) PrintTree(child, prefix + "\t");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scenedump FILE.sss\n");
    return 2;
  }
  SetTestTimerMode();
  const std::filesystem::path path = std::filesystem::absolute(argv[1]);
  if (!std::filesystem::is_regular_file(path)) {
    std::fprintf(stderr, "scenedump: no file %s\n", path.string().c_str());
    return 1;
  }
  std::filesystem::current_path(path.parent_path());
  Storage::CDiskStorage disk;
  disk.SetRoot(platform::ToWindowsPath(path.parent_path().string()));
  Storage::GetMainStorage()->AddStorage(&disk, true);

  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p = {};
  p.BackBufferWidth = 64;
  p.BackBufferHeight = 64;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  IDirect3DDevice9* device = nullptr;
  if (!d3d || FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                       D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device))) {
    std::fprintf(stderr, "scenedump: no device\n");
    return 1;
  }
  CDeviceStateManager::Instance()->SetDevice(device);
  {
    Scene scene(device);
    const std::string name = path.filename().string();
    const unsigned items = scene.ParseSceneFile(name);
    scene.LoadSceneFile(name, nullptr);
    unsigned geometry = 0, lights = 0, cameras = 0, plain = 0, meshes = 0;
    for (const auto& entry : scene.GetObjects()) {
      switch (entry.second->GetType()) {
        case OBJECT_GEOMETRY:
          ++geometry;
          meshes += static_cast<unsigned>(static_cast<GeomObject*>(entry.second)->GetNumMeshes());
          break;
        case OBJECT_LIGHT: ++lights; break;
        case OBJECT_CAMERA: ++cameras; break;
        default: ++plain; break;
      }
    }
    std::printf("items %u\nmaterials %u\ngeometry %u\nlights %u\ncameras %u\nother %u\nmeshes %u\n", items,
                scene.GetMaterialCount(), geometry, lights, cameras, plain, meshes);
    std::printf("tree\n");
    PrintTree(scene.GetRoot(), std::string());
    std::printf("meshes\n");
    for (const auto& entry : scene.GetObjects()) {
      if (entry.second->GetType() != OBJECT_GEOMETRY) continue;
      GeomObject* geom = static_cast<GeomObject*>(entry.second);
      for (unsigned i = 0; i < geom->GetNumMeshes(); ++i) {
        Mesh* mesh = geom->GetMesh(i);
        Material* material = mesh->GetMaterial();
        std::printf("%s[%u] fvf 0x%X vertices %u faces %u material %s\n", entry.first.c_str(), i,
                    static_cast<unsigned>(mesh->m_dwFVF), mesh->m_nVertices, mesh->m_nFaces,
                    material ? material->GetName().c_str() : "");
      }
    }
  }
  CDeviceStateManager::Instance()->SetDevice(nullptr);
  device->Release();
  d3d->Release();
  Storage::GetMainStorage()->RemoveStorage(&disk);
  return 0;
}
