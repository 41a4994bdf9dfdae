// EDID's identity fields: the maker (three letters of five bits each, big-endian, 1 = 'A'), the
// product code (16 bits, little-endian) and the monitor name descriptor (tag 0xFC), one of the four
// 18-byte descriptors from byte 54. The checksum is not asked: monitors with a wrong one exist and
// still name themselves correctly.
#include "platform/win32/user/edid.h"

#include <cstdio>
#include <cstring>

namespace platform {

bool ParseEdid(const unsigned char* data, size_t size, EdidIdentity* out) {
  static const unsigned char kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (!data || size < 128 || std::memcmp(data, kHeader, sizeof kHeader) != 0) return false;
  const unsigned maker = unsigned(data[8]) << 8 | data[9];
  char letters[4] = {0};
  for (int i = 0; i < 3; ++i) {
    const unsigned code = (maker >> (10 - 5 * i)) & 0x1F;
    if (code < 1 || code > 26) return false;
    letters[i] = char('A' + code - 1);
  }
  char key[16];
  std::snprintf(key, sizeof key, "%s%04X", letters, unsigned(data[10]) | unsigned(data[11]) << 8);
  EdidIdentity identity;
  identity.key = key;
  for (size_t at = 54; at + 18 <= 126; at += 18) {
    const unsigned char* descriptor = data + at;
    if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[3] != 0xFC) continue;
    // Up to 13 characters, ended by a line feed and padded with spaces; anything unprintable ends it.
    for (size_t i = 5; i < 18 && descriptor[i] >= 0x20 && descriptor[i] < 0x7F; ++i)
      identity.name.push_back(char(descriptor[i]));
    while (!identity.name.empty() && identity.name.back() == ' ') identity.name.pop_back();
    break;
  }
  *out = identity;
  return true;
}

}  // namespace platform
