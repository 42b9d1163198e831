/*
 * Checks the configuration requests against FakeOrbek: each test queues scripted replies, makes
 * one request, then compares the recorded write bytes, the write and read time-outs and the device
 * fields the reply filled. A shared table, requestCases, fixes for every request the bytes
 * written, the read time-out, the reply id it accepts and the shortest reply it accepts. Two
 * table-driven tests run every row through the accept and the refuse paths. The remaining tests
 * trace the reply offsets field by field. Gyro-bias requests need params_valid, so most devices
 * set it before the call.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "fake_orbek.h"

namespace orbek_driver
{
namespace test
{
namespace
{
// A reply of the given length, its id in byte 0, the rest zero except what the test sets.
Bytes reply(uint8_t id, int length, uint8_t success_flag = 1)
{
  Bytes bytes(length, 0);
  bytes[0] = id;
  // A one-byte reply has no success-flag byte, so byte 1 is written only when it exists.
  if (length > 1)
    bytes[1] = success_flag;
  return bytes;
}

void putF32(Bytes& bytes, int offset, float value)
{
  wire::putF32(bytes.data() + offset, value);
}

// Every request: the exact bytes written, the read time-out and the reply it accepts.
struct RequestCase
{
  std::string name;
  std::function<bool(FakeOrbek&)> call;
  Bytes request;
  // Time-out passed to the single readConfig call: 100 ms for the two set requests that write
  // floats, 10 ms for all others.
  int read_timeout_ms;
  // Set requests expect the reply id of their get partner; setTime writes id 0x15 and accepts
  // 0x14.
  uint8_t reply_id;
  // Shortest reply accepted; a reply one byte shorter must be refused.
  int min_reply_length;
};

std::vector<RequestCase> requestCases()
{
  XyzF64 bias;
  bias.x = 0.5;
  bias.y = -0.25;
  bias.z = 2.0;
  uint32_t seconds;
  float limit_1, limit_2;
  // Set requests write their id, three zero bytes and a little-endian payload. setTime(258) sends
  // 258 = 0x0102 as 02 01 00 00 after the header, and setWakeTime(0x12345678) sends 78 56 34 12.
  return {
    { "readVersion", [](FakeOrbek& d) { return d.readVersion(); }, { 0x00 }, 10, 0x00, 20 },
    { "readParams", [](FakeOrbek& d) { return d.readParams(); }, { 0x20 }, 10, 0x20, 56 },
    { "readGyroBias", [](FakeOrbek& d) { return d.readGyroBias(); }, { 0x11 }, 10, 0x11, 16 },
    { "setGyroBias", [bias](FakeOrbek& d) { return d.setGyroBias(bias); },
      ByteWriter().u8(0x10).zeros(3).f32(0.5f).f32(-0.25f).f32(2.0f).bytes, 100, 0x11, 16 },
    { "getMaxSpeed", [&](FakeOrbek& d) { return d.getMaxSpeed(limit_1, limit_2); }, { 0x13 }, 10, 0x13, 12 },
    { "setMaxSpeed", [](FakeOrbek& d) { return d.setMaxSpeed(1.5f, -3.0f); },
      ByteWriter().u8(0x12).zeros(3).f32(1.5f).f32(-3.0f).bytes, 100, 0x13, 12 },
    { "getTime", [&](FakeOrbek& d) { return d.getTime(seconds); }, { 0x14 }, 10, 0x14, 8 },
    { "setTime", [](FakeOrbek& d) { return d.setTime(258); }, { 0x15, 0, 0, 0, 0x02, 0x01, 0, 0 }, 10, 0x14, 8 },
    { "getWakeTime", [&](FakeOrbek& d) { return d.getWakeTime(seconds); }, { 0x16 }, 10, 0x16, 8 },
    { "setWakeTime", [](FakeOrbek& d) { return d.setWakeTime(0x12345678); },
      { 0x17, 0, 0, 0, 0x78, 0x56, 0x34, 0x12 }, 10, 0x16, 8 },
  };
}

class RequestTest : public ::testing::Test
{
protected:
  // Gyro-bias requests send nothing without parameters, so the shared device starts with them
  // marked valid.
  RequestTest() { device.params_valid = true; }
  FakeOrbek device;
};

TEST_F(RequestTest, EachRequestWritesExactBytesAndReadsItsReply)
{
  for (const RequestCase& c : requestCases())
  {
    SCOPED_TRACE(c.name);
    // A fresh device per row keeps the writes and time-outs of one request out of the next.
    FakeOrbek d;
    d.params_valid = true;
    d.replies.push_back(reply(c.reply_id, c.min_reply_length));
    EXPECT_TRUE(c.call(d));
    ASSERT_EQ(d.config_writes.size(), 1u);
    EXPECT_EQ(d.config_writes[0].bytes, c.request);
    // The write time-out is 10 ms for every request, unlike the read time-out.
    EXPECT_EQ(d.config_writes[0].timeout_ms, 10);
    EXPECT_EQ(d.read_timeouts, std::vector<int>{ c.read_timeout_ms });
  }
}

TEST_F(RequestTest, EachRequestRefusesShortWrongOrMissingReplies)
{
  for (const RequestCase& c : requestCases())
  {
    SCOPED_TRACE(c.name);
    // Refused: one byte short; the id with its low bit flipped, which is the partner get or set id
    // (0x11 becomes 0x10); and an unrelated id even at a full 64 bytes.
    const Bytes refused[] = { reply(c.reply_id, c.min_reply_length - 1), reply(c.reply_id ^ 0x01, c.min_reply_length),
                              reply(c.reply_id + 0x40, 64) };
    for (const Bytes& r : refused)
    {
      FakeOrbek d;
      d.params_valid = true;
      d.replies.push_back(r);
      EXPECT_FALSE(c.call(d));
    }
    FakeOrbek no_reply;
    no_reply.params_valid = true;
    EXPECT_FALSE(c.call(no_reply));

    FakeOrbek write_fails;
    write_fails.params_valid = true;
    write_fails.config_write_ok = false;
    // A full-length reply is queued, so a request that did read after the failed write would find
    // something it could accept.
    write_fails.replies.push_back(reply(c.reply_id, 64));
    EXPECT_FALSE(c.call(write_fails));
    EXPECT_TRUE(write_fails.read_timeouts.empty()) << "read after a failed write";
  }
}

TEST_F(RequestTest, VersionReplyFillsIdentityAndMacOnlyFromThirtyBytes)
{
  Bytes r = reply(0x00, 30);
  // Offsets as this test lays them out: build at 2, major, minor and patch at 4, 6 and 8, serial
  // at 16 and the MAC at 24 to 29, so the MAC needs all 30 bytes.
  wire::putU16(&r[2], 45);
  wire::putU16(&r[4], 1);
  wire::putU16(&r[6], 2);
  wire::putU16(&r[8], 3);
  wire::putU32(&r[16], 0xDEADBEEF);
  const uint8_t mac[6] = { 0x0A, 0xB0, 0x00, 0x01, 0xFF, 0x10 };
  std::copy(mac, mac + 6, &r[24]);

  device.replies.push_back(r);
  ASSERT_TRUE(device.readVersion());
  EXPECT_EQ(device.version(), "1.2.3-45");
  EXPECT_EQ(device.serial_number, 0xDEADBEEFu);
  EXPECT_TRUE(std::equal(mac, mac + 6, device.mac_address));

  // 20 to 29 bytes: version and serial taken over, the MAC kept.
  for (int length : { 20, 29 })
  {
    // Each cut reply carries a new major of 7 and serial 298; both must be taken while the MAC
    // stays as the 30-byte reply left it.
    Bytes shorter(r.begin(), r.begin() + length);
    wire::putU16(&shorter[4], 7);
    wire::putU32(&shorter[16], 298);
    device.replies.push_back(shorter);
    ASSERT_TRUE(device.readVersion());
    EXPECT_EQ(device.version(), "7.2.3-45");
    EXPECT_EQ(device.serial_number, 298u);
    EXPECT_TRUE(std::equal(mac, mac + 6, device.mac_address));
  }

  FakeOrbek fresh;
  // A 25-byte reply holds only part of the MAC; a device that never saw a full reply keeps every
  // MAC byte zero rather than filling the first one.
  fresh.replies.push_back(Bytes(r.begin(), r.begin() + 25));
  ASSERT_TRUE(fresh.readVersion());
  EXPECT_EQ(fresh.mac_address[0] | fresh.mac_address[5], 0);

  Bytes big = r;
  wire::putU16(&big[4], 65535);
  // Both 16-bit fields at their maximum print as 65535, so they are read unsigned.
  wire::putU16(&big[2], 65535);
  device.replies.push_back(big);
  ASSERT_TRUE(device.readVersion());
  EXPECT_EQ(device.version(), "65535.2.3-65535");
}

TEST_F(RequestTest, RefusedVersionReplyChangesNothing)
{
  // 19 bytes is one under the 20-byte minimum; the serial planted at offset 16 must not be taken.
  Bytes r = reply(0x00, 19);
  wire::putU32(&r[16], 5);
  device.replies.push_back(r);
  EXPECT_FALSE(device.readVersion());
  EXPECT_EQ(device.serial_number, 0u);
  EXPECT_EQ(device.version(), "0.0.0-0");
}

TEST_F(RequestTest, ParamsReplyFillsThirteenParameters)
{
  FakeOrbek d;
  Bytes r = reply(0x20, 56);
  // 13 floats from offset 4 end at 4 + 4 * 13 = 56, the minimum reply length.
  for (int i = 0; i < 13; ++i)
    putF32(r, 4 + 4 * i, 0.5f * (i + 1));
  d.replies.push_back(r);
  ASSERT_TRUE(d.readParams());
  EXPECT_TRUE(d.params_valid);
  for (int i = 0; i < 13; ++i)
    EXPECT_EQ(d.params[i], 0.5f * (i + 1)) << i;
}

TEST_F(RequestTest, ShortParamsReplyLeavesGyroRequestsWithoutTraffic)
{
  FakeOrbek d;
  // 55 bytes cut the last parameter short. The whole reply is refused, so params[0] keeps 0 though
  // 9.0 was planted, and params_valid stays false.
  Bytes r = reply(0x20, 55);
  putF32(r, 4, 9.0f);
  d.replies.push_back(r);
  EXPECT_FALSE(d.readParams());
  EXPECT_FALSE(d.params_valid);
  EXPECT_EQ(d.params[0], 0.0f);

  // Drops the parameter request, so the check below sees only what the gyro calls write.
  d.config_writes.clear();
  d.replies.push_back(reply(0x11, 16));
  EXPECT_FALSE(d.readGyroBias());
  XyzF64 bias;
  bias.x = 1.0;
  EXPECT_FALSE(d.setGyroBias(bias));
  EXPECT_TRUE(d.config_writes.empty());
  EXPECT_EQ(d.gyro_bias.x, 0.0);
}

TEST_F(RequestTest, GyroBiasReadWidensAndSetKeepsOldBiasOnRefusal)
{
  // Success flag 0: a read reply is accepted whatever its flag, unlike a set reply.
  Bytes r = reply(0x11, 16, 0);
  putF32(r, 4, 0.25f);
  putF32(r, 8, -0.5f);
  putF32(r, 12, 0.125f);
  device.replies.push_back(r);
  ASSERT_TRUE(device.readGyroBias());
  EXPECT_EQ(device.gyro_bias.x, 0.25);
  EXPECT_EQ(device.gyro_bias.y, -0.5);
  EXPECT_EQ(device.gyro_bias.z, 0.125);

  XyzF64 wanted;
  wanted.x = 0.1;
  wanted.y = 0.2;
  wanted.z = 0.3;
  device.replies.push_back(reply(0x11, 16, 0));  // the base did not store it
  EXPECT_FALSE(device.setGyroBias(wanted));
  EXPECT_EQ(device.gyro_bias.x, 0.25);

  device.replies.push_back(reply(0x11, 16, 1));
  EXPECT_TRUE(device.setGyroBias(wanted));
  EXPECT_EQ(device.gyro_bias.x, 0.1);  // the double asked for, not its float32 echo
  EXPECT_EQ(device.gyro_bias.z, 0.3);
}

TEST_F(RequestTest, SpeedLimitsPassThroughAndSetNeedsSuccessFlag)
{
  // The limits sit as floats at offsets 4 and 8, ending at the 12-byte minimum.
  Bytes r = reply(0x13, 12);
  putF32(r, 4, 1.25f);
  putF32(r, 8, 2.5f);
  device.replies.push_back(r);
  float first = -1, second = -1;
  ASSERT_TRUE(device.getMaxSpeed(first, second));
  EXPECT_EQ(first, 1.25f);
  EXPECT_EQ(second, 2.5f);

  device.replies.push_back(reply(0x13, 12, 0));
  EXPECT_FALSE(device.setMaxSpeed(1, 2));
  device.replies.push_back(reply(0x12, 12, 1));  // answered with the set id instead of the get id
  EXPECT_FALSE(device.setMaxSpeed(1, 2));

  float untouched = 7;
  // An 11-byte reply is refused before either output is written; both arguments alias one variable
  // to show that neither changed.
  device.replies.push_back(reply(0x13, 11));
  EXPECT_FALSE(device.getMaxSpeed(untouched, untouched));
  EXPECT_EQ(untouched, 7);
}

TEST_F(RequestTest, ClockAndWakeTimeIgnoreSuccessFlag)
{
  Bytes r = reply(0x14, 8);
  wire::putU32(&r[4], 1700000000u);
  device.replies.push_back(r);
  uint32_t seconds = 0;
  ASSERT_TRUE(device.getTime(seconds));
  EXPECT_EQ(seconds, 1700000000u);

  // Flag 0 on clock and wake-time set replies still counts as success.
  device.replies.push_back(reply(0x14, 8, 0));
  EXPECT_TRUE(device.setTime(1));
  device.replies.push_back(reply(0x16, 8, 0));
  EXPECT_TRUE(device.setWakeTime(0));
  // setWakeTime(0) still writes all eight bytes: id, three zeros and four zero payload bytes.
  EXPECT_EQ(device.config_writes.back().bytes, Bytes({ 0x17, 0, 0, 0, 0, 0, 0, 0 }));

  Bytes wake = reply(0x16, 8);
  // All ones shows the 32-bit value arrives unsigned and untruncated.
  wire::putU32(&wake[4], 0xFFFFFFFFu);
  device.replies.push_back(wake);
  ASSERT_TRUE(device.getWakeTime(seconds));
  EXPECT_EQ(seconds, 0xFFFFFFFFu);

  device.replies.push_back(reply(0x14, 8));  // a clock reply does not answer a wake-time request
  EXPECT_FALSE(device.getWakeTime(seconds));
  EXPECT_EQ(seconds, 0xFFFFFFFFu);
}
}  // namespace
}  // namespace test
}  // namespace orbek_driver
