// RegNotifyChangeKeyValue: one-shot watches on a key's values, across processes.
//
// A watch is a file "regwatch <pid> <serial>" in the runtime folder naming the watcher (process id and
// start time), the key (hive and lower-case path), whether subkeys count, and the event under the name
// another process opens it by (SharedEventName). A process that changes a value of a watched key sets
// the event and removes the file before its RegSetValueExA or RegDeleteValueA returns, so whatever it
// sends after the write finds the event set. Closing the key handle ends its watches.
#include <windows.h>

#include <lumivale/paths.h>

#include "platform/win32/kernel/file_util.h"
#include "platform/win32/kernel/kernel_object.h"
#include "platform/win32/kernel/proc_info.h"
#include "platform/win32/kernel/registry_notify.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace platform {
namespace registry {
namespace {

const char kPrefix[] = "regwatch ";

struct OwnWatches {
  std::mutex lock;
  std::multimap<uintptr_t, std::string> byKey;  // key handle -> watch files
};

OwnWatches& Own() {
  static OwnWatches* own = new OwnWatches;
  return *own;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

struct Watch {
  int pid = 0;
  uint64_t start = 0;
  std::string key;
  bool subtree = false;
  std::string event;
};

bool ParseWatch(const std::string& text, Watch* out) {
  size_t pos = 0;
  bool havePid = false, haveKey = false, haveEvent = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string name = line.substr(0, space), value = line.substr(space + 1);
    if (name == "pid") {
      out->pid = std::atoi(value.c_str());
      havePid = out->pid > 0;
    } else if (name == "start") {
      out->start = std::strtoull(value.c_str(), nullptr, 10);
    } else if (name == "key") {
      out->key = value;
      haveKey = true;
    } else if (name == "subtree") {
      out->subtree = value == "1";
    } else if (name == "event") {
      out->event = value;
      haveEvent = !value.empty();
    }
  }
  return havePid && haveKey && haveEvent;
}

bool Covers(const Watch& watch, const std::string& key) {
  if (watch.key == key) return true;
  return watch.subtree && key.size() > watch.key.size() && key.compare(0, watch.key.size(), watch.key) == 0 &&
         key[watch.key.size()] == '\\';
}

}  // namespace

std::string WatchKeyName(int hive, const std::vector<std::string>& path) {
  std::string name = std::to_string(hive);
  for (const std::string& part : path) name += "\\" + part;
  return Lower(name);
}

LSTATUS AddWatch(HKEY handle, const std::string& key, bool subtree, HANDLE event) {
  static std::atomic<unsigned> serial{0};
  const std::string eventName = SharedEventName(event);
  const std::string folder = UserRuntimeFolder();
  if (eventName.empty()) return ERROR_INVALID_HANDLE;
  if (folder.empty()) return ERROR_ACCESS_DENIED;
  const std::string path =
      folder + "/" + kPrefix + std::to_string(getpid()) + " " + std::to_string(++serial);
  const std::string text = "pid " + std::to_string(getpid()) + "\nstart " + std::to_string(OwnStartTime()) +
                           "\nkey " + key + "\nsubtree " + (subtree ? "1" : "0") + "\nevent " + eventName + "\n";
  if (!ReplacePrivateFile(path, text)) return ERROR_ACCESS_DENIED;
  OwnWatches& own = Own();
  std::lock_guard<std::mutex> lock(own.lock);
  own.byKey.emplace(reinterpret_cast<uintptr_t>(handle), path);
  return ERROR_SUCCESS;
}

void EndWatches(HKEY handle) {
  OwnWatches& own = Own();
  std::lock_guard<std::mutex> lock(own.lock);
  auto range = own.byKey.equal_range(reinterpret_cast<uintptr_t>(handle));
  for (auto it = range.first; it != range.second; ++it) unlink(it->second.c_str());
  own.byKey.erase(range.first, range.second);
}

void FireWatches(const std::string& key) {
  const std::string folder = UserRuntimeFolder();
  DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir))
    if (std::string(entry->d_name).compare(0, sizeof kPrefix - 1, kPrefix) == 0) names.push_back(entry->d_name);
  closedir(dir);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    std::string text;
    Watch watch;
    if (!ReadPrivateFile(path, &text) || !ParseWatch(text, &watch)) continue;
    if (!ProcessRuns(watch.pid, watch.start)) {
      unlink(path.c_str());  // its watcher has ended
      continue;
    }
    if (!Covers(watch, key)) continue;
    // One-shot: whoever removes the file sets the event.
    if (unlink(path.c_str()) != 0) continue;
    if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, watch.event.c_str())) {
      SetEvent(event);
      CloseHandle(event);
    }
  }
}

}  // namespace registry
}  // namespace platform
