// Monitors' EDID: the identity the parser reads, and the monitor DeviceIDs made of it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/user/edid.h"
#include "platform/win32/user/monitors.h"

namespace {

// A 128-byte EDID block of maker `maker` (three letters), product `product`, and a monitor name
// descriptor holding `nameField` (13 bytes, padded with spaces) in the second descriptor slot unless
// it is null.
std::vector<unsigned char> Edid(const char* maker, unsigned product, const char* nameField) {
  // Starts all zero, so every byte the helper does not set, including the other descriptor slots,
  // stays 0.
  std::vector<unsigned char> edid(128, 0);
  const unsigned char header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(header, header + 8, edid.begin());
  // Packs each maker letter as a five-bit number, A as 1 through Z as 26, first letter highest:
  // for "DEL" that is 4<<10 | 5<<5 | 12 = 0x10AC, stored high byte first as 0x10 in byte 8 and
  // 0xAC in byte 9.
  const unsigned code = unsigned(maker[0] - 'A' + 1) << 10 | unsigned(maker[1] - 'A' + 1) << 5 | unsigned(maker[2] - 'A' + 1);
  edid[8] = static_cast<unsigned char>(code >> 8);
  edid[9] = static_cast<unsigned char>(code);
  // The product goes low byte first: 0xA040 puts 0x40 in byte 10 and 0xA0 in byte 11, while the
  // expected key spells it DELA040.
  edid[10] = static_cast<unsigned char>(product);
  edid[11] = static_cast<unsigned char>(product >> 8);
  edid[54] = 0x01;  // a detailed timing in the first slot: not a descriptor
  if (nameField) {
    // Byte 75 takes the tag of the second descriptor slot and bytes 77 to 89 its 13 characters, so
    // a short name such as "X\n" is padded with spaces after its line feed.
    edid[75] = 0xFC;
    std::string field = nameField;
    field.resize(13, ' ');
    std::copy(field.begin(), field.end(), edid.begin() + 77);
  }
  return edid;
}

}  // namespace

TEST(Edid, TheIdentityOfABlock) {
  std::vector<unsigned char> badHeader = Edid("DEL", 0xA040, "U2412M\n");
  badHeader[7] = 0xFF;
  std::vector<unsigned char> zeroLetter = Edid("DEL", 1, nullptr);
  // Byte 8 holds the first letter in bits 6 to 2; the 0x83 mask keeps only bit 7 and the two high
  // bits of the second letter.
  zeroLetter[8] &= 0x83;  // the first letter's five bits 0
  std::vector<unsigned char> letter27 = Edid("DEL", 1, nullptr);
  // Keeps the top three bits of byte 9, the rest of the second letter, and sets the third letter's
  // five bits to 27, one past Z.
  letter27[9] = static_cast<unsigned char>((letter27[9] & 0xE0) | 27);
  std::vector<unsigned char> unprintable = Edid("ABC", 0x1234, "Stu\x01dio\n");
  std::vector<unsigned char> extended = Edid("DEL", 0xA040, "X\n");
  // Grows the data to 256 bytes of filler after the block; the identity must still come from the
  // first 128.
  extended.resize(256, 0x5A);
  std::vector<unsigned char> short127 = Edid("DEL", 0xA040, nullptr);
  // One byte fewer than a block, so the parse must fail.
  short127.resize(127);
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
    bool parsed;
    const char* key;
    const char* name;
  } cases[] = {
      {"name ended by a line feed", Edid("DEL", 0xA040, "DELL U2412M\n"), true, "DELA040", "DELL U2412M"},
      {"name filling the field", Edid("GSM", 0x5B7F, "LG ULTRAWIDE1"), true, "GSM5B7F", "LG ULTRAWIDE1"},
      {"no name descriptor", Edid("ABC", 0x0001, nullptr), true, "ABC0001", ""},
      {"unprintable ends the name", unprintable, true, "ABC1234", "Stu"},
      {"an extension block after it", extended, true, "DELA040", "X"},
      {"one byte short", short127, false, "", ""},
      {"another header", badHeader, false, "", ""},
      {"a maker letter 0", zeroLetter, false, "", ""},
      {"a maker letter 27", letter27, false, "", ""},
  };
  for (const auto& c : cases) {
    platform::EdidIdentity identity;
    EXPECT_EQ(platform::ParseEdid(c.bytes.data(), c.bytes.size(), &identity), c.parsed) << c.what;
    // Each case starts from a fresh identity, so a failed parse is expected to leave key and name
    // empty.
    EXPECT_EQ(identity.key, c.key) << c.what;
    EXPECT_EQ(identity.name, c.name) << c.what;
  }
  platform::EdidIdentity identity;
  // A null pointer with size 0 must be rejected.
  EXPECT_FALSE(platform::ParseEdid(nullptr, 0, &identity));
}

TEST(Edid, MonitorDeviceIdsUseTheEdidKeyElseTheLayersOwn) {
  std::vector<platform::RawMonitor> raw(3);
  raw[0].rect = {0, 0, 1920, 1200};
  raw[0].primary = true;
  raw[0].edid = Edid("DEL", 0xA040, "DELL U2412M\n");
  raw[1].rect = {1920, 0, 3200, 1024};
  raw[2].rect = {3200, 0, 4224, 768};
  raw[2].edid = {0x00, 0xFF};  // too short to be one
  POINT origin;
  // The list keeps the order of raw, and only the first entry carries an EDID the parser accepts.
  const std::vector<platform::DisplayMonitor> list = platform::BuildDisplayList(raw, &origin);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].monitorId, "MONITOR\\DELA040\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000");
  EXPECT_TRUE(list[0].hasEdid);
  EXPECT_EQ(list[0].edidName, "DELL U2412M");
  // Without a usable EDID the key is LMV and the one-based position in four digits, so the second
  // monitor gets LMV0002 with instance 0001.
  EXPECT_EQ(list[1].monitorId, "MONITOR\\LMV0002\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001");
  EXPECT_FALSE(list[1].hasEdid);
  EXPECT_EQ(list[2].monitorId, "MONITOR\\LMV0003\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0002");
  EXPECT_FALSE(list[2].hasEdid);
}
