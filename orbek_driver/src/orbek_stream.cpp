// Host-to-base packing and base-to-host decoding of the stream on endpoint 2. Both directions work
// on stack buffers only: the read thread and the command path allocate nothing.
#include <orbek_driver/orbek_interface.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <orbek_driver/byte_order.h>
#include <orbek_driver/stream_packets.h>

namespace orbek_driver
{
namespace
{
// Sends a packet of only the flag word, for requests that carry no block.
bool sendFixedPacket(OrbekInterface& device, uint16_t flags)
{
  uint8_t packet[2];
  wire::putU16(packet, flags);
  return device.writeStream(packet, sizeof packet);
}

// Sends the flag word followed by one value byte, as the bind and relay blocks use.
bool sendFixedPacket(OrbekInterface& device, uint16_t flags, uint8_t value)
{
  uint8_t packet[3];
  wire::putU16(packet, flags);
  packet[2] = value;
  return device.writeStream(packet, sizeof packet);
}

// Widens the floats into a vector and sends it with the mode block. With velocity and mode only,
// packStream yields one packet of 2 + 12 + 1 = 15 bytes with flags 0x1001, or 0x3001 when suppress
// adds the wireless bit.
bool sendVelocityCommand(OrbekInterface& device, float x, float y, float z, uint8_t mode, bool suppress)
{
  XyzF64 velocity;
  velocity.x = x;
  velocity.y = y;
  velocity.z = z;
  return device.sendDataStream(&velocity, nullptr, nullptr, nullptr, nullptr, &mode, suppress);
}

// Three float32 at offsets 0, 4 and 8: 12 bytes, matching kTxVectorSize.
void putVector(uint8_t* p, const XyzF64& v)
{
  wire::putF32(p, static_cast<float>(v.x));
  wire::putF32(p + 4, static_cast<float>(v.y));
  wire::putF32(p + 8, static_cast<float>(v.z));
}

// Truncates toward zero; values beyond int16 saturate and NaN sends 0, since the plain conversion
// of such values is undefined.
int16_t toInt16(double value)
{
  if (std::isnan(value))
    return 0;
  // For example 1.9 sends 1, -1.9 sends -1 and 40000.0 sends 32767.
  const double truncated = std::trunc(value);
  if (truncated >= std::numeric_limits<int16_t>::max())
    return std::numeric_limits<int16_t>::max();
  if (truncated <= std::numeric_limits<int16_t>::min())
    return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(truncated);
}

void putMotor(uint8_t* p, const MotorF64& m)
{
  // Drive, effort, velocity and position as int16 at offsets 0, 2, 4 and 6, only truncated,
  // without the scales that recvStream applies to incoming motors.
  wire::putI16(p, toInt16(m.drive));
  wire::putI16(p + 2, toInt16(m.effort));
  wire::putI16(p + 4, toInt16(m.velocity));
  wire::putI16(p + 6, toInt16(m.position));
}

// The third motor block is never requested by this host; it carries the motor's four values and
// two zero bytes.
void putMotor3(uint8_t* p, const MotorF64& m)
{
  putMotor(p, m);
  p[8] = 0;
  p[9] = 0;
}

XyzF64 getVector(const uint8_t* p)
{
  XyzF64 v;
  v.x = wire::getF32(p);
  v.y = wire::getF32(p + 4);
  v.z = wire::getF32(p + 8);
  return v;
}

// Returns NaN for the no-reading marker so callers can tell a missing axis from a zero one; any
// other raw value is multiplied by the scale.
double imuAxis(const uint8_t* p, double scale)
{
  const int16_t raw = wire::getI16(p);
  if (raw == stream::kImuNoReading)
    return std::numeric_limits<double>::quiet_NaN();
  return raw * scale;
}

XyzF64 imuVector(const uint8_t* p, double scale)
{
  XyzF64 v;
  v.x = imuAxis(p, scale);
  v.y = imuAxis(p + 2, scale);
  v.z = imuAxis(p + 4, scale);
  return v;
}

// Converts the magnetometer scale from gauss to tesla, since one gauss is 1e-4 tesla.
constexpr double kGaussToTesla = 0.0001;
// Raw drive is divided by this, so 32767 decodes to 1.0 and -32767 to -1.0.
constexpr double kDriveFullScale = 32767.0;
}  // namespace

bool OrbekInterface::sendDataStreamEnable()
{
  return sendFixedPacket(*this, stream::kTxStreamOn);
}

bool OrbekInterface::sendDataStreamDisable()
{
  return sendFixedPacket(*this, stream::kTxStreamOff);
}

bool OrbekInterface::sendDataStreamSuppressWireless()
{
  return sendFixedPacket(*this, stream::kTxSuppressWireless);
}

bool OrbekInterface::sendDataStreamBindStart()
{
  // Bind byte 1 starts binding.
  return sendFixedPacket(*this, stream::kTxBind, 1);
}

bool OrbekInterface::sendDataStreamBindStop()
{
  // Bind byte 0 stops binding.
  return sendFixedPacket(*this, stream::kTxBind, 0);
}

bool OrbekInterface::sendDataStreamCmdRelay(bool on)
{
  // Relay byte is 1 for on and 0 for off.
  return sendFixedPacket(*this, stream::kTxRelay, on ? 1 : 0);
}

bool OrbekInterface::sendDataStreamCmdVel(float x, float y, float z, bool suppress)
{
  return sendVelocityCommand(*this, x, y, z, stream::kModeVelocity, suppress);
}

bool OrbekInterface::sendDataStreamCmdVelRaw(float x, float y, float z, bool suppress)
{
  return sendVelocityCommand(*this, x, y, z, stream::kModeVelocityRaw, suppress);
}

bool OrbekInterface::sendDataStream(const XyzF64* velocity, const XyzF64* second_vector, const MotorF64* motor1,
                                    const MotorF64* motor2, const MotorF64* motor3, const uint8_t* mode,
                                    bool suppress)
{
  // One stack buffer for the whole call; a transport that announces larger packets still gets
  // packets no longer than the base's endpoint takes.
  uint8_t packet[stream::kMaxPacketSize];
  const int size = std::min(txMaxSize(), static_cast<int>(sizeof packet));

  // Suppress rides as a control bit on the first packet only; velocity and mode become block
  // requests.
  uint16_t request = suppress ? stream::kTxSuppressWireless : 0;
  if (velocity)
    request |= stream::kTxVelocity;
  if (mode)
    request |= stream::kTxMode;

  // Each packStream call fills one packet and clears the bits it placed; blocks that did not fit
  // stay set and go into the next packet.
  while (request != 0)
  {
    const uint16_t before = request;
    const int length = packStream(&request, packet, size, velocity, second_vector, motor1, motor2, motor3, mode);
    // A return of 0 with changed bits means only control bits or absent blocks were cleared, and
    // the loop checks the request again.
    if (length > 0)
    {
      if (!writeStream(packet, length))
        return false;
    }
    else if (request == before)
    {
      // A block too large for the packet size would wait forever: give up, it was not sent.
      return false;
    }
  }
  return true;
}

int OrbekInterface::packStream(uint16_t* request, uint8_t* packet, int size, const XyzF64* velocity,
                               const XyzF64* second_vector, const MotorF64* motor1, const MotorF64* motor2,
                               const MotorF64* motor3, const uint8_t* mode) const
{
  // Nothing is packed for a missing or empty request, or for a buffer too small for the flag word.
  if (request == nullptr || *request == 0 || packet == nullptr || size < 2)
    return 0;

  uint16_t flags = 0;
  int position = 2;
  // For a requested bit, an absent source drops the bit for good, a block that does not fit leaves
  // it set for a later packet, and a placed block sets the bit in this packet's flags and advances
  // past it.
  auto place = [&](uint16_t bit, const void* source, int block_size, auto&& write) {
    if (!(*request & bit))
      return;
    if (source == nullptr)
    {
      *request &= ~bit;
      return;
    }
    if (block_size > size - position)
      return;
    write(packet + position);
    flags |= bit;
    *request &= ~bit;
    position += block_size;
  };

  // Blocks go in ascending bit order, the order the receiver expects. With size 20 and both
  // vectors, velocity fills bytes 2 to 13; the second vector needs 12 bytes but only 6 remain, so
  // it waits for the next call.
  place(stream::kTxVelocity, velocity, stream::kTxVectorSize, [&](uint8_t* p) { putVector(p, *velocity); });
  place(stream::kTxSecondVector, second_vector, stream::kTxVectorSize,
        [&](uint8_t* p) { putVector(p, *second_vector); });
  place(stream::kTxMotor1, motor1, stream::kTxMotorSize, [&](uint8_t* p) { putMotor(p, *motor1); });
  place(stream::kTxMotor2, motor2, stream::kTxMotorSize, [&](uint8_t* p) { putMotor(p, *motor2); });
  place(stream::kTxMotor3, motor3, stream::kTxMotor3Size, [&](uint8_t* p) { putMotor3(p, *motor3); });
  place(stream::kTxMode, mode, stream::kTxModeSize, [&](uint8_t* p) { *p = *mode; });

  const bool placed_block = flags != 0;
  // Control bits join this packet's flags and are then stripped from the request, so later packets
  // of the same request never repeat them.
  flags |= *request & stream::kTxControlBits;
  *request &= stream::kTxPackableBits;
  wire::putU16(packet, flags);
  // The flag word is written even when no block was placed, but the length is then 0, so the
  // caller sends nothing.
  return placed_block ? position : 0;
}

void OrbekInterface::recvStream(const uint8_t* packet, int length) const
{
  // Without a callback there is no receiver for decoded data; packets shorter than the flag word
  // are ignored.
  if (!stream_callback || packet == nullptr || length < 2)
    return;
  const uint16_t flags = wire::getU16(packet);
  if (flags == 0)
    return;

  // Until readParams succeeds every scale is 0, so scaled IMU, wheel and effort values decode as
  // 0, while a no-reading marker still decodes as NaN.
  const double accel_scale = params_valid ? static_cast<double>(params[0]) : 0.0;
  const double gyro_scale = params_valid ? static_cast<double>(params[1]) : 0.0;
  const double mag_scale = params_valid ? static_cast<double>(params[2]) * kGaussToTesla : 0.0;
  const double wheel_scale = params_valid ? static_cast<double>(params[10]) : 0.0;
  const double effort_scale = params_valid ? static_cast<double>(params[12]) : 0.0;

  // All decoded values live on this stack frame; the pointers in data are valid only during the
  // callback call.
  ImuF64 imu;
  XyzF64 twist, wrench, joystick;
  uint8_t bumpers[stream::kBumperCount];
  uint16_t joystick_raw[stream::kJoystickChannels];
  MotorF64 motors[stream::kMotorCount];
  BatteryF32 battery;
  uint8_t mode = 0;
  uint8_t bind = 0;

  // Each member stays null unless its block was announced and decoded.
  StreamCallbackData data;
  const uint8_t* p = packet + 2;
  int remaining = length - 2;
  // Claims the next block when the packet announces it; false when the block is cut short, which
  // drops the whole packet.
  auto take = [&](uint16_t bit, int block_size, auto&& decode) {
    if (!(flags & bit))
      return true;
    if (remaining < block_size)
      return false;
    decode(p);
    p += block_size;
    remaining -= block_size;
    return true;
  };

  // Blocks are consumed in ascending bit order, mirroring the sender. For example, flags
  // kRxImu|kRxMode need 2 + 18 + 1 = 21 bytes; a 20-byte packet decodes the IMU but fails on mode,
  // and nothing is delivered.
  const bool complete =
      take(stream::kRxImu, stream::kRxImuSize,
           [&](const uint8_t* b) {
             // Accelerometer, gyro and magnetometer each take three int16 axes, at offsets 0, 6
             // and 12.
             imu.accel = imuVector(b, accel_scale);
             imu.gyro = imuVector(b + 6, gyro_scale);
             imu.mag = imuVector(b + 12, mag_scale);
             data.imu = &imu;
           }) &&
      take(stream::kRxTwist, stream::kRxVectorSize,
           [&](const uint8_t* b) {
             twist = getVector(b);
             data.twist = &twist;
           }) &&
      take(stream::kRxWrench, stream::kRxVectorSize,
           [&](const uint8_t* b) {
             wrench = getVector(b);
             data.wrench = &wrench;
           }) &&
      take(stream::kRxJoystick, stream::kRxVectorSize,
           [&](const uint8_t* b) {
             joystick = getVector(b);
             data.joystick = &joystick;
           }) &&
      take(stream::kRxBumpers, stream::kRxBumpersSize,
           [&](const uint8_t* b) {
             std::copy(b, b + stream::kBumperCount, bumpers);
             data.bumpers = bumpers;
           }) &&
      take(stream::kRxJoystickRaw, stream::kRxJoystickRawSize,
           [&](const uint8_t* b) {
             for (int i = 0; i < stream::kJoystickChannels; ++i)
               joystick_raw[i] = wire::getU16(b + 2 * i);
             data.joystick_raw = joystick_raw;
           }) &&
      take(stream::kRxMotors, stream::kRxMotorsSize,
           [&](const uint8_t* b) {
             // Four 8-byte records holding drive, effort, velocity and position as int16, with
             // velocity and position sharing the wheel scale.
             for (int i = 0; i < stream::kMotorCount; ++i)
             {
               const uint8_t* m = b + 8 * i;
               motors[i].drive = wire::getI16(m) / kDriveFullScale;
               motors[i].effort = wire::getI16(m + 2) * effort_scale;
               motors[i].velocity = wire::getI16(m + 4) * wheel_scale;
               motors[i].position = wire::getI16(m + 6) * wheel_scale;
             }
             data.motors = motors;
           }) &&
      take(stream::kRxBattery, stream::kRxBatterySize,
           [&](const uint8_t* b) {
             // Four float32 followed by the percent and state bytes: 18 bytes in all.
             battery.voltage = wire::getF32(b);
             battery.rate = wire::getF32(b + 4);
             battery.charge = wire::getF32(b + 8);
             battery.capacity = wire::getF32(b + 12);
             battery.percent = b[16];
             battery.state = b[17];
             data.battery = &battery;
           }) &&
      take(stream::kRxMode, stream::kRxByteSize,
           [&](const uint8_t* b) {
             mode = *b;
             data.mode = &mode;
           }) &&
      take(stream::kRxBind, stream::kRxByteSize, [&](const uint8_t* b) {
        bind = *b;
        data.bind = &bind;
      });
  // Bytes beyond the last announced block are ignored; only a cut-short block drops the packet.
  if (!complete)
    return;
  stream_callback(data);
}
}  // namespace orbek_driver
