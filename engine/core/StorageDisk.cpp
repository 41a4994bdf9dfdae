// A folder on disk as a storage. Paths are Windows paths; every open goes through the platform's path
// mapping, which matches each name component without regard to case.
#include "engine/core/Storage.h"

#include <lumivale/paths.h>

#include <cstring>

namespace Storage {

// ---- CDiskFile ----------------------------------------------------------------------------------------

CDiskFile::~CDiskFile() {
  ReleaseData();
  if (m_pStream) fclose(m_pStream);
}

uint32_t CDiskFile::Size() {
  long position = ftell(m_pStream);
  fseek(m_pStream, 0, SEEK_END);
  long size = ftell(m_pStream);
  fseek(m_pStream, position, SEEK_SET);
  return size < 0 ? 0 : uint32_t(size);
}

void CDiskFile::Read(void* buffer, uint32_t count) {
  if (count) (void)fread(buffer, 1, count, m_pStream);
}

uint32_t CDiskFile::Tell() {
  long position = ftell(m_pStream);
  return position < 0 ? 0 : uint32_t(position);
}

void CDiskFile::Seek(uint32_t position) { fseek(m_pStream, long(position), SEEK_SET); }

const void* CDiskFile::GetData(uint32_t size) {
  // Zero-filled, so bytes past the end of the file read as 0 rather than as leftovers.
  uint8_t* data = new uint8_t[size ? size : 1]();
  ReleaseData();
  m_pData = data;
  uint32_t position = Tell();
  Read(m_pData, size);
  Seek(position);
  return m_pData;
}

void CDiskFile::ReleaseData() {
  delete[] m_pData;
  m_pData = nullptr;
}

// ---- CDiskStorage -------------------------------------------------------------------------------------

void CDiskStorage::SetRoot(const std::string& folder) {
  m_sFolder = folder;
  if (m_sFolder.empty() || m_sFolder.back() != '\\') m_sFolder += '\\';
}

IStorageFile* CDiskStorage::Open(const std::string& name) {
  // Folder and name are joined as plain text: names may hold sub-folders.
  std::string path = m_sFolder + name;
  // A folder opens as a stream on Linux; here, as on Windows, it is not a file.
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  FILE* stream = fopen(platform::MapPath(path.c_str()).c_str(), "rb");
  if (!stream) return nullptr;
  return new CDiskFile(stream);
}

void CDiskStorage::Close(IStorageFile* file) { delete file; }

bool CDiskStorage::Find(const std::string& pattern, std::vector<std::string>& names) {
  // A folder ending in "\" gives a doubled separator before "*", which the platform accepts.
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((m_sFolder + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  std::vector<std::string> candidates;
  do {
    candidates.push_back(entry.cFileName);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  AppendMatchingNames(pattern, candidates, names);
  return true;
}

int64_t CDiskStorage::GetModificationTime(const std::string& name) {
  // The folder is joined as in Open, so the answer is about the file Open would read.
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((m_sFolder + name).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  uint64_t ticks = (uint64_t(entry.ftLastWriteTime.dwHighDateTime) << 32) | entry.ftLastWriteTime.dwLowDateTime;
  // FILETIME counts 100 ns steps from 1601; 11644473600 s lie between 1601 and 1970.
  const uint64_t kTicksPerSecond = 10000000ull, kEpochDifference = 11644473600ull;
  if (ticks / kTicksPerSecond <= kEpochDifference) return 0;
  return int64_t(ticks / kTicksPerSecond - kEpochDifference);
}

}  // namespace Storage
