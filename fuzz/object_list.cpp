// Object-name list files: the bytes read as a list of patterns and matched over a small scene, by a
// plain list and by the window's list (per-pattern matches), as the scene and the tools read them.
#include "engine/core/Storage.h"
#include "engine/devtools/ObjectList.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <lumivale/paths.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    const std::string path = "/tmp/lumivale_fuzz_objects_" + std::to_string(getpid());
    mkdir(path.c_str(), 0700);
    return path;
  }();
  static Storage::CDiskStorage* disk = [] {
    auto* storage = new Storage::CDiskStorage();
    storage->SetRoot(platform::ToWindowsPath(folder));
    Storage::GetMainStorage()->AddStorage(storage, true);
    return storage;
  }();
  (void)disk;
  static Scene* scene = [] {
    auto* made = new Scene(nullptr);
    for (const char* name : {"Rock", "RockBig", "rock", "Tree_01", "a.b", "(", ""}) made->AddObject(new GeomObject(name));
    return made;
  }();
  {
    std::ofstream out(folder + "/List.txt", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  CObjectList list(scene);
  list.SetFilter([](GeomObject* object) { return object->Object::GetName().size() % 2 == 0; });
  list.Load("List.txt");
  CObjectListImGui window(scene);
  window.SetFilter([](GeomObject*) { return true; });
  window.Load("List.txt");
  return 0;
}
