// The Run key's mirror to XDG autostart entries.
#include "platform/win32/kernel/run_key_mirror.h"

#include "platform/win32/kernel/command_line.h"

#include <lumivale/paths.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace registry {

namespace {

// Walked in order from the hive root by FindSubkey; a missing part at any depth makes RunKeyValues
// return an empty list.
const char* const kRunPath[] = {"Software", "Microsoft", "Windows", "CurrentVersion", "Run"};

// Linear search by NamesEqual, so the first value whose name matches wins; null when none does.
const Value* FindIn(const std::vector<Value>& values, const std::string& name) {
  for (const Value& value : values)
    if (NamesEqual(value.name, name)) return &value;
  return nullptr;
}

// The REG_SZ (or REG_EXPAND_SZ) text up to its first zero.
std::string TextOf(const Value& value) {
  // Any other value type yields empty text, which MirrorRunKey treats like a deleted value and
  // removes the entry.
  if (value.type != 1 && value.type != 2) return std::string();
  // Building from c_str() cuts the text at its first zero byte, dropping a stored terminator and
  // anything after it.
  return std::string(value.data.c_str());
}

// A name that stays one file inside the folder.
bool UsableEntryName(const std::string& name) {
  // Rejecting "." and ".." and any '/' or zero byte keeps folder + "/" + name + ".desktop" a file
  // directly inside the folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void MakeFolders(const std::string& path) {
  // Calls mkdir on each prefix ending just before a '/', then on the whole path; for "/a/b" that
  // is "/a" then "/a/b". Starting at 1 skips the empty prefix of an absolute path, and failures
  // such as an existing folder are ignored.
  for (size_t at = 1; at <= path.size(); ++at)
    if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0755);
}

// One argument by the Desktop Entry quoting rules; "%" always doubles (no field codes).
std::string QuoteExecArgument(const std::string& arg) {
  static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument is quoted so that it still counts as one argument: "" stays "".
  bool quote = arg.empty();
  for (char c : arg) quote = quote || std::strchr(kReserved, c) != nullptr;
  std::string out;
  if (quote) out += '"';
  for (char c : arg) {
    // Inside quotes a backslash goes before these four characters; for a$b the result is "a\$b",
    // and EscapeStringValue later turns that backslash into two.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  if (quote) out += '"';
  return out;
}

// The string-value escapes, applied after the quoting.
std::string EscapeStringValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

void WriteEntry(const std::string& folder, const std::string& name, const std::string& command) {
  MakeFolders(folder);
  const std::string path = folder + "/" + name + ".desktop";
  // The entry is written under a temporary name and then renamed over the final one, so the
  // desktop never reads a half-written file. If the write or rename fails, the previous entry is
  // left in place.
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      std::fprintf(stderr, "registry: cannot write the autostart entry %s\n", path.c_str());
      return;
    }
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << EscapeStringValue(name) << "\n"
        << "Exec=" << DesktopEntryExec(command) << "\n"
        << "X-GNOME-Autostart-enabled=true\n";
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "registry: cannot write the autostart entry %s\n", path.c_str());
    unlink(temp.c_str());
  }
}

}  // namespace

std::vector<Value> RunKeyValues(const Key& root) {
  const Key* key = &root;
  for (const char* part : kRunPath) {
    key = key->FindSubkey(part);
    if (!key) return {};
  }
  return key->values;
}

std::string AutostartFolder() {
  const char* home = std::getenv("LUMIVALE_HOME");
  if (home && *home) return std::string(home) + "/config/autostart";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME is used only when it holds an absolute path; otherwise HOME is used, then
  // "/tmp".
  if (config && *config == '/') return std::string(config) + "/autostart";
  const char* user = std::getenv("HOME");
  return std::string(user && *user ? user : "/tmp") + "/.config/autostart";
}

std::string DesktopEntryExec(const std::string& commandLine) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  // Only the program path is mapped by MapPath; the other arguments are kept as they are.
  if (!args.empty()) args[0] = MapPath(args[0].c_str());
  std::string exec;
  for (const std::string& arg : args) {
    if (!exec.empty()) exec += ' ';
    exec += QuoteExecArgument(arg);
  }
  return EscapeStringValue(exec);
}

void MirrorRunKey(const std::vector<Value>& before, const std::vector<Value>& after) {
  const std::string folder = AutostartFolder();
  // Removes the entry of each value that is gone from `after`.
  for (const Value& old : before)
    if (!FindIn(after, old.name) && UsableEntryName(old.name)) unlink((folder + "/" + old.name + ".desktop").c_str());
  for (const Value& value : after) {
    if (!UsableEntryName(value.name)) continue;
    const Value* old = FindIn(before, value.name);
    const std::string command = TextOf(value);
    // An unchanged value (same type and same bytes) is skipped, so an entry file deleted by hand
    // comes back only when the value changes.
    if (old && old->type == value.type && old->data == value.data) continue;
    if (command.empty()) {
      unlink((folder + "/" + value.name + ".desktop").c_str());
    } else {
      WriteEntry(folder, value.name, command);
    }
  }
}

}  // namespace registry
}  // namespace platform
