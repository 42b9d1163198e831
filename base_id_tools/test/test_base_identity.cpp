/*
 * Feeds identityLine hand-built version replies and checks which line it prints. versionReply
 * fills a 64-byte reply with a serial at byte 16 and a MAC at byte 24, then truncates it to the
 * case's length. The table of cases pins the length thresholds and the reply id check.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <base_id_tools/base_identity.h>

namespace base_id_tools
{
namespace
{
std::vector<uint8_t> versionReply(int length, uint8_t id = 0x00)
{
  std::vector<uint8_t> reply(64, 0);
  reply[0] = id;
  // 0x2A + 0x01 * 256 = 42 + 256 = 298.
  reply[16] = 0x2A;  // serial 298, little-endian
  reply[17] = 0x01;
  const uint8_t mac[6] = { 0x0A, 0xB0, 0x00, 0x01, 0xFF, 0x10 };
  std::copy(mac, mac + 6, reply.begin() + 24);
  // Truncating below 30 bytes cuts into the MAC at bytes 24 to 29, and truncating below 20 cuts
  // into the serial at bytes 16 to 19.
  reply.resize(length);
  return reply;
}

TEST(IdentityLine, PrintsOnlyWhatTheReplyCarries)
{
  struct Case
  {
    int length;
    uint8_t id;
    std::string mac;
    std::string serial;
  };
  // 30 is the shortest length that still carries the MAC, and 20 the shortest accepted at all; id
  // 0x20 is rejected whatever the length.
  const Case cases[] = {
    { 64, 0x00, "0A:B0:00:01:FF:10\n", "298\n" },
    { 30, 0x00, "0A:B0:00:01:FF:10\n", "298\n" },
    { 29, 0x00, "", "298\n" },
    { 25, 0x00, "", "298\n" },
    { 20, 0x00, "", "298\n" },
    { 19, 0x00, "", "" },
    { 64, 0x20, "", "" },
    { 0, 0x00, "", "" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.length);
    const std::vector<uint8_t> reply = versionReply(c.length, c.id);
    EXPECT_EQ(identityLine(IdentityField::MacAddress, reply.data(), c.length), c.mac);
    EXPECT_EQ(identityLine(IdentityField::SerialNumber, reply.data(), c.length), c.serial);
  }
  // A negative length, as a failed read would give, is rejected like a short reply.
  EXPECT_EQ(identityLine(IdentityField::SerialNumber, versionReply(64).data(), -1), "");
}

TEST(IdentityLine, SerialIsUnsignedDecimal)
{
  std::vector<uint8_t> reply = versionReply(20);
  // All four bytes 0xFF give 4294967295, not -1, so the serial is printed as unsigned.
  reply[16] = reply[17] = reply[18] = reply[19] = 0xFF;
  EXPECT_EQ(identityLine(IdentityField::SerialNumber, reply.data(), 20), "4294967295\n");
  reply[16] = reply[17] = reply[18] = reply[19] = 0;
  EXPECT_EQ(identityLine(IdentityField::SerialNumber, reply.data(), 20), "0\n");
}
}  // namespace
}  // namespace base_id_tools
