// Plain records that carry decoded stream data from the device layer to the node.
#pragma once

#include <cstdint>

namespace orbek_driver
{
struct XyzF64
{
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

struct MotorF64
{
  double drive = 0.0;  // raw drive / 32767, about -1 to 1
  double effort = 0.0;
  double velocity = 0.0;
  double position = 0.0;
};

struct ImuF64
{
  XyzF64 gyro;   // rad/s, without the gyro bias
  XyzF64 accel;  // m/s^2
  XyzF64 mag;    // tesla
};

struct BatteryF32
{
  float voltage = 0.0f;   // V
  float rate = 0.0f;      // A, negative when discharging
  float charge = 0.0f;    // Ah
  float capacity = 0.0f;  // Ah
  uint8_t percent = 0;
  uint8_t state = 0;
};
}  // namespace orbek_driver
