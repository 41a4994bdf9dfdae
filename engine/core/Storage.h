// The virtual file system: every loader opens its files by name through one search list.
//
//   IStorage / IStorageFile          the interfaces (slot orders are fixed)
//   CDiskStorage / CDiskFile         a folder on disk (StorageDisk.cpp)
//   CResourceStorage / CResourceFile the program's embedded RT_RCDATA resources (StorageResource.cpp)
//   CMetaStorage                     an ordered list of storages asked in turn (StorageMeta.cpp)
//   CMainStorage, GetMainStorage     the process-wide list; child 0 is the program's resources
//
// Names are matched whole and without regard to case; Find takes an ECMAScript pattern. The layer is
// read-only and takes no locks: the main storage is used from the main thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace Storage {

class IStorageFile {
public:
  virtual uint32_t Size() = 0;
  // Copies `count` bytes from the current position and advances it; near the end only what remains.
  virtual void Read(void* buffer, uint32_t count) = 0;
  virtual uint32_t Tell() = 0;
  // Position counted from the start of the file.
  virtual void Seek(uint32_t position) = 0;
  // `size` bytes from the current position, the position unchanged; valid until ReleaseData, the next
  // GetData or the file's destruction.
  virtual const void* GetData(uint32_t size) = 0;
  virtual void ReleaseData() = 0;
  virtual ~IStorageFile() = default;

  // GetData under the name the render and scene loaders use.
  const void* DataPtr(uint32_t size) { return GetData(size); }
};

class IStorage {
public:
  // A new file, or null when this storage has no such name.
  virtual IStorageFile* Open(const std::string& name) = 0;
  // Destroys a file this storage returned from Open; null is ignored.
  virtual void Close(IStorageFile* file) = 0;
  // Appends every name whose whole name matches `pattern` (ECMAScript, case ignored).
  virtual bool Find(const std::string& pattern, std::vector<std::string>& names) = 0;
  // Seconds since 1970, 0 when the storage cannot tell.
  virtual int64_t GetModificationTime(const std::string& name) {
    (void)name;
    return 0;
  }
  virtual ~IStorage() = default;
};

class CDiskFile : public IStorageFile {
public:
  explicit CDiskFile(FILE* stream) : m_pStream(stream) {}
  ~CDiskFile() override;
  CDiskFile(const CDiskFile&) = delete;
  CDiskFile& operator=(const CDiskFile&) = delete;

  uint32_t Size() override;
  void Read(void* buffer, uint32_t count) override;
  uint32_t Tell() override;
  void Seek(uint32_t position) override;
  const void* GetData(uint32_t size) override;
  void ReleaseData() override;

private:
  FILE* m_pStream;
  uint8_t* m_pData = nullptr;
};

class CDiskStorage : public IStorage {
public:
  IStorageFile* Open(const std::string& name) override;
  void Close(IStorageFile* file) override;
  bool Find(const std::string& pattern, std::vector<std::string>& names) override;
  int64_t GetModificationTime(const std::string& name) override;

  // The folder names are joined to as plain text; it always ends in "\".
  void SetRoot(const std::string& folder);
  const std::string& GetRoot() const { return m_sFolder; }

private:
  std::string m_sFolder;
};

class CResourceFile : public IStorageFile {
public:
  CResourceFile(const uint8_t* bytes, uint32_t size, HGLOBAL resource)
      : m_pBytes(bytes), m_uSize(size), m_hResource(resource) {}
  ~CResourceFile() override;
  CResourceFile(const CResourceFile&) = delete;
  CResourceFile& operator=(const CResourceFile&) = delete;

  uint32_t Size() override { return m_uSize; }
  void Read(void* buffer, uint32_t count) override;
  uint32_t Tell() override { return m_uPosition; }
  void Seek(uint32_t position) override;
  // The resource's own bytes: nothing is copied.
  const void* GetData(uint32_t size) override;
  void ReleaseData() override {}

private:
  const uint8_t* m_pBytes;  // in the program image, not owned
  uint32_t m_uSize;
  uint32_t m_uPosition = 0;
  HGLOBAL m_hResource;
};

class CResourceStorage : public IStorage {
public:
  CResourceStorage();
  IStorageFile* Open(const std::string& name) override;
  void Close(IStorageFile* file) override;
  // Lists resources of every type; a numeric id appears as its decimal text.
  bool Find(const std::string& pattern, std::vector<std::string>& names) override;

private:
  HMODULE m_hModule;
  std::vector<std::string> m_Names;  // filled at the first Find, never refreshed
};

class CMetaStorage : public IStorage {
public:
  IStorageFile* Open(const std::string& name) override;
  void Close(IStorageFile* file) override;
  bool Find(const std::string& pattern, std::vector<std::string>& names) override;
  int64_t GetModificationTime(const std::string& name) override;

  // front = true: asked before every storage already present; false: asked last. Not owned.
  void AddStorage(IStorage* storage, bool front);
  // Closes the files the storage opened through this list, then removes it.
  void RemoveStorage(IStorage* storage);

private:
  std::vector<IStorage*> m_Storages;
  std::map<IStorageFile*, IStorage*> m_Owners;
};

class CMainStorage : public CMetaStorage {
public:
  CMainStorage();

private:
  CResourceStorage m_Resources;
};

// The process-wide search list, created on first use; never null.
CMainStorage* GetMainStorage();

// Appends each candidate whose whole name matches `pattern` (ECMAScript, case ignored, compiled once).
// Returns how many matched, or -1 (logged) when the pattern is not a valid expression.
int AppendMatchingNames(const std::string& pattern, const std::vector<std::string>& candidates,
                        std::vector<std::string>& names);

// Find for one literal name (case ignored, every character standing for itself). A name longer than
// MAX_PATH can name no file and is not looked up. Returns what Find returns.
bool FindName(IStorage& storage, const std::string& name, std::vector<std::string>& names);

}  // namespace Storage
