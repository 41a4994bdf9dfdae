// What the scene tests share: the frozen test clock, a null-device bound to the state cache, and a
// node built from scene data.
#pragma once

#include <d3d9.h>

#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/core/Timer.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Object.h"
#include "support/bound_device.h"
#include "support/log_mark.h"
#include "support/scene_fixture.h"
#include "support/test_env.h"

#include <lumivale/paths.h>

#include <filesystem>

namespace scenetest {

// The global clock stands still unless a test steps it.
inline const bool kTestClock = (SetTestTimerMode(), true);

inline size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

using testlog::LogText;

class NullDevice : public testdevice::BoundDevice {
public:
  void Create(UINT width = 640, UINT height = 480) {
    BoundDevice::Create(width, height, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
  }
};

// A folder of the test's home, made the current folder and mounted first in the main storage.
class SceneFolder {
public:
  void Mount(const std::string& name) {
    path_ = std::filesystem::path(testenv::Home()) / name;
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
    disk_.SetRoot(platform::ToWindowsPath(path_.string()));
    Storage::GetMainStorage()->AddStorage(&disk_, true);
  }
  void Unmount() { Storage::GetMainStorage()->RemoveStorage(&disk_); }
  std::string Path(const std::string& file) const { return (path_ / file).string(); }
  const std::filesystem::path& Folder() const { return path_; }

private:
  std::filesystem::path path_;
  Storage::CDiskStorage disk_;
};

inline ScenePack::ObjectProperties Node(const std::string& name,
                                        const std::vector<std::pair<int, scenefixture::Matrix16>>& frames = {},
                                        int animEnd = 0) {
  ScenePack::ObjectProperties properties;
  scenefixture::SetNode(&properties, name, std::string(), frames, animEnd);
  return properties;
}

}  // namespace scenetest
