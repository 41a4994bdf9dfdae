// Embedded resources: FindResourceA and friends over the table that
// cmake/Resources.cmake builds into the executable.
//
// The bytes live in the program image, so LockResource pointers stay valid for the
// program's life and LoadResource/FreeResource own nothing. Enumeration follows the
// order of a Windows resource directory: named entries first (in name order), then
// numeric ones (ascending).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/kernel/file_util.h"
#include "platform/win32/kernel/module_table.h"
#include "platform/win32/kernel/resource_table.h"

namespace {

// A resource name or type as the caller gives it.
struct ResourceKey {
  bool numeric = false;
  uint64_t id = 0;
  std::string name;  // upper case
};

bool ParseKey(LPCSTR text, ResourceKey* out) {
  if (!text) return false;
  if (IS_INTRESOURCE(text)) {
    out->numeric = true;
    out->id = uintptr_t(text);
    return out->id != 0;
  }
  if (text[0] == '#') {
    // "#111" names id 111; anything else after '#' names nothing.
    char* end = nullptr;
    unsigned long id = std::strtoul(text + 1, &end, 10);
    if (end == text + 1 || *end || id == 0 || id > 0xFFFF) return false;
    out->numeric = true;
    out->id = id;
    return true;
  }
  out->numeric = false;
  out->name = text;
  for (char& c : out->name) c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  return true;
}

bool TypeMatches(const LumivaleResource& r, const ResourceKey& key) {
  if (key.numeric) return !r.typeName && r.typeId == key.id;
  return r.typeName && platform::EqualsNoCase(r.typeName, key.name);
}

bool NameMatches(const LumivaleResource& r, const ResourceKey& key) {
  if (key.numeric) return !r.name && r.nameId == key.id;
  return r.name && platform::EqualsNoCase(r.name, key.name);
}

// Directory order: names (byte order of the upper-case text) before ids (ascending).
bool TypeBefore(const LumivaleResource* a, const LumivaleResource* b) {
  if (!a->typeName != !b->typeName) return a->typeName != nullptr;
  if (a->typeName) return std::strcmp(a->typeName, b->typeName) < 0;
  return a->typeId < b->typeId;
}

bool NameBefore(const LumivaleResource* a, const LumivaleResource* b) {
  if (!a->name != !b->name) return a->name != nullptr;
  if (a->name) return std::strcmp(a->name, b->name) < 0;
  return a->nameId < b->nameId;
}

// The table in directory order (built once; the table itself never changes).
const std::vector<const LumivaleResource*>& SortedResources() {
  static const std::vector<const LumivaleResource*> sorted = [] {
    const LumivaleResourceDirectory& dir = platform::ResourceDirectory();
    std::vector<const LumivaleResource*> list;
    for (uint64_t i = 0; i < dir.resourceCount; ++i) list.push_back(&dir.resources[i]);
    std::stable_sort(list.begin(), list.end(), [](const LumivaleResource* a, const LumivaleResource* b) {
      if (TypeBefore(a, b)) return true;
      if (TypeBefore(b, a)) return false;
      return NameBefore(a, b);
    });
    return list;
  }();
  return sorted;
}

// The resource behind a handle, or null for anything that is not one of ours.
const LumivaleResource* FromHandle(const void* handle) {
  const LumivaleResourceDirectory& dir = platform::ResourceDirectory();
  for (uint64_t i = 0; i < dir.resourceCount; ++i)
    if (handle == &dir.resources[i]) return &dir.resources[i];
  return nullptr;
}

// Resources exist only in the program's own module.
bool IsOwnModule(HMODULE module) { return !module || module == platform::OwnModule(); }

// The checks both enumerations start with; false with the last error set.
bool EnumerationPossible(HMODULE module, bool hasCallback) {
  if (!hasCallback) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!IsOwnModule(module) || SortedResources().empty()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace

HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  if (!IsOwnModule(hModule) || platform::ResourceDirectory().resourceCount == 0) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  ResourceKey name, type;
  bool typeValid = ParseKey(lpType, &type);
  bool nameValid = ParseKey(lpName, &name);
  bool typeFound = false;
  for (const LumivaleResource* r : SortedResources()) {
    if (!typeValid || !TypeMatches(*r, type)) continue;
    typeFound = true;
    if (nameValid && NameMatches(*r, name)) return reinterpret_cast<HRSRC>(const_cast<LumivaleResource*>(r));
  }
  SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  const LumivaleResource* r = IsOwnModule(hModule) ? FromHandle(hResInfo) : nullptr;
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return DWORD(r->size);
}

HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
  const LumivaleResource* r = IsOwnModule(hModule) ? FromHandle(hResInfo) : nullptr;
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<unsigned char*>(r->data);
}

// A loaded resource is its bytes: locking gives them back as they are.
LPVOID LockResource(HGLOBAL hResData) { return hResData; }

// Nothing to free: the bytes are part of the program image (Windows also answers FALSE).
BOOL FreeResource(HGLOBAL) { return FALSE; }

BOOL EnumResourceTypesA(HMODULE hModule, ENUMRESTYPEPROCA lpEnumFunc, LONG_PTR lParam) {
  if (!EnumerationPossible(hModule, lpEnumFunc != nullptr)) return FALSE;
  const LumivaleResource* previous = nullptr;
  for (const LumivaleResource* r : SortedResources()) {
    if (previous && !TypeBefore(previous, r)) continue;  // same type as the one before
    previous = r;
    LPSTR type = r->typeName ? const_cast<LPSTR>(r->typeName) : MAKEINTRESOURCEA(r->typeId);
    if (!lpEnumFunc(hModule ? hModule : platform::OwnModule(), type, lParam)) return FALSE;
  }
  return TRUE;
}

BOOL EnumResourceNamesA(HMODULE hModule, LPCSTR lpType, ENUMRESNAMEPROCA lpEnumFunc, LONG_PTR lParam) {
  if (!EnumerationPossible(hModule, lpEnumFunc != nullptr)) return FALSE;
  ResourceKey type;
  if (!ParseKey(lpType, &type)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  bool any = false;
  for (const LumivaleResource* r : SortedResources()) {
    if (!TypeMatches(*r, type)) continue;
    any = true;
    // Numeric ids are handed out as their decimal text.
    char idText[24];
    std::snprintf(idText, sizeof idText, "%llu", (unsigned long long)r->nameId);
    LPSTR name = r->name ? const_cast<LPSTR>(r->name) : idText;
    if (!lpEnumFunc(hModule ? hModule : platform::OwnModule(), lpType, name, lParam)) return FALSE;
  }
  if (!any) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lpBuffer[0] = '\0';
  HRSRC bundle = FindResourceA(hInstance, MAKEINTRESOURCEA((uID >> 4) + 1), RT_STRING);
  if (!bundle) return 0;
  const LumivaleResource* r = reinterpret_cast<const LumivaleResource*>(bundle);
  // Walk the bundle's sixteen counted strings up to ours; a short bundle holds no such string.
  const unsigned char* at = r->data;
  const unsigned char* end = r->data + r->size;
  WORD length = 0;
  for (UINT slot = 0;; ++slot) {
    if (end - at < 2) return 0;
    std::memcpy(&length, at, 2);
    at += 2;
    if (size_t(end - at) < size_t(length) * 2) return 0;
    if (slot == (uID & 15)) break;
    at += size_t(length) * 2;
  }
  if (length == 0) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  std::vector<WCHAR> wide(length);
  std::memcpy(wide.data(), at, size_t(length) * 2);
  std::vector<char> text(size_t(length) * 4 + 1);
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(length), text.data(), int(text.size()), nullptr, nullptr);
  if (bytes < 0) bytes = 0;
  const int copied = std::min(bytes, cchBufferMax - 1);
  std::memcpy(lpBuffer, text.data(), size_t(copied));
  lpBuffer[copied] = '\0';
  return copied;
}
