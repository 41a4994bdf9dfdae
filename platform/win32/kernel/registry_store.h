// Registry store internals: the key tree of one hive, its text form and the file
// that holds it. Used only by registry.cpp.
//
// The file is text a user can read and edit:
//
//   ; Lumivale registry: HKEY_LOCAL_MACHINE
//   [HKEY_LOCAL_MACHINE\Software\Quenvardis\Lumivale 3D Screensaver]
//   "Volume"=sz:"2: 50"
//   "Flags"=dword:0000002a
//   "Blob"=binary:"\x00\xffAB"
//   @=sz:"the default value"
//
// Every key has its own section (so empty keys survive), parents before children,
// each level in creation order. Data are the value's exact bytes: printable ASCII
// stays as it is, everything else is written \xHH (also \\, \", \t, \n, \r). A
// REG_DWORD of exactly four bytes is written as eight hex digits. Types without a
// name are written type(N). In section names, bytes that are not printable and
// "%", "[" and "]" are written %HH.
#pragma once

#include <windef.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace registry {

// ASCII letters compared without regard to case, as the registry matches names.
bool NamesEqual(const std::string& a, const std::string& b);

struct Value {
  std::string name;  // spelling of the first write
  DWORD type = 0;
  std::string data;  // exact bytes, no terminator added
};

struct Key {
  std::string name;
  std::vector<Value> values;                  // creation order = enumeration order
  std::vector<std::unique_ptr<Key>> subkeys;  // creation order = enumeration order

  Key* FindSubkey(const std::string& subkeyName) const;
  Key* AddSubkey(const std::string& subkeyName);
  bool RemoveSubkey(const std::string& subkeyName);
  Value* FindValue(const std::string& valueName);
  bool RemoveValue(const std::string& valueName);
};

// Windows nests keys 512 levels deep at most (below the hive's root).
constexpr size_t kMaxKeyDepth = 512;

// ---- text form ----
std::string FormatHive(const Key& root, const std::string& hiveName);

// The lines of a hive's file as read, so a file with lines that cannot be read is written
// back around them rather than rebuilt from what could be read.
struct HiveLine {
  enum Kind { kOther, kSection, kValue, kUnreadable };
  Kind kind = kOther;        // kOther: blank or comment
  std::string raw;           // the line's bytes without its "\n"
  std::vector<std::string> path;  // kSection: the key; kValue: the key of its section
  std::string valueName;     // kValue
};
struct HiveLayout {
  std::vector<HiveLine> lines;
  bool endsWithNewline = false;
  int unreadable = 0;
  int firstUnreadable = 0;  // its line number (from 1); 0 when none
};

// Replaces `root` with what `text` holds; unreadable lines are left out of the tree and
// noted in `layout` (when given). Returns the number of unreadable lines.
int ParseHive(const std::string& text, const std::string& hiveName, Key& root, HiveLayout* layout = nullptr);

// The text of `root` written over the file `layout` was read from: every line that is
// not a readable value or section is kept where it was (unreadable ones too), readable
// lines whose value is unchanged keep their bytes, changed values are rewritten in place,
// removed ones are left out, new values follow the last value of their key and new keys
// go to the end.
std::string FormatHiveKeeping(const Key& root, const std::string& hiveName, const HiveLayout& layout);

// ---- the file of one hive ----
// Readers take no lock: the file is only ever replaced whole (rename), so a reader
// sees the old or the new store. Writers take an exclusive flock on a lock file,
// re-read, change, write a temporary file, fsync it and rename it over the store.
class HiveFile {
 public:
  HiveFile(const char* hiveName, const char* fileStem) : hiveName_(hiveName), fileStem_(fileStem) {}
  HiveFile(const HiveFile&) = delete;
  HiveFile& operator=(const HiveFile&) = delete;
  ~HiveFile();

  // Brings the tree up to date with the file (one stat when nothing changed).
  void Refresh();
  Key& Root() { return root_; }

  // Runs `change` on the freshly read tree under the write lock. When it returns
  // ERROR_SUCCESS and sets its flag, the file is replaced with the result.
  // Returns the LSTATUS of `change`, or ERROR_CANTWRITE when the store cannot be written.
  LSTATUS Modify(const std::function<LSTATUS(Key& root, bool& changed)>& change);

  std::string FilePath();
  FILETIME LastWriteTime() const;

 private:
  struct Identity {
    unsigned long long device = 0, inode = 0, size = 0;
    long long mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const Identity& o) const {
      return device == o.device && inode == o.inode && size == o.size && mtimeSec == o.mtimeSec &&
             mtimeNsec == o.mtimeNsec;
    }
  };

  void UseFolder();
  void Load();
  void Forget();
  bool WriteStore(const std::string& text);

  std::string hiveName_, fileStem_;
  std::string folder_, path_;
  Key root_;
  // The file's lines while it has some that cannot be read (unreadable == 0 otherwise).
  HiveLayout layout_;
  int reportedLine_ = 0, reportedCount_ = 0;  // the damage last reported
  // The loaded file stays open, so its inode cannot be reused by a later store
  // file while we compare identities.
  int fd_ = -1;
  bool loaded_ = false;
  Identity identity_;
};

}  // namespace registry
}  // namespace platform
