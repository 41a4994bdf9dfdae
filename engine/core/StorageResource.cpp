// The program's embedded resources as a storage. Files are opened among RT_RCDATA by name (the platform
// compares names without regard to case; "#111" names the numeric id 111); Find lists every type.
#include "engine/core/Storage.h"

#include <cstring>

namespace Storage {

// ---- CResourceFile ------------------------------------------------------------------------------------

CResourceFile::~CResourceFile() {
  if (m_hResource) FreeResource(m_hResource);
}

void CResourceFile::Read(void* buffer, uint32_t count) {
  // Bounded by what remains: callers never mean to read past Size, and nothing else stops them.
  uint32_t remaining = m_uSize - m_uPosition;
  if (count > remaining) count = remaining;
  if (count) memcpy(buffer, m_pBytes + m_uPosition, count);
  m_uPosition += count;
}

void CResourceFile::Seek(uint32_t position) { m_uPosition = position > m_uSize ? m_uSize : position; }

const void* CResourceFile::GetData(uint32_t size) {
  (void)size;
  return m_pBytes + m_uPosition;
}

// ---- CResourceStorage ---------------------------------------------------------------------------------

CResourceStorage::CResourceStorage() : m_hModule(GetModuleHandleA(nullptr)) {}

IStorageFile* CResourceStorage::Open(const std::string& name) {
  HRSRC info = FindResourceA(m_hModule, name.c_str(), RT_RCDATA);
  if (!info) return nullptr;
  DWORD size = SizeofResource(m_hModule, info);
  HGLOBAL resource = LoadResource(m_hModule, info);
  if (!resource) return nullptr;
  const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(resource));
  if (!bytes) size = 0;
  return new CResourceFile(bytes, size, resource);
}

void CResourceStorage::Close(IStorageFile* file) { delete file; }

namespace {

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR context) {
  auto* names = reinterpret_cast<std::vector<std::string>*>(context);
  names->push_back(IS_INTRESOURCE(name) ? std::to_string(unsigned(reinterpret_cast<ULONG_PTR>(name))) : name);
  return TRUE;
}

BOOL CALLBACK CollectType(HMODULE module, LPSTR type, LONG_PTR context) {
  EnumResourceNamesA(module, type, CollectName, context);
  return TRUE;
}

}  // namespace

bool CResourceStorage::Find(const std::string& pattern, std::vector<std::string>& names) {
  if (m_Names.empty()) EnumResourceTypesA(m_hModule, CollectType, reinterpret_cast<LONG_PTR>(&m_Names));
  return AppendMatchingNames(pattern, m_Names, names) > 0;
}

}  // namespace Storage
