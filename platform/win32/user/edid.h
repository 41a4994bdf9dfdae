// The monitor's own description (EDID, the first 128-byte block), as the X server hands it over
// (RandR output property "EDID"). Platform-internal.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct EdidIdentity {
  std::string key;   // maker letters and product code in hex, "ABC1234": the monitor's PnP id
  std::string name;  // the monitor name descriptor's text, at most 13 characters; empty when none
};

// False when the bytes are no EDID block: shorter than 128 bytes, another header, or a maker code
// that is no three letters.
bool ParseEdid(const unsigned char* data, size_t size, EdidIdentity* out);

}  // namespace platform
