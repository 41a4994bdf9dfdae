// Registry store: key tree, text form, and the hive file shared between processes.
//
//   1. Key tree          names matched without regard to case, creation order kept
//   2. Text form         FormatHive / ParseHive (format described in registry_store.h)
//   3. Hive file         fresh reads by file identity, locked atomic replacement
#include "platform/win32/kernel/registry_store.h"
#include "platform/win32/kernel/run_key_mirror.h"

#include <lumivale/diagnostics.h>
#include <lumivale/paths.h>
#include <winerror.h>
#include <winreg.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace registry {

// ============================================================================
// 1. Key tree
// ============================================================================

static char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Lengths must match first, since FoldCase maps one byte to one byte; only ASCII a-z are folded,
// so bytes of 0x80 and above must match exactly.
bool NamesEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// Scans in creation order and returns the first match without regard to case, or null. The pointer
// stays valid until that subkey is removed, since each Key lives in its own unique_ptr.
Key* Key::FindSubkey(const std::string& subkeyName) const {
  for (const auto& k : subkeys) {
    if (NamesEqual(k->name, subkeyName)) return k.get();
  }
  return nullptr;
}

// Appends without checking for an existing name, so callers look the name up with FindSubkey
// first, as ParseHive does, or the key would appear twice.
Key* Key::AddSubkey(const std::string& subkeyName) {
  subkeys.push_back(std::make_unique<Key>());
  subkeys.back()->name = subkeyName;
  return subkeys.back().get();
}

// Erasing the unique_ptr destroys the whole subtree below it; only the first matching name is
// removed, and false means none matched.
bool Key::RemoveSubkey(const std::string& subkeyName) {
  for (auto it = subkeys.begin(); it != subkeys.end(); ++it) {
    if (NamesEqual((*it)->name, subkeyName)) {
      subkeys.erase(it);
      return true;
    }
  }
  return false;
}

Value* Key::FindValue(const std::string& valueName) {
  for (auto& v : values) {
    if (NamesEqual(v.name, valueName)) return &v;
  }
  return nullptr;
}

// Removes the first value whose name matches; the values after it keep their order.
bool Key::RemoveValue(const std::string& valueName) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (NamesEqual(it->name, valueName)) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

// ============================================================================
// 2. Text form
// ============================================================================

namespace {

const char kHex[] = "0123456789abcdef";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct TypeName {
  DWORD type;
  const char* name;
};
const TypeName kTypeNames[] = {
    {REG_NONE, "none"},       {REG_SZ, "sz"},         {REG_EXPAND_SZ, "expand_sz"},
    {REG_BINARY, "binary"},   {REG_DWORD, "dword"},   {REG_MULTI_SZ, "multi_sz"},
    {REG_QWORD, "qword"},
};

// Types missing from the table still round-trip through ParseTypeToken, e.g. type 8 is written
// "type(8)".
std::string TypeToken(DWORD type) {
  for (const auto& t : kTypeNames) {
    if (t.type == type) return t.name;
  }
  return "type(" + std::to_string(type) + ")";
}

bool ParseTypeToken(const std::string& token, DWORD& type) {
  for (const auto& t : kTypeNames) {
    if (token == t.name) {
      type = t.type;
      return true;
    }
  }
  // The minimum size of seven requires at least one digit between "type(" and ")".
  if (token.size() < 7 || token.compare(0, 5, "type(") != 0 || token.back() != ')') return false;
  unsigned long long n = 0;
  for (size_t i = 5; i + 1 < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
    n = n * 10 + unsigned(token[i] - '0');
    // Checked after every digit, so n never exceeds 0xFFFFFFFF before the next multiply and cannot
    // overflow; "type(4294967296)" is rejected.
    if (n > 0xFFFFFFFFull) return false;
  }
  type = DWORD(n);
  return true;
}

// The output is always printable ASCII: bytes 41 FF 0A become "A\xff\n". Each byte is handled
// alone, so multi-byte UTF-8 text comes out as \xHH runs.
void AppendQuoted(std::string& out, const std::string& bytes) {
  out += '"';
  for (unsigned char c : bytes) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += char(c);
        } else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
    }
  }
  out += '"';
}

// Reads a quoted string at line[pos]; pos ends after the closing quote. Raw bytes
// of 0x80 and above and tabs are accepted from hand edits; other control bytes are not.
bool ParseQuoted(const std::string& line, size_t& pos, std::string& out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  out.clear();
  while (pos < line.size()) {
    unsigned char c = (unsigned char)line[pos++];
    if (c == '"') return true;
    if (c == '\\') {
      if (pos >= line.size()) return false;
      char e = line[pos++];
      switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        // Takes exactly two hex digits of either case, so \x4A and \x4a give the same byte.
        case 'x': {
          if (pos + 2 > line.size()) return false;
          int hi = HexDigit(line[pos]), lo = HexDigit(line[pos + 1]);
          if (hi < 0 || lo < 0) return false;
          out += char(hi * 16 + lo);
          pos += 2;
          break;
        }
        default: return false;
      }
    } else if (c < 0x20 && c != '\t') {
      return false;
    } else {
      out += char(c);
    }
  }
  return false;  // no closing quote
}

// Escapes as %HH in lower-case hex, e.g. "a[1]" becomes "a%5b1%5d" and "%" becomes "%25", so a
// bracket in a name never ends the section line early.
std::string EscapeKeyName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F && c != '%' && c != '[' && c != ']') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool UnescapeKeyName(const std::string& text, std::string& name) {
  name.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      name += text[i];
      continue;
    }
    // A '%' needs two more characters, so a name ending in "%4" fails as a whole.
    if (i + 2 >= text.size()) return false;
    int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    name += char(hi * 16 + lo);
    i += 2;
  }
  // An empty name is rejected, so a doubled or trailing backslash in a section makes it
  // unreadable.
  return !name.empty();
}

// "[HIVE\a\b]" -> {"a", "b"}
bool ParseSection(const std::string& line, const std::string& hiveName, std::vector<std::string>& path) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  std::string inner = line.substr(1, line.size() - 2);
  path.clear();
  size_t start = 0;
  bool first = true;
  while (true) {
    // Splits on every backslash; the first part must name the hive, the rest are unescaped, e.g.
    // "[HKEY_CURRENT_USER\Software\A%25B]" gives {"Software", "A%B"}.
    size_t end = inner.find('\\', start);
    std::string part = inner.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (first) {
      if (!NamesEqual(part, hiveName)) return false;
      first = false;
    } else {
      std::string name;
      // A key name never holds a backslash (it separates names); one written %5C would be read
      // back as two keys after the next save.
      if (!UnescapeKeyName(part, name) || name.find('\\') != std::string::npos) return false;
      path.push_back(name);
    }
    // A path deeper than kMaxKeyDepth makes the whole section unreadable.
    if (end == std::string::npos) return path.size() <= kMaxKeyDepth;
    start = end + 1;
  }
}

// Expects a trimmed, non-empty line, as ParseHive passes: line[0] is read without a size check.
bool ParseValueLine(const std::string& line, Value& v) {
  size_t pos = 0;
  // Both '@' and a quoted empty name yield the empty name, which FormatValueLine always writes
  // back as @.
  if (line[0] == '@') {
    v.name.clear();
    pos = 1;
  } else if (!ParseQuoted(line, pos, v.name)) {
    return false;
  }
  if (pos >= line.size() || line[pos] != '=') return false;
  size_t colon = line.find(':', ++pos);
  if (colon == std::string::npos || !ParseTypeToken(line.substr(pos, colon - pos), v.type)) return false;
  pos = colon + 1;
  if (pos < line.size() && line[pos] == '"') {
    if (!ParseQuoted(line, pos, v.data)) return false;
  } else if (v.type == REG_DWORD && line.size() - pos >= 8) {
    unsigned long n = 0;
    for (int i = 0; i < 8; ++i) {
      int d = HexDigit(line[pos + i]);
      if (d < 0) return false;
      n = n * 16 + unsigned(d);
    }
    pos += 8;
    v.data.assign({char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char((n >> 24) & 0xFF)});
  } else {
    return false;
  }
  // Anything after the data makes the line unreadable.
  return pos == line.size();
}

std::string FormatValueLine(const Value& v) {
  std::string out;
  if (v.name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, v.name);
  }
  out += '=' + TypeToken(v.type) + ':';
  // Only a four-byte REG_DWORD gets the bare form; one of another length is quoted so its exact
  // bytes survive. Bytes are folded from the highest index down: 2a 00 00 00 gives n = 0x2a and
  // "0000002a".
  if (v.type == REG_DWORD && v.data.size() == 4) {
    unsigned long n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | (unsigned char)v.data[size_t(i)];
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08lx", n);
    out += digits;
  } else {
    AppendQuoted(out, v.data);
  }
  return out;
}

// A section and its values, each line ending in "\n" (no blank line before it).
std::string FormatSection(const Key& key, const std::string& path) {
  std::string out = "[" + path + "]\n";
  for (const Value& v : key.values) out += FormatValueLine(v) + '\n';
  return out;
}

// The root gets a section only when it has values; every other key always gets one, even when
// empty, so empty keys survive a reload. Each section follows a blank line, and subkeys go depth
// first in creation order, parents before children.
void FormatKey(const Key& key, const std::string& path, bool isRoot, std::string& out) {
  if (!isRoot || !key.values.empty()) out += "\n" + FormatSection(key, path);
  for (const auto& sub : key.subkeys) FormatKey(*sub, path + "\\" + EscapeKeyName(sub->name), false, out);
}

}  // namespace

std::string FormatHive(const Key& root, const std::string& hiveName) {
  // The header lines start with ';', so ParseHive records them as kOther and they are kept on
  // later writes.
  std::string out = "; Lumivale registry: " + hiveName + "\n";
  out += "; [key] sections; \"name\"=type:\"data\" lines, @ is the default value; bytes that are not\n";
  out += "; printable are written \\xHH. Programs reread this file whenever it changes.\n";
  FormatKey(root, hiveName, true, out);
  return out;
}

// root is reset first, so the caller's previous tree is discarded even when every line is
// unreadable.
int ParseHive(const std::string& text, const std::string& hiveName, Key& root, HiveLayout* layout) {
  root = Key();
  HiveLayout scratch;
  HiveLayout& out = layout ? *layout : scratch;
  out = HiveLayout();
  // Remembered so FormatHiveKeeping can end the file the same way.
  out.endsWithNewline = !text.empty() && text.back() == '\n';
  Key* current = nullptr;  // null before the first section and after a broken one
  std::vector<std::string> currentPath;
  int lineNo = 0;
  size_t start = 0;
  // A final "\n" yields no empty last line: start moves past text.size() and the loop ends.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    HiveLine record;
    record.raw = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;

    std::string line = record.raw;
    size_t first = line.find_first_not_of(" \t");
    // Trimming CR as well lets files with CRLF line ends parse.
    size_t last = line.find_last_not_of(" \t\r");
    if (first == std::string::npos || last < first || line[first] == ';' || line[first] == '#') {
      if (layout) out.lines.push_back(std::move(record));
      continue;
    }
    line = line.substr(first, last - first + 1);

    bool ok = false;
    // A broken section clears current, so the value lines under it count as unreadable instead of
    // landing in the previous key.
    if (line[0] == '[') {
      std::vector<std::string> path;
      current = nullptr;
      if (ParseSection(line, hiveName, path)) {
        current = &root;
        for (const std::string& name : path) {
          Key* sub = current->FindSubkey(name);
          // Repeated sections of one path merge into one key, and missing parents are created on
          // the way, so "[H\a\b]" alone also makes key a.
          current = sub ? sub : current->AddSubkey(name);
        }
        currentPath = path;
        record.kind = HiveLine::kSection;
        record.path = std::move(path);
        ok = true;
      }
    } else if (current) {
      Value v;
      if (ParseValueLine(line, v)) {
        record.kind = HiveLine::kValue;
        record.path = currentPath;
        record.valueName = v.name;
        // A repeated name overwrites type and data but keeps the spelling and position of its
        // first line, so the last line decides the data.
        if (Value* existing = current->FindValue(v.name)) {
          existing->type = v.type;
          existing->data = std::move(v.data);
        } else {
          current->values.push_back(std::move(v));
        }
        ok = true;
      }
    }
    if (!ok) {
      record.kind = HiveLine::kUnreadable;
      // lineNo counts from 1 and includes blank and comment lines; only the first unreadable line
      // sets firstUnreadable.
      if (++out.unreadable == 1) out.firstUnreadable = lineNo;
    }
    // Without a layout only the tree is built and the lines are dropped.
    if (layout) out.lines.push_back(std::move(record));
  }
  return out.unreadable;
}

namespace {

// Null when any name on the path is gone, which FormatHiveKeeping takes as a deleted key.
const Key* WalkPath(const Key& root, const std::vector<std::string>& path) {
  const Key* key = &root;
  for (const std::string& name : path) {
    key = key->FindSubkey(name);
    if (!key) return nullptr;
  }
  return key;
}

// Upper-cases ASCII letters so std::map and std::set keys match names the way NamesEqual does.
std::string FoldedName(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

}  // namespace

std::string FormatHiveKeeping(const Key& root, const std::string& hiveName, const HiveLayout& layout) {
  // The line that gave each value its data when read: the last one of its name in its key.
  std::map<std::pair<const Key*, std::string>, size_t> effective;
  {
    const Key* current = nullptr;
    for (size_t i = 0; i < layout.lines.size(); ++i) {
      const HiveLine& line = layout.lines[i];
      if (line.kind == HiveLine::kSection) current = WalkPath(root, line.path);
      if (line.kind == HiveLine::kValue && current) effective[{current, FoldedName(line.valueName)}] = i;
    }
  }

  std::vector<std::string> out;
  struct Seen {
    size_t after = 0;                // new values go before out[after]
    std::set<std::string> written;  // folded names of the values the file holds
  };
  std::map<const Key*, Seen> seen;   // keys with a readable section in the file
  const Key* current = nullptr;
  // Walks the old lines in order, copying, rewriting or dropping each; out holds lines without
  // their "\n".
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    const HiveLine& line = layout.lines[i];
    switch (line.kind) {
      case HiveLine::kOther:
      case HiveLine::kUnreadable: out.push_back(line.raw); break;
      case HiveLine::kSection:
        current = WalkPath(root, line.path);
        if (!current) break;  // the key was deleted
        out.push_back(line.raw);
        // Set right after the header too, so a section with no values still receives new ones;
        // when a key has several sections, the last one wins.
        seen[current].after = out.size();
        break;
      case HiveLine::kValue: {
        if (!current) break;
        const std::string folded = FoldedName(line.valueName);
        const Value* v = const_cast<Key*>(current)->FindValue(line.valueName);
        if (!v) break;  // removed: every line of it goes
        Seen& key = seen[current];
        key.written.insert(folded);
        bool same = true;  // an earlier line of a repeated name stays as it is: the last one decides
        // Only the line that decided the value is compared with the tree; if it parses to the same
        // type and bytes, its spelling, spacing and hex case are kept, otherwise FormatValueLine
        // writes it anew.
        if (effective[{current, folded}] == i) {
          std::string trimmed = line.raw;
          size_t first = trimmed.find_first_not_of(" \t"), last = trimmed.find_last_not_of(" \t\r");
          trimmed = trimmed.substr(first, last - first + 1);
          Value as;
          same = ParseValueLine(trimmed, as) && as.type == v->type && as.data == v->data;
        }
        out.push_back(same ? line.raw : FormatValueLine(*v));
        // Moving after past each kept value places new values after the key's last written one.
        key.after = out.size();
        break;
      }
    }
  }

  // New values of keys already in the file go at the end of their key's last section; new keys
  // get sections at the end, parents first (an empty key only when nothing below it has one).
  std::map<size_t, std::string> inserts;
  // Walks the tree in FormatKey's order: for keys seen in the file, values missing from written
  // are queued in inserts at that key's after index; keys never seen get whole sections collected
  // for the end.
  struct Appender {
    const std::map<const Key*, Seen>& seen;
    std::map<size_t, std::string>& inserts;
    // The sections `key` and its subkeys need; *present: something in or below it has a section.
    std::string Sections(const Key& key, const std::string& path, bool isRoot, bool* present) {
      std::string own, below;
      bool here = false, under = false;
      auto found = seen.find(&key);
      if (found != seen.end()) {
        here = true;
        for (const Value& v : key.values)
          if (!found->second.written.count(FoldedName(v.name))) inserts[found->second.after] += FormatValueLine(v) + "\n";
      } else if (!key.values.empty()) {
        here = true;
        own = "\n" + FormatSection(key, path);
      }
      for (const auto& sub : key.subkeys) {
        bool subPresent = false;
        below += Sections(*sub, path + "\\" + EscapeKeyName(sub->name), false, &subPresent);
        under = under || subPresent;
      }
      // A key with no section, no values and nothing written below it still needs a section of its
      // own, or it would be lost on reload; the root never gets an empty one.
      if (!here && !under && !isRoot) {
        here = true;
        own = "\n" + FormatSection(key, path);
      }
      *present = here || under;
      return own + below;
    }
  } appender{seen, inserts};
  bool present = false;
  // The root's path is the hive name, so every new section starts with it, as in FormatHive.
  const std::string appended = appender.Sections(root, hiveName, true, &present);

  std::string text;
  // Runs to out.size() inclusive, so inserts queued after the last line are written too.
  for (size_t i = 0; i <= out.size(); ++i) {
    auto insert = inserts.find(i);
    if (insert != inserts.end()) {
      if (!text.empty() && text.back() != '\n') text += '\n';  // after a last line without its end
      text += insert->second;
    }
    if (i == out.size()) break;
    text += out[i];
    // Every line but the last gets its "\n"; the last gets one only when the file read had one, so
    // the file keeps its ending.
    if (i + 1 < out.size() || layout.endsWithNewline) text += '\n';
  }
  if (!appended.empty()) {
    // Each appended section starts with "\n", giving a blank line before it.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += appended;
  }
  return text;
}

// ============================================================================
// 3. Hive file
// ============================================================================

namespace {

// A template so it takes whichever stat struct is passed; st_mtim carries nanoseconds, so two
// writes within one second still differ.
template <class Stat>
void FillIdentity(const Stat& st, unsigned long long& device, unsigned long long& inode, unsigned long long& size,
                  long long& sec, long long& nsec) {
  device = st.st_dev;
  inode = st.st_ino;
  size = (unsigned long long)st.st_size;
  sec = st.st_mtim.tv_sec;
  nsec = st.st_mtim.tv_nsec;
}

// Test switch: LUMIVALE_REGISTRY_KILL_MID_WRITE=N makes the N-th store write of this
// process stop half way through its new file and kill the process, so a test can
// show that such a death leaves the previous store whole.
bool KillMidWriteDue() {
  static int writes = 0;
  const char* env = std::getenv("LUMIVALE_REGISTRY_KILL_MID_WRITE");
  // An unset or zero variable never matches, because writes is at least 1 after the increment.
  return ++writes == (env ? std::atoi(env) : 0);
}

// Loops because write may take fewer bytes than asked; an interrupted call is retried and any
// other error stops with false.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

}  // namespace

HiveFile::~HiveFile() {
  if (fd_ >= 0) close(fd_);
}

// Looks up the config folder on every call; when it differs from the last one, the tree, its open
// file and the reported damage are dropped and the path is rebuilt in the new folder.
void HiveFile::UseFolder() {
  std::string folder = platform::UserConfigFolder();
  if (!path_.empty() && folder == folder_) return;
  Forget();
  reportedLine_ = reportedCount_ = 0;
  folder_ = folder;
  path_ = folder_ + "/registry-" + fileStem_ + ".txt";
}

std::string HiveFile::FilePath() {
  UseFolder();
  return path_;
}

// Also clears loaded_, so the next Refresh reads the file again.
void HiveFile::Forget() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  loaded_ = false;
  root_ = Key();
  layout_ = HiveLayout();
  identity_ = Identity();
}

void HiveFile::Refresh() {
  UseFolder();
  struct stat st;
  if (stat(path_.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      // A missing file is an empty hive; a tree already in that state (loaded with no file open)
      // is left alone, otherwise the old tree is dropped.
      if (!(loaded_ && fd_ < 0)) {  // no store yet: an empty hive
        Forget();
        loaded_ = true;
      }
    } else if (!loaded_) {
      std::fprintf(stderr, "registry: cannot read %s: %s\n", path_.c_str(), std::strerror(errno));
      loaded_ = true;
    }
    return;
  }
  Identity now;
  FillIdentity(st, now.device, now.inode, now.size, now.mtimeSec, now.mtimeNsec);
  // Reloads when any field differs, e.g. another process renamed a new store in (new inode) or
  // someone edited it in place (new size or mtime).
  if (loaded_ && fd_ >= 0 && now == identity_) return;
  Load();
}

void HiveFile::Load() {
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) std::fprintf(stderr, "registry: cannot read %s: %s\n", path_.c_str(), std::strerror(errno));
    Forget();
    loaded_ = true;
    return;
  }
  struct stat st;
  std::string text;
  // The reserve is only a hint; reading stops at end of file or at any error other than EINTR, so
  // a failed read leaves a shorter text.
  if (fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(size_t(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, size_t(n));
  }
  Key fresh;
  HiveLayout layout;
  ParseHive(text, hiveName_, fresh, &layout);
  if (layout.unreadable > 0 && (layout.firstUnreadable != reportedLine_ || layout.unreadable != reportedCount_)) {
    // Once per damage: the same lines read again (after a write by anyone) are not reported again.
    reportedLine_ = layout.firstUnreadable;
    reportedCount_ = layout.unreadable;
    ReportProblem("Registry file %s: line %d cannot be read (%d such line%s); kept as written, not used", path_.c_str(),
                  layout.firstUnreadable, layout.unreadable, layout.unreadable == 1 ? "" : "s");
  }
  // Forget closes the previous descriptor and clears layout_, which is set again only for a
  // damaged file, keeping layout_.unreadable at zero otherwise.
  Forget();
  root_ = std::move(fresh);
  if (layout.unreadable > 0) layout_ = std::move(layout);
  fd_ = fd;
  FillIdentity(st, identity_.device, identity_.inode, identity_.size, identity_.mtimeSec, identity_.mtimeNsec);
  loaded_ = true;
}

bool HiveFile::WriteStore(const std::string& text) {
  // The temporary sits beside the store, so the rename replaces it in one step within one
  // directory, and readers see the old or the new file.
  std::string temp = path_ + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "registry: cannot write %s: %s\n", temp.c_str(), std::strerror(errno));
    return false;
  }
  if (KillMidWriteDue()) {
    WriteAll(fd, text.substr(0, text.size() / 2));
    raise(SIGKILL);
  }
  struct stat st;
  // fstat before the rename records the identity the store will have, since rename keeps inode,
  // size and mtime; on any failure the temporary is removed and the old store stays.
  if (!WriteAll(fd, text) || fsync(fd) != 0 || fstat(fd, &st) != 0 || rename(temp.c_str(), path_.c_str()) != 0) {
    std::fprintf(stderr, "registry: cannot write %s: %s\n", path_.c_str(), std::strerror(errno));
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  int dir = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  // The written descriptor becomes fd_ and its identity matches a later stat of the store, so the
  // next Refresh does not reread what this process just wrote.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  FillIdentity(st, identity_.device, identity_.inode, identity_.size, identity_.mtimeSec, identity_.mtimeNsec);
  loaded_ = true;
  return true;
}

LSTATUS HiveFile::Modify(const std::function<LSTATUS(Key& root, bool& changed)>& change) {
  UseFolder();
  // A separate lock file is used because the store is replaced by rename, and a flock on it would
  // stay with the old inode.
  std::string lockPath = folder_ + "/registry-" + fileStem_ + ".lock";
  int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) {
    std::fprintf(stderr, "registry: cannot lock %s: %s\n", lockPath.c_str(), std::strerror(errno));
    return ERROR_CANTWRITE;
  }
  // Blocks until the lock is held, retrying when a signal interrupts the wait.
  while (flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "registry: cannot lock %s: %s\n", lockPath.c_str(), std::strerror(errno));
      close(lock);
      return ERROR_CANTWRITE;
    }
  }
  Refresh();  // another process may have written since our last look
  const bool userHive = hiveName_ == "HKEY_CURRENT_USER";
  // Taken before the change so MirrorRunKey later gets the old and the new list; only
  // HKEY_CURRENT_USER does this.
  const std::vector<Value> runBefore = userHive ? RunKeyValues(root_) : std::vector<Value>();
  bool changed = false;
  // change may fail after setting changed, and then the tree is dropped instead of written.
  LSTATUS rc = change(root_, changed);
  if (changed) {
    if (rc != ERROR_SUCCESS) {
      Forget();  // a half-made change is never written; reread on next use
    } else {
      // Never rebuilt from a partial read: lines that could not be read stay as they were.
      const bool keeping = layout_.unreadable > 0;
      const std::string text = keeping ? FormatHiveKeeping(root_, hiveName_, layout_) : FormatHive(root_, hiveName_);
      if (!WriteStore(text)) {
        Forget();  // the tree must not claim what the file lacks
        rc = ERROR_CANTWRITE;
      } else if (keeping) {
        Key written;
        // The kept lines now sit at new positions, so layout_ is reread from the written text; the
        // tree parsed into written is discarded, since root_ already holds it.
        ParseHive(text, hiveName_, written, &layout_);
      }
      // Runs only after a write that succeeded.
      if (rc == ERROR_SUCCESS && userHive) MirrorRunKey(runBefore, RunKeyValues(root_));
    }
  }
  // Reached on every path once the lock is held, including a failed write.
  flock(lock, LOCK_UN);
  close(lock);
  return rc;
}

FILETIME HiveFile::LastWriteTime() const {
  FILETIME ft = {0, 0};
  // With no open file, as for an empty hive, the result is a zero FILETIME.
  if (fd_ < 0) return ft;
  // 100 ns units since 1601-01-01.
  unsigned long long t = (unsigned long long)(identity_.mtimeSec + 11644473600LL) * 10000000ull +
                         (unsigned long long)identity_.mtimeNsec / 100;
  // 11644473600 is the gap in seconds between the Unix and FILETIME epochs; an mtime of 0 s gives
  // t = 116444736000000000, split into its low and high 32 bits.
  ft.dwLowDateTime = DWORD(t & 0xFFFFFFFFu);
  ft.dwHighDateTime = DWORD(t >> 32);
  return ft;
}

}  // namespace registry
}  // namespace platform
