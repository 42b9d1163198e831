/*
 * Encodes and decodes the simulated base's little-endian wire formats. The put and get helpers
 * move integers and float bit patterns byte by byte. The reply builders fill fixed-size zeroed
 * buffers with the id in byte 0 and, for set replies, a success flag in byte 1. streamPackets
 * splits the selected stream blocks, sized by a table, into packets headed by their flag word, and
 * parseHostPacket reads host blocks in a fixed bit order.
 */
#include <orbek_sim_base/base_protocol.h>

#include <cstring>

namespace orbek_sim_base
{
// Low byte first. The caller must have sized bytes to hold offset + 2, since operator[] does not
// check bounds.
void putU16(Bytes& bytes, std::size_t offset, uint16_t value)
{
  bytes[offset] = static_cast<uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void putU32(Bytes& bytes, std::size_t offset, uint32_t value)
{
  for (std::size_t i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

void putF32(Bytes& bytes, std::size_t offset, float value)
{
  // The float's bit pattern is copied into an integer with memcpy and written as four
  // little-endian bytes; getF32 reverses this.
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  putU32(bytes, offset, bits);
}

uint16_t getU16(const uint8_t* data)
{
  // Both bytes promote to int before the shift, so data[1] << 8 keeps its bits until the cast.
  return static_cast<uint16_t>(data[0] | (data[1] << 8));
}

uint32_t getU32(const uint8_t* data)
{
  return static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
         (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

float getF32(const uint8_t* data)
{
  const uint32_t bits = getU32(data);
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

Bytes versionReply(const VersionInfo& version)
{
  // 30 bytes; byte 1 and the gaps between fields (10 to 15, 20 to 23) stay zero.
  Bytes reply(30, 0);
  reply[0] = kVersion;
  putU16(reply, 2, version.build);
  putU16(reply, 4, version.major);
  putU16(reply, 6, version.minor);
  putU16(reply, 8, version.patch);
  putU32(reply, 16, version.serial);
  for (std::size_t i = 0; i < version.mac.size(); ++i)
    reply[24 + i] = version.mac[i];
  return reply;
}

Bytes paramsReply(const std::array<float, 13>& params)
{
  // 56 bytes: a 4-byte header holding the id, then 13 floats at offsets 4, 8, ..., 52.
  Bytes reply(56, 0);
  reply[0] = kParams;
  for (std::size_t i = 0; i < params.size(); ++i)
    putF32(reply, 4 + 4 * i, params[i]);
  return reply;
}

Bytes gyroBiasReply(const Vec3f& bias, bool success)
{
  // A 4-byte header, then three floats: 4 + 3 * 4 = 16.
  Bytes reply(16, 0);
  reply[0] = kGyroBias;
  reply[1] = success ? 1 : 0;
  putF32(reply, 4, bias.x);
  putF32(reply, 8, bias.y);
  putF32(reply, 12, bias.z);
  return reply;
}

Bytes maxSpeedReply(float first, float second, bool success)
{
  Bytes reply(12, 0);
  reply[0] = kMaxSpeed;
  reply[1] = success ? 1 : 0;
  putF32(reply, 4, first);
  putF32(reply, 8, second);
  return reply;
}

Bytes timeReply(uint8_t reply_id, uint32_t seconds, bool success)
{
  // The id comes from the caller, so one layout serves more than one time request.
  Bytes reply(8, 0);
  reply[0] = reply_id;
  reply[1] = success ? 1 : 0;
  putU32(reply, 4, seconds);
  return reply;
}

namespace
{
// size is the block's byte count on the wire.
struct BaseBlock
{
  uint16_t bit;
  std::size_t size;
};

// Base-to-host blocks in wire order.
constexpr BaseBlock kBaseBlocks[] = {
    {kImuBit, 18},     {kTwistBit, 12},  {kWrenchBit, 12}, {kJoystickBit, 12}, {kBumpersBit, 4},
    {kJoystickRawBit, 12}, {kMotorsBit, 32}, {kBatteryBit, 18}, {kModeBit, 1},  {kBindBit, 1},
};

void putVec3(Bytes& bytes, std::size_t offset, const Vec3f& v)
{
  putF32(bytes, offset, v.x);
  putF32(bytes, offset + 4, v.y);
  putF32(bytes, offset + 8, v.z);
}

void putI16(Bytes& bytes, std::size_t offset, int16_t value)
{
  putU16(bytes, offset, static_cast<uint16_t>(value));
}

// The caller must already have resized p to at + the block's table size; the offsets here stay
// inside it, e.g. IMU accel, gyro and mag at 0, 6 and 12 for 18 bytes, and four 8-byte motors for
// 32.
void writeBlock(const StreamContent& c, uint16_t bit, Bytes& p, std::size_t at)
{
  switch (bit)
  {
    case kImuBit:
      for (std::size_t i = 0; i < 3; ++i)
      {
        putI16(p, at + 2 * i, c.imu.accel[i]);
        putI16(p, at + 6 + 2 * i, c.imu.gyro[i]);
        putI16(p, at + 12 + 2 * i, c.imu.mag[i]);
      }
      break;
    case kTwistBit:
      putVec3(p, at, c.twist);
      break;
    case kWrenchBit:
      putVec3(p, at, c.wrench);
      break;
    case kJoystickBit:
      putVec3(p, at, c.joystick);
      break;
    case kBumpersBit:
      for (std::size_t i = 0; i < 4; ++i)
        p[at + i] = c.bumpers[i];
      break;
    case kJoystickRawBit:
      for (std::size_t i = 0; i < 6; ++i)
        putU16(p, at + 2 * i, c.joystick_raw[i]);
      break;
    case kMotorsBit:
      for (std::size_t m = 0; m < 4; ++m)
      {
        putI16(p, at + 8 * m, c.motors[m].drive);
        putI16(p, at + 8 * m + 2, c.motors[m].effort);
        putI16(p, at + 8 * m + 4, c.motors[m].velocity);
        putI16(p, at + 8 * m + 6, c.motors[m].position);
      }
      break;
    case kBatteryBit:
      putF32(p, at, c.battery.voltage);
      putF32(p, at + 4, c.battery.rate);
      putF32(p, at + 8, c.battery.charge);
      putF32(p, at + 12, c.battery.capacity);
      p[at + 16] = c.battery.percent;
      p[at + 17] = c.battery.state;
      break;
    case kModeBit:
      p[at] = c.mode;
      break;
    case kBindBit:
      p[at] = c.bind;
      break;
    default:
      break;
  }
}

}  // namespace

// Each pass starts a packet with a 2-byte flag slot and walks the table once. With all blocks and
// max_packet 64, IMU, twist, wrench, joystick and bumpers reach 60 bytes; raw joystick (would be
// 72), motors and battery are skipped; mode and bind bring it to 62 with flags 0x301F. The next
// pass takes raw joystick, motors and battery for exactly 64 bytes with flags 0x0920.
std::vector<Bytes> streamPackets(const StreamContent& content, int max_packet)
{
  std::vector<Bytes> packets;
  // Bits without a table entry are dropped here, so they never count as pending.
  uint16_t pending = content.blocks & kAllBaseBlocks;
  // The limit is at least 2 so the flag word always fits; with max_packet 2 or less no block fits
  // and the result is empty.
  const std::size_t limit = max_packet > 2 ? static_cast<std::size_t>(max_packet) : 2;
  while (pending != 0)
  {
    Bytes packet(2, 0);
    uint16_t flags = 0;
    for (const BaseBlock& block : kBaseBlocks)
    {
      if ((pending & block.bit) == 0 || packet.size() + block.size > limit)
        continue;
      const std::size_t at = packet.size();
      packet.resize(at + block.size, 0);
      writeBlock(content, block.bit, packet, at);
      flags |= block.bit;
      pending &= static_cast<uint16_t>(~block.bit);
    }
    // E.g. with max_packet 16, the IMU, motors and battery never fit: once the other blocks are
    // sent, a pass adds nothing, and those blocks are left out instead of looping forever.
    if (flags == 0)
      break;  // a block larger than the packet limit can never be sent
    // The flags are written last, once the pass knows which blocks it took.
    putU16(packet, 0, flags);
    packets.push_back(std::move(packet));
  }
  return packets;
}

bool parseHostPacket(const uint8_t* data, int length, HostPacket& packet)
{
  // Reset first, so a failed parse leaves defaults rather than a previous packet's values.
  packet = HostPacket{};
  if (length < 2)
    return false;
  packet.flags = getU16(data);
  std::size_t at = 2;
  const std::size_t end = static_cast<std::size_t>(length);
  auto take = [&](std::size_t size) {
    // at never exceeds end, so the subtraction cannot wrap; e.g. length 10 with the velocity bit
    // leaves 8 < 12 and fails.
    if (end - at < size)
      return false;
    at += size;
    return true;
  };
  auto vec3 = [&](std::size_t offset) { return Vec3f{getF32(data + offset), getF32(data + offset + 4), getF32(data + offset + 8)}; };

  // The order of these checks is the wire order: velocity, second vector, motor 1, motor 2, third
  // motor, relay, bind, mode. Flag bits with no block here, such as stream on and off, consume no
  // bytes.
  if (packet.flags & kCmdVelocityBit)
  {
    if (!take(12))
      return false;
    // take has already advanced at, so the block starts 12 bytes back.
    packet.velocity = vec3(at - 12);
  }
  if (packet.flags & kCmdSecondVectorBit)
  {
    if (!take(12))
      return false;
    packet.second_vector = vec3(at - 12);
  }
  for (std::size_t m = 0; m < 2; ++m)
  {
    if (packet.flags & (m == 0 ? kCmdMotor1Bit : kCmdMotor2Bit))
    {
      if (!take(8))
        return false;
      for (std::size_t i = 0; i < 4; ++i)
        packet.motor_blocks[m][i] = static_cast<int16_t>(getU16(data + at - 8 + 2 * i));
    }
  }
  if (packet.flags & kCmdMotor3Bit)
  {
    if (!take(10))
      return false;
    // Copied as raw bytes, not decoded.
    std::memcpy(packet.third_motor_block.data(), data + at - 10, 10);
  }
  if (packet.flags & kCmdRelayBit)
  {
    if (!take(1))
      return false;
    packet.relay = data[at - 1];
  }
  if (packet.flags & kCmdBindBit)
  {
    if (!take(1))
      return false;
    packet.bind = data[at - 1];
  }
  if (packet.flags & kCmdModeBit)
  {
    if (!take(1))
      return false;
    packet.mode = data[at - 1];
  }
  // Bytes after the last present block are neither checked nor used.
  return true;
}

}  // namespace orbek_sim_base
