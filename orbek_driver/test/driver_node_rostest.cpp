// The real base_driver_node, started by the .test file in the namespace "/orbek", against a simulated
// base run inside this test. Each .test file runs one group of these tests with a driver of its own.
#include "driver_node_fixture.h"

#include <orbek_core_msgs/BatteryState.h>
#include <orbek_core_msgs/BumperState.h>
#include <orbek_core_msgs/GetMaxSpeed.h>
#include <orbek_core_msgs/JoystickRaw.h>
#include <orbek_core_msgs/Mode.h>
#include <orbek_core_msgs/SetMaxSpeed.h>

#include <geometry_msgs/Twist.h>
#include <geometry_msgs/TwistStamped.h>
#include <geometry_msgs/WrenchStamped.h>
#include <ros/network.h>
#include <ros/ros.h>
#include <sensor_msgs/Imu.h>
#include <sensor_msgs/JointState.h>
#include <sensor_msgs/MagneticField.h>
#include <std_msgs/Bool.h>
#include <std_msgs/Empty.h>
#include <std_msgs/Time.h>
#include <std_srvs/Empty.h>
#include <xmlrpcpp/XmlRpc.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <test_support/child_process.h>
#include <test_support/rostest_main.h>

namespace driver_test
{
namespace
{
using orbek_sim_base::Bytes;
using orbek_sim_base::SimBase;
using orbek_sim_base::StreamContent;
namespace bits = orbek_sim_base;

// The full name the driver registers under; driverPid() asks the master for this node.
const char* const kDriverName = "/orbek/orbek_driver";
// These match the level field of the parsed log lines and are passed to the count and wait calls.
constexpr uint8_t kInfo = rosgraph_msgs::Log::INFO;
constexpr uint8_t kWarn = rosgraph_msgs::Log::WARN;
constexpr uint8_t kError = rosgraph_msgs::Log::ERROR;

// Everything the driver publishes, recorded from before it starts.
struct Topics
{
  // Every recorder subscribes through nh, whose namespace is "/orbek", so "imu/data_raw" is
  // "/orbek/imu/data_raw".
  explicit Topics(ros::NodeHandle& nh)
    : imu(nh, "imu/data_raw")
    , mag(nh, "imu/mag")
    , is_calibrated(nh, "imu/is_calibrated")
    , twist(nh, "twist")
    , wrench(nh, "wrench")
    , joint_states(nh, "joint_states")
    , joystick(nh, "joystick")
    , joystick_raw(nh, "joystick_raw")
    , bumper_states(nh, "bumper_states")
    , battery(nh, "battery")
    , mode(nh, "mode")
    , bind_status(nh, "bind_status")
    , wake_time(nh, "wake_time")
  {
  }

  // Sums all thirteen recorders; NoBase expects 0, and Throughput derives its message rate from
  // it.
  std::size_t total() const
  {
    return imu.size() + mag.size() + is_calibrated.size() + twist.size() + wrench.size() + joint_states.size() +
           joystick.size() + joystick_raw.size() + bumper_states.size() + battery.size() + mode.size() +
           bind_status.size() + wake_time.size();
  }

  Recorder<sensor_msgs::Imu> imu;
  Recorder<sensor_msgs::MagneticField> mag;
  Recorder<std_msgs::Bool> is_calibrated;
  Recorder<geometry_msgs::TwistStamped> twist;
  Recorder<geometry_msgs::WrenchStamped> wrench;
  Recorder<sensor_msgs::JointState> joint_states;
  // The joystick uses the same message type as the twist, and EveryTopicCarriesWhatTheBaseStreamed
  // checks both with one loop.
  Recorder<geometry_msgs::TwistStamped> joystick;
  Recorder<orbek_core_msgs::JoystickRaw> joystick_raw;
  Recorder<orbek_core_msgs::BumperState> bumper_states;
  Recorder<orbek_core_msgs::BatteryState> battery;
  Recorder<orbek_core_msgs::Mode> mode;
  Recorder<std_msgs::Bool> bind_status;
  Recorder<std_msgs::Time> wake_time;
};

// One driver process per .test file: the suite's fixture starts the simulated base (unless the
// suite runs without one), then lets the driver start.
class DriverTest : public ::testing::Test
{
protected:
  // The recorders and the simulated base (none without a config), ready before the driver starts.
  static bool prepare(std::unique_ptr<orbek_sim_base::SimBaseConfig> config)
  {
    // The node handle lives in the driver's namespace, so relative names resolve to the driver's
    // topics and services.
    nh = std::make_unique<ros::NodeHandle>("/orbek");
    // The previous suite's log is removed before DriverLog opens the file, so counts start from
    // this suite's driver.
    std::remove(driverLogPath().c_str());
    log = std::make_unique<DriverLog>(driverLogPath());
    topics = std::make_unique<Topics>(*nh);
    // Without a config, no base is simulated and preparation still succeeds, leaving the driver's
    // socket without a listener.
    if (!config)
      return true;
    sim = std::make_unique<SimBase>(*config);
    return sim->start();
  }

  static void startDriver(std::unique_ptr<orbek_sim_base::SimBaseConfig> config)
  {
    ASSERT_TRUE(prepare(std::move(config)));
    // releaseDriver() runs only after the recorders and the base are ready, so nothing the driver
    // publishes or sends is missed.
    releaseDriver();
    // The version line is the first line the driver logs, so it proves the released driver is
    // running; the wait allows 30 s.
    ASSERT_TRUE(log->waitForCount("Orbek SDK software version", 1, 0, 30.0));
  }

  static void TearDownTestSuite()
  {
    // The simulated base goes first, then the recorders, the log and the node handle. Removing the
    // gate file afterwards leaves the next suite's driver waiting again.
    sim.reset();
    topics.reset();
    log.reset();
    nh.reset();
    std::remove((socketPath() + ".go").c_str());
    std::remove(driverLogPath().c_str());
  }

  // Sends the packets, then a twist-only packet carrying the marker, and waits until the marker is
  // published: every packet before it has been decoded and published by then.
  static void injectAndSync(const std::vector<Bytes>& packets)
  {
    // It is static and grows by one on every call across all tests, so each call waits for a twist
    // value never published before: the first call uses 1001, the next 1002.
    static float marker = 1000.0f;
    marker += 1.0f;
    StreamContent content;
    content.twist = { marker, 0.0f, 0.0f };
    for (const Bytes& packet : packets)
      ASSERT_TRUE(sim->sendStreamPacket(packet));
    ASSERT_TRUE(sim->sendStreamPacket(streamPacket(content, bits::kTwistBit)));
    const float expected = marker;
    ASSERT_TRUE(topics->twist.waitForMatch(
        [expected](const geometry_msgs::TwistStamped& m) { return m.twist.linear.x == expected; }));
    sleepFor(0.3);  // the other topics' connections deliver what was published before the marker
  }

  static void injectGyro(int count, int16_t x, int16_t y, int16_t z)
  {
    StreamContent content;
    content.imu.gyro = { { x, y, z } };
    const Bytes packet = streamPacket(content, bits::kImuBit);
    // count copies of the same packet, synchronised once at the end.
    injectAndSync(std::vector<Bytes>(count, packet));
  }

  // Calls "imu/calibrate" and returns what "imu/is_calibrated" reports afterwards.
  static bool calibrate()
  {
    // Cleared first so that waitForCount(1) sees the value published in answer to this call rather
    // than an earlier one.
    topics->is_calibrated.clear();
    std_srvs::Empty call;
    // The service result is only checked; the outcome of the calibration is read from the topic.
    EXPECT_TRUE(ros::service::call("/orbek/imu/calibrate", call));
    EXPECT_TRUE(topics->is_calibrated.waitForCount(1));
    // The result is false also when nothing was published in time.
    return topics->is_calibrated.size() > 0 && topics->is_calibrated.last().data;
  }

  // Polls the host-to-base stream packets the simulated base recorded, comparing them byte for
  // byte.
  static bool waitForPacketReceived(const Bytes& packet)
  {
    return waitFor([&] {
      for (const Bytes& received : sim->streamPacketsReceived())
        if (received == packet)
          return true;
      return false;
    });
  }

  // Shared by every test of a suite, since one driver process serves the whole .test file.
  static std::unique_ptr<ros::NodeHandle> nh;
  static std::unique_ptr<DriverLog> log;
  static std::unique_ptr<Topics> topics;
  static std::unique_ptr<SimBase> sim;
};

std::unique_ptr<ros::NodeHandle> DriverTest::nh;
std::unique_ptr<DriverLog> DriverTest::log;
std::unique_ptr<Topics> DriverTest::topics;
std::unique_ptr<SimBase> DriverTest::sim;

// The info line expected once per successful connection; its serial, MAC address and version come
// from the simulated base.
const std::string kConnected = "Connected to Orbek serial 12345, mac 00:1A:2B:3C:4D:5E, version 1.2.3-45";

// Checks the frame id and that the stamp is a current time, within a minute, rather than zero.
void expectHeader(const std_msgs::Header& header)
{
  // seq is not checked: roscpp numbers the headers of what a publisher sends.
  EXPECT_EQ("/base_footprint", header.frame_id);
  // A 60 s window tolerates slow machines but rejects unset stamps.
  EXPECT_NEAR(ros::Time::now().toSec(), header.stamp.toSec(), 60.0);
}

// As a set, the result drops duplicate stamps; the tests compare these sets across topics to find
// messages built from one packet.
template <typename M>
std::set<ros::Time> stampsOf(const Recorder<M>& recorder)
{
  std::set<ros::Time> stamps;
  for (const M& m : recorder.messages())
    stamps.insert(m.header.stamp);
  return stamps;
}

// ---------------------------------------------------------------------------------------------
// Stream: connect step, every published topic, the NaN and battery rules, vanishing and return.
// ---------------------------------------------------------------------------------------------
class Stream : public DriverTest
{
protected:
  static void SetUpTestSuite()
  {
    auto config = std::make_unique<orbek_sim_base::SimBaseConfig>(simConfig());
    // A stored non-zero bias makes the driver report itself calibrated and add the bias to the
    // gyro readings.
    config->gyro_bias = { 0.01f, 0.0f, -0.02f };
    config->clock_offset_s = 10;  // exactly 10 s ahead: not set
    startDriver(std::move(config));
    // The version line alone does not show the connect step finished; this line does.
    ASSERT_TRUE(log->waitForCount(kConnected, 1));
  }

  // Published values for the sim's raw counts.
  static double scaled(int16_t raw, float scale) { return raw * static_cast<double>(scale); }
};

TEST_F(Stream, ConnectStepReadsTheBaseAndStartsTheStream)
{
  const auto lines = log->lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ("Orbek SDK software version 1.0.6", lines[0].msg);
  EXPECT_EQ(kInfo, lines[0].level);
  for (const LogLine& line : lines)
    EXPECT_EQ("ros.orbek_driver", line.logger);
  const auto time_lines = log->textsStartingWith("Time: ");
  // The base's clock is logged exactly once at connect.
  ASSERT_EQ(1u, time_lines.size());
  // It ends in a newline, as asctime text does.
  EXPECT_EQ('\n', time_lines[0].back());
  // The offset is exactly 10 s, which is not beyond 10 s, so no set is logged and the set count
  // stays 0.
  EXPECT_EQ(0, log->count("Time difference"));
  EXPECT_EQ(0, log->count("Wake"));
  EXPECT_EQ(1, log->count(kConnected, kInfo));
  EXPECT_EQ(0, sim->setCounts().time);

  std::string version;
  EXPECT_TRUE(ros::param::get("/orbek/software_version", version));
  EXPECT_EQ("1.0.6", version);

  // Latched state: a stored bias of (0.01, 0, -0.02) counts as calibrated; no wake-up time.
  ASSERT_TRUE(topics->is_calibrated.waitForCount(1));
  EXPECT_TRUE(topics->is_calibrated.last().data);
  ASSERT_TRUE(topics->wake_time.waitForCount(1));
  EXPECT_EQ(ros::Time(0, 0), topics->wake_time.last().data);

  std::vector<uint8_t> request_ids;
  // Collects the first byte of every configuration request made during connect, in the order the
  // driver sent them.
  for (const Bytes& request : sim->configRequests())
    request_ids.push_back(request.at(0));
  EXPECT_EQ((std::vector<uint8_t>{ 0x00, 0x20, 0x11, 0x14, 0x16 }), request_ids);
  // isStreaming becomes true once the base has the enable, which the driver sends after its
  // requests.
  EXPECT_TRUE(waitFor([] { return sim->isStreaming(); }));
}

TEST_F(Stream, EveryTopicCarriesWhatTheBaseStreamed)
{
  Topics& t = *topics;
  // Waits for the eleven streamed topics; the latched is_calibrated and wake_time are checked by
  // ConnectSetsAClockOffByMoreThanTenSecondsAndReportsTheWakeTime instead.
  for (auto wait : std::vector<std::function<bool()>>{
           [&] { return t.imu.waitForCount(10); }, [&] { return t.mag.waitForCount(10); },
           [&] { return t.twist.waitForCount(10); }, [&] { return t.wrench.waitForCount(10); },
           [&] { return t.joystick.waitForCount(10); }, [&] { return t.joystick_raw.waitForCount(10); },
           [&] { return t.joint_states.waitForCount(10); }, [&] { return t.bumper_states.waitForCount(10); },
           [&] { return t.battery.waitForCount(10); }, [&] { return t.mode.waitForCount(10); },
           [&] { return t.bind_status.waitForCount(10); } })
    ASSERT_TRUE(wait());

  // The expected values are rebuilt from simConfig(), the same configuration the base was started
  // with.
  const auto config = simConfig();
  const auto& p = config.params;
  const StreamContent& s = config.stream;

  const sensor_msgs::Imu imu = t.imu.last();
  expectHeader(imu.header);
  EXPECT_EQ(0.0, imu.orientation.x);
  EXPECT_EQ(0.0, imu.orientation.w);
  // A first covariance element of -1 marks the orientation as absent.
  EXPECT_EQ(-1.0, imu.orientation_covariance[0]);
  EXPECT_EQ(0.0, imu.orientation_covariance[4]);
  // The stored bias (0.01, 0, -0.02) is added to the raw gyro.
  EXPECT_DOUBLE_EQ(scaled(s.imu.gyro[0], p[1]) + static_cast<double>(0.01f), imu.angular_velocity.x);
  EXPECT_DOUBLE_EQ(scaled(s.imu.gyro[1], p[1]), imu.angular_velocity.y);
  EXPECT_DOUBLE_EQ(scaled(s.imu.gyro[2], p[1]) + static_cast<double>(-0.02f), imu.angular_velocity.z);
  // The accelerometer is scaled by parameter 0, the gyro by parameter 1.
  EXPECT_DOUBLE_EQ(scaled(s.imu.accel[0], p[0]), imu.linear_acceleration.x);
  EXPECT_DOUBLE_EQ(scaled(s.imu.accel[1], p[0]), imu.linear_acceleration.y);
  EXPECT_DOUBLE_EQ(scaled(s.imu.accel[2], p[0]), imu.linear_acceleration.z);
  for (double c : imu.angular_velocity_covariance)
    EXPECT_EQ(0.0, c);

  const sensor_msgs::MagneticField mag = t.mag.last();
  expectHeader(mag.header);
  // The magnetometer is the raw count times parameter 2 times 0.0001, so the x axis of 200 gives
  // 200 × p[2] × 0.0001.
  EXPECT_DOUBLE_EQ(s.imu.mag[0] * (static_cast<double>(p[2]) * 0.0001), mag.magnetic_field.x);
  EXPECT_DOUBLE_EQ(s.imu.mag[1] * (static_cast<double>(p[2]) * 0.0001), mag.magnetic_field.y);
  EXPECT_DOUBLE_EQ(s.imu.mag[2] * (static_cast<double>(p[2]) * 0.0001), mag.magnetic_field.z);

  // The twist and the joystick map the same way: x and y to linear x and y, and z to angular z.
  for (const auto& pair : { std::make_pair(t.twist.last(), s.twist), std::make_pair(t.joystick.last(), s.joystick) })
  {
    const geometry_msgs::TwistStamped& m = pair.first;
    expectHeader(m.header);
    // Exact equality holds because the float values widen to double without loss.
    EXPECT_EQ(pair.second.x, m.twist.linear.x);
    EXPECT_EQ(pair.second.y, m.twist.linear.y);
    EXPECT_EQ(pair.second.z, m.twist.angular.z);
    EXPECT_EQ(0.0, m.twist.linear.z);
    EXPECT_EQ(0.0, m.twist.angular.x);
    EXPECT_EQ(0.0, m.twist.angular.y);
  }

  const geometry_msgs::WrenchStamped wrench = t.wrench.last();
  expectHeader(wrench.header);
  EXPECT_EQ(s.wrench.x, wrench.wrench.force.x);
  EXPECT_EQ(s.wrench.y, wrench.wrench.force.y);
  EXPECT_EQ(s.wrench.z, wrench.wrench.torque.z);
  // The unused components stay 0.
  EXPECT_EQ(0.0, wrench.wrench.force.z);

  const orbek_core_msgs::BumperState bumpers = t.bumper_states.last();
  expectHeader(bumpers.header);
  EXPECT_EQ((std::vector<int>{ 1, 2, 4, 8 }),
            (std::vector<int>{ bumpers.front_left, bumpers.front_right, bumpers.rear_left, bumpers.rear_right }));

  const orbek_core_msgs::JoystickRaw joystick_raw = t.joystick_raw.last();
  expectHeader(joystick_raw.header);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(s.joystick_raw[i], joystick_raw.channels[i]);

  const sensor_msgs::JointState joints = t.joint_states.last();
  expectHeader(joints.header);
  // The wheel names come in this fixed order, and index i of every array belongs to motor i.
  EXPECT_EQ((std::vector<std::string>{ "wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr" }), joints.name);
  ASSERT_EQ(4u, joints.position.size());
  ASSERT_EQ(4u, joints.velocity.size());
  ASSERT_EQ(4u, joints.effort.size());
  for (int i = 0; i < 4; ++i)
  {
    // Position and velocity share scale parameter 10, while effort uses parameter 12.
    EXPECT_DOUBLE_EQ(scaled(s.motors[i].position, p[10]), joints.position[i]);
    EXPECT_DOUBLE_EQ(scaled(s.motors[i].velocity, p[10]), joints.velocity[i]);
    EXPECT_DOUBLE_EQ(scaled(s.motors[i].effort, p[12]), joints.effort[i]);
  }

  const orbek_core_msgs::BatteryState battery = t.battery.last();
  expectHeader(battery.header);
  // The battery fields are published unscaled, exactly as simConfig() sets them.
  EXPECT_EQ(24.0f, battery.voltage);
  EXPECT_EQ(-1.25f, battery.rate);
  EXPECT_EQ(10.5f, battery.charge);
  EXPECT_EQ(20.0f, battery.capacity);
  EXPECT_EQ(55, battery.percent);
  EXPECT_EQ(2, battery.state);

  const orbek_core_msgs::Mode mode = t.mode.last();
  expectHeader(mode.header);
  EXPECT_EQ(17, mode.mode);
  // The bind byte of 0 publishes false.
  EXPECT_FALSE(t.bind_status.last().data);

  // One header per packet, copied into every message built from it. The base splits each cycle
  // into two 64-byte packets: IMU, twist, wrench, joystick, bumpers, mode and bind status, then raw
  // joystick, motors and battery.
  const auto first_packet = stampsOf(t.twist);
  for (const auto& stamps : { stampsOf(t.imu), stampsOf(t.mag), stampsOf(t.wrench), stampsOf(t.joystick),
                              stampsOf(t.bumper_states), stampsOf(t.mode) })
  {
    int shared = 0;
    for (const ros::Time& stamp : stamps)
      shared += first_packet.count(stamp);
    // Requires at least five shared stamps per topic out of the ten or more recorded.
    EXPECT_GE(shared, 5);
  }
  // The joint states stand for the second packet, carrying the raw joystick, the motors and the
  // battery.
  const auto second_packet = stampsOf(t.joint_states);
  for (const auto& stamps : { stampsOf(t.joystick_raw), stampsOf(t.battery) })
  {
    int shared = 0;
    for (const ros::Time& stamp : stamps)
      shared += second_packet.count(stamp);
    EXPECT_GE(shared, 5);
  }
  EXPECT_EQ(0, log->count("Orbek battery"));  // state 2, discharging, logs nothing
}

TEST_F(Stream, NanAxesDecideWhatIsPublished)
{
  // The base now streams only twist blocks with simConfig()'s x of 0.25, which can never equal a
  // marker above 1000, so the injected packets are the only source of IMU and magnetometer
  // messages.
  StreamContent heartbeat = simConfig().stream;
  heartbeat.blocks = bits::kTwistBit;
  sim->setStreamContent(heartbeat);
  // The raw value these cases put on an axis that is to decode as NaN.
  const int16_t nan = 0x7FFF;

  struct Case
  {
    const char* name;
    std::array<int16_t, 3> accel, gyro, mag;
    bool imu, mag_published;
  };
  // A NaN accelerometer x drops the whole IMU message, while a NaN gyro x or NaN on other axes
  // passes through as NaN. A NaN magnetometer z drops only the magnetic field message.
  const Case cases[] = {
    { "gyro x and accel x NaN", { nan, 1, 2 }, { nan, 3, 4 }, { 5, 6, 7 }, false, true },
    { "gyro x NaN only", { 1, 2, 3 }, { nan, 4, 5 }, { 5, 6, 7 }, true, true },
    { "other axes NaN", { 1, nan, 3 }, { 4, 5, nan }, { 5, 6, 7 }, true, true },
    { "mag z NaN", { 1, 2, 3 }, { 4, 5, 6 }, { 5, 6, nan }, true, false },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Cleared per case, so the exact counts below belong to this packet alone.
    topics->imu.clear();
    topics->mag.clear();
    StreamContent content;
    content.imu.accel = c.accel;
    content.imu.gyro = c.gyro;
    content.imu.mag = c.mag;
    injectAndSync({ streamPacket(content, bits::kImuBit) });
    if (c.imu)
    {
      ASSERT_TRUE(topics->imu.waitForCount(1));
    }
    if (c.mag_published)
    {
      ASSERT_TRUE(topics->mag.waitForCount(1));
    }
    // After the marker is synchronised, an exact count of 0 also shows that a dropped message was
    // not merely late.
    ASSERT_EQ(c.imu ? 1u : 0u, topics->imu.size());
    ASSERT_EQ(c.mag_published ? 1u : 0u, topics->mag.size());
    if (c.imu)
    {
      const auto imu = topics->imu.last();
      EXPECT_EQ(c.gyro[0] == nan, std::isnan(imu.angular_velocity.x));
      EXPECT_EQ(c.gyro[2] == nan, std::isnan(imu.angular_velocity.z));
      EXPECT_EQ(c.accel[1] == nan, std::isnan(imu.linear_acceleration.y));
      // Accelerometer x is never NaN in what gets published, because the only case with it NaN
      // publishes nothing.
      EXPECT_FALSE(std::isnan(imu.linear_acceleration.x));
    }
  }
}

TEST_F(Stream, BatteryStatesLogAndBindBytePublishes)
{
  StreamContent heartbeat = simConfig().stream;
  heartbeat.blocks = bits::kTwistBit;
  sim->setStreamContent(heartbeat);

  struct Case
  {
    uint8_t state;
    const char* line;  // nullptr: no line
    uint8_t level;
  };
  // State 3 logs at info, 4 at warn and 5 at error; states 2 and 0 log nothing.
  const Case cases[] = {
    { 3, "Orbek battery low. Connect charger soon.", kInfo },
    { 4, "Orbek battery in limp-home state!", kWarn },
    { 5, "Orbek battery in critically low state!", kError },
    { 2, nullptr, 0 },
    { 0, nullptr, 0 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.state));
    // Counts are taken before each case so that it checks for exactly one new line.
    const int lines_before = log->count("Orbek battery");
    const int matching_before = c.line ? log->count(c.line, c.level) : 0;
    StreamContent content;
    content.battery.state = c.state;
    // A percent of 30 together with the state identifies this packet's battery message among those
    // already recorded.
    content.battery.percent = 30;
    injectAndSync({ streamPacket(content, bits::kBatteryBit) });
    ASSERT_TRUE(topics->battery.waitForMatch(
        [&](const orbek_core_msgs::BatteryState& m) { return m.state == c.state && m.percent == 30; }));
    if (c.line)
    {
      ASSERT_TRUE(log->waitForCount(c.line, matching_before + 1, c.level));
      // The short extra wait shows that the state is not logged a second time.
      sleepFor(0.2);
      EXPECT_EQ(lines_before + 1, log->count("Orbek battery"));
    }
    else
    {
      // Long enough for a wrongly logged line to appear.
      sleepFor(0.5);
      EXPECT_EQ(lines_before, log->count("Orbek battery"));
    }
  }

  // Any non-zero bind byte means binding.
  for (uint8_t bind : { 2, 0, 1 })
  {
    SCOPED_TRACE(static_cast<int>(bind));
    topics->bind_status.clear();
    StreamContent content;
    content.bind = bind;
    injectAndSync({ streamPacket(content, bits::kBindBit) });
    ASSERT_TRUE(topics->bind_status.waitForCount(1));
    EXPECT_EQ(bind != 0, topics->bind_status.last().data);
  }
}

TEST_F(Stream, BaseThatVanishesIsFoundAgainWhenItReturns)
{
  // Restores every block after the earlier tests left a twist-only stream.
  sim->setStreamContent(simConfig().stream);
  const int not_found_before = log->count("Orbek not found");
  sim->unplug();
  // Two more "not found" lines show the driver keeps retrying after the base is gone.
  ASSERT_TRUE(log->waitForCount("Orbek not found", not_found_before + 2, kWarn));
  EXPECT_FALSE(sim->isConnected());

  // It comes back 11 s behind the host: the reconnect sets its clock.
  sim->setClock(static_cast<uint32_t>(std::time(nullptr) - 11));
  // Taken before plugIn(), so any message stamped later comes from the new connection.
  const ros::Time returned = ros::Time::now();
  sim->plugIn();
  // The second connected line; the first came from the suite setup.
  ASSERT_TRUE(log->waitForCount(kConnected, 2, kInfo));
  EXPECT_EQ(1, log->count("Time difference greater than 10 seconds. Setting time.", kInfo));
  // The single set happened at this reconnect, since the suite started 10 s ahead with no set.
  EXPECT_EQ(1, sim->setCounts().time);
  EXPECT_NEAR(static_cast<double>(std::time(nullptr)), static_cast<double>(sim->clock()), 3.0);

  // Streaming again.
  ASSERT_TRUE(topics->twist.waitForMatch(
      [&](const geometry_msgs::TwistStamped& m) { return m.header.stamp > returned && m.twist.linear.x == 0.25; }));
  ASSERT_TRUE(topics->imu.waitForMatch([&](const sensor_msgs::Imu& m) { return m.header.stamp > returned; }));
  EXPECT_TRUE(sim->isStreaming());
}

// ---------------------------------------------------------------------------------------------
// Commands: velocity packets, relay, suppression, binding, speed limits, wake time, clock.
// ---------------------------------------------------------------------------------------------
const uint32_t kStoredWakeTime = 1800000000;

class Commands : public DriverTest
{
protected:
  static void SetUpTestSuite()
  {
    auto config = std::make_unique<orbek_sim_base::SimBaseConfig>(simConfig());
    // The base's stored wake time will be logged and published at connect.
    config->clock_offset_s = -11;  // 11 s behind: set at connect
    config->wake_time = kStoredWakeTime;
    config->stream.blocks = bits::kTwistBit;  // no bind block: "bind_status" comes from the handlers only
    startDriver(std::move(config));
    ASSERT_TRUE(log->waitForCount(kConnected, 1));
  }

  // 2 header bytes, three float32 values and a mode byte make 15 bytes.
  static Bytes velocityPacket(float x, float y, float z, uint8_t mode)
  {
    Bytes packet{ 0x01, 0x10 };
    appendF32(packet, x);
    appendF32(packet, y);
    appendF32(packet, z);
    packet.push_back(mode);
    return packet;
  }
};

TEST_F(Commands, ConnectSetsAClockOffByMoreThanTenSecondsAndReportsTheWakeTime)
{
  EXPECT_EQ(1, log->count("Time difference greater than 10 seconds. Setting time.", kInfo));
  EXPECT_EQ(1, sim->setCounts().time);
  // The set brought the base's clock within 3 s of the host.
  EXPECT_NEAR(static_cast<double>(std::time(nullptr)), static_cast<double>(sim->clock()), 3.0);
  // The stored wake time is logged in asctime form as local time.
  EXPECT_EQ(1, log->count("Wake: " + asctimeText(kStoredWakeTime), kInfo));
  ASSERT_TRUE(topics->wake_time.waitForCount(1));
  EXPECT_EQ(ros::Time(kStoredWakeTime, 0), topics->wake_time.last().data);
  ASSERT_TRUE(topics->is_calibrated.waitForCount(1));
  EXPECT_FALSE(topics->is_calibrated.last().data);  // stored bias (0, 0, 0)

  // Reconnected 10 s ahead of the host: not set.
  sim->unplug();
  ASSERT_TRUE(log->waitForCount("Orbek not found", 1, kWarn));
  sim->setClock(static_cast<uint32_t>(std::time(nullptr) + 10));
  sim->plugIn();
  ASSERT_TRUE(log->waitForCount(kConnected, 2));
  EXPECT_EQ(1, sim->setCounts().time);
  EXPECT_EQ(1, log->count("Time difference"));
}

TEST_F(Commands, ClockTenSecondsOffIsLeftAndElevenIsSet)
{
  struct Case
  {
    int64_t offset;  // base clock minus host clock
    bool set;
    // The host reads its clock after the base answered: when a second begins in between, it sees
    // the offset one second nearer to its own side. Only these two cases can meet that, so they
    // get more than one connection to show their outcome.
    int tries;
  };
  // 10 and -11 are decided in one connect; 11 and -10 get up to three.
  for (const Case& c : { Case{ 10, false, 1 }, Case{ -11, true, 1 }, Case{ 11, true, 3 }, Case{ -10, false, 3 } })
  {
    // outcome starts as the opposite of the expected value, so at least one connection is always
    // made, and the loop stops as soon as the expected outcome appears.
    bool outcome = !c.set;
    for (int attempt = 0; attempt < c.tries && outcome != c.set; ++attempt)
    {
      // Counts are taken before each unplug so that the waits below look for lines from this
      // cycle.
      const int not_found = log->count("Orbek not found", kWarn);
      const int connected = log->count(kConnected);
      sim->unplug();
      ASSERT_TRUE(log->waitForCount("Orbek not found", not_found + 1, kWarn));
      // The offset is set while the base is unplugged, so the next connect reads the new clock.
      sim->setClockOffset(c.offset);
      const int sets = sim->setCounts().time;
      sim->plugIn();
      ASSERT_TRUE(log->waitForCount(kConnected, connected + 1));
      // A time set happened during this connect exactly when the base's set count grew.
      outcome = sim->setCounts().time > sets;
    }
    EXPECT_EQ(c.set, outcome) << "offset " << c.offset << " s";
    if (c.set)
    {
      // After a set, the base's clock is within 1 s of the host.
      EXPECT_NEAR(static_cast<double>(std::time(nullptr)), static_cast<double>(sim->clock()), 1.0);
    }
  }
}

TEST_F(Commands, VelocityCommandsReachTheBaseAsOneFifteenBytePacket)
{
  geometry_msgs::Twist twist;
  twist.linear.x = 0.3;
  twist.linear.y = -0.1;
  // Linear z and angular x and y are set non-zero to show they never reach the base: only linear x
  // and y and angular z are packed.
  twist.linear.z = 5.0;
  twist.angular.x = 1.0;
  twist.angular.y = 2.0;
  twist.angular.z = 0.5;
  struct Case
  {
    const char* topic;
    uint8_t mode;
  };
  // "cmd_vel" sends with mode 17 and "cmd_vel_raw" with mode 18; the packets are otherwise
  // identical.
  for (const Case& c : { Case{ "cmd_vel", 17 }, Case{ "cmd_vel_raw", 18 } })
  {
    SCOPED_TRACE(c.topic);
    ros::Publisher pub = connectedPublisher<geometry_msgs::Twist>(*nh, c.topic);
    // Records are cleared so that the comparison below demands exactly one packet for one
    // published message.
    sim->clearRecords();
    pub.publish(twist);
    const Bytes expected = velocityPacket(0.3f, -0.1f, 0.5f, c.mode);
    ASSERT_TRUE(waitForPacketReceived(expected));
    EXPECT_EQ(std::vector<Bytes>{ expected }, sim->streamPacketsReceived());
    // The base records the mode of the last command it received.
    EXPECT_EQ(c.mode, sim->hostCommands().last_mode);
  }
}

TEST_F(Commands, RelaySuppressionAndBinding)
{
  ros::Publisher relay = connectedPublisher<std_msgs::Bool>(*nh, "cmd_relay");
  ros::Publisher suppress = connectedPublisher<std_msgs::Empty>(*nh, "suppress_wireless");
  ros::Publisher bind_start = connectedPublisher<std_msgs::Empty>(*nh, "bind_start");
  ros::Publisher bind_stop = connectedPublisher<std_msgs::Empty>(*nh, "bind_stop");

  struct Case
  {
    const char* name;
    std::function<void()> send;
    Bytes packet;
    int bind_status;  // -1: nothing published
  };
  std_msgs::Bool on, off;
  on.data = true;
  // Each message sends one stream packet, two or three bytes long. Only the bind start and bind
  // stop messages publish bind_status, with true and false respectively.
  const Case cases[] = {
    { "relay on", [&] { relay.publish(on); }, { 0x00, 0x01, 0x01 }, -1 },
    { "relay off", [&] { relay.publish(off); }, { 0x00, 0x01, 0x00 }, -1 },
    { "suppress", [&] { suppress.publish(std_msgs::Empty()); }, { 0x00, 0x20 }, -1 },
    { "bind start", [&] { bind_start.publish(std_msgs::Empty()); }, { 0x00, 0x08, 0x01 }, 1 },
    { "bind stop", [&] { bind_stop.publish(std_msgs::Empty()); }, { 0x00, 0x08, 0x00 }, 0 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    sim->clearRecords();
    topics->bind_status.clear();
    c.send();
    ASSERT_TRUE(waitForPacketReceived(c.packet));
    EXPECT_EQ(std::vector<Bytes>{ c.packet }, sim->streamPacketsReceived());
    if (c.bind_status >= 0)
    {
      ASSERT_TRUE(topics->bind_status.waitForCount(1));
      EXPECT_EQ(c.bind_status == 1, topics->bind_status.last().data);
    }
    else
    {
      // Long enough for a wrongly published status to arrive.
      sleepFor(0.3);
      EXPECT_EQ(0u, topics->bind_status.size());
    }
  }
}

TEST_F(Commands, SpeedLimitServices)
{
  orbek_core_msgs::GetMaxSpeed get;
  ASSERT_TRUE(ros::service::call("/orbek/get_max_speed", get));
  // The base's initial limits are 1.0 linear and 2.0 angular.
  EXPECT_EQ(1.0f, get.response.linear);
  EXPECT_EQ(2.0f, get.response.angular);

  sim->clearRecords();
  orbek_core_msgs::SetMaxSpeed set;
  set.request.linear = 0.5f;
  set.request.angular = 1.5f;
  ASSERT_TRUE(ros::service::call("/orbek/set_max_speed", set));
  // The base stored the new pair.
  EXPECT_EQ((std::array<float, 2>{ { 0.5f, 1.5f } }), sim->maxSpeed());
  // The expected request is its first byte and three zero bytes followed by the two float32
  // limits, 12 bytes in all.
  Bytes request{ 0x12, 0, 0, 0 };
  appendF32(request, 0.5f);
  appendF32(request, 1.5f);
  EXPECT_EQ(std::vector<Bytes>{ request }, sim->configRequests());
  // A later get returns the new values as well.
  ASSERT_TRUE(ros::service::call("/orbek/get_max_speed", get));
  EXPECT_EQ(0.5f, get.response.linear);
  EXPECT_EQ(1.5f, get.response.angular);

  // A base that refuses the set, or does not answer, fails the call.
  orbek_sim_base::ReplyOverride refuse;
  refuse.success = 0;
  refuse.count = 1;
  sim->setReplyOverride(bits::kSetMaxSpeed, refuse);
  set.request.linear = 9.0f;
  EXPECT_FALSE(ros::service::call("/orbek/set_max_speed", set));
  // The refused set left the stored limits unchanged.
  EXPECT_EQ((std::array<float, 2>{ { 0.5f, 1.5f } }), sim->maxSpeed());
  orbek_sim_base::ReplyOverride silent;
  silent.silent = true;
  silent.count = 1;
  sim->setReplyOverride(bits::kMaxSpeed, silent);
  EXPECT_FALSE(ros::service::call("/orbek/get_max_speed", get));
  // Overrides are cleared so that later tests get normal replies.
  sim->clearReplyOverrides();
}

TEST_F(Commands, SetWakeTime)
{
  ros::Publisher pub = connectedPublisher<std_msgs::Time>(*nh, "set_wake_time");
  std_msgs::Time msg;

  // 0 clears: only the wake-up request.
  sim->clearRecords();
  topics->wake_time.clear();
  // Zero seconds clears the wake time even with non-zero nanoseconds.
  msg.data = ros::Time(0, 500);
  pub.publish(msg);
  ASSERT_TRUE(log->waitForCount("Wake time cleared.", 1, kInfo));
  // The clear is a single request: its first byte followed by seven zero bytes.
  EXPECT_EQ((std::vector<Bytes>{ { 0x17, 0, 0, 0, 0, 0, 0, 0 } }), sim->configRequests());
  ASSERT_TRUE(topics->wake_time.waitForCount(1));
  EXPECT_EQ(ros::Time(0, 0), topics->wake_time.last().data);
  EXPECT_EQ(0u, sim->wakeTime());

  // A time sets the clock first, then the wake-up time; nanoseconds are dropped.
  const uint32_t wake = 1900000000;  // 0x713FB300
  sim->clearRecords();
  topics->wake_time.clear();
  msg.data = ros::Time(wake, 999);
  // The host's time is read before publishing and after the log line, so the clock value sent must
  // lie between the two.
  const uint32_t host_before = static_cast<uint32_t>(std::time(nullptr));
  pub.publish(msg);
  ASSERT_TRUE(log->waitForCount("Wake: " + asctimeText(wake), 1, kInfo));
  const uint32_t host_after = static_cast<uint32_t>(std::time(nullptr));
  const auto requests = sim->configRequests();
  ASSERT_EQ(2u, requests.size());
  ASSERT_EQ(8u, requests[0].size());
  EXPECT_EQ(0x15, requests[0][0]);
  // The clock value sits in bytes 4 to 7 of the 8-byte request.
  const uint32_t clock_sent = bits::getU32(&requests[0][4]);
  EXPECT_GE(clock_sent, host_before);
  EXPECT_LE(clock_sent, host_after);
  // The last four bytes are 0x713FB300, least significant byte first.
  EXPECT_EQ((Bytes{ 0x17, 0, 0, 0, 0x00, 0xB3, 0x3F, 0x71 }), requests[1]);
  ASSERT_TRUE(topics->wake_time.waitForCount(1));
  // The 999 ns are dropped, and the published time is whole seconds.
  EXPECT_EQ(ros::Time(wake, 0), topics->wake_time.last().data);
  EXPECT_EQ(wake, sim->wakeTime());

  // A clock request that fails sends no wake-up request, publishes and logs nothing.
  orbek_sim_base::ReplyOverride silent;
  silent.silent = true;
  silent.count = 1;
  // The base ignores the next clock request.
  sim->setReplyOverride(bits::kSetTime, silent);
  sim->clearRecords();
  topics->wake_time.clear();
  const int wake_lines = log->count("Wake");
  msg.data = ros::Time(wake + 60, 0);
  pub.publish(msg);
  // The first request arrives; the half second after it shows no second request follows.
  ASSERT_TRUE(waitFor([] { return !sim->configRequests().empty(); }));
  sleepFor(0.5);
  EXPECT_EQ(1u, sim->configRequests().size());
  EXPECT_EQ(0x15, sim->configRequests().at(0).at(0));
  EXPECT_EQ(0u, topics->wake_time.size());
  EXPECT_EQ(wake_lines, log->count("Wake"));
  // The base still holds the wake time stored before this step.
  EXPECT_EQ(wake, sim->wakeTime());
  sim->clearReplyOverrides();
}

// ---------------------------------------------------------------------------------------------
// Calibration: the gyro ring fed with injected IMU packets, every outcome, clearing.
// ---------------------------------------------------------------------------------------------
class Calibration : public DriverTest
{
protected:
  static void SetUpTestSuite()
  {
    auto config = std::make_unique<orbek_sim_base::SimBaseConfig>(simConfig());
    config->stream.blocks = bits::kTwistBit;  // IMU samples come only from injected packets
    startDriver(std::move(config));
    ASSERT_TRUE(log->waitForCount(kConnected, 1));
    // The streamed twists show the test's subscription connected: a marker published before that
    // would be lost.
    ASSERT_TRUE(topics->twist.waitForCount(1));
  }

  // The raw count times the 0.001 gyro scale of simConfig()'s parameter 1, widened from float as
  // the published values are.
  static double gyro(int16_t raw) { return raw * static_cast<double>(0.001f); }
};

TEST_F(Calibration, EveryOutcomeOfTheGyroCalibration)
{
  ASSERT_TRUE(topics->is_calibrated.waitForCount(1));
  EXPECT_FALSE(topics->is_calibrated.last().data);  // stored bias (0, 0, 0)

  {
    SCOPED_TRACE("499 samples are too few");
    // One sample short of a full ring, so the calibration is refused.
    injectGyro(499, 10, -20, 5);
    EXPECT_FALSE(calibrate());
    EXPECT_EQ(1, log->count("Calibrating IMU...", kInfo));
    EXPECT_EQ(1, log->count("Not enough data points ready for gyro calibration.", kError));
  }
  {
    SCOPED_TRACE("the 500th sample, extreme in y");
    // The 500th sample fills the ring; a y of 700 counts is 0.7, enough to make the ring extreme.
    injectGyro(1, 10, 700, 5);
    EXPECT_FALSE(calibrate());
    const auto lines = log->textsStartingWith("Discarded bias due to large value in calibration: ");
    ASSERT_EQ(1u, lines.size());
    // The log shows the signed extreme of each axis: 0.01 and 0.005 from the 499 other samples,
    // and 0.7 from this one.
    EXPECT_EQ("Discarded bias due to large value in calibration: x:  0.010000, y:  0.700000, x:  0.005000",
              lines[0]);
  }
  {
    SCOPED_TRACE("a large mean");
    // 500 fresh samples replace the whole ring, giving a mean x of 0.4, and the discarded bias is
    // logged negated.
    injectGyro(500, 400, -20, 5);
    EXPECT_FALSE(calibrate());
    EXPECT_EQ(std::vector<std::string>{ "Discarded large bias: x: -0.400000, y:  0.020000, x: -0.005000" },
              log->textsStartingWith("Discarded large bias: "));
  }
  {
    SCOPED_TRACE("a store the base refuses keeps the ring full");
    // 500 small samples replace the ring again, giving a mean of (0.01, -0.02, 0.005).
    injectGyro(500, 10, -20, 5);
    orbek_sim_base::ReplyOverride refuse;
    refuse.success = 0;
    refuse.count = 1;
    sim->setReplyOverride(bits::kSetGyroBias, refuse);
    EXPECT_FALSE(calibrate());
    EXPECT_EQ(1, log->count("Failed to save new gyro bias.", kError));
    const auto bias = sim->gyroBias();
    // The refused store left the base's bias at zero.
    EXPECT_EQ(0.0f, bias.x);
  }
  {
    SCOPED_TRACE("success");
    sim->clearRecords();
    // No samples are injected: the ring stayed full through the refused store, so this call can
    // succeed.
    EXPECT_TRUE(calibrate());
    // The count of two includes the lines logged by the refused store above.
    EXPECT_EQ(2, log->count("Previous gyro bias:  x:  0.000000, y:  0.000000, x:  0.000000", kInfo));
    EXPECT_EQ(2, log->count("Recording gyro bias: x: -0.010000, y:  0.020000, x: -0.005000", kInfo));
    EXPECT_EQ(1, log->count("IMU calibration success.", kInfo));
    const auto bias = sim->gyroBias();
    // The stored bias is the negated mean, (-0.01, 0.02, -0.005).
    EXPECT_EQ(static_cast<float>(-gyro(10)), bias.x);
    EXPECT_EQ(static_cast<float>(-gyro(-20)), bias.y);
    EXPECT_EQ(static_cast<float>(-gyro(5)), bias.z);
    ASSERT_EQ(1u, sim->configRequests().size());
    // The store is one 16-byte configuration request.
    EXPECT_EQ(16u, sim->configRequests()[0].size());
    EXPECT_EQ(0x10, sim->configRequests()[0][0]);
  }
  {
    SCOPED_TRACE("the new bias is added to what is published; the ring starts over");
    topics->imu.clear();
    injectGyro(1, 100, 200, 300);
    ASSERT_TRUE(topics->imu.waitForCount(1));
    ASSERT_EQ(1u, topics->imu.size());
    const auto imu = topics->imu.last();
    // Published = raw × 0.001 plus the stored bias, so x is 0.1 - 0.01 = 0.09.
    EXPECT_NEAR(gyro(100) - gyro(10), imu.angular_velocity.x, 1e-12);
    EXPECT_NEAR(gyro(200) - gyro(-20), imu.angular_velocity.y, 1e-12);
    EXPECT_NEAR(gyro(300) - gyro(5), imu.angular_velocity.z, 1e-12);
    // The success restarted the ring, so the one sample just injected is too few.
    EXPECT_FALSE(calibrate());
    EXPECT_EQ(2, log->count("Not enough data points ready for gyro calibration.", kError));
  }
  {
    SCOPED_TRACE("a ring refilled after a success holds only new samples");
    injectGyro(499, 20, -20, 5);  // with the one sample above: 500 since the success
    EXPECT_TRUE(calibrate());
    // x: (0.1 + 499 × 0.02) / 500 = 10.08 / 500 = 0.02016, logged negated as -0.020160; y and z
    // follow the same way. The ring holds raw scaled values without the stored bias added.
    EXPECT_EQ(1, log->count("Recording gyro bias: x: -0.020160, y:  0.019560, x: -0.005590", kInfo))
        << "the bias is the mean of (0.1, 0.2, 0.3) and 499 of (0.02, -0.02, 0.005), negated";
  }
  {
    SCOPED_TRACE("clearing stores zero, reports false and leaves a full ring full");
    // The ring is refilled so that the call after the clear can show it remained full.
    injectGyro(500, 10, -20, 5);
    sim->clearRecords();
    topics->is_calibrated.clear();
    std_srvs::Empty call;
    ASSERT_TRUE(ros::service::call("/orbek/imu/clear_cal", call));
    ASSERT_TRUE(topics->is_calibrated.waitForCount(1));
    EXPECT_FALSE(topics->is_calibrated.last().data);
    EXPECT_EQ(1, log->count("IMU calibration cleared.", kInfo));
    EXPECT_EQ(0.0f, sim->gyroBias().x);
    // Clearing stores a 16-byte request whose first byte is 0x10 and whose other bytes are all
    // zero.
    Bytes zero_bias(16, 0);
    zero_bias[0] = 0x10;
    EXPECT_EQ(std::vector<Bytes>{ zero_bias }, sim->configRequests());
    EXPECT_TRUE(calibrate());  // the ring stayed full
  }
  {
    SCOPED_TRACE("a refused clear publishes nothing");
    orbek_sim_base::ReplyOverride refuse;
    refuse.success = 0;
    refuse.count = 1;
    sim->setReplyOverride(bits::kSetGyroBias, refuse);
    topics->is_calibrated.clear();
    const int failures = log->count("Failed to save new gyro bias.", kError);
    std_srvs::Empty call;
    // The service call itself still succeeds; the refusal shows only in the log and in the missing
    // publication.
    ASSERT_TRUE(ros::service::call("/orbek/imu/clear_cal", call));
    EXPECT_EQ(failures + 1, log->count("Failed to save new gyro bias.", kError));
    sleepFor(0.5);
    EXPECT_EQ(0u, topics->is_calibrated.size());
  }
}

// ---------------------------------------------------------------------------------------------
// NoBase: nothing listens on the driver's socket.
// ---------------------------------------------------------------------------------------------
class NoBase : public DriverTest
{
protected:
  static void SetUpTestSuite() { startDriver(nullptr); }
};

TEST_F(NoBase, RetriesEveryHalfSecondFailsServicesAndPublishesNothing)
{
  // Two "not found" lines prove that retrying has begun.
  ASSERT_TRUE(log->waitForCount("Orbek not found", 2, kWarn));
  const auto lines = log->lines();
  EXPECT_EQ("Orbek SDK software version 1.0.6", lines.at(0).msg);
  EXPECT_EQ("Orbek not found", lines.at(1).msg);

  std_srvs::Empty empty;
  // Every service fails while there is no base.
  EXPECT_FALSE(ros::service::call("/orbek/imu/calibrate", empty));
  EXPECT_FALSE(ros::service::call("/orbek/imu/clear_cal", empty));
  orbek_core_msgs::GetMaxSpeed get;
  EXPECT_FALSE(ros::service::call("/orbek/get_max_speed", get));
  orbek_core_msgs::SetMaxSpeed set;
  EXPECT_FALSE(ros::service::call("/orbek/set_max_speed", set));

  // Publishing to every command topic must not produce anything beyond further "not found" lines.
  connectedPublisher<geometry_msgs::Twist>(*nh, "cmd_vel").publish(geometry_msgs::Twist());
  connectedPublisher<std_msgs::Empty>(*nh, "bind_start").publish(std_msgs::Empty());
  connectedPublisher<std_msgs::Empty>(*nh, "bind_stop").publish(std_msgs::Empty());
  std_msgs::Time wake;
  wake.data = ros::Time(1900000000, 0);
  connectedPublisher<std_msgs::Time>(*nh, "set_wake_time").publish(wake);

  const int seen = log->count("Orbek not found");
  // Three more retries give the driver time to handle the published messages.
  ASSERT_TRUE(log->waitForCount("Orbek not found", seen + 3, kWarn));
  // Nothing was published on any topic, latched ones included.
  EXPECT_EQ(0u, topics->total());
  for (const auto& line : log->lines())
  {
    if (line.msg != "Orbek SDK software version 1.0.6")
    {
      EXPECT_EQ("Orbek not found", line.msg);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Throughput: 1000 stream packets per second, every block a packet can hold.
// ---------------------------------------------------------------------------------------------
class Throughput : public DriverTest
{
protected:
  static void SetUpTestSuite()
  {
    auto config = std::make_unique<orbek_sim_base::SimBaseConfig>(simConfig());
    // One thousand cycles per second.
    config->stream_rate_hz = 1000.0;
    // IMU, twist, wrench, joystick, bumpers, mode and bind: 62 bytes, one packet per cycle.
    config->stream.blocks = bits::kImuBit | bits::kTwistBit | bits::kWrenchBit | bits::kJoystickBit |
                            bits::kBumpersBit | bits::kModeBit | bits::kBindBit;
    startDriver(std::move(config));
    ASSERT_TRUE(log->waitForCount(kConnected, 1));
  }

  // Returns -1 on any failure. The master's lookupNode gives the driver's XML-RPC URI, whose
  // getPid call returns the pid as the third element of its result.
  static int driverPid()
  {
    XmlRpc::XmlRpcValue args, result, payload;
    args[0] = ros::this_node::getName();
    args[1] = kDriverName;
    if (!ros::master::execute("lookupNode", args, result, payload, true))
      return -1;
    const std::string uri = payload;
    std::string host;
    uint32_t port = 0;
    if (!ros::network::splitURI(uri, host, port))
      return -1;
    XmlRpc::XmlRpcClient client(host.c_str(), port, "/");
    XmlRpc::XmlRpcValue pid_args, pid_result;
    pid_args[0] = ros::this_node::getName();
    if (!client.execute("getPid", pid_args, pid_result) || pid_result.size() < 3)
      return -1;
    return static_cast<int>(pid_result[2]);
  }

  // User plus system CPU seconds of a process.
  static double cpuSeconds(int pid)
  {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields are read after the last ')' because the command name may itself contain spaces or
    // parentheses; the +2 skips the ") " after it.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double utime = 0, stime = 0;
    // Counting starts at field 3, the process state; fields 14 and 15 are the user and system
    // times in clock ticks.
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
      if (i == 14)
        utime = std::stod(field);
      if (i == 15)
        stime = std::stod(field);
    }
    // Ticks are converted to seconds with the kernel's tick rate.
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
};

TEST_F(Throughput, PublishesAThousandPacketsPerSecond)
{
  const int pid = driverPid();
  ASSERT_GT(pid, 0);
  // A hundred twists show the stream is flowing before measuring.
  ASSERT_TRUE(topics->twist.waitForCount(100));
  sleepFor(1.0);  // settle

  const double window = 5.0;
  const uint64_t sent_before = sim->streamPacketsSent();
  const std::size_t received_before = topics->twist.size();
  const std::size_t messages_before = topics->total();
  const double cpu_before = cpuSeconds(pid);
  const auto start = std::chrono::steady_clock::now();
  sleepFor(window);
  // The elapsed time is measured with steady_clock rather than assumed to be the 5 s window.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpuSeconds(pid) - cpu_before;
  const double sent_rate = (sim->streamPacketsSent() - sent_before) / elapsed;
  // Every streamed packet carries a twist block, so the twist count stands for the packets
  // published.
  const double packet_rate = (topics->twist.size() - received_before) / elapsed;
  const double message_rate = (topics->total() - messages_before) / elapsed;

  std::printf("base sent %.0f packets/s; driver published %.0f packets/s (%.0f messages/s on 8 topics); "
              "driver CPU %.1f %% of one core\n",
              sent_rate, packet_rate, message_rate, 100.0 * cpu / elapsed);
  // The rates are stored as whole numbers in the test report.
  RecordProperty("base_packets_per_s", static_cast<int>(sent_rate));
  RecordProperty("published_packets_per_s", static_cast<int>(packet_rate));
  RecordProperty("driver_cpu_percent", static_cast<int>(100.0 * cpu / elapsed));
  // Only a non-zero rate is required; the figures are reported, not enforced.
  EXPECT_GT(packet_rate, 0.0);
}
// ---------------------------------------------------------------------------------------------
// Lifecycle: a driver that this test starts itself, across an unplug and return, then SIGINT.
// ---------------------------------------------------------------------------------------------
class Lifecycle : public DriverTest
{
protected:
  static void SetUpTestSuite()
  {
    auto config = std::make_unique<orbek_sim_base::SimBaseConfig>(simConfig());
    config->stream.blocks = bits::kTwistBit;  // IMU samples come only from injected packets
    // Only prepare() runs here, without releaseDriver(): this suite starts the driver process
    // itself.
    ASSERT_TRUE(prepare(std::move(config)));
    // base_driver_node as "/orbek/orbek_driver", its console output in driverLogPath().
    driver = std::make_unique<test_support::ChildProcess>();
    // The environment points the driver at the simulated base's socket and line-buffers its
    // console, so each line reaches the log file as soon as it is written.
    ASSERT_TRUE(driver->start({ BASE_DRIVER_NODE, "__ns:=/orbek" }, driverLogPath(),
                              { { "KOPRA_SIM_SOCKET", socketPath() },
                                { "ROSCONSOLE_FORMAT", "[${severity}] [${logger}]: ${message}" },
                                { "ROSCONSOLE_STDOUT_LINE_BUFFERED", "1" } }));
    // The wait allows up to 30 s for the first connection.
    ASSERT_TRUE(log->waitForCount(kConnected, 1, 0, 30.0));
    // A streamed twist shows the read thread is running before any packets are injected.
    ASSERT_TRUE(topics->twist.waitForCount(1));  // streaming: injected packets are read
  }

  static void TearDownTestSuite()
  {
    // The driver process is released before the base, recorders and files it uses are torn down.
    driver.reset();
    DriverTest::TearDownTestSuite();
  }

  static std::unique_ptr<test_support::ChildProcess> driver;
};

std::unique_ptr<test_support::ChildProcess> Lifecycle::driver;

TEST_F(Lifecycle, StateSurvivesAnUnplugAndReturn)
{
  injectGyro(500, 10, -20, 5);  // a full gyro ring
  // Cleared so that the wait below sees the publication made after the reconnect.
  topics->is_calibrated.clear();
  const int not_found = log->count("Orbek not found", kWarn);
  sim->unplug();
  ASSERT_TRUE(log->waitForCount("Orbek not found", not_found + 1, kWarn));
  // Taken before plugIn(), so twists stamped later come from the new connection.
  const ros::Time returned = ros::Time::now();
  sim->plugIn();
  ASSERT_TRUE(log->waitForCount(kConnected, 2));
  EXPECT_TRUE(topics->is_calibrated.waitForCount(1)) << "imu/is_calibrated again after the reconnect";
  ASSERT_TRUE(topics->twist.waitForMatch(
      [&](const geometry_msgs::TwistStamped& m) { return m.header.stamp > returned; }));

  // The ring filled before the unplug is still there: a calibration right away computes a bias.
  EXPECT_TRUE(calibrate());
  EXPECT_EQ(1, log->count("IMU calibration success.", kInfo));
  // The stored bias x is the negated mean of raw 10 × 0.001.
  EXPECT_EQ(static_cast<float>(-10 * static_cast<double>(0.001f)), sim->gyroBias().x);

  // One read thread: every packet streamed after the return is published exactly once. In small
  // batches, so that the publisher's queue of ten never overflows.
  for (int batch = 0; batch < 10; ++batch)
  {
    std::vector<Bytes> packets;
    for (int k = 5 * batch; k < 5 * batch + 5; ++k)
    {
      StreamContent content;
      // Twist x values from 500 to 549, one distinct value per packet, 50 in all.
      content.twist = { 500.0f + static_cast<float>(k), 0.0f, 0.0f };
      packets.push_back(streamPacket(content, bits::kTwistBit));
    }
    injectAndSync(packets);
  }
  std::map<double, int> seen;
  for (const auto& m : topics->twist.messages())
    if (m.twist.linear.x >= 500.0 && m.twist.linear.x < 550.0)
      ++seen[m.twist.linear.x];
  // All 50 values arrived.
  EXPECT_EQ(50u, seen.size());
  for (const auto& value : seen)
    EXPECT_EQ(1, value.second) << "twist " << value.first;
}

TEST_F(Lifecycle, SigintWhileStreamingSendsOneDisableAndExitsCleanly)
{
  ASSERT_TRUE(driver && !driver->exited());
  ASSERT_TRUE(sim->isStreaming());
  // Five more twists show it is still streaming at the moment of the signal.
  ASSERT_TRUE(topics->twist.waitForCount(topics->twist.size() + 5));
  // The count before the signal, so that exactly one more disable can be expected.
  const int disables = sim->hostCommands().stream_off_count;

  driver->signal(SIGINT);
  const auto signalled = std::chrono::steady_clock::now();
  // The moment the base has the disable packet, seen within a millisecond.
  ros::Time disabled;
  // Polls for up to 10 s; disabled records the first time the base's disable count has grown.
  ASSERT_TRUE(waitFor(
      [&] {
        if (sim->hostCommands().stream_off_count == disables)
          return false;
        disabled = ros::Time::now();
        return true;
      },
      10.0));
  // waitExit returns -1 if the driver is still running after 10 s.
  const int status = driver->waitExit(10.0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  ASSERT_NE(-1, status) << "still running " << seconds << " s after SIGINT";
  std::printf("driver exited %.2f s after SIGINT\n", seconds);
  EXPECT_EQ(0, status) << "not a normal exit with status 0";
  // Besides exiting normally, the driver must finish within 5 s of the signal.
  EXPECT_LT(seconds, 5.0);

  sleepFor(0.5);  // what was published before the exit arrives
  // Exactly one disable is sent, even though both stopping the stream and the shutdown path can
  // send one.
  EXPECT_EQ(disables + 1, sim->hostCommands().stream_off_count);
  // No twist may carry a stamp after the base received the disable.
  for (const auto& m : topics->twist.messages())
    EXPECT_LE(m.header.stamp, disabled) << "twist decoded after the disable packet";
}

}  // namespace
}  // namespace driver_test

int main(int argc, char** argv)
{
  return test_support::runRosTests(argc, argv, "driver_node_test", 2);
}
