// Stream packets on endpoint 2: a little-endian uint16 flag word followed by the announced blocks
// in ascending order of their bits, without padding, length or checksum.
#pragma once

#include <cstdint>

namespace orbek_driver
{
namespace stream
{
// Host to base.
constexpr uint16_t kTxVelocity = 0x0001;
constexpr uint16_t kTxSecondVector = 0x0002;
constexpr uint16_t kTxMotor1 = 0x0004;
constexpr uint16_t kTxMotor2 = 0x0008;
constexpr uint16_t kTxMotor3 = 0x0010;
constexpr uint16_t kTxRelay = 0x0100;
constexpr uint16_t kTxBind = 0x0800;
constexpr uint16_t kTxMode = 0x1000;
constexpr uint16_t kTxSuppressWireless = 0x2000;
constexpr uint16_t kTxStreamOff = 0x4000;
constexpr uint16_t kTxStreamOn = 0x8000;

// Bits that announce no data and ride on the first packet packed from a request.
constexpr uint16_t kTxControlBits = kTxSuppressWireless | kTxStreamOff | kTxStreamOn;
// Bits of blocks that packStream can place.
constexpr uint16_t kTxPackableBits = kTxVelocity | kTxSecondVector | kTxMotor1 | kTxMotor2 | kTxMotor3 | kTxMode;

constexpr int kTxVectorSize = 12;
constexpr int kTxMotorSize = 8;
constexpr int kTxMotor3Size = 10;
constexpr int kTxModeSize = 1;
// Largest stream packet on the base's endpoint.
constexpr int kMaxPacketSize = 64;

// Mode bytes of the velocity commands.
constexpr uint8_t kModeVelocity = 17;
constexpr uint8_t kModeVelocityRaw = 18;

// Base to host.
constexpr uint16_t kRxImu = 0x0001;
constexpr uint16_t kRxTwist = 0x0002;
constexpr uint16_t kRxWrench = 0x0004;
constexpr uint16_t kRxJoystick = 0x0008;
constexpr uint16_t kRxBumpers = 0x0010;
constexpr uint16_t kRxJoystickRaw = 0x0020;
constexpr uint16_t kRxMotors = 0x0100;
constexpr uint16_t kRxBattery = 0x0800;
constexpr uint16_t kRxMode = 0x1000;
constexpr uint16_t kRxBind = 0x2000;

constexpr int kRxImuSize = 18;
constexpr int kRxVectorSize = 12;
constexpr int kRxBumpersSize = 4;
constexpr int kRxJoystickRawSize = 12;
constexpr int kRxMotorsSize = 32;
constexpr int kRxBatterySize = 18;
constexpr int kRxByteSize = 1;

constexpr int kBumperCount = 4;
constexpr int kJoystickChannels = 6;
constexpr int kMotorCount = 4;

// Raw IMU value of an axis without a reading.
constexpr int16_t kImuNoReading = 0x7FFF;
}  // namespace stream
}  // namespace orbek_driver
