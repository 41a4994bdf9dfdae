// Monitors' EDID blocks as the X server hands them over: the parser, and the display list that makes
// the monitor's DeviceID of what it read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32/user/edid.h"
#include "platform/win32/user/monitors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::EdidIdentity identity;
  if (platform::ParseEdid(data, size, &identity) && (identity.key.size() != 7 || identity.name.size() > 13))
    __builtin_trap();
  std::vector<platform::RawMonitor> raw(1);
  raw[0].rect = {0, 0, 800, 600};
  raw[0].edid.assign(data, data + size);
  POINT origin;
  platform::BuildDisplayList(raw, &origin);
  return 0;
}
