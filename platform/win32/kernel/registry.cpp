// Registry calls over HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, each hive one file
// in the per-user configuration folder shared by every process (registry_store.h).
//
//   1. Process state      handle table, hives, the read-only switch for HKLM
//   2. Keys               RegOpenKeyExA, RegCreateKeyExA, RegDeleteKeyA, RegCloseKey, RegFlushKey
//   3. Values             RegQueryValueExA, RegSetValueExA, RegDeleteValueA, RegNotifyChangeKeyValue
//                         (watches across processes: registry_notify.cpp)
//   4. Enumeration        RegQueryInfoKeyA, RegEnumKeyA, RegEnumValueA
//   5. Test hooks
//
// A handle names its key by path, not by pointer: the tree is rebuilt whenever
// another process replaces the file. A key that vanished under an open handle
// answers ERROR_KEY_DELETED. Every call returns a Win32 status and leaves the
// thread's last error alone, as Windows does.
#include <lumivale/registry_testhooks.h>
#include <winerror.h>
#include <winreg.h>

#include "platform/win32/kernel/registry_notify.h"
#include "platform/win32/kernel/registry_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using platform::registry::HiveFile;
using platform::registry::Key;
using platform::registry::kMaxKeyDepth;
using platform::registry::Value;

// ============================================================================
// 1. Process state
// ============================================================================

namespace {

enum Hive { kHklm = 0, kHkcu = 1 };

// Access rights outside the KEY_* set that still mean "write".
const REGSAM kDelete = 0x00010000, kWriteDac = 0x00040000, kWriteOwner = 0x00080000;
const REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | kDelete | kWriteDac | kWriteOwner;
const REGSAM kMaximumAllowed = 0x02000000, kGenericAll = 0x10000000, kGenericWrite = 0x40000000,
             kGenericRead = 0x80000000;

struct OpenKey {
  Hive hive = kHklm;
  std::vector<std::string> path;  // from the hive root
  REGSAM access = 0;
};

struct RegistryState {
  std::mutex mutex;
  HiveFile hives[2] = {{"HKEY_LOCAL_MACHINE", "hklm"}, {"HKEY_CURRENT_USER", "hkcu"}};
  std::map<uintptr_t, OpenKey> handles;
  uintptr_t nextHandle = 0x1000;  // multiples of 4, never reused: a stale handle stays invalid
  bool hklmReadOnly = false;
};

// Never destroyed, so registry calls from static destructors still work.
RegistryState& State() {
  static RegistryState* state = new RegistryState;
  return *state;
}

bool HklmReadOnly(const RegistryState& s) {
  if (s.hklmReadOnly) return true;
  const char* env = std::getenv("LUMIVALE_REGISTRY_HKLM_READONLY");
  return env && *env && std::strcmp(env, "0") != 0;
}

bool WritesDenied(const RegistryState& s, Hive hive) { return hive == kHklm && HklmReadOnly(s); }

REGSAM NormalizeAccess(REGSAM sam) {
  sam &= ~REGSAM(KEY_WOW64_32KEY | KEY_WOW64_64KEY);  // one view only: accepted and ignored
  if (sam & (kMaximumAllowed | kGenericAll)) sam |= KEY_ALL_ACCESS;
  if (sam & kGenericRead) sam |= KEY_READ;
  if (sam & kGenericWrite) sam |= KEY_WRITE;
  return sam;
}

// The hive and path behind a handle; predefined keys carry every right.
LSTATUS Resolve(RegistryState& s, HKEY h, OpenKey& out) {
  if (h == HKEY_LOCAL_MACHINE || h == HKEY_CURRENT_USER) {
    out.hive = h == HKEY_LOCAL_MACHINE ? kHklm : kHkcu;
    out.path.clear();
    out.access = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  auto it = s.handles.find(reinterpret_cast<uintptr_t>(h));
  if (it == s.handles.end()) return ERROR_INVALID_HANDLE;
  out = it->second;
  return ERROR_SUCCESS;
}

// "a\b\c" -> {"a", "b", "c"}; empty parts are ignored; a leading "\" is refused.
LSTATUS SplitPath(LPCSTR subKey, std::vector<std::string>& parts) {
  parts.clear();
  if (!subKey) return ERROR_SUCCESS;
  if (subKey[0] == '\\') return ERROR_BAD_PATHNAME;
  std::string part;
  for (const char* p = subKey;; ++p) {
    if (*p == '\\' || *p == '\0') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else {
      part += *p;
    }
  }
  return ERROR_SUCCESS;
}

Key* Walk(Key* key, const std::vector<std::string>& path) {
  for (const std::string& name : path) {
    if (!key) return nullptr;
    key = key->FindSubkey(name);
  }
  return key;
}

// The key behind a handle, read fresh, with `needed` rights checked.
LSTATUS FindKey(RegistryState& s, HKEY h, REGSAM needed, OpenKey& open, Key*& key) {
  LSTATUS rc = Resolve(s, h, open);
  if (rc != ERROR_SUCCESS) return rc;
  if ((open.access & needed) != needed) return ERROR_ACCESS_DENIED;
  HiveFile& file = s.hives[open.hive];
  file.Refresh();
  key = Walk(&file.Root(), open.path);
  return key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

HKEY AddHandle(RegistryState& s, Hive hive, std::vector<std::string> path, REGSAM access) {
  uintptr_t value = s.nextHandle;
  s.nextHandle += 4;
  s.handles[value] = OpenKey{hive, std::move(path), access};
  return reinterpret_cast<HKEY>(value);
}

// The start of RegOpenKeyExA and RegCreateKeyExA: the key behind the handle, the subkey path
// split, the access normalised and refused where writes are denied. Caller holds the lock.
LSTATUS BeginSubkeyCall(RegistryState& s, HKEY h, LPCSTR subKey, REGSAM samDesired, OpenKey& base,
                        std::vector<std::string>& sub, REGSAM& access) {
  Key* baseKey = nullptr;
  LSTATUS rc = FindKey(s, h, 0, base, baseKey);
  if (rc != ERROR_SUCCESS) return rc;
  if ((rc = SplitPath(subKey, sub)) != ERROR_SUCCESS) return rc;
  access = NormalizeAccess(samDesired);
  if ((access & kWriteRights) && WritesDenied(s, base.hive)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// Follows `sub` below the base key in `root`, adding the missing levels when `mayCreate`
// (`created` then turns true). `path` gets every level from the hive root as stored.
LSTATUS WalkSubkeys(Key& root, const OpenKey& base, const std::vector<std::string>& sub, bool mayCreate,
                    std::vector<std::string>& path, bool& created) {
  Key* key = Walk(&root, base.path);
  if (!key) return ERROR_KEY_DELETED;
  path = base.path;
  for (const std::string& name : sub) {
    Key* next = key->FindSubkey(name);
    if (!next) {
      if (!mayCreate) return ERROR_FILE_NOT_FOUND;
      if (path.size() + 1 > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;  // deeper than Windows nests keys
      next = key->AddSubkey(name);
      created = true;
    }
    key = next;
    path.push_back(key->name);
  }
  return ERROR_SUCCESS;
}

// Copies a value's bytes; a string that lacks its terminator gets one when the
// buffer has room, as Windows does, without counting it in the size.
void CopyData(const Value& v, LPBYTE data, DWORD capacity) {
  std::memcpy(data, v.data.data(), v.data.size());
  bool isString = v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ;
  if (isString && capacity > v.data.size() && (v.data.empty() || v.data.back() != '\0')) data[v.data.size()] = 0;
}

// The data half of RegQueryValueExA / RegEnumValueA.
LSTATUS AnswerData(const Value& v, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  if (type) *type = v.type;
  DWORD size = DWORD(v.data.size());
  if (!data) {
    if (cbData) *cbData = size;
    return ERROR_SUCCESS;
  }
  if (*cbData < size) {
    *cbData = size;
    return ERROR_MORE_DATA;
  }
  CopyData(v, data, *cbData);
  *cbData = size;
  return ERROR_SUCCESS;
}

// The write half of RegSetValueExA / RegDeleteValueA: the handle needs KEY_SET_VALUE on a writable hive;
// `change` edits the handle's key and the hive is stored when it answers ERROR_SUCCESS.
LSTATUS ChangeValues(HKEY h, const std::function<LSTATUS(Key& key)>& change) {
  RegistryState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  OpenKey open;
  LSTATUS rc = Resolve(s, h, open);
  if (rc != ERROR_SUCCESS) return rc;
  if (!(open.access & KEY_SET_VALUE) || WritesDenied(s, open.hive)) return ERROR_ACCESS_DENIED;
  LSTATUS status = s.hives[open.hive].Modify([&](Key& root, bool& changed) -> LSTATUS {
    Key* key = Walk(&root, open.path);
    if (!key) return ERROR_KEY_DELETED;
    LSTATUS result = change(*key);
    changed = result == ERROR_SUCCESS;
    return result;
  });
  if (status == ERROR_SUCCESS) platform::registry::FireWatches(platform::registry::WatchKeyName(open.hive, open.path));
  return status;
}

}  // namespace

// ============================================================================
// 2. Keys
// ============================================================================

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  RegistryState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  OpenKey base;
  std::vector<std::string> sub, path;
  REGSAM access = 0;
  LSTATUS rc = BeginSubkeyCall(s, hKey, lpSubKey, samDesired, base, sub, access);
  if (rc != ERROR_SUCCESS) return rc;
  bool created = false;
  if ((rc = WalkSubkeys(s.hives[base.hive].Root(), base, sub, false, path, created)) != ERROR_SUCCESS) return rc;
  *phkResult = AddHandle(s, base.hive, std::move(path), access);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/, LPSTR /*lpClass*/, DWORD /*dwOptions*/,
                        REGSAM samDesired, const LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  if (!phkResult || !lpSubKey) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  RegistryState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  OpenKey base;
  std::vector<std::string> sub, path;
  REGSAM access = 0;
  LSTATUS rc = BeginSubkeyCall(s, hKey, lpSubKey, samDesired, base, sub, access);
  if (rc != ERROR_SUCCESS) return rc;

  // Opening an existing key writes nothing, so it works where writes are denied.
  bool created = false;
  rc = WalkSubkeys(s.hives[base.hive].Root(), base, sub, false, path, created);
  if (rc == ERROR_FILE_NOT_FOUND) {
    if (WritesDenied(s, base.hive)) return ERROR_ACCESS_DENIED;
    rc = s.hives[base.hive].Modify([&](Key& root, bool& changed) {
      LSTATUS walked = WalkSubkeys(root, base, sub, true, path, created);
      changed = created;
      return walked;
    });
  }
  if (rc != ERROR_SUCCESS) return rc;
  *phkResult = AddHandle(s, base.hive, std::move(path), access);
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  RegistryState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  OpenKey base;
  LSTATUS rc = Resolve(s, hKey, base);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::string> sub;
  if ((rc = SplitPath(lpSubKey, sub)) != ERROR_SUCCESS) return rc;
  if (sub.empty()) return ERROR_INVALID_PARAMETER;
  if (WritesDenied(s, base.hive)) return ERROR_ACCESS_DENIED;
  return s.hives[base.hive].Modify([&](Key& root, bool& changed) -> LSTATUS {
    Key* parent = Walk(&root, base.path);
    if (!parent) return ERROR_KEY_DELETED;
    for (size_t i = 0; i + 1 < sub.size(); ++i) {
      parent = parent->FindSubkey(sub[i]);
      if (!parent) return ERROR_FILE_NOT_FOUND;
    }
    Key* target = parent->FindSubkey(sub.back());
    if (!target) return ERROR_FILE_NOT_FOUND;
    if (!target->subkeys.empty()) return ERROR_ACCESS_DENIED;  // Windows deletes leaves only
    parent->RemoveSubkey(sub.back());
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCloseKey(HKEY hKey) {
  RegistryState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  if (!s.handles.erase(reinterpret_cast<uintptr_t>(hKey))) return ERROR_INVALID_HANDLE;
  platform::registry::EndWatches(hKey);
  return ERROR_SUCCESS;
}

// Every write is already on disk when its call returns.
LSTATUS RegFlushKey(HKEY hKey) {
  RegistryState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  OpenKey open;
  return Resolve(s, hKey, open);
}

// ============================================================================
// 3. Values
// ============================================================================

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD /*lpReserved*/, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  RegistryState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  OpenKey open;
  Key* key = nullptr;
  LSTATUS rc = FindKey(s, hKey, KEY_QUERY_VALUE, open, key);
  if (rc != ERROR_SUCCESS) return rc;
  Value* v = key->FindValue(lpValueName ? lpValueName : "");
  if (!v) return ERROR_FILE_NOT_FOUND;
  return AnswerData(*v, lpType, lpData, lpcbData);
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  if (!lpData && cbData) return ERROR_NOACCESS;
  std::string name = lpValueName ? lpValueName : "";
  std::string bytes(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0);
  return ChangeValues(hKey, [&](Key& key) -> LSTATUS {
    Value* v = key.FindValue(name);
    if (!v) {
      key.values.push_back(Value{name, dwType, bytes});
    } else {
      v->type = dwType;
      v->data = bytes;
    }
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  std::string name = lpValueName ? lpValueName : "";
  return ChangeValues(hKey, [&](Key& key) -> LSTATUS {
    return key.RemoveValue(name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

// Only value changes are watched (REG_NOTIFY_CHANGE_LAST_SET), and only asynchronously.
LSTATUS RegNotifyChangeKeyValue(HKEY hKey, BOOL bWatchSubtree, DWORD dwNotifyFilter, HANDLE hEvent, BOOL fAsynchronous) {
  if (!hEvent || !fAsynchronous || dwNotifyFilter != REG_NOTIFY_CHANGE_LAST_SET) return ERROR_INVALID_PARAMETER;
  std::string key;
  {
    RegistryState& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    OpenKey open;
    Key* found = nullptr;
    LSTATUS rc = FindKey(s, hKey, KEY_NOTIFY, open, found);
    if (rc != ERROR_SUCCESS) return rc;
    key = platform::registry::WatchKeyName(open.hive, open.path);
  }
  return platform::registry::AddWatch(hKey, key, bWatchSubtree != FALSE, hEvent);
}

// ============================================================================
// 4. Enumeration
// ============================================================================

LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD /*lpReserved*/, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime) {
  RegistryState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  OpenKey open;
  Key* key = nullptr;
  LSTATUS rc = FindKey(s, hKey, KEY_QUERY_VALUE, open, key);
  if (rc != ERROR_SUCCESS) return rc;
  // Keys carry no class.
  if (lpClass && lpcchClass && *lpcchClass > 0) lpClass[0] = '\0';
  if (lpcchClass) *lpcchClass = 0;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  DWORD maxSubKey = 0, maxName = 0, maxData = 0;
  for (const auto& sub : key->subkeys) maxSubKey = std::max(maxSubKey, DWORD(sub->name.size()));
  for (const Value& v : key->values) {
    maxName = std::max(maxName, DWORD(v.name.size()));
    maxData = std::max(maxData, DWORD(v.data.size()));
  }
  if (lpcSubKeys) *lpcSubKeys = DWORD(key->subkeys.size());
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSubKey;
  if (lpcValues) *lpcValues = DWORD(key->values.size());
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
  if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
  if (lpftLastWriteTime) *lpftLastWriteTime = s.hives[open.hive].LastWriteTime();
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
  RegistryState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  OpenKey open;
  Key* key = nullptr;
  LSTATUS rc = FindKey(s, hKey, KEY_ENUMERATE_SUB_KEYS, open, key);
  if (rc != ERROR_SUCCESS) return rc;
  if (dwIndex >= key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& name = key->subkeys[dwIndex]->name;
  if (!lpName) return ERROR_INVALID_PARAMETER;
  if (name.size() + 1 > cchName) return ERROR_MORE_DATA;
  std::memcpy(lpName, name.c_str(), name.size() + 1);
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD /*lpReserved*/,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  RegistryState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  OpenKey open;
  Key* key = nullptr;
  LSTATUS rc = FindKey(s, hKey, KEY_QUERY_VALUE, open, key);
  if (rc != ERROR_SUCCESS) return rc;
  if (dwIndex >= key->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = key->values[dwIndex];
  if (v.name.size() + 1 > *lpcchValueName) return ERROR_MORE_DATA;  // the count is left as it was
  std::memcpy(lpValueName, v.name.c_str(), v.name.size() + 1);
  *lpcchValueName = DWORD(v.name.size());
  return AnswerData(v, lpType, lpData, lpcbData);
}

// ============================================================================
// 5. Test hooks
// ============================================================================

namespace platform {

void SetRegistryHklmReadOnly(bool readOnly) {
  RegistryState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.hklmReadOnly = readOnly;
}

std::string RegistryStoreFile(HKEY hive) {
  RegistryState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  if (hive == HKEY_LOCAL_MACHINE) return s.hives[kHklm].FilePath();
  if (hive == HKEY_CURRENT_USER) return s.hives[kHkcu].FilePath();
  return "";
}

}  // namespace platform
