// Shared by the effects tests: a device on the null back end bound to the state cache, a fresh
// folder of effect files at the front of the main storage, a fresh effect manager, and the log
// written since the fixture started.
#pragma once

#include "engine/core/Log.h"
#include "engine/core/Storage.h"
#include "engine/effects/EffectManager.h"
#include "engine/effects/Material.h"
#include "engine/render/render_test_device.h"
#include "support/log_mark.h"
#include "support/test_env.h"

#include <lumivale/paths.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace effectstest {

namespace fs = std::filesystem;

using testlog::LogText;

inline int CountOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

class EffectsTest : public ::testing::Test {
protected:
  void SetUp() override {
    device_.Create();
    folder_ = fs::path(testenv::Home()) / ("effects_" + std::to_string(++counter_));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    disk_.SetRoot(platform::ToWindowsPath(folder_.string()));
    Storage::GetMainStorage()->AddStorage(&disk_, true);
    DestroyEffectManager();
    logStart_ = LogText().size();
  }
  void TearDown() override {
    DestroyEffectManager();
    Storage::GetMainStorage()->RemoveStorage(&disk_);
    Material::ReleaseNormalizationCubeMap();
    device_.Destroy();
    fs::remove_all(folder_);
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::string Log() const { return LogText().substr(logStart_); }
  void MarkLog() { logStart_ = LogText().size(); }
  RecordingDevice& Recorder() { return device_.Recorder(); }
  EffectManager* Manager() { return GetEffectManager(Storage::GetMainStorage()); }

  RenderTestDevice device_;
  fs::path folder_;
  Storage::CDiskStorage disk_;
  size_t logStart_ = 0;
  static inline int counter_ = 0;
};

// An effect file text around the given technique XML.
inline std::string EffectText(const std::string& name, const std::string& condition, const std::string& body) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n<Name>" + name + "</Name>\n<Condition>";
  size_t start = 0;
  while (start < condition.size()) {
    size_t comma = condition.find(',', start);
    if (comma == std::string::npos) comma = condition.size();
    text += "<Texture>" + condition.substr(start, comma - start) + "</Texture>";
    start = comma + 1;
  }
  return text + "</Condition>\n" + body + "\n</Effect>\n";
}

// One material of each kind the shipped library serves: its enabled maps and effect name template.
struct MaterialKind {
  std::vector<MaterialSlot> slots;
  const char* pattern;
};
inline const std::vector<MaterialKind>& MaterialKinds() {
  static const std::vector<MaterialKind> kinds = {
      {{}, "Basic.*"},
      {{SlotDiffuse, SlotLight}, "Basic.*"},
      {{SlotDiffuse, SlotDiffuse2}, "MatDiffMix.*"},
      {{SlotDiffuse, SlotBump}, "Basic.*"},
      {{SlotDiffuse, SlotBump, SlotEnvironment, SlotSpecular, SlotLight}, ".*"},
      {{SlotEnvironment, SlotSpecular}, "Glass2\\.0"},
      {{SlotDiffuse}, "DiffuseSkin.*"},
      {{SlotDiffuse}, "Steam"},
  };
  return kinds;
}
inline std::unique_ptr<Material> MakeMaterial(const MaterialKind& kind) {
  auto m = std::make_unique<Material>();
  m->SetEffectNameTemplate(kind.pattern);
  for (MaterialSlot s : kind.slots) m->GetMapEntry(s).enabled = true;
  m->Update();
  return m;
}

}  // namespace effectstest
