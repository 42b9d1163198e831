/*
 * Tests parseCommandLine against a full set of options, against the environment fallback for the
 * socket path, and against a list of arguments that must each be refused with an error text.
 * Because the socket default comes from an environment variable, each test sets or clears that
 * variable before it parses. The parse helper resets the CommandLine first, so each assertion sees
 * only what the latest call produced.
 */
#include <orbek_sim_base/command_line.h>

#include <kopra/sim_framing.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace orbek_sim_base
{
namespace
{
// Resets the target before parsing, so nothing from an earlier parse can satisfy a later check.
bool parse(const std::vector<std::string>& arguments, CommandLine& command_line, std::string& error)
{
  command_line = CommandLine{};
  return parseCommandLine(arguments, command_line, error);
}

// The arguments mix the "--name value" and "--name=value" forms with roslaunch NAME:=VALUE tokens.
// Those tokens must be skipped rather than refused as positional arguments.
TEST(SimBaseCommandLine, ReadsEveryOptionAndIgnoresRosArguments)
{
  ::unsetenv(kopra::sim::kSocketEnv);
  CommandLine c;
  std::string error;
  ASSERT_TRUE(parse({ "__name:=sim_base", "--socket", "/tmp/a.sock", "__log:=/tmp/x.log", "--rate=50",
                      "--max-packet", "128", "--version", "4.5.6-789", "--serial", "0x12a", "--mac",
                      "0a:B0:00:01:ff:10", "--params", "1,2,3,4,5,6,7,8,9,10,11,12,13", "--gyro-bias", "0.5,-0.25,1",
                      "--max-speed", "3,4", "--clock-offset", "-11", "--wake-time", "1700000000", "--blocks",
                      "0x0011", "--imu", "1,2,3,4,5,6,7,8,32767", "--twist", "1,2,3", "--wrench", "4,5,6",
                      "--joystick", "7,8,9", "--bumpers", "1,2,4,8", "--joystick-raw", "1000,1100,1200,1300,1400,2000",
                      "--motors", "32767,10,10,10,-1,-2,-3,-4", "--battery", "24.5,-1.5,10,20,50,3", "--mode", "16",
                      "--bind", "1", "--reply-length", "0x00=25", "--reply-id", "0x12=0x12", "--reply-success",
                      "16=0", "--reply-delay", "0x14=50", "--silent", "0x20", "--vanish-after", "1.5",
                      "--return-after", "2" },
                    c, error))
      << error;
  const SimBaseConfig& k = c.config;
  EXPECT_EQ(k.socket_path, "/tmp/a.sock");
  EXPECT_EQ(k.stream_rate_hz, 50.0);
  EXPECT_EQ(k.max_packet, 128);
  EXPECT_EQ(k.version.major, 4);
  EXPECT_EQ(k.version.minor, 5);
  EXPECT_EQ(k.version.patch, 6);
  EXPECT_EQ(k.version.build, 789);
  // "0x12a" is read as hexadecimal, giving 298.
  EXPECT_EQ(k.version.serial, 298u);
  EXPECT_EQ(k.version.mac, (std::array<uint8_t, 6>{ { 0x0A, 0xB0, 0x00, 0x01, 0xFF, 0x10 } }));
  EXPECT_EQ(k.params[12], 13.0f);
  EXPECT_EQ(k.gyro_bias.y, -0.25f);
  EXPECT_EQ(k.max_speed[1], 4.0f);
  // Negative clock offsets are accepted.
  EXPECT_EQ(k.clock_offset_s, -11);
  EXPECT_EQ(k.wake_time, 1700000000u);
  EXPECT_EQ(k.stream.blocks, 0x0011);
  // --imu fills accel, gyro and mag with three counts each, so the third value lands in accel[2]
  // and the ninth in mag[2].
  EXPECT_EQ(k.stream.imu.accel[2], 3);
  EXPECT_EQ(k.stream.imu.gyro[0], 4);
  EXPECT_EQ(k.stream.imu.mag[2], 32767);
  // Giving --twist fixes the streamed twist, so it no longer follows commanded velocities.
  EXPECT_FALSE(k.twist_follows_command);
  EXPECT_EQ(k.stream.twist.z, 3.0f);
  EXPECT_EQ(k.stream.wrench.x, 4.0f);
  EXPECT_EQ(k.stream.joystick.y, 8.0f);
  EXPECT_EQ(k.stream.bumpers[3], 8);
  EXPECT_EQ(k.stream.joystick_raw[5], 2000);
  // Eight --motors values fill two motors of four fields each. The other motors keep their zero
  // defaults.
  EXPECT_EQ(k.stream.motors[0].drive, 32767);
  EXPECT_EQ(k.stream.motors[1].position, -4);
  EXPECT_EQ(k.stream.motors[2].drive, 0);
  EXPECT_EQ(k.stream.battery.voltage, 24.5f);
  EXPECT_EQ(k.stream.battery.state, 3);
  EXPECT_EQ(k.stream.mode, 16);
  EXPECT_EQ(k.stream.bind, 1);
  // Reply overrides are keyed by request id, so decimal 16 and 0x10 name the same entry.
  EXPECT_EQ(k.reply_overrides.at(0x00).length, 25);
  EXPECT_EQ(k.reply_overrides.at(0x12).reply_id, 0x12);
  EXPECT_EQ(k.reply_overrides.at(0x10).success, 0);
  EXPECT_EQ(k.reply_overrides.at(0x14).delay_ms, 50);
  EXPECT_TRUE(k.reply_overrides.at(0x20).silent);
  EXPECT_EQ(k.vanish_after_s, 1.5);
  EXPECT_EQ(k.return_after_s, 2.0);
}

TEST(SimBaseCommandLine, SocketFromTheEnvironmentAndHelp)
{
  ::setenv(kopra::sim::kSocketEnv, "/tmp/env.sock", 1);
  CommandLine c;
  std::string error;
  // With no arguments, the socket comes from the environment and the twist follows commands.
  ASSERT_TRUE(parse({}, c, error));
  EXPECT_EQ(c.config.socket_path, "/tmp/env.sock");
  EXPECT_TRUE(c.config.twist_follows_command);
  ::unsetenv(kopra::sim::kSocketEnv);
  ASSERT_TRUE(parse({ "--help" }, c, error));
  EXPECT_TRUE(c.help);
}

TEST(SimBaseCommandLine, RefusesBadArguments)
{
  ::unsetenv(kopra::sim::kSocketEnv);
  // Each entry breaks one rule. Some are missing parts: no socket, a value-less option, a version
  // without a build, five MAC bytes, three params, three motor values. Some are out of range: rate
  // 0, a negative serial, an IMU count above 32767, reply length 65, max packet 20. Others are
  // malformed: an override without =, a non-numeric list item.
  const std::vector<std::vector<std::string>> bad = {
    {},                                             // no socket
    { "--socket", "/tmp/a", "--bogus", "1" },       // unknown option
    { "--socket", "/tmp/a", "positional" },
    { "--socket", "/tmp/a", "--rate" },             // missing value
    { "--socket", "/tmp/a", "--rate", "0" },
    { "--socket", "/tmp/a", "--serial", "-1" },
    { "--socket", "/tmp/a", "--version", "1.2.3" },
    { "--socket", "/tmp/a", "--mac", "00:11:22:33:44" },
    { "--socket", "/tmp/a", "--params", "1,2,3" },
    { "--socket", "/tmp/a", "--imu", "1,2,3,4,5,6,7,8,40000" },
    { "--socket", "/tmp/a", "--motors", "1,2,3" },
    { "--socket", "/tmp/a", "--reply-length", "0x00" },
    { "--socket", "/tmp/a", "--reply-length", "0x00=65" },
    { "--socket", "/tmp/a", "--max-packet", "20" },
    { "--socket", "/tmp/a", "--gyro-bias", "1,x,2" },
  };
  for (const auto& arguments : bad)
  {
    CommandLine c;
    std::string error;
    // The last argument labels a failure, and every refusal must also fill in the error text.
    EXPECT_FALSE(parse(arguments, c, error)) << (arguments.empty() ? "" : arguments.back());
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace orbek_sim_base
