// The registry's hive files: parsed, written back and parsed again; the second text must equal
// the first written one (what a later start reads is what was saved).
#include "platform/win32/kernel/registry_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace reg = platform::registry;
  reg::Key root;
  reg::ParseHive(std::string(reinterpret_cast<const char*>(data), size), "HKEY_CURRENT_USER", root);
  const std::string text = reg::FormatHive(root, "HKEY_CURRENT_USER");
  reg::Key again;
  reg::ParseHive(text, "HKEY_CURRENT_USER", again);
  if (reg::FormatHive(again, "HKEY_CURRENT_USER") != text) std::abort();
  return 0;
}
