// Registry change watches across processes (platform-internal; registry_notify.cpp).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform {
namespace registry {

// The name watches match keys by: hive number and the lower-case path.
std::string WatchKeyName(int hive, const std::vector<std::string>& path);
// A one-shot watch of `key` (and, with `subtree`, the keys below) through `handle`, setting `event`.
LSTATUS AddWatch(HKEY handle, const std::string& key, bool subtree, HANDLE event);
// Ends the watches made through `handle` (its key is closed).
void EndWatches(HKEY handle);
// A value of `key` changed: sets and removes every watch that covers it.
void FireWatches(const std::string& key);

}  // namespace registry
}  // namespace platform
