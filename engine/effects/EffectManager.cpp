#include "engine/effects/EffectManager.h"

#include "engine/core/Log.h"
#include "engine/core/PatternBounds.h"
#include "engine/core/Storage.h"
#include "engine/effects/EffectXmlReader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <regex>

namespace {
EffectManager* g_pEffectManager = nullptr;

// The text of an element: its first plain-character-data or CDATA child, else "".
std::string ElementText(const pugi::xml_node& node) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return child.value();
  return std::string();
}
}  // namespace

EffectManager* GetEffectManager(Storage::IStorage* storage) {
  if (!g_pEffectManager) g_pEffectManager = new EffectManager(storage);
  return g_pEffectManager;
}

void DestroyEffectManager() {
  EffectManager* manager = g_pEffectManager;
  g_pEffectManager = nullptr;
  delete manager;
}

// ---- observers ----

void EffectUpdateManager::AddObserver(EffectUpdateObserver* observer) { m_Observers.push_back(observer); }

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver* observer) {
  m_Observers.erase(std::remove(m_Observers.begin(), m_Observers.end(), observer), m_Observers.end());
}

void EffectUpdateManager::NotifyObservers(const std::weak_ptr<Effect>& effect) {
  // Index walk: an observer may register or leave while it is told.
  for (size_t i = 0; i < m_Observers.size(); ++i) m_Observers[i]->OnEffectUpdate(effect);
}

EffectUpdateObserver::EffectUpdateObserver() { GetEffectManager(Storage::GetMainStorage())->AddObserver(this); }

EffectUpdateObserver::EffectUpdateObserver(const EffectUpdateObserver&) {
  GetEffectManager(Storage::GetMainStorage())->AddObserver(this);
}

// Only a manager that still exists: after DestroyEffectManager a late observer must not make a new one.
EffectUpdateObserver::~EffectUpdateObserver() {
  if (g_pEffectManager) g_pEffectManager->RemoveObserver(this);
}

// ---- file entries ----

void EffectFileEntry::ReadHeader() {
  file = storage->Open(path);
  if (!file) {
    LogMessage("Effect %s: cannot open the file\n", path.c_str());
    return;
  }
  const uint32_t size = file->Size();
  const void* data = file->GetData(size);
  pugi::xml_document document;
  if (data && size) document.load_buffer(data, size);
  pugi::xml_node root = document.first_child();
  name = ElementText(root.child("Name"));
  pugi::xml_node condition = root.child("Condition");
  for (pugi::xml_node texture = condition.child("Texture"); texture; texture = texture.next_sibling("Texture"))
    this->condition.push_back(ElementText(texture));
}

std::weak_ptr<Effect> EffectFileEntry::GetEffect() {
  if (effect) return effect;
  effect = std::make_shared<Effect>();
  effect->m_MetaText.m_pLuaState = luaState;
  effect->m_Path = path;
  const uint32_t size = file ? file->Size() : 0;
  const char* data = file && size ? static_cast<const char*>(file->GetData(size)) : nullptr;
  if (effect->LoadMetaText(data ? data : "", data ? size : 0)) return effect;
  EffectXmlReader reader;
  const bool read = reader.Read(data ? data : "", data ? size : 0, effect.get());
  if (!reader.GetMessages().empty()) {
    LogMessage("Messages on load effect file %s:\n", path.c_str());
    for (const std::string& message : reader.GetMessages()) LogMessage("%s\n", message.c_str());
  }
  LogInvalidEffect(path, read, reader);
  return effect;
}

// ---- manager ----

EffectManager::EffectManager(Storage::IStorage* storage) : m_pStorage(storage), m_LuaState(storage) {}

EffectManager::~EffectManager() {
  m_Compiled.clear();
  for (EffectFileEntry& entry : m_Files) {
    entry.effect.reset();
    if (entry.file) entry.storage->Close(entry.file);
    entry.file = nullptr;
  }
}

void EffectManager::ScanEffectFiles() {
  std::vector<std::string> names;
  if (m_pStorage->Find(".*\\.xml", names)) {
    for (const std::string& name : names) {
      EffectFileEntry entry;
      entry.storage = m_pStorage;
      entry.luaState = &m_LuaState;
      entry.path = name;
      entry.ReadHeader();
      m_Files.push_back(std::move(entry));
    }
  }
  m_bScanned = true;
}

Effect* EffectManager::FindEffect(const std::vector<std::string>& maps, const std::string& pattern) {
  if (!m_bScanned) ScanEffectFiles();
  std::vector<std::string> expressions;
  if (!m_MaterialSetName.empty()) expressions.push_back(m_MaterialSetName + "\\." + pattern);
  expressions.push_back(pattern);
  for (const std::string& text : expressions) {
    const std::string beyond = patternbounds::Check(text);
    if (!beyond.empty()) {
      LogMessage("EffectManager::FindEffect(): invalid effect name pattern \"%.64s...\": %s\n", text.c_str(),
                 beyond.c_str());
      continue;
    }
    std::regex expression;
    try {
      // Without backtracking (no time doubling per character); back-references are refused.
      expression.assign(text, std::regex::ECMAScript | std::regex_constants::__polynomial);
    } catch (const std::regex_error& error) {
      LogMessage("EffectManager::FindEffect(): invalid effect name pattern \"%s\": %s\n", text.c_str(), error.what());
      continue;
    }
    for (EffectFileEntry& entry : m_Files) {
      if (!entry.file) continue;
      if (entry.condition.size() != maps.size()) continue;
      bool fits = true;
      for (const std::string& map : maps)
        if (std::find(entry.condition.begin(), entry.condition.end(), map) == entry.condition.end()) fits = false;
      if (!fits) continue;
      bool matched = false;
      try {
        matched = std::regex_match(entry.name, expression);
      } catch (const std::regex_error& error) {
        LogMessage("EffectManager::FindEffect(): invalid effect name pattern \"%s\": %s\n", text.c_str(), error.what());
        break;
      }
      if (matched) return entry.GetEffect().lock().get();
    }
  }
  return nullptr;
}

Effect* EffectManager::GetEffect(const std::string& name) {
  if (!m_bScanned) ScanEffectFiles();
  const std::string prefixed = m_MaterialSetName + "." + name;
  for (const std::string* wanted : {&prefixed, &name})
    for (EffectFileEntry& entry : m_Files)
      if (entry.file && entry.name == *wanted) return entry.GetEffect().lock().get();
  return nullptr;
}

void EffectManager::SetMaterialSetName(const std::string& name) {
  if (!m_MaterialSetName.empty())
    LogMessage(
        "EffectManager::SetMaterialSetName(): Material set name is already set. Loaded materials won't be "
        "changed.\n");
  m_MaterialSetName = name;
}

Effect* EffectManager::FindCompiledMetaEffect(const std::string& path, const MetaValueMap& values) {
  auto it = m_Compiled.find(std::make_pair(path, values));
  return it == m_Compiled.end() ? nullptr : it->second.get();
}

void EffectManager::CacheCompiledMetaEffect(const std::string& path, const MetaValueMap& values, const Effect& effect) {
  std::unique_ptr<Effect> copy(new Effect());
  *copy = effect;
  m_Compiled[std::make_pair(path, values)] = std::move(copy);
}
