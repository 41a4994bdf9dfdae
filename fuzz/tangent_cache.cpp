// Tangent cache files: the input is split into a mend file and a tangent file (the first byte gives
// the mend file's share in 256ths) and offered as the cache of a small mesh, whose tangent build then
// either uses it or logs and builds afresh.
#include "fuzz/fuzz_support.h"

#include <filesystem>

#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.pb.h"

namespace {

// Two triangles meeting at one corner: the build splits that vertex.
ScenePack::GeomObject MeshData() {
  ScenePack::GeomObject geom;
  geom.mutable_object()->set_name("Rock");
  ScenePack::MeshFrame* frame = geom.add_meshframe();
  frame->set_time(0);
  ScenePack::Mesh* mesh = frame->add_mesh();
  const float v[5][8] = {{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 1},
                         {0, 0, -1, 0, 0, 1, 0, 1}, {1, 0, -1, 0, 0, 1, 1, 1}};
  const uint16_t indices[6] = {0, 1, 2, 0, 3, 4};
  mesh->set_vertexformat(0x112);
  mesh->set_numvertices(5);
  mesh->set_vertices(std::string(reinterpret_cast<const char*>(v), sizeof v));
  mesh->set_numindices(6);
  mesh->set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof indices));
  return geom;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Device();
  std::filesystem::current_path(fuzzsupport::Folder());
  Mesh::SetTangentCacheEnabled(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzsupport::Device() || size == 0) return 0;
  static const ScenePack::GeomObject meshData = MeshData();
  const size_t mendBytes = (size - 1) * data[0] / 255;
  const std::string mend = fuzzsupport::WriteInput("Rock0.mend", data + 1, mendBytes);
  const std::string tbn = fuzzsupport::WriteInput("Rock0.tbn", data + 1 + mendBytes, size - 1 - mendBytes);
  {
    GeomObject object(meshData, nullptr);
    object.GetMesh(0)->BuildTangentFrames();
  }
  std::remove(mend.c_str());
  std::remove(tbn.c_str());
  std::filesystem::remove_all(fuzzsupport::Folder() + "/Tangents");
  return 0;
}
