// The Run key's mirror (platform-internal): each value of HKCU
// "Software\Microsoft\Windows\CurrentVersion\Run" is also an XDG autostart entry
// "<value name>.desktop" in $XDG_CONFIG_HOME/autostart (~/.config/autostart), or in
// $LUMIVALE_HOME/config/autostart when that is set, so the desktop starts it at log-in as Windows
// would. The store calls it within the same write; an empty or deleted value removes the entry.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/kernel/registry_store.h"

namespace platform {
namespace registry {

// The Run key's values in a hive's tree (none when the key is missing).
std::vector<Value> RunKeyValues(const Key& root);

// Brings the autostart entries in line with a change of the Run key from `before` to `after`.
void MirrorRunKey(const std::vector<Value>& before, const std::vector<Value>& after);

// The folder the entries go to.
std::string AutostartFolder();

// The Exec value for a Windows command line: the program path mapped, each argument quoted and
// escaped by the Desktop Entry rules (also "%" as "%%"), then escaped as a string value.
std::string DesktopEntryExec(const std::string& commandLine);

}  // namespace registry
}  // namespace platform
