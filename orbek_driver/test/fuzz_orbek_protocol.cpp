// libFuzzer target: arbitrary bytes as incoming stream packets and as configuration replies.
// The input is handed over in a buffer of exactly its size, so AddressSanitizer reports any read
// past the packet or reply.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <orbek_driver/config_messages.h>
#include <orbek_driver/orbek_interface.h>

#include "fake_orbek.h"

namespace
{
using orbek_driver::OrbekInterface;

// Serves the fuzz input as the reply to every configuration request.
class ReplayDevice : public orbek_driver::test::StubTransport
{
public:
  ReplayDevice(const uint8_t* reply, int length) : reply_(reply), length_(length) {}
  using StubTransport::readConfig;
  int readConfig(uint8_t* buffer, int capacity, int) override
  {
    const int n = length_ < capacity ? length_ : capacity;
    std::memcpy(buffer, reply_, static_cast<size_t>(n));
    return n;
  }

private:
  const uint8_t* reply_;
  int length_;
};

volatile double g_sink;

void touch(const OrbekInterface::StreamCallbackData& d)
{
  double s = 0;
  if (d.imu)
    s += d.imu->gyro.x + d.imu->accel.y + d.imu->mag.z;
  if (d.twist)
    s += d.twist->x;
  if (d.wrench)
    s += d.wrench->y;
  if (d.joystick)
    s += d.joystick->z;
  if (d.bumpers)
    s += d.bumpers[0] + d.bumpers[3];
  if (d.joystick_raw)
    s += d.joystick_raw[0] + d.joystick_raw[5];
  if (d.motors)
    s += d.motors[0].drive + d.motors[3].position;
  if (d.battery)
    s += d.battery->voltage + d.battery->state;
  if (d.mode)
    s += *d.mode;
  if (d.bind)
    s += *d.bind;
  g_sink = s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  namespace config = orbek_driver::config;
  const int length = static_cast<int>(size);

  // The stream decoder, with and without device parameters.
  ReplayDevice device(data, length);
  device.startDataStream(touch);
  device.recvStream(data, length);
  for (float& p : device.params)
    p = 0.5f;
  device.params_valid = true;
  device.recvStream(data, length);

  // The reply parsers on the bare input.
  config::VersionReply version;
  config::parseVersionReply(data, length, version);
  float params[config::kParamCount];
  config::parseParamsReply(data, length, params);
  config::Vector3F32 bias;
  config::parseGyroBiasReply(data, length, bias);
  float first, second;
  config::parseMaxSpeedReply(data, length, first, second);
  uint32_t seconds;
  config::parseTimeReply(data, length, config::kGetTime, seconds);

  // Every request operation with the input as its reply.
  ReplayDevice replier(data, length);
  replier.readVersion();
  replier.readParams();
  replier.readGyroBias();
  orbek_driver::XyzF64 new_bias;
  replier.setGyroBias(new_bias);
  replier.getMaxSpeed(first, second);
  replier.setMaxSpeed(1, 2);
  replier.getTime(seconds);
  replier.setTime(seconds);
  replier.getWakeTime(seconds);
  replier.setWakeTime(seconds);
  g_sink = replier.version().size() + replier.mac_address[5];

  // Packing: the request word, packet size and values come from the input; the packet buffer is
  // exactly the size given, so a write past it is reported.
  if (size >= 4 + 8 * 12)
  {
    uint16_t request = static_cast<uint16_t>(data[0] | (data[1] << 8));
    const int packet_size = data[2] % 80;
    double values[12];
    std::memcpy(values, data + 4, sizeof values);
    orbek_driver::XyzF64 v{ values[0], values[1], values[2] };
    orbek_driver::XyzF64 v2{ values[3], values[4], values[5] };
    orbek_driver::MotorF64 m{ values[6], values[7], values[8], values[9] };
    orbek_driver::MotorF64 m3{ values[10], values[11], 0, 0 };
    const uint8_t mode = data[3];
    std::vector<uint8_t> packet(static_cast<size_t>(packet_size));
    for (int guard = 0; guard < 16 && request != 0; ++guard)
    {
      const int n = device.packStream(&request, packet.data(), packet_size, (data[3] & 1) ? &v : nullptr, &v2, &m,
                                      (data[3] & 2) ? &m : nullptr, &m3, (data[3] & 4) ? &mode : nullptr);
      if (n > packet_size)
        __builtin_trap();
    }
  }
  return 0;
}
