/*
 * Test helpers whose paths all derive from the private "~socket" parameter: the driver's log is
 * that path plus ".log", and its gate file is that path plus ".go". simConfig() fills every stream
 * block with distinct values that tests can recognise. The byte helpers build stream packets and
 * float fields for expected requests, and asctimeText() reproduces the asctime layout, including
 * its trailing newline.
 */
#include "driver_node_fixture.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace driver_test
{
std::string socketPath()
{
  std::string path;
  // If the parameter is unset, the path stays empty, and every derived path is just its suffix.
  ros::param::get("~socket", path);
  return path;
}

std::string driverLogPath()
{
  return socketPath() + ".log";
}

void releaseDriver()
{
  // The driver's launch prefix waits for this file.
  std::FILE* gate = std::fopen((socketPath() + ".go").c_str(), "w");
  if (gate)
    std::fclose(gate);
}

orbek_sim_base::SimBaseConfig simConfig()
{
  orbek_sim_base::SimBaseConfig config;
  config.socket_path = socketPath();
  config.stream_rate_hz = 20.0;
  config.params[1] = 0.001f;  // gyro: 1 count = 1 mrad/s
  config.twist_follows_command = false;

  orbek_sim_base::StreamContent& s = config.stream;
  s.imu.accel = { { 100, -200, 16384 } };
  s.imu.gyro = { { 100, 200, 300 } };
  s.imu.mag = { { 200, -100, 400 } };
  s.twist = { 0.25f, -0.5f, 1.0f };
  s.wrench = { 1.5f, -2.5f, 3.5f };
  s.joystick = { 0.1f, 0.2f, -0.3f };
  s.bumpers = { { 1, 2, 4, 8 } };
  s.joystick_raw = { { 1100, 1200, 1300, 1400, 1500, 1600 } };
  for (int i = 0; i < 4; ++i)
    s.motors[i] = { 32767, static_cast<int16_t>(10 * (i + 1)), static_cast<int16_t>(-20 * (i + 1)),
                    static_cast<int16_t>(300 * (i + 1)) };
  s.battery = { 24.0f, -1.25f, 10.5f, 20.0f, 55, 2 };
  s.mode = 17;
  s.bind = 0;
  return config;
}

orbek_sim_base::Bytes streamPacket(orbek_sim_base::StreamContent content, uint16_t blocks)
{
  content.blocks = blocks;
  const auto packets = orbek_sim_base::streamPackets(content, 4096);
  // Only the first packet is kept; if streamPackets returns nothing, the result is an empty Bytes.
  return packets.empty() ? orbek_sim_base::Bytes() : packets.front();
}

void appendF32(orbek_sim_base::Bytes& bytes, float value)
{
  uint8_t raw[4];
  // Copies the float's in-memory bytes as they are, with no reordering.
  std::memcpy(raw, &value, 4);
  bytes.insert(bytes.end(), raw, raw + 4);
}

std::string asctimeText(uint32_t unix_seconds)
{
  const std::time_t t = unix_seconds;
  std::tm local{};
  localtime_r(&t, &local);
  char text[64] = {};
  // %e pads a single-digit day with a space, so 1 January reads "Jan  1", as asctime prints it.
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local);
  return text;
}
}  // namespace driver_test
