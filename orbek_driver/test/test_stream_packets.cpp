/*
 * Pins the stream protocol byte for byte through FakeOrbek, which records each writeStream packet
 * and lets the test set the transport packet size. Every packet begins with a little-endian 16-bit
 * flag word whose bits name the blocks that follow in a fixed order; some bits, such as 0x8000,
 * 0x4000 and 0x2000, carry no data. The send tests cover the fixed command packets, the velocity
 * command and how sendDataStream splits blocks over packets. The pack tests call packStream
 * directly to watch which request bits it clears. The receive tests feed recvStream packets and
 * copy what each callback gets.
 */
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <orbek_driver/stream_packets.h>

#include "fake_orbek.h"

namespace orbek_driver
{
namespace test
{
namespace
{
TEST(StreamSend, FixedPacketsAreExact)
{
  struct Case
  {
    std::string name;
    std::function<bool(FakeOrbek&)> send;
    Bytes packet;
  };
  // The flag word is little-endian, so {0x00, 0x80} is 0x8000; bind and relay each add one payload
  // byte.
  const Case cases[] = {
    { "enable", [](FakeOrbek& d) { return d.sendDataStreamEnable(); }, { 0x00, 0x80 } },
    { "disable", [](FakeOrbek& d) { return d.sendDataStreamDisable(); }, { 0x00, 0x40 } },
    { "suppress", [](FakeOrbek& d) { return d.sendDataStreamSuppressWireless(); }, { 0x00, 0x20 } },
    { "bind start", [](FakeOrbek& d) { return d.sendDataStreamBindStart(); }, { 0x00, 0x08, 0x01 } },
    { "bind stop", [](FakeOrbek& d) { return d.sendDataStreamBindStop(); }, { 0x00, 0x08, 0x00 } },
    { "relay on", [](FakeOrbek& d) { return d.sendDataStreamCmdRelay(true); }, { 0x00, 0x01, 0x01 } },
    { "relay off", [](FakeOrbek& d) { return d.sendDataStreamCmdRelay(false); }, { 0x00, 0x01, 0x00 } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    FakeOrbek d;
    EXPECT_TRUE(c.send(d));
    // Exactly one write per command.
    EXPECT_EQ(d.stream_writes, std::vector<Bytes>{ c.packet });

    FakeOrbek failing;
    failing.stream_write_ok = false;
    // A failed transport write is reported as false.
    EXPECT_FALSE(c.send(failing));
  }
}

TEST(StreamSend, VelocityCommandIsOneFifteenBytePacket)
{
  const Bytes values = ByteWriter().f32(0.5f).f32(-0.25f).f32(1.0f).bytes;
  auto packet = [&](uint8_t flags_high, uint8_t mode) {
    Bytes p{ 0x01, flags_high };
    p.insert(p.end(), values.begin(), values.end());
    p.push_back(mode);
    return p;
  };
  // Worked layout: bytes 01 10 are flag word 0x1001 (velocity 0x0001, mode 0x1000), then 0.5f,
  // -0.25f and 1.0f as little-endian float32 (0x3F000000 is written 00 00 00 3F), then the mode
  // byte: 2 + 12 + 1 = 15 bytes.
  EXPECT_EQ(packet(0x10, 0x11), Bytes({ 0x01, 0x10, 0, 0, 0, 0x3F, 0, 0, 0x80, 0xBE, 0, 0, 0x80, 0x3F, 0x11 }));

  struct Case
  {
    bool raw;
    bool suppress;
    Bytes expected;
  };
  // Suppression adds 0x2000 to the same packet (high byte 0x30); the raw variant differs only in
  // mode 18 instead of 17.
  const Case cases[] = {
    { false, false, packet(0x10, 17) },
    { false, true, packet(0x30, 17) },
    { true, false, packet(0x10, 18) },
    { true, true, packet(0x30, 18) },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.raw) + std::to_string(c.suppress));
    FakeOrbek d;
    const bool sent = c.raw ? d.sendDataStreamCmdVelRaw(0.5f, -0.25f, 1.0f, c.suppress) :
                              d.sendDataStreamCmdVel(0.5f, -0.25f, 1.0f, c.suppress);
    EXPECT_TRUE(sent);
    EXPECT_EQ(d.stream_writes, std::vector<Bytes>{ c.expected });
  }
}

TEST(StreamSend, RequestedBlocksDecideThePackets)
{
  XyzF64 velocity;
  velocity.x = 1.0;
  const uint8_t mode = 5;
  MotorF64 motor;
  const Bytes velocity_bytes = ByteWriter().f32(1.0f).f32(0).f32(0).bytes;

  struct Case
  {
    std::string name;
    const XyzF64* velocity;
    const XyzF64* second_vector;
    const MotorF64* motor;
    const uint8_t* mode;
    bool suppress;
    int tx_max_size;
    bool result;
    std::vector<Bytes> packets;
  };
  Bytes velocity_packet{ 0x01, 0x20 };
  velocity_packet.insert(velocity_packet.end(), velocity_bytes.begin(), velocity_bytes.end());
  Bytes velocity_only{ 0x01, 0x00 };
  velocity_only.insert(velocity_only.end(), velocity_bytes.begin(), velocity_bytes.end());
  // At a 13-byte limit the 14-byte velocity packet cannot be built, so the call returns false, yet
  // the mode still goes out alone.
  const Case cases[] = {
    { "suppression alone writes nothing", nullptr, nullptr, nullptr, nullptr, true, 64, true, {} },
    { "nothing at all", nullptr, nullptr, nullptr, nullptr, false, 64, true, {} },
    { "mode alone", nullptr, nullptr, nullptr, &mode, false, 64, true, { { 0x00, 0x10, 5 } } },
    { "other blocks are never requested", nullptr, &velocity, &motor, &mode, false, 64, true, { { 0x00, 0x10, 5 } } },
    // 14 bytes hold the velocity block alone; the mode waits for a second packet, without the
    // suppression bit that rode on the first.
    { "split over two packets", &velocity, nullptr, nullptr, &mode, true, 14, true,
      { velocity_packet, { 0x00, 0x10, 5 } } },
    { "packet too small for the velocity", &velocity, nullptr, nullptr, &mode, false, 13, false, { { 0x00, 0x10, 5 } } },
    { "packet too small for anything", &velocity, nullptr, nullptr, nullptr, true, 2, false, {} },
    { "no packet size at all", &velocity, nullptr, nullptr, &mode, false, 0, false, {} },
    { "larger transport packets are capped", &velocity, nullptr, nullptr, nullptr, false, 4096, true, { velocity_only } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    FakeOrbek d;
    d.tx_max_size = c.tx_max_size;
    // The same motor pointer fills all three motor slots.
    EXPECT_EQ(d.sendDataStream(c.velocity, c.second_vector, c.motor, c.motor, c.motor, c.mode, c.suppress), c.result);
    EXPECT_EQ(d.stream_writes, c.packets);
  }
}

TEST(StreamSend, FailedWriteStopsAtOnce)
{
  FakeOrbek d;
  // 14 bytes force velocity and mode into two packets; the failed first write must keep the second
  // from being tried.
  d.tx_max_size = 14;
  d.stream_write_ok = false;
  EXPECT_FALSE(d.sendDataStreamCmdVel(1, 2, 3, false));
  EXPECT_EQ(d.stream_writes.size(), 1u);
}

struct PackResult
{
  int length;
  uint16_t request_after;
  Bytes packet;
};

PackResult pack(uint16_t request, int size, const XyzF64* v, const XyzF64* v2, const MotorF64* m1,
                const MotorF64* m2, const MotorF64* m3, const uint8_t* mode)
{
  FakeOrbek d;
  // Filled with 0xEE so that any byte the packer skipped would show; a negative size gets an empty
  // buffer.
  Bytes buffer(std::max(size, 0), 0xEE);
  const int length = d.packStream(&request, buffer.data(), size, v, v2, m1, m2, m3, mode);
  // Trimmed to the returned length; a zero or negative result leaves no bytes.
  buffer.resize(std::max(length, 0));
  // request now holds the word as packStream left it after clearing the bits it handled.
  return { length, request, buffer };
}

TEST(StreamPack, AllBlocksInOrderWithControlBits)
{
  XyzF64 v, v2;
  v.x = 1.5;
  v.y = -2.0;
  v.z = 0.1;  // rounded to float32
  v2.x = 3.0;
  MotorF64 m1, m2, m3;
  m1.drive = 1.9;
  m1.effort = -1.9;
  m1.velocity = 40000;
  m1.position = -40000;
  m2.drive = std::nan("");
  m2.effort = 32767;
  m2.velocity = -32768;
  m2.position = 12.99;
  m3.drive = 7;
  const uint8_t mode = 0xAB;

  // Every bit requested, including bits that have no block.
  const PackResult r = pack(0xFFFF, 64, &v, &v2, &m1, &m2, &m3, &mode);
  // Motors go out as int16: drive is truncated toward zero (1.9 gives 1, -1.9 gives -1),
  // out-of-range values saturate (40000 gives 32767, -40000 gives -32768), NaN gives 0 and 12.99
  // gives 12. The third motor block adds a zero u16, so 2 + 12 + 12 + 8 + 8 + 10 + 1 = 53 bytes,
  // and the flag word drops 0x0FE0 from 0xFFFF to leave 0xF01F.
  const Bytes expected = ByteWriter()
                             .u16(0xF01F)
                             .f32(1.5f).f32(-2.0f).f32(0.1f)
                             .f32(3.0f).f32(0).f32(0)
                             .i16(1).i16(-1).i16(32767).i16(-32768)
                             .i16(0).i16(32767).i16(-32768).i16(12)
                             .i16(7).i16(0).i16(0).i16(0).u16(0)
                             .u8(0xAB)
                             .bytes;
  EXPECT_EQ(r.length, 53);
  EXPECT_EQ(r.packet, expected);
  // Every bit is cleared, including those nothing was packed for.
  EXPECT_EQ(r.request_after, 0);
}

TEST(StreamPack, RequestWordBookkeeping)
{
  XyzF64 v;
  MotorF64 m;
  const uint8_t mode = 1;
  struct Case
  {
    std::string name;
    uint16_t request;
    int size;
    bool with_velocity;
    int length;
    uint16_t flags;
    uint16_t request_after;
  };
  // Worked row: request 0x1003 in 15 bytes packs the 14-byte velocity packet, skips the 12-byte
  // block of bit 0x0002 that no longer fits, and still fits the 1-byte mode, so flags 0x1001 go
  // out and 0x0002 stays pending.
  const Case cases[] = {
    { "absent velocity is dropped unsent", 0x0001, 64, false, 0, 0, 0 },
    { "absent velocity, mode still packed", 0x1001, 64, false, 3, 0x1000, 0 },
    { "later smaller block fills the packet", 0x1003, 15, true, 15, 0x1001, 0x0002 },
    { "blocks that do not fit wait", 0x0003, 14, true, 14, 0x0001, 0x0002 },
    { "control bits alone are not sent", 0xE000, 64, true, 0, 0, 0 },
    { "bits of unpackable blocks vanish", 0x0FE0, 64, true, 0, 0, 0 },
    { "control bits ride on the packet", 0x6001, 64, true, 14, 0x6001, 0 },
    { "control bits lost when nothing fits", 0x8001, 10, true, 0, 0, 0x0001 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A null velocity is the only absent block; every other block is given.
    const PackResult r = pack(c.request, c.size, c.with_velocity ? &v : nullptr, &v, &m, &m, &m, &mode);
    EXPECT_EQ(r.length, c.length);
    EXPECT_EQ(r.request_after, c.request_after);
    if (c.length > 0)
    {
      EXPECT_EQ(wire::getU16(r.packet.data()), c.flags);
    }
  }
}

TEST(StreamPack, NothingToDoChangesNothing)
{
  FakeOrbek d;
  XyzF64 v;
  uint8_t buffer[4] = { 9, 9, 9, 9 };
  uint16_t request = 0x0001;
  // A size below the 2-byte flag word packs nothing and leaves both the request and the buffer
  // untouched.
  EXPECT_EQ(d.packStream(&request, buffer, 1, &v, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(request, 0x0001);
  EXPECT_EQ(buffer[0], 9);
  // A null request pointer returns 0.
  EXPECT_EQ(d.packStream(nullptr, buffer, 4, &v, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  request = 0;
  // An empty request returns 0 without writing even a flag word.
  EXPECT_EQ(d.packStream(&request, buffer, 4, &v, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(buffer[0], 9);
}

// Decoding: a device with known parameters and a callback that keeps copies of what it got.
class StreamReceive : public ::testing::Test
{
protected:
  // Each optional stays empty when the callback's pointer for it was null.
  struct Received
  {
    int calls = 0;
    std::optional<ImuF64> imu;
    std::optional<XyzF64> twist, wrench, joystick;
    std::optional<std::vector<uint8_t>> bumpers;
    std::optional<std::vector<uint16_t>> joystick_raw;
    std::optional<std::vector<MotorF64>> motors;
    std::optional<BatteryF32> battery;
    std::optional<uint8_t> mode, bind;
  };

  StreamReceive()
  {
    device.params_valid = true;
    // Scales the tests rely on: params[0] for accel, [1] for gyro, [2] for mag (times 0.0001),
    // [10] for motor velocity and position, and [12] for motor effort.
    device.params[0] = 0.01f;
    device.params[1] = 0.001f;
    device.params[2] = 0.5f;
    device.params[10] = 0.25f;
    device.params[12] = 0.125f;
    device.startDataStream([this](const OrbekInterface::StreamCallbackData& data) {
      // Built fresh on each call, so a block from an earlier packet never survives into the next
      // record; calls counts the callbacks.
      Received r;
      r.calls = got.calls + 1;
      if (data.imu)
        r.imu = *data.imu;
      if (data.twist)
        r.twist = *data.twist;
      if (data.wrench)
        r.wrench = *data.wrench;
      if (data.joystick)
        r.joystick = *data.joystick;
      // Array blocks are copied at their fixed lengths: 4 bumpers, 6 raw joystick values and 4
      // motors.
      if (data.bumpers)
        r.bumpers = std::vector<uint8_t>(data.bumpers, data.bumpers + 4);
      if (data.joystick_raw)
        r.joystick_raw = std::vector<uint16_t>(data.joystick_raw, data.joystick_raw + 6);
      if (data.motors)
        r.motors = std::vector<MotorF64>(data.motors, data.motors + 4);
      if (data.battery)
        r.battery = *data.battery;
      if (data.mode)
        r.mode = *data.mode;
      if (data.bind)
        r.bind = *data.bind;
      got = r;
    });
  }

  void receive(const Bytes& packet) { device.recvStream(packet.data(), static_cast<int>(packet.size())); }

  // Nine int16 values: accel, gyro and mag, three each.
  static ByteWriter imuBlock(int16_t first, int16_t step)
  {
    ByteWriter w;
    for (int i = 0; i < 9; ++i)
      w.i16(static_cast<int16_t>(first + i * step));
    return w;
  }

  static Bytes cat(Bytes a, const Bytes& b)
  {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  FakeOrbek device;
  Received got;
};

TEST_F(StreamReceive, EveryBlockDecodesByItsRule)
{
  // 0x393F | 0x06C0 = 0x3FFF; the blocks add up to 2 + 18 + 12 * 3 + 4 + 12 + 32 + 18 + 1 + 1 =
  // 124 bytes before the two trailing ones.
  const Bytes packet = ByteWriter()
                           .u16(0x393F | 0x06C0)  // every block, plus bits that carry nothing
                           .i16(100).i16(-200).i16(300)       // accel
                           .i16(1000).i16(-2000).i16(3000)    // gyro
                           .i16(10).i16(-20).i16(30)          // mag
                           .f32(0.5f).f32(-0.25f).f32(0.125f)  // twist
                           .f32(1).f32(2).f32(3)              // wrench
                           .f32(-1).f32(-2).f32(-3)           // joystick
                           .u8(1).u8(0).u8(255).u8(2)         // bumpers
                           .u16(1000).u16(1500).u16(2000).u16(65535).u16(0).u16(1234)
                           .i16(32767).i16(10).i16(10).i16(10)
                           .i16(-32767).i16(-4).i16(8).i16(-16)
                           .i16(0).i16(0).i16(0).i16(0)
                           .i16(16384).i16(1).i16(-1).i16(2)
                           .f32(24.5f).f32(-1.5f).f32(10.25f).f32(20.0f).u8(51).u8(3)
                           .u8(17)
                           .u8(2)
                           .u8(0xAA).u8(0xBB)  // trailing bytes are ignored
                           .bytes;
  receive(packet);
  ASSERT_EQ(got.calls, 1);

  const double accel = static_cast<double>(0.01f), gyro = static_cast<double>(0.001f);
  // The mag scale is params[2] of 0.5 times 0.0001; accel and gyro use params[0] and params[1]
  // unchanged.
  const double mag = static_cast<double>(0.5f) * 0.0001;
  ASSERT_TRUE(got.imu);
  EXPECT_DOUBLE_EQ(got.imu->accel.x, 100 * accel);
  EXPECT_DOUBLE_EQ(got.imu->accel.y, -200 * accel);
  EXPECT_DOUBLE_EQ(got.imu->accel.z, 300 * accel);
  EXPECT_DOUBLE_EQ(got.imu->gyro.x, 1000 * gyro);
  EXPECT_DOUBLE_EQ(got.imu->gyro.y, -2000 * gyro);
  EXPECT_DOUBLE_EQ(got.imu->gyro.z, 3000 * gyro);
  EXPECT_DOUBLE_EQ(got.imu->mag.x, 10 * mag);
  EXPECT_DOUBLE_EQ(got.imu->mag.y, -20 * mag);
  EXPECT_DOUBLE_EQ(got.imu->mag.z, 30 * mag);

  ASSERT_TRUE(got.twist && got.wrench && got.joystick);
  EXPECT_EQ(got.twist->x, 0.5);
  EXPECT_EQ(got.twist->y, -0.25);
  EXPECT_EQ(got.twist->z, 0.125);
  EXPECT_EQ(got.wrench->z, 3.0);
  EXPECT_EQ(got.joystick->y, -2.0);
  EXPECT_EQ(got.bumpers, std::vector<uint8_t>({ 1, 0, 255, 2 }));
  EXPECT_EQ(got.joystick_raw, std::vector<uint16_t>({ 1000, 1500, 2000, 65535, 0, 1234 }));

  ASSERT_TRUE(got.motors);
  const std::vector<MotorF64>& m = *got.motors;
  // Drive is raw / 32767, so 32767 gives exactly 1.0 and -32767 gives -1.0; effort is scaled by
  // 0.125 and velocity and position by 0.25, so 10 gives 1.25 and 2.5.
  EXPECT_EQ(m[0].drive, 1.0);
  EXPECT_EQ(m[0].effort, 10 * 0.125);
  EXPECT_EQ(m[0].velocity, 10 * 0.25);
  EXPECT_EQ(m[0].position, 10 * 0.25);
  EXPECT_DOUBLE_EQ(m[1].drive, -1.0);
  EXPECT_EQ(m[1].effort, -4 * 0.125);
  EXPECT_EQ(m[1].velocity, 8 * 0.25);
  EXPECT_EQ(m[1].position, -16 * 0.25);
  EXPECT_EQ(m[2].drive, 0.0);
  EXPECT_DOUBLE_EQ(m[3].drive, 16384 / 32767.0);
  EXPECT_EQ(m[3].position, 2 * 0.25);

  ASSERT_TRUE(got.battery);
  EXPECT_EQ(got.battery->voltage, 24.5f);
  EXPECT_EQ(got.battery->rate, -1.5f);
  EXPECT_EQ(got.battery->charge, 10.25f);
  EXPECT_EQ(got.battery->capacity, 20.0f);
  EXPECT_EQ(got.battery->percent, 51);
  EXPECT_EQ(got.battery->state, 3);
  EXPECT_EQ(got.mode, 17);
  EXPECT_EQ(got.bind, 2);
}

TEST_F(StreamReceive, BlocksComeAloneAndBitsWithoutDataAddNoBytes)
{
  // Flag 0x8000 alone still brings a callback, with every pointer null.
  receive({ 0x00, 0x80 });
  ASSERT_EQ(got.calls, 1);
  EXPECT_FALSE(got.imu || got.twist || got.wrench || got.joystick || got.bumpers || got.joystick_raw || got.motors ||
               got.battery || got.mode || got.bind);

  // The 0xC6C0 bits add no bytes, so the single byte after the word is the mode.
  receive(ByteWriter().u16(0xC6C0 | 0x1000).u8(33).bytes);
  ASSERT_EQ(got.calls, 2);
  EXPECT_EQ(got.mode, 33);
  EXPECT_FALSE(got.bind);

  // Bit 0x0002 alone: twelve bytes of twist and no IMU.
  receive(ByteWriter().u16(0x0002).f32(0.75f).f32(0).f32(-0.5f).bytes);
  ASSERT_EQ(got.calls, 3);
  EXPECT_FALSE(got.imu);
  EXPECT_EQ(got.twist->x, 0.75);
}

TEST_F(StreamReceive, PacketWithShortBlockIsDroppedWhole)
{
  const Bytes twist = ByteWriter().f32(1).f32(2).f32(3).bytes;
  const Bytes imu_and_twist = cat(cat(ByteWriter().u16(0x0003).bytes, imuBlock(1, 1).bytes), twist);
  // 2 + 18 + 12 = 32.
  ASSERT_EQ(imu_and_twist.size(), 32u);

  // One byte short of the twist: the IMU that did arrive is not delivered either.
  receive(Bytes(imu_and_twist.begin(), imu_and_twist.end() - 1));  // 29 bytes after the flag word
  EXPECT_EQ(got.calls, 0);
  receive(imu_and_twist);
  EXPECT_EQ(got.calls, 1);
  EXPECT_TRUE(got.imu && got.twist);

  // Dropped: no flag word, a flag word of 0 with or without bytes, mode or mode-and-bind bits with
  // too few bytes, and bit 0x0010 followed by only three bytes.
  const Bytes dropped[] = {
    {}, { 0x01 }, { 0x00, 0x00 }, { 0x00, 0x00, 0x01, 0x02 }, { 0x00, 0x10 }, { 0x00, 0x30, 0x01 }, { 0x10, 0x00, 1, 2, 3 },
  };
  for (const Bytes& packet : dropped)
    receive(packet);
  EXPECT_EQ(got.calls, 1);
}

TEST_F(StreamReceive, NoReadingAxisIsNaNWhateverTheScale)
{
  ByteWriter imu = imuBlock(100, 0);
  // Byte 6 starts the fourth int16, gyro x; 0x7FFF marks an axis with no reading.
  wire::putI16(&imu.bytes[6], 0x7FFF);  // gyro x
  receive(cat(ByteWriter().u16(0x0001).bytes, imu.bytes));
  ASSERT_TRUE(got.imu);
  EXPECT_TRUE(std::isnan(got.imu->gyro.x));
  const double others[] = { got.imu->gyro.y, got.imu->gyro.z, got.imu->accel.x, got.imu->accel.y, got.imu->accel.z,
                            got.imu->mag.x, got.imu->mag.y, got.imu->mag.z };
  for (double value : others)
    EXPECT_FALSE(std::isnan(value));
  // Gyro y still scales normally: 100 times float 0.001.
  EXPECT_DOUBLE_EQ(got.imu->gyro.y, 100 * static_cast<double>(0.001f));
}

TEST_F(StreamReceive, ScalesAreZeroBeforeTheParameters)
{
  // Without parameters every scale is zero.
  device.params_valid = false;
  ByteWriter imu = imuBlock(100, 0);
  // Bytes 16 and 17 hold mag z.
  wire::putI16(&imu.bytes[16], 0x7FFF);  // mag z
  // A 32-byte motors block in which only the first motor is non-zero.
  const Bytes motors = ByteWriter().i16(32767).i16(10).i16(10).i16(10).zeros(24).bytes;
  // 0x0101: IMU plus motors.
  receive(cat(cat(ByteWriter().u16(0x0101).bytes, imu.bytes), motors));
  ASSERT_TRUE(got.imu && got.motors);
  const XyzF64 vectors[] = { got.imu->accel, got.imu->gyro };
  for (const XyzF64& v : vectors)
  {
    EXPECT_EQ(v.x, 0.0);
    EXPECT_EQ(v.y, 0.0);
    EXPECT_EQ(v.z, 0.0);
  }
  EXPECT_EQ(got.imu->mag.x, 0.0);
  // 0x7FFF still gives NaN rather than zero, even with a zero scale.
  EXPECT_TRUE(std::isnan(got.imu->mag.z));
  // Drive needs no parameter: 32767 / 32767 is 1.0 even now.
  EXPECT_EQ((*got.motors)[0].drive, 1.0);
  EXPECT_EQ((*got.motors)[0].effort, 0.0);
  EXPECT_EQ((*got.motors)[0].velocity, 0.0);
  EXPECT_EQ((*got.motors)[0].position, 0.0);
}

TEST(StreamReceiveWithoutCallback, PacketsAreIgnored)
{
  FakeOrbek d;
  const Bytes packet = ByteWriter().u16(0x1000).u8(1).bytes;
  d.recvStream(packet.data(), static_cast<int>(packet.size()));
  // Passes only if recvStream returns without reading when no callback was set, since the buffer
  // here is null.
  d.recvStream(nullptr, 10);
  SUCCEED();
}
}  // namespace
}  // namespace test
}  // namespace orbek_driver
