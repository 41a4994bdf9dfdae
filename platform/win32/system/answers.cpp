// Answers a test sets: in-process table first, then the LUMIVALE_PLATFORM_ANSWERS file.
#include "platform/win32/system/answers.h"
#include "platform/win32/user/desktop_model.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include <sys/stat.h>

namespace platform {
namespace {

// The stat fields that tell one version of the answers file from another. A rewrite that keeps the
// size and the second but changes the nanosecond modification time still compares unequal, so the
// file is parsed again. The default, with size -1, stands for no file.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  long long mtimeNs = 0;
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs;
  }
};

// One table for the process, guarded by `lock`. `inProcess` holds the SetAnswer values; `fromFile`
// is the file as last parsed under `filePath` and `fileIdentity`.
struct AnswerTable {
  std::mutex lock;
  std::map<std::string, std::string> inProcess;
  std::string filePath;  // the file `fromFile` was read from
  FileIdentity fileIdentity;
  std::map<std::string, std::string> fromFile;
};

// Never destroyed: worker threads may still ask while the process exits.
AnswerTable& Table() {
  static AnswerTable* table = new AnswerTable;
  return *table;
}

// Strips spaces, tabs, CR and LF at both ends, so "  a b \r" gives "a b" and an all-blank line
// gives "".
std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// Rebuilds `answers` from scratch, so a file that cannot be opened leaves it empty. The reported
// line numbers count every line from 1, blank and comment lines included.
void ParseFile(const std::string& path, std::map<std::string, std::string>& answers) {
  answers.clear();
  std::ifstream in(path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    size_t eq = text.find('=');
    // "=x" is rejected like a line with no '=', while "key=" keeps the key with an empty value.
    if (eq == std::string::npos || Trim(text.substr(0, eq)).empty()) {
      std::fprintf(stderr, "platform answers: %s:%d: not a key=value line, skipped\n", path.c_str(), number);
      continue;
    }
    // A key repeated in the file keeps its last value.
    answers[Trim(text.substr(0, eq))] = Trim(text.substr(eq + 1));
  }
}

// Caller holds the table lock.
void RefreshFile(AnswerTable& table) {
  const char* path = std::getenv("LUMIVALE_PLATFORM_ANSWERS");
  std::string wanted = path ? path : "";
  FileIdentity identity;
  struct stat st;
  if (!wanted.empty() && stat(wanted.c_str(), &st) == 0) {
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    identity.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  } else if (!wanted.empty()) {
    // The error is printed only when the path differs from the one last recorded, so a file that
    // stays missing is reported once and not on every lookup.
    if (table.filePath != wanted)
      std::fprintf(stderr, "platform answers: cannot read %s: %s\n", wanted.c_str(), std::strerror(errno));
    wanted.clear();  // a missing file answers nothing
  }
  // When the path and identity are unchanged, the parsed map is kept, so a lookup costs one stat
  // and no parse.
  if (wanted == table.filePath && identity == table.fileIdentity) return;
  // Records the raw path even when the file is missing; the check above relies on this to tell a
  // new missing path from a known one.
  table.filePath = path ? path : "";
  table.fileIdentity = identity;
  if (wanted.empty())
    table.fromFile.clear();
  else
    ParseFile(wanted, table.fromFile);
}

bool Lookup(const char* key, std::string& value) {
  if (!key) return false;
  AnswerTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  // An in-process answer is returned before the file is checked, so the file is stat'ed only for
  // keys not set in this process.
  auto it = table.inProcess.find(key);
  if (it != table.inProcess.end()) {
    value = it->second;
    return true;
  }
  RefreshFile(table);
  it = table.fromFile.find(key);
  if (it == table.fromFile.end()) return false;
  value = it->second;
  return true;
}

}  // namespace

std::string Answer(const char* key, const char* fallback) {
  std::string value;
  if (Lookup(key, value)) return value;
  return fallback ? fallback : "";
}

long long AnswerNumber(const char* key, long long fallback) {
  std::string value;
  if (!Lookup(key, value) || value.empty()) return fallback;
  errno = 0;
  char* end = nullptr;
  // strtoll in base 16 accepts the "0x" prefix itself, so "0x1F" gives 31. A bare "0x" is too
  // short to count as hex; it parses in base 10, stops at 'x' and falls back.
  bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
  long long number = std::strtoll(value.c_str(), &end, hex ? 16 : 10);
  // Trailing text such as "12abc", or an out-of-range value (ERANGE), gives the fallback rather
  // than a partial number.
  if (errno != 0 || !end || *end != '\0') return fallback;
  return number;
}

bool HasAnswer(const char* key) {
  std::string value;
  return Lookup(key, value);
}

void SetAnswer(const char* key, const char* value) {
  if (!key) return;
  AnswerTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  // A null value is stored as "". That still counts as set and hides any file answer for the key.
  table.inProcess[key] = value ? value : "";
}

void ClearAnswer(const char* key) {
  if (!key) return;
  AnswerTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  table.inProcess.erase(key);
}

void ClearAnswers() {
  AnswerTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  // Only in-process answers are dropped; answers from the file stay in effect.
  table.inProcess.clear();
}

namespace {
// The desktop model, a layer below, asks through this.
struct HandDownToDesktop {
  // Runs during static initialisation, so the desktop model has Answer as its source before main
  // starts.
  HandDownToDesktop() { SetDesktopAnswerSource(&Answer); }
} g_handDownToDesktop;
}  // namespace

}  // namespace platform
