/*
 * Pins the simulated base's wire encoding to fixed byte sequences. The reply builders, the stream
 * packer and the host-packet parser are each fed known values, and their output is compared whole
 * against hand-written bytes. The three tests share no state: each builds its own VersionInfo,
 * StreamContent or HostPacket. Any change to field order or width in the protocol code shows up
 * here as a byte mismatch.
 */
#include <orbek_sim_base/base_protocol.h>

#include <gtest/gtest.h>

namespace orbek_sim_base
{
namespace
{
TEST(BaseProtocol, RepliesByteForByte)
{
  VersionInfo version;
  version.major = 1;
  version.minor = 2;
  version.patch = 3;
  version.build = 45;
  version.serial = 298;
  version.mac = { { 0x0A, 0xB0, 0x00, 0x01, 0xFF, 0x10 } };
  // Parameter i is 2 to the power i, so the thirteen values run 1, 2, 4 up to 4096, and each is
  // exact as a float.
  std::array<float, 13> params{};
  for (std::size_t i = 0; i < params.size(); ++i)
    params[i] = static_cast<float>(1 << i);

  // Each pair is a built reply and its expected bytes. The two gyro-bias cases show that the
  // success flag alone sets byte 1 and that zero values give an all-zero body.
  const std::vector<std::pair<Bytes, Bytes>> cases = {
    { versionReply(version),
      { 0x00, 0, 0x2D, 0, 0x01, 0, 0x02, 0, 0x03, 0, 0, 0, 0, 0, 0, 0,
        0x2A, 0x01, 0, 0, 0, 0, 0, 0, 0x0A, 0xB0, 0x00, 0x01, 0xFF, 0x10 } },
    { paramsReply(params),
      { 0x20, 0,    0,    0,    0, 0, 0x80, 0x3F, 0, 0, 0x00, 0x40, 0, 0, 0x80, 0x40, 0, 0, 0x00, 0x41,
        0,    0,    0x80, 0x41, 0, 0, 0x00, 0x42, 0, 0, 0x80, 0x42, 0, 0, 0x00, 0x43, 0, 0, 0x80, 0x43,
        0,    0,    0x00, 0x44, 0, 0, 0x80, 0x44, 0, 0, 0x00, 0x45, 0, 0, 0x80, 0x45 } },
    { gyroBiasReply({ 0.5f, -0.25f, 1.0f }, true),
      { 0x11, 0x01, 0, 0, 0, 0, 0x00, 0x3F, 0, 0, 0x80, 0xBE, 0, 0, 0x80, 0x3F } },
    { gyroBiasReply({ 0.0f, 0.0f, 0.0f }, false), { 0x11, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { maxSpeedReply(2.0f, -1.0f, true), { 0x13, 0x01, 0, 0, 0, 0, 0x00, 0x40, 0, 0, 0x80, 0xBF } },
    { timeReply(kTime, 258, true), { 0x14, 0x01, 0, 0, 0x02, 0x01, 0, 0 } },
    { timeReply(kWakeTime, 0x12345678, true), { 0x16, 0x01, 0, 0, 0x78, 0x56, 0x34, 0x12 } },
  };
  // The case index in the message tells which builder broke.
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
}

TEST(BaseProtocol, StreamBlocksByteForByte)
{
  StreamContent content;
  content.imu.accel = { { 1, -1, 0x7FFF } };
  content.imu.gyro = { { 2, 3, 4 } };
  content.imu.mag = { { 256, 0, -256 } };
  content.twist = { 1.0f, 2.0f, -1.0f };
  content.wrench = { 0.5f, 0.0f, 4.0f };
  content.joystick = { -0.25f, 0.0f, 1.0f };
  content.bumpers = { { 1, 2, 4, 8 } };
  content.joystick_raw = { { 1000, 1500, 2000, 0, 1, 0xFFFF } };
  content.motors = { { { 32767, 10, -10, 256 }, { 0, 0, 0, 0 }, { -32768, 1, 2, 3 }, { 5, 6, 7, 8 } } };
  content.battery = { 24.0f, -1.0f, 8.0f, 16.0f, 50, 2 };
  content.mode = 17;
  content.bind = 1;

  // With every block enabled and a 64-byte limit, the content does not fit in one packet.
  // streamPackets splits it into two, each led by its own two-byte header for the blocks it
  // carries: 62 bytes in the first and exactly 64 in the second.
  content.blocks = kAllBaseBlocks;
  const std::vector<Bytes> packets = streamPackets(content, 64);
  const std::vector<Bytes> expected = {
    { 0x1F, 0x30,                                                      // IMU to bumpers, mode, bind
      0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF,
      0, 0, 0x80, 0x3F, 0, 0, 0x00, 0x40, 0, 0, 0x80, 0xBF,          // twist
      0, 0, 0x00, 0x3F, 0, 0, 0x00, 0x00, 0, 0, 0x80, 0x40,          // wrench
      0, 0, 0x80, 0xBE, 0, 0, 0x00, 0x00, 0, 0, 0x80, 0x3F,          // joystick
      0x01, 0x02, 0x04, 0x08, 0x11, 0x01 },
    { 0x20, 0x09,                                                      // joystick raw, motors, battery
      0xE8, 0x03, 0xDC, 0x05, 0xD0, 0x07, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF,
      0xFF, 0x7F, 0x0A, 0x00, 0xF6, 0xFF, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0,
      0x00, 0x80, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08, 0x00,
      0, 0, 0xC0, 0x41, 0, 0, 0x80, 0xBF, 0, 0, 0x00, 0x41, 0, 0, 0x80, 0x41, 50, 2 },
  };
  EXPECT_EQ(packets, expected);

  // One block alone, and a packet limit large enough for everything at once.
  content.blocks = kModeBit;
  // A lone mode block is three bytes: the two header bytes and the mode value.
  EXPECT_EQ(streamPackets(content, 64), (std::vector<Bytes>{ { 0x00, 0x10, 17 } }));
  content.blocks = kAllBaseBlocks;
  // At 200 bytes the limit is above the 124-byte total, so every block goes into one packet.
  const std::vector<Bytes> single = streamPackets(content, 200);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].size(), 2u + 18 + 12 + 12 + 12 + 4 + 12 + 32 + 18 + 1 + 1);
  // An empty block mask yields no packets at all, not a header-only one.
  content.blocks = 0;
  EXPECT_TRUE(streamPackets(content, 64).empty());
}

TEST(BaseProtocol, HostPacketsTakenApart)
{
  // The velocity command (0.5, -0.25, 1.0) with mode 17 and suppression.
  const Bytes velocity = { 0x01, 0x30, 0, 0, 0x00, 0x3F, 0, 0, 0x80, 0xBE, 0, 0, 0x80, 0x3F, 0x11 };
  HostPacket packet;
  // The first two bytes form the flags word, 0x01 then 0x30 giving 0x3001. Three floats and the
  // mode byte follow, 15 bytes in all.
  ASSERT_TRUE(parseHostPacket(velocity.data(), static_cast<int>(velocity.size()), packet));
  EXPECT_EQ(packet.flags, 0x3001);
  EXPECT_EQ(packet.velocity.x, 0.5f);
  EXPECT_EQ(packet.velocity.y, -0.25f);
  EXPECT_EQ(packet.velocity.z, 1.0f);
  EXPECT_EQ(packet.mode, 17);

  struct Case
  {
    Bytes bytes;
    uint16_t flags;
    uint8_t relay, bind;
  };
  // In these flag-only packets, 0x0800 reads one trailing byte as bind and 0x0100 reads one as
  // relay. The other flags take no payload.
  const std::vector<Case> fixed = {
    { { 0x00, 0x80 }, 0x8000, 0, 0 },       { { 0x00, 0x40 }, 0x4000, 0, 0 }, { { 0x00, 0x20 }, 0x2000, 0, 0 },
    { { 0x00, 0x08, 0x01 }, 0x0800, 0, 1 }, { { 0x00, 0x08, 0x00 }, 0x0800, 0, 0 },
    { { 0x00, 0x01, 0x01 }, 0x0100, 1, 0 },
  };
  for (const Case& c : fixed)
  {
    ASSERT_TRUE(parseHostPacket(c.bytes.data(), static_cast<int>(c.bytes.size()), packet));
    EXPECT_EQ(packet.flags, c.flags);
    EXPECT_EQ(packet.relay, c.relay);
    EXPECT_EQ(packet.bind, c.bind);
  }

  // All packable blocks at once, in packing order.
  Bytes all = { 0x1F, 0x10 };
  // Fifty counting bytes fill the blocks, so each expected value shows where a block starts.
  // motor_blocks[0][0] is bytes 24 and 25, after the two 12-byte blocks. motor_blocks[1][3] is
  // bytes 38 and 39, and the 10-byte third motor block ends on byte 49.
  for (int i = 0; i < 12 + 12 + 8 + 8 + 10; ++i)
    all.push_back(static_cast<uint8_t>(i));
  // The mode byte comes after the last block.
  all.push_back(18);
  ASSERT_TRUE(parseHostPacket(all.data(), static_cast<int>(all.size()), packet));
  EXPECT_EQ(packet.motor_blocks[0][0], 0x1918);
  EXPECT_EQ(packet.motor_blocks[1][3], 0x2726);
  EXPECT_EQ(packet.third_motor_block[9], 49);
  EXPECT_EQ(packet.mode, 18);

  // Cut short anywhere: refused.
  for (std::size_t length = 0; length < velocity.size(); ++length)
    EXPECT_FALSE(parseHostPacket(velocity.data(), static_cast<int>(length), packet)) << length;
}

}  // namespace
}  // namespace orbek_sim_base
