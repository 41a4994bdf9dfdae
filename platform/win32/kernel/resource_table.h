// The table of embedded resources that cmake/Resources.cmake generates into each
// executable with a manifest (platform-internal; the layout is written there in
// assembly, so keep both in step).
#pragma once

#include <cstdint>

extern "C" {

struct LumivaleResource {
  uint64_t typeId;              // numeric type (RT_RCDATA is 10), 0 for a named type
  const char* typeName;         // upper-case type name, or null
  uint64_t nameId;              // numeric id, 0 for a named resource
  const char* name;             // upper-case name, or null
  const unsigned char* data;    // the bytes, followed by one zero byte outside the size
  uint64_t size;
};

struct LumivaleVersionString {
  const char* key;
  const char* value;
};

struct LumivaleResourceDirectory {
  uint64_t resourceCount;
  const LumivaleResource* resources;
  uint64_t versionCount;
  const LumivaleVersionString* version;
};

// Weak: an executable without a manifest leaves it undefined (its address is null).
extern const LumivaleResourceDirectory lumivale_resource_directory __attribute__((weak));

}  // extern "C"

namespace platform {
// The program's directory, or an empty one.
inline const LumivaleResourceDirectory& ResourceDirectory() {
  static const LumivaleResourceDirectory empty = {0, nullptr, 0, nullptr};
  return &lumivale_resource_directory ? lumivale_resource_directory : empty;
}
}  // namespace platform
