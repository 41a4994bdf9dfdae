// The ordered search list of storages, the process-wide main storage and the name matching every
// Find shares.
#include "engine/core/Storage.h"

#include "engine/core/Log.h"
#include "engine/core/PatternBounds.h"

#include <algorithm>
#include <cstring>
#include <regex>

namespace Storage {

// ---- name matching ------------------------------------------------------------------------------------

int AppendMatchingNames(const std::string& pattern, const std::vector<std::string>& candidates,
                        std::vector<std::string>& names) {
  std::regex expression;
  bool valid = patternbounds::Check(pattern).empty();
  try {
    if (valid) expression.assign(pattern, std::regex::ECMAScript | std::regex::icase);
  } catch (const std::regex_error&) {
    valid = false;
  }
  if (!valid) {
    LogMessage("Error: bad file name pattern \"%.260s\".\n", pattern.c_str());
    return -1;
  }
  int matched = 0;
  for (const std::string& name : candidates) {
    if (std::regex_match(name, expression)) {
      names.push_back(name);
      ++matched;
    }
  }
  return matched;
}

bool FindName(IStorage& storage, const std::string& name, std::vector<std::string>& names) {
  // The bound keeps the pattern short: the regex compiler recurses once per item.
  if (name.size() > MAX_PATH) return false;
  std::string pattern;
  pattern.reserve(2 * name.size());
  for (char c : name) {
    if (std::strchr("\\^$.|?*+()[]{}", c) && c != '\0') pattern += '\\';
    pattern += c;
  }
  return storage.Find(pattern, names);
}

// ---- CMetaStorage -------------------------------------------------------------------------------------

IStorageFile* CMetaStorage::Open(const std::string& name) {
  for (IStorage* storage : m_Storages) {
    if (IStorageFile* file = storage->Open(name)) {
      m_Owners[file] = storage;
      return file;
    }
  }
  return nullptr;
}

void CMetaStorage::Close(IStorageFile* file) {
  auto owner = m_Owners.find(file);
  if (owner == m_Owners.end()) return;
  IStorage* storage = owner->second;
  m_Owners.erase(owner);
  storage->Close(file);
}

bool CMetaStorage::Find(const std::string& pattern, std::vector<std::string>& names) {
  bool found = false;
  for (IStorage* storage : m_Storages) found |= storage->Find(pattern, names);
  return found;
}

int64_t CMetaStorage::GetModificationTime(const std::string& name) {
  for (IStorage* storage : m_Storages) {
    if (int64_t time = storage->GetModificationTime(name)) return time;
  }
  return 0;
}

void CMetaStorage::AddStorage(IStorage* storage, bool front) {
  if (front)
    m_Storages.insert(m_Storages.begin(), storage);
  else
    m_Storages.push_back(storage);
}

void CMetaStorage::RemoveStorage(IStorage* storage) {
  auto position = std::find(m_Storages.begin(), m_Storages.end(), storage);
  if (position == m_Storages.end()) return;
  for (auto owner = m_Owners.begin(); owner != m_Owners.end();) {
    if (owner->second == storage) {
      storage->Close(owner->first);
      owner = m_Owners.erase(owner);
    } else {
      ++owner;
    }
  }
  m_Storages.erase(position);
}

// ---- CMainStorage -------------------------------------------------------------------------------------

CMainStorage::CMainStorage() { AddStorage(&m_Resources, true); }

CMainStorage* GetMainStorage() {
  // Lives until the exit-time clean-up; files still open then are not closed.
  static CMainStorage s_mainStorage;
  return &s_mainStorage;
}

}  // namespace Storage
