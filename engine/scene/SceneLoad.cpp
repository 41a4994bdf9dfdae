// Scene files: the chunked input stream over a storage file, parsing into the scene's parse cache,
// and loading a parsed file into nodes, materials and lights linked into the scene's tree.
#include <windows.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/stubs/logging.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/effects/Material.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Scene.pb.h"
#include "engine/scene/StorageFileInputStream.h"

namespace {

constexpr int kSceneFileByteLimit = 671088640;

// Protobuf's own messages belong in the program log, not on stderr.
void ProtobufLogHandler(google::protobuf::LogLevel, const char* file, int line, const std::string& message) {
  LogMessage("protobuf %s:%d: %s\n", file ? file : "", line, message.c_str());
}

void RouteProtobufLog() {
  static bool routed = false;
  if (routed) return;
  google::protobuf::SetLogHandler(ProtobufLogHandler);
  routed = true;
}

uint32_t ColourByte(float v) {
  if (v >= 1.0f) return 255;
  if (v > 0.0f) return static_cast<uint32_t>(v * 255.0f + 0.5f);
  return 0;
}

// Nodes of one file by name; equal names keep insertion order.
typedef std::multimap<std::string, Object*> FileNodeList;

}  // namespace

D3DCOLOR SceneColourToD3DColor(float r, float g, float b, float a) {
  return (ColourByte(a) << 24) | (ColourByte(r) << 16) | (ColourByte(g) << 8) | ColourByte(b);
}

// ---------------------------------------------------------------------------------------------
// StorageFileInputStream

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* file)
    : m_pFile(file), m_nRemaining(file->Size()) {
  m_pBuffer = static_cast<uint8_t*>(std::aligned_alloc(32, kChunkSize));
  std::memset(m_pBuffer, 0, kChunkSize);
}

StorageFileInputStream::~StorageFileInputStream() { std::free(m_pBuffer); }

bool StorageFileInputStream::Next(const void** data, int* size) {
  if (m_nRemaining == 0) return false;
  const uint32_t n = m_nRemaining < kChunkSize ? m_nRemaining : kChunkSize;
  // A short read hands out only what arrived; nothing arriving ends the stream.
  const uint32_t before = m_pFile->Tell();
  m_pFile->Read(m_pBuffer, n);
  const uint32_t after = m_pFile->Tell();
  const uint32_t got = after > before ? after - before : 0;
  if (got == 0) {
    m_nRemaining = 0;
    return false;
  }
  const uint32_t handed = got < n ? got : n;
  *data = m_pBuffer;
  *size = static_cast<int>(handed);
  m_nConsumed += handed;
  m_nRemaining -= handed;
  if (handed < n) m_nRemaining = 0;
  return true;
}

void StorageFileInputStream::BackUp(int count) {
  m_pFile->Seek(m_pFile->Tell() - static_cast<uint32_t>(count));
  m_nConsumed -= static_cast<uint32_t>(count);
  m_nRemaining += static_cast<uint32_t>(count);
}

bool StorageFileInputStream::Skip(int count) {
  if (count < 0 || static_cast<uint32_t>(count) >= m_nRemaining) return false;
  m_pFile->Seek(m_pFile->Tell() + static_cast<uint32_t>(count));
  m_nConsumed += static_cast<uint32_t>(count);
  m_nRemaining -= static_cast<uint32_t>(count);
  return true;
}

// ---------------------------------------------------------------------------------------------
// parsing

unsigned Scene::ParseSceneFile(const std::string& name) {
  RouteProtobufLog();
  m_nItemTotal = 0;
  Storage::CMainStorage* storage = Storage::GetMainStorage();
  Storage::IStorageFile* file = storage->Open(name);
  if (!file) return 0;
  std::unique_ptr<ScenePack::Scene> message(new ScenePack::Scene());
  {
    StorageFileInputStream stream(file);
    google::protobuf::io::CodedInputStream coded(&stream);
    coded.SetTotalBytesLimit(kSceneFileByteLimit);
    const bool read = message->MergePartialFromCodedStream(&coded);
    const bool complete = read && message->IsInitialized();
    if (!complete) {
      LogMessage("FAILED to parse scene file: %s\n", name.c_str());
      if (read) LogMessage("Scene file %s lacks: %s\n", name.c_str(), message->InitializationErrorString().c_str());
    }
  }
  storage->Close(file);
  m_nItemTotal = static_cast<unsigned>(message->textureimage_size() + message->material_size() +
                                       message->geomobject_size() + message->camera_size() + message->light_size());
  m_parseCache[name] = std::move(message);
  return m_nItemTotal;
}

// ---------------------------------------------------------------------------------------------
// loading

void Scene::LoadSceneFile(const std::string& name, CLoadingProgressHandler* handler) {
  m_fileName = name;
  if (m_name.empty()) m_name = name;

  // Texture folder beside the file; the platform matches the path without regard to case.
  const std::string folder = (name.size() >= 4 ? name.substr(0, name.size() - 4) : name) + ".textures";
  std::unique_ptr<Storage::CDiskStorage> textureStorage;
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    textureStorage.reset(new Storage::CDiskStorage());
    textureStorage->SetRoot(folder);
    Storage::GetMainStorage()->AddStorage(textureStorage.get(), false);
  }
  auto dropTextureStorage = [&textureStorage]() {
    if (!textureStorage) return;
    Storage::GetMainStorage()->RemoveStorage(textureStorage.get());
    textureStorage.reset();
  };

  if (!m_parseCache.count(name)) ParseSceneFile(name);
  std::unique_ptr<ScenePack::Scene>& entry = m_parseCache[name];
  if (!entry) {
    LogMessage("FAILED to load scene file: %s\n", name.c_str());
    dropTextureStorage();
    return;
  }
  const ScenePack::Scene& file = *entry;

  unsigned done = 0;
  auto progress = [&]() {
    if (handler) handler->OnLoadingProgress(done, m_nItemTotal);
    ++done;
  };

  TextureImageTable images;
  for (const ScenePack::TextureImage& image : file.textureimage()) {
    images[image.name()] = &image;
    progress();
  }

  for (const ScenePack::Material& data : file.material()) {
    CallLoadingHooks(data.name(), true);
    Material* material = new Material(data, images, this);
    SetMaterial(material->GetName(), material);
    CallLoadingHooks(data.name(), false);
    progress();
  }

  bool hasAmbient = false;
  D3DCOLOR ambient = 0;
  std::set<std::string> ambientExcluded;
  if (file.has_environment()) {
    const ScenePack::Environment& environment = file.environment();
    // Without an ambient colour there is nothing to give: the objects keep no override.
    if (environment.has_ambient()) {
      hasAmbient = true;
      const ScenePack::Color& c = environment.ambient();
      ambient = SceneColourToD3DColor(c.r(), c.g(), c.b(), 1.0f);
    }
    const int count = environment.ambientexcludedobject_size() & 0xFFFF;
    for (int i = 0; i < count; ++i) ambientExcluded.insert(environment.ambientexcludedobject(i));
  }

  FileNodeList nodes;
  std::vector<Light*> fileLights;
  for (const ScenePack::Light& data : file.light()) {
    const std::string& nodeName = data.object().name();
    CallLoadingHooks(nodeName, true);
    Light* light = new Light(data);
    nodes.emplace(light->Object::GetName(), light);
    fileLights.push_back(light);
    CallLoadingHooks(nodeName, false);
    progress();
  }

  for (const ScenePack::GeomObject& data : file.geomobject()) {
    const std::string& nodeName = data.object().name();
    CallLoadingHooks(nodeName, true);
    GeomObject* geom = new GeomObject(data, this);
    CallLoadingHooks(nodeName, false);
    const std::string& geomName = geom->Object::GetName();
    if (hasAmbient && !ambientExcluded.count(geomName)) geom->SetAmbient(ambient);
    for (Light* light : fileLights) {
      if (light->IsExcluded(geomName)) geom->AddExcludingLight(light);
    }
    nodes.emplace(geomName, geom);
    progress();
  }

  for (const ScenePack::Camera& data : file.camera()) {
    const std::string& nodeName = data.object().name();
    CallLoadingHooks(nodeName, true);
    Camera* camera = new Camera(data);
    nodes.emplace(camera->Object::GetName(), camera);
    CallLoadingHooks(nodeName, false);
    progress();
    if (!m_pCurrentCamera) m_pCurrentCamera = camera;
  }

  // Linking: parents from this file first, then the scene, then the root. A parent that is the node
  // itself or one of its descendants would close a cycle that every recursive walk follows for ever.
  for (auto& item : nodes) {
    Object* node = item.second;
    const std::string& parentName = node->GetParentName();
    Object* parent = nullptr;
    auto found = nodes.find(parentName);
    if (found != nodes.end()) {
      parent = found->second;
    } else {
      parent = GetObject(parentName, OBJECT_PLAIN);
    }
    if (!parent) parent = m_pRoot;
    bool cycle = false;
    for (Object* up = parent; up; up = up->GetParent()) {
      if (up == node) {
        cycle = true;
        break;
      }
    }
    if (cycle) {
      LogMessage("Object %s: parent \"%s\" would make a cycle, attached to the scene root\n",
                 item.first.c_str(), parentName.c_str());
      parent = m_pRoot;
    }
    parent->AddChild(node);
    AddObject(node);
    // A refused duplicate stays attached where it was linked; the scene frees it at the end.
    if (GetObject(item.first, OBJECT_PLAIN) != node) m_refusedObjects.push_back(node);
  }

  m_parseCache.erase(name);
  m_pRoot->UpdateHierarchy();
  dropTextureStorage();
}
