// The version block of the program's own file, built from the manifest's VERSION
// lines. The block is our own layout (only VerQueryValueA reads it), self-contained
// so the caller may copy it:
//
//   header (magic, total size, string count) | VS_FIXEDFILEINFO | language, code page |
//   key\0value\0 ... for each string
#include <windows.h>

#include <lumivale/paths.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/win32/kernel/file_util.h"
#include "platform/win32/kernel/module_table.h"
#include "platform/win32/kernel/resource_table.h"

namespace {

const char kMagic[8] = {'L', 'V', 'V', 'E', 'R', 'S', '1', '\0'};
const WORD kLanguage = 0x0409;  // U.S. English
const WORD kCodePage = 0x04B0;  // Unicode (1200)
const char kStringTable[] = "040904b0";

struct BlockHeader {
  char magic[8];
  DWORD totalSize;
  DWORD stringCount;
  VS_FIXEDFILEINFO fixed;
  WORD translation[2];
};

// "1.2.0.0" or "1, 2, 0, 0" -> the two DWORDs of a version; false when no number.
bool ParseVersion(const char* text, DWORD* ms, DWORD* ls) {
  DWORD parts[4] = {0, 0, 0, 0};
  int count = 0;
  const char* p = text;
  while (*p && count < 4) {
    while (*p == ' ' || *p == ',' || *p == '.') ++p;
    if (*p < '0' || *p > '9') break;
    char* end = nullptr;
    parts[count++] = DWORD(std::strtoul(p, &end, 10) & 0xFFFF);
    p = end;
  }
  if (count == 0) return false;
  *ms = (parts[0] << 16) | parts[1];
  *ls = (parts[2] << 16) | parts[3];
  return true;
}

const char* VersionString(const char* key) {
  const LumivaleResourceDirectory& dir = platform::ResourceDirectory();
  for (uint64_t i = 0; i < dir.versionCount; ++i)
    if (platform::EqualsNoCase(dir.version[i].key, key)) return dir.version[i].value;
  return nullptr;
}

std::vector<unsigned char> BuildBlock() {
  const LumivaleResourceDirectory& dir = platform::ResourceDirectory();
  BlockHeader header;
  std::memset(&header, 0, sizeof header);
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.stringCount = DWORD(dir.versionCount);
  header.fixed.dwSignature = VS_FFI_SIGNATURE;
  header.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  header.fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
  header.fixed.dwFileOS = VOS_NT_WINDOWS32;
  header.fixed.dwFileType = VFT_APP;
  if (const char* file = VersionString("FileVersion"))
    ParseVersion(file, &header.fixed.dwFileVersionMS, &header.fixed.dwFileVersionLS);
  const char* product = VersionString("ProductVersion");
  if (!product || !ParseVersion(product, &header.fixed.dwProductVersionMS, &header.fixed.dwProductVersionLS)) {
    header.fixed.dwProductVersionMS = header.fixed.dwFileVersionMS;
    header.fixed.dwProductVersionLS = header.fixed.dwFileVersionLS;
  }
  header.translation[0] = kLanguage;
  header.translation[1] = kCodePage;

  std::vector<unsigned char> block(sizeof header);
  for (uint64_t i = 0; i < dir.versionCount; ++i) {
    for (const char* text : {dir.version[i].key, dir.version[i].value})
      block.insert(block.end(), text, text + std::strlen(text) + 1);
  }
  header.totalSize = DWORD(block.size());
  std::memcpy(block.data(), &header, sizeof header);
  return block;
}

// True when `fileName` is the running program's file; else sets the Windows error.
bool IsOwnFile(LPCSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::string path = platform::MapPath(fileName);
  struct stat wanted, own;
  if (stat(path.c_str(), &wanted) != 0) {
    SetLastError(platform::MissingPathError(path));
    return false;
  }
  std::string self = platform::OwnExecutablePath();
  if (stat(self.c_str(), &own) != 0 || own.st_dev != wanted.st_dev || own.st_ino != wanted.st_ino ||
      platform::ResourceDirectory().versionCount == 0) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);  // a file without a version block
    return false;
  }
  return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle) *lpdwHandle = 0;
  if (!IsOwnFile(lptstrFilename)) return 0;
  return DWORD(BuildBlock().size());
}

BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
  if (!lpData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsOwnFile(lptstrFilename)) return FALSE;
  std::vector<unsigned char> block = BuildBlock();
  if (dwLen < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpData, block.data(), block.size());
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  if (lplpBuffer) *lplpBuffer = nullptr;
  if (puLen) *puLen = 0;
  if (!pBlock || !lpSubBlock || !lplpBuffer) return FALSE;
  const auto* bytes = static_cast<const unsigned char*>(pBlock);
  BlockHeader header;
  std::memcpy(&header, bytes, sizeof header);
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.totalSize < sizeof header) return FALSE;

  // Split the query at "\" (empty parts ignored, so "\" alone is the root).
  std::vector<std::string> parts;
  for (const char* p = lpSubBlock; *p;) {
    const char* end = std::strchr(p, '\\');
    if (!end) end = p + std::strlen(p);
    if (end > p) parts.emplace_back(p, end);
    p = *end ? end + 1 : end;
  }
  auto* base = const_cast<unsigned char*>(bytes);
  if (parts.empty()) {
    *lplpBuffer = base + offsetof(BlockHeader, fixed);
    if (puLen) *puLen = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
  }
  if (parts.size() == 2 && platform::EqualsNoCase(parts[0], "VarFileInfo") &&
      platform::EqualsNoCase(parts[1], "Translation")) {
    *lplpBuffer = base + offsetof(BlockHeader, translation);
    if (puLen) *puLen = sizeof header.translation;
    return TRUE;
  }
  if (parts.size() == 3 && platform::EqualsNoCase(parts[0], "StringFileInfo") &&
      platform::EqualsNoCase(parts[1], kStringTable)) {
    // Walk the strings, never past the block's recorded size.
    const char* p = reinterpret_cast<const char*>(bytes) + sizeof header;
    const char* end = reinterpret_cast<const char*>(bytes) + header.totalSize;
    for (DWORD i = 0; i < header.stringCount && p < end; ++i) {
      const char* key = p;
      const char* keyEnd = static_cast<const char*>(std::memchr(key, 0, size_t(end - key)));
      if (!keyEnd) break;
      const char* value = keyEnd + 1;
      const char* valueEnd = value < end ? static_cast<const char*>(std::memchr(value, 0, size_t(end - value))) : nullptr;
      if (!valueEnd) break;
      if (platform::EqualsNoCase(key, parts[2])) {
        *lplpBuffer = const_cast<char*>(value);
        if (puLen) *puLen = UINT(valueEnd - value + 1);  // characters with the zero, as Windows counts them
        return TRUE;
      }
      p = valueEnd + 1;
    }
  }
  return FALSE;
}
