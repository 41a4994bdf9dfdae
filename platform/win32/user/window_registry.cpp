// This user's windows of every process: one small file per window in the runtime folder.
//
// "window <handle in hex>" holds the owner's process id and start time, its thread, a creation stamp,
// a child's parent, the class and the title (bytes other than printable ASCII written as %XX). Files are replaced
// atomically (write, rename), so a reader never sees half a record. A record whose process has ended
// (or whose id now names another process) is ignored and removed by whoever finds it.
#include "platform/win32/user/window_backend.h"
#include "platform/win32/kernel/file_util.h"
#include "platform/win32/kernel/proc_info.h"

#include <lumivale/paths.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace {

const char kPrefix[] = "window ";

std::string Escape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string RecordPath(HWND window) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%016llx", kPrefix, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
  const std::string folder = UserRuntimeFolder();
  return folder.empty() ? folder : folder + "/" + name;  // "" when the runtime folder is refused
}

uint64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// What this process has published, to rewrite a record when its title changes.
struct Published {
  std::mutex lock;
  std::map<HWND, PublishedWindow> windows;
};

Published& Own() {
  static Published* own = new Published;
  return *own;
}

void WriteRecord(const PublishedWindow& window) {
  std::string path = RecordPath(window.handle);
  char head[160];
  std::snprintf(head, sizeof head, "pid %d\nstart %llu\nthread %u\nstamp %llu\n", window.processId,
                static_cast<unsigned long long>(OwnStartTime()), unsigned(window.threadId),
                static_cast<unsigned long long>(window.stamp));
  std::string text = std::string(head);
  if (window.parent) {
    char parent[40];
    std::snprintf(parent, sizeof parent, "parent %llx\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window.parent)));
    text += parent;
  }
  text += "class " + Escape(window.className) + "\ntitle " + Escape(window.title) + "\n";
  if (path.empty() || !ReplacePrivateFile(path, text))
    std::fprintf(stderr, "window list: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
}

// Reads one record; false when it is unreadable or malformed.
bool ReadRecord(const std::string& path, PublishedWindow* out, uint64_t* startTime) {
  std::string text;
  if (!ReadPrivateFile(path, &text)) return false;

  bool havePid = false, haveStart = false, haveClass = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string key = line.substr(0, space), value = line.substr(space + 1);
    if (key == "pid") {
      out->processId = std::atoi(value.c_str());
      havePid = out->processId > 0;
    } else if (key == "start") {
      *startTime = std::strtoull(value.c_str(), nullptr, 10);
      haveStart = true;
    } else if (key == "thread") {
      out->threadId = DWORD(std::strtoul(value.c_str(), nullptr, 10));
    } else if (key == "stamp") {
      out->stamp = std::strtoull(value.c_str(), nullptr, 10);
    } else if (key == "parent") {
      out->parent = reinterpret_cast<HWND>(uintptr_t(std::strtoull(value.c_str(), nullptr, 16)));
    } else if (key == "class") {
      out->className = Unescape(value);
      haveClass = true;
    } else if (key == "title") {
      out->title = Unescape(value);
    }
  }
  return havePid && haveStart && haveClass;
}

// A live record of another process for the file `name` of the runtime folder.
bool LoadLive(const std::string& folder, const std::string& name, PublishedWindow* out) {
  if (name.compare(0, sizeof kPrefix - 1, kPrefix) != 0 || name.size() != sizeof kPrefix - 1 + 16) return false;
  unsigned long long value = std::strtoull(name.c_str() + sizeof kPrefix - 1, nullptr, 16);
  HWND handle = reinterpret_cast<HWND>(uintptr_t(value));
  if (IsLocalWindow(handle)) return false;  // this process's windows come from its own table
  std::string path = folder + "/" + name;
  uint64_t start = 0;
  PublishedWindow window;
  if (!ReadRecord(path, &window, &start) || window.processId != ProcessOfWindow(handle)) return false;
  if (!ProcessRuns(window.processId, start)) {
    unlink(path.c_str());  // its process has ended
    if (!RunningStartTime(window.processId)) ForgetChannel(window.processId);  // and no other took its id
    return false;
  }
  window.handle = handle;
  *out = window;
  return true;
}

}  // namespace

void PublishWindow(HWND window, DWORD threadId, const std::string& className, const std::string& title,
                   HWND parent) {
  PublishedWindow record;
  record.handle = window;
  record.parent = parent;
  record.processId = int(getpid());
  record.threadId = threadId;
  record.stamp = MonotonicNs();
  record.className = className;
  record.title = title;
  Published& own = Own();
  std::lock_guard<std::mutex> lock(own.lock);
  own.windows[window] = record;
  WriteRecord(record);
}

void RepublishTitle(HWND window, const std::string& title) {
  Published& own = Own();
  std::lock_guard<std::mutex> lock(own.lock);
  auto found = own.windows.find(window);
  if (found == own.windows.end() || found->second.title == title) return;
  found->second.title = title;
  WriteRecord(found->second);
}

void UnpublishWindow(HWND window) {
  Published& own = Own();
  std::lock_guard<std::mutex> lock(own.lock);
  if (own.windows.erase(window)) unlink(RecordPath(window).c_str());
}

std::vector<PublishedWindow> OtherProcessWindows() {
  std::vector<PublishedWindow> list;
  std::string folder = UserRuntimeFolder();
  DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
  if (!dir) return list;
  while (dirent* entry = readdir(dir)) {
    PublishedWindow window;
    if (LoadLive(folder, entry->d_name, &window)) list.push_back(window);
  }
  closedir(dir);
  std::sort(list.begin(), list.end(), [](const PublishedWindow& a, const PublishedWindow& b) {
    if (a.stamp != b.stamp) return a.stamp > b.stamp;
    return reinterpret_cast<uintptr_t>(a.handle) > reinterpret_cast<uintptr_t>(b.handle);
  });
  return list;
}

bool FindPublishedWindow(HWND window, PublishedWindow* out) {
  if (!window || IsLocalWindow(window) || ProcessOfWindow(window) <= 0) return false;
  std::string path = RecordPath(window);
  if (path.empty()) return false;
  std::string folder = path.substr(0, path.rfind('/'));
  return LoadLive(folder, path.substr(path.rfind('/') + 1), out);
}

}  // namespace platform
