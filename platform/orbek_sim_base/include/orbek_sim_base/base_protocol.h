// Byte formats spoken by the simulated Orbek base: configuration replies on endpoint 1 and stream
// packets on endpoint 2. Pure functions, no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace orbek_sim_base
{
using Bytes = std::vector<uint8_t>;

// Configuration request ids and the ids of their replies.
enum RequestId : uint8_t
{
  kVersion = 0x00,
  kSetGyroBias = 0x10,
  kGyroBias = 0x11,
  kSetMaxSpeed = 0x12,
  kMaxSpeed = 0x13,
  kTime = 0x14,
  kSetTime = 0x15,
  kWakeTime = 0x16,
  kSetWakeTime = 0x17,
  kParams = 0x20,
};

// Stream flag bits.
enum StreamBit : uint16_t
{
  kImuBit = 0x0001,
  kTwistBit = 0x0002,
  kWrenchBit = 0x0004,
  kJoystickBit = 0x0008,
  kBumpersBit = 0x0010,
  kJoystickRawBit = 0x0020,
  kMotorsBit = 0x0100,
  kBatteryBit = 0x0800,
  kModeBit = 0x1000,
  kBindBit = 0x2000,
  kAllBaseBlocks = 0x393F,
  // Host to base.
  kCmdVelocityBit = 0x0001,
  kCmdSecondVectorBit = 0x0002,
  kCmdMotor1Bit = 0x0004,
  kCmdMotor2Bit = 0x0008,
  kCmdMotor3Bit = 0x0010,
  kCmdRelayBit = 0x0100,
  kCmdBindBit = 0x0800,
  kCmdModeBit = 0x1000,
  kCmdSuppressWirelessBit = 0x2000,
  kCmdStreamOffBit = 0x4000,
  kCmdStreamOnBit = 0x8000,
};

struct Vec3f
{
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct VersionInfo
{
  uint16_t major = 1;
  uint16_t minor = 2;
  uint16_t patch = 3;
  uint16_t build = 45;
  uint32_t serial = 12345;
  std::array<uint8_t, 6> mac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
};

struct ImuRaw
{
  std::array<int16_t, 3> accel{{0, 0, 16384}};
  std::array<int16_t, 3> gyro{{0, 0, 0}};
  std::array<int16_t, 3> mag{{200, -100, 400}};
};

struct MotorRaw
{
  int16_t drive = 0;
  int16_t effort = 0;
  int16_t velocity = 0;
  int16_t position = 0;
};

struct BatteryRaw
{
  float voltage = 25.2f;
  float rate = -1.5f;
  float charge = 12.0f;
  float capacity = 20.0f;
  uint8_t percent = 60;
  uint8_t state = 2;  // discharging
};

// Raw values of every base-to-host block; `blocks` selects which blocks each stream cycle carries.
struct StreamContent
{
  uint16_t blocks = kAllBaseBlocks;
  ImuRaw imu;
  Vec3f twist;
  Vec3f wrench;
  Vec3f joystick;
  std::array<uint8_t, 4> bumpers{{0, 0, 0, 0}};
  std::array<uint16_t, 6> joystick_raw{{1500, 1500, 1500, 1500, 1500, 1500}};
  std::array<MotorRaw, 4> motors{};
  BatteryRaw battery;
  uint8_t mode = 1;  // disabled
  uint8_t bind = 0;
};

// Blocks of one host-to-base packet; a block is present when its bit is in `flags`.
struct HostPacket
{
  uint16_t flags = 0;
  Vec3f velocity;
  Vec3f second_vector;
  std::array<std::array<int16_t, 4>, 2> motor_blocks{};
  std::array<uint8_t, 10> third_motor_block{};
  uint8_t relay = 0;
  uint8_t bind = 0;
  uint8_t mode = 0;
};

Bytes versionReply(const VersionInfo& version);
Bytes paramsReply(const std::array<float, 13>& params);
Bytes gyroBiasReply(const Vec3f& bias, bool success);
Bytes maxSpeedReply(float first, float second, bool success);
Bytes timeReply(uint8_t reply_id, uint32_t seconds, bool success);

// Packs the selected blocks into as few packets of at most `max_packet` bytes as the rule allows:
// blocks in ascending bit order, a block that does not fit waits for the next packet while later,
// smaller ones may still fill this one.
std::vector<Bytes> streamPackets(const StreamContent& content, int max_packet);

// Parses a host-to-base packet; false when a block is cut short.
bool parseHostPacket(const uint8_t* data, int length, HostPacket& packet);

void putU16(Bytes& bytes, std::size_t offset, uint16_t value);
void putU32(Bytes& bytes, std::size_t offset, uint32_t value);
void putF32(Bytes& bytes, std::size_t offset, float value);
uint16_t getU16(const uint8_t* data);
uint32_t getU32(const uint8_t* data);
float getF32(const uint8_t* data);

}  // namespace orbek_sim_base
