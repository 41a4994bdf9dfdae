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

// ---- text form ----
std::string FormatHive(const Key& root, const std::string& hiveName);
// Replaces `root` with what `text` holds. Unreadable lines are skipped (one line on
// stderr each, naming `fileName`) and everything else is kept; returns the number
// of skipped lines.
int ParseHive(const std::string& text, const std::string& hiveName, const std::string& fileName, Key& root);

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
  // The loaded file stays open, so its inode cannot be reused by a later store
  // file while we compare identities.
  int fd_ = -1;
  bool loaded_ = false;
  Identity identity_;
};

}  // namespace registry
}  // namespace platform
