// The process-wide owner of effect files: lists them through the virtual file system, reads each
// head (Name, Condition) and loads a whole effect on first use; finds effects by name pattern and
// map set, caches compiled meta effects, and registers the observers of effect changes.
#pragma once

#include "engine/effects/Effect.h"
#include "engine/effects/EffectLuaState.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Storage {
class IStorage;
class IStorageFile;
}

class EffectUpdateObserver;

class EffectUpdateManager {
public:
  virtual void AddObserver(EffectUpdateObserver* observer);
  virtual void RemoveObserver(EffectUpdateObserver* observer);
  virtual void NotifyObservers(const std::weak_ptr<Effect>& effect);

protected:
  EffectUpdateManager() = default;
  ~EffectUpdateManager() = default;

  std::vector<EffectUpdateObserver*> m_Observers;
};

class EffectUpdateObserver {
public:
  EffectUpdateObserver();
  EffectUpdateObserver(const EffectUpdateObserver&);
  EffectUpdateObserver& operator=(const EffectUpdateObserver&) { return *this; }
  virtual ~EffectUpdateObserver();
  virtual void OnEffectUpdate(const std::weak_ptr<Effect>& effect) = 0;
};

struct EffectFileEntry {
  Storage::IStorage* storage = nullptr;
  Storage::IStorageFile* file = nullptr;  // open while the entry lives; null when it did not open
  EffectLuaState* luaState = nullptr;
  std::string path;
  std::string name;
  std::vector<std::string> condition;
  std::shared_ptr<Effect> effect;

  void ReadHeader();
  std::weak_ptr<Effect> GetEffect();
};

typedef std::map<std::string, int32_t> MetaValueMap;

class EffectManager final : public EffectUpdateManager {
public:
  explicit EffectManager(Storage::IStorage* storage);
  ~EffectManager();
  EffectManager(const EffectManager&) = delete;
  EffectManager& operator=(const EffectManager&) = delete;

  Effect* FindEffect(const std::vector<std::string>& maps, const std::string& pattern);
  Effect* GetEffect(const std::string& name);
  void SetMaterialSetName(const std::string& name);
  const std::string& GetMaterialSetName() const { return m_MaterialSetName; }
  Effect* FindCompiledMetaEffect(const std::string& path, const MetaValueMap& values);
  void CacheCompiledMetaEffect(const std::string& path, const MetaValueMap& values, const Effect& effect);

  void ScanEffectFiles();
  const std::vector<EffectFileEntry>& GetFileList() const { return m_Files; }
  EffectLuaState& GetLuaState() { return m_LuaState; }

private:
  std::vector<EffectFileEntry> m_Files;
  bool m_bScanned = false;
  Storage::IStorage* m_pStorage;
  EffectLuaState m_LuaState;
  std::map<std::pair<std::string, MetaValueMap>, std::unique_ptr<Effect>> m_Compiled;
  std::string m_MaterialSetName;
};

// The process-wide manager, created over the storage on first use.
EffectManager* GetEffectManager(Storage::IStorage* storage);
// Shutdown: destroys the manager and clears the pointer (a later GetEffectManager makes a new one).
void DestroyEffectManager();
