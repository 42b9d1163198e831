// OrbekUsb against the simulated base, reached through kopra exactly as a real base would be.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <orbek_driver/orbek_usb.h>
#include <orbek_sim_base/sim_base.h>

namespace orbek_driver
{
namespace test
{
namespace
{
using orbek_sim_base::Bytes;
using orbek_sim_base::ReplyOverride;
using orbek_sim_base::SimBase;
using orbek_sim_base::SimBaseConfig;

std::string uniqueSocketPath()
{
  // The process id plus a counter keeps sockets apart across parallel test processes and across
  // bases started within one test.
  static std::atomic<int> counter{ 0 };
  return "/tmp/orbek_usb_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".sock";
}

bool waitFor(const std::function<bool()>& condition)
{
  // Ten-second cap: a condition that never holds fails the test instead of hanging it.
  return SimBase::waitFor(condition, std::chrono::seconds(10));
}

class OrbekUsbSim : public ::testing::Test
{
protected:
  OrbekUsbSim()
  {
    config.socket_path = uniqueSocketPath();
    config.version.major = 1;
    config.version.minor = 2;
    config.version.patch = 3;
    config.version.build = 45;
    config.version.serial = 298;
    config.version.mac = { { 0x0A, 0xB0, 0x00, 0x01, 0xFF, 0x10 } };
    config.gyro_bias = { 0.25f, -0.5f, 0.125f };
    config.stream_rate_hz = 200.0;
  }

  // Names this fixture's socket in KOPRA_SIM_SOCKET before the test body creates any device.
  void SetUp() override { ::setenv("KOPRA_SIM_SOCKET", config.socket_path.c_str(), 1); }

  void startBase()
  {
    base = std::make_unique<SimBase>(config);
    // ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on even
    // without a base.
    ASSERT_TRUE(base->start());
  }

  // The base notices a closed connection a little later; a new one is refused until then.
  bool baseReleased() const
  {
    return waitFor([&] { return !base->isConnected(); });
  }

  std::vector<Bytes> streamPacketsAfter(size_t count) const
  {
    // The wait's result is ignored: on time-out the recorded packets are returned as they are, and
    // the caller's comparison fails.
    waitFor([&] { return base->streamPacketsReceived().size() >= count; });
    return base->streamPacketsReceived();
  }

  std::vector<Bytes> requestIds() const
  {
    std::vector<Bytes> ids;
    for (const Bytes& request : base->configRequests())
      ids.push_back(Bytes(request.begin(), request.begin() + 1));
    return ids;
  }

  SimBaseConfig config;
  std::unique_ptr<SimBase> base;
};

TEST_F(OrbekUsbSim, OpenReadsVersionParametersAndGyroBias)
{
  startBase();
  OrbekUsb device;
  EXPECT_EQ(device.type(), 0);
  EXPECT_EQ(device.txMaxSize(), 64);
  EXPECT_EQ(device.rxMaxSize(), 64);
  EXPECT_FALSE(device.isOpen());

  ASSERT_TRUE(device.open());
  EXPECT_TRUE(device.isOpen());
  // Opening asks for version, parameters and gyro bias, in that order, and nothing else.
  EXPECT_EQ(base->configRequests(), std::vector<Bytes>({ { 0x00 }, { 0x20 }, { 0x11 } }));
  EXPECT_EQ(device.version(), "1.2.3-45");
  EXPECT_EQ(device.serial_number, 298u);
  EXPECT_EQ(std::vector<uint8_t>(device.mac_address, device.mac_address + 6),
            std::vector<uint8_t>({ 0x0A, 0xB0, 0x00, 0x01, 0xFF, 0x10 }));
  EXPECT_TRUE(device.params_valid);
  for (int i = 0; i < 13; ++i)
    EXPECT_EQ(device.params[i], config.params[i]) << i;
  EXPECT_EQ(device.gyro_bias.x, 0.25);
  EXPECT_EQ(device.gyro_bias.y, -0.5);
  EXPECT_EQ(device.gyro_bias.z, 0.125);

  // Already open: no traffic at all.
  base->clearRecords();
  EXPECT_TRUE(device.open());
  EXPECT_TRUE(base->configRequests().empty());
  EXPECT_TRUE(base->streamPacketsReceived().empty());
  // Still one connection: the second open reused the first.
  EXPECT_EQ(base->connectionCount(), 1);
}

TEST_F(OrbekUsbSim, FailedRequestDuringOpenClosesTheDevice)
{
  struct Case
  {
    std::string name;
    uint8_t request_id;
    ReplyOverride fault;
    std::vector<Bytes> requests;
  };
  ReplyOverride short_version;
  short_version.length = 19;
  ReplyOverride short_params;
  short_params.length = 55;
  ReplyOverride wrong_bias_id;
  wrong_bias_id.reply_id = 0x10;
  ReplyOverride silent_bias;
  silent_bias.silent = true;
  const Case cases[] = {
    { "version under 20 bytes", 0x00, short_version, { { 0x00 } } },
    // Without parameters the gyro bias is not even asked for.
    { "parameters of 55 bytes", 0x20, short_params, { { 0x00 }, { 0x20 } } },
    { "gyro bias with another id", 0x11, wrong_bias_id, { { 0x00 }, { 0x20 }, { 0x11 } } },
    { "gyro bias not answered", 0x11, silent_bias, { { 0x00 }, { 0x20 }, { 0x11 } } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Each case gets its own base on a fresh socket, and the variable is updated to match before
    // the base starts.
    config.socket_path = uniqueSocketPath();
    ::setenv("KOPRA_SIM_SOCKET", config.socket_path.c_str(), 1);
    // The fault hits only the one request id; the other requests are answered normally.
    config.reply_overrides = { { c.request_id, c.fault } };
    startBase();
    {
      OrbekUsb device;
      EXPECT_FALSE(device.open());
      EXPECT_FALSE(device.isOpen());
      // The ids show where open stopped: nothing after the failing request is asked.
      EXPECT_EQ(requestIds(), c.requests);
      // Waits until the base sees the failed connection closed, since the retry below would
      // otherwise be refused.
      ASSERT_TRUE(baseReleased());

      // The base answers properly again: the next attempt connects.
      base->clearReplyOverrides();
      EXPECT_TRUE(device.open());
    }
    // Leaving the scope destroyed the open device; with no stream started, it sent the disable
    // packet alone.
    EXPECT_EQ(streamPacketsAfter(1), std::vector<Bytes>({ { 0x00, 0x40 } }));
    base.reset();
  }
}

TEST_F(OrbekUsbSim, VersionReplyWithoutMacKeepsThePreviousMac)
{
  startBase();
  OrbekUsb device;
  ASSERT_TRUE(device.open());
  device.closeDevice();
  EXPECT_FALSE(device.isOpen());
  ASSERT_TRUE(baseReleased());

  for (int length : { 20, 29 })
  {
    SCOPED_TRACE(length);
    orbek_sim_base::VersionInfo newer = config.version;
    newer.major = 2;
    // A different serial for each length shows each reply was taken although it lacks the MAC.
    newer.serial = 1000u + static_cast<uint32_t>(length);
    newer.mac = { { 1, 2, 3, 4, 5, 6 } };
    base->setVersion(newer);
    ReplyOverride cut;
    cut.length = length;
    // 20 bytes stop before the MAC at offset 24; 29 bytes stop one byte short of the full 30.
    base->setReplyOverride(0x00, cut);

    ASSERT_TRUE(device.open());
    EXPECT_EQ(device.version(), "2.2.3-45");
    EXPECT_EQ(device.serial_number, newer.serial);
    // Still the MAC from the first full reply, not the base's new 1 to 6.
    EXPECT_EQ(device.mac_address[0], 0x0A);
    EXPECT_EQ(device.mac_address[5], 0x10);
    device.closeDevice();
    ASSERT_TRUE(baseReleased());
  }

  // On a first connection the MAC stays zero.
  OrbekUsb fresh;
  ASSERT_TRUE(fresh.open());
  // 1029 = 1000 + 29: the override from the last round is still in place, so this first connection
  // also gets a cut reply.
  EXPECT_EQ(fresh.serial_number, 1029u);
  for (uint8_t byte : fresh.mac_address)
    EXPECT_EQ(byte, 0);
}

TEST_F(OrbekUsbSim, NoBaseMeansNoOpen)
{
  OrbekUsb device;  // nothing listens on the socket
  EXPECT_FALSE(device.open());
  EXPECT_FALSE(device.isOpen());
  // Commands and requests fail on a device that never opened, and closing it leaves it closed.
  EXPECT_FALSE(device.sendDataStreamCmdVel(1, 2, 3, false));
  uint32_t seconds = 0;
  EXPECT_FALSE(device.getTime(seconds));
  device.closeDevice();
  EXPECT_FALSE(device.isOpen());
}

TEST_F(OrbekUsbSim, ConfigurationRequestsRoundTrip)
{
  startBase();
  OrbekUsb device;
  ASSERT_TRUE(device.open());

  EXPECT_TRUE(device.setTime(1700000000u));
  uint32_t seconds = 0;
  ASSERT_TRUE(device.getTime(seconds));
  // The base clock keeps running from the set value, so up to a minute of drift is allowed.
  EXPECT_GE(seconds, 1700000000u);
  EXPECT_LE(seconds, 1700000000u + 60);

  EXPECT_TRUE(device.setWakeTime(1800000000u));
  ASSERT_TRUE(device.getWakeTime(seconds));
  EXPECT_EQ(seconds, 1800000000u);
  EXPECT_EQ(base->wakeTime(), 1800000000u);

  EXPECT_TRUE(device.setMaxSpeed(0.75f, 1.5f));
  float first = 0, second = 0;
  ASSERT_TRUE(device.getMaxSpeed(first, second));
  EXPECT_EQ(first, 0.75f);
  EXPECT_EQ(second, 1.5f);

  XyzF64 bias;
  bias.x = 0.01;
  bias.y = -0.02;
  bias.z = 0.03;
  ASSERT_TRUE(device.setGyroBias(bias));
  // The device keeps the double it asked for; the base holds the float32 of it.
  EXPECT_EQ(device.gyro_bias.y, -0.02);
  EXPECT_EQ(base->gyroBias().y, -0.02f);

  ReplyOverride refuse;
  refuse.success = 0;
  // The override is keyed by the set request id 0x10 and answers with success 0.
  base->setReplyOverride(0x10, refuse);
  bias.x = 0.5;
  EXPECT_FALSE(device.setGyroBias(bias));
  // The refused bias leaves the earlier 0.01 in the device.
  EXPECT_EQ(device.gyro_bias.x, 0.01);
  EXPECT_EQ(base->setCounts().gyro_bias, 1);
}

TEST_F(OrbekUsbSim, StreamDeliversPacketsUntilStopped)
{
  startBase();
  OrbekUsb device;
  ASSERT_TRUE(device.open());

  std::atomic<int> packets{ 0 };
  std::atomic<int> with_twist{ 0 };
  std::atomic<double> twist_x{ 0.0 };
  device.startDataStream([&](const OrbekInterface::StreamCallbackData& data) {
    ++packets;
    if (data.twist)
    {
      twist_x = data.twist->x;
      ++with_twist;
    }
  });
  // Streaming must have begun on the base and twist blocks must be arriving before the command is
  // sent.
  ASSERT_TRUE(waitFor([&] { return base->isStreaming(); }));
  ASSERT_TRUE(waitFor([&] { return with_twist > 5; }));

  ASSERT_TRUE(device.sendDataStreamCmdVel(0.3f, -0.1f, 0.5f, false));
  ASSERT_TRUE(waitFor([&] { return base->hostCommands().velocity_count == 1; }));
  const orbek_sim_base::HostCommands commands = base->hostCommands();
  EXPECT_EQ(commands.last_velocity.x, 0.3f);
  EXPECT_EQ(commands.last_velocity.y, -0.1f);
  EXPECT_EQ(commands.last_velocity.z, 0.5f);
  // A plain velocity command carries mode 17.
  EXPECT_EQ(commands.last_mode, 17);
  EXPECT_EQ(commands.malformed_count, 0);
  // The twist reported back is the commanded 0.3 after a round trip through float32.
  EXPECT_TRUE(waitFor([&] { return twist_x == static_cast<double>(0.3f); }));

  device.stopDataStream();
  // Packets counted at the stop; the 50 ms pause below must add none.
  const int after_stop = packets;
  EXPECT_TRUE(waitFor([&] { return !base->isStreaming(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(packets, after_stop);
  // Stopping the stream leaves the connection open.
  EXPECT_TRUE(device.isOpen());
  EXPECT_TRUE(waitFor([&] { return base->hostCommands().stream_off_count == 1; }));
}

TEST_F(OrbekUsbSim, DestroyingAnOpenDeviceStopsTheStreamFirst)
{
  startBase();
  std::atomic<int> packets{ 0 };
  {
    OrbekUsb device;
    ASSERT_TRUE(device.open());
    device.startDataStream([&](const OrbekInterface::StreamCallbackData&) { ++packets; });
    ASSERT_TRUE(waitFor([&] { return packets > 3; }));
  }
  const int after_destruction = packets;
  // Destruction sent the disable packet after the enable packet that startDataStream sent.
  EXPECT_EQ(streamPacketsAfter(2), std::vector<Bytes>({ { 0x00, 0x80 }, { 0x00, 0x40 } }));
  ASSERT_TRUE(baseReleased());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // No callback after destruction, even once the base has released the connection.
  EXPECT_EQ(packets, after_destruction);

  // Open without a stream: the disable packet alone.
  base->clearRecords();
  {
    OrbekUsb device;
    ASSERT_TRUE(device.open());
  }
  EXPECT_EQ(streamPacketsAfter(1), std::vector<Bytes>({ { 0x00, 0x40 } }));
  ASSERT_TRUE(baseReleased());

  // Closed: nothing at all.
  const int connections = base->connectionCount();
  {
    OrbekUsb never_opened;
  }
  // A device that never opened makes no connection.
  EXPECT_EQ(base->connectionCount(), connections);
  {
    OrbekUsb closed_again;
    ASSERT_TRUE(closed_again.open());
    closed_again.closeDevice();
    ASSERT_TRUE(baseReleased());
    // Records are cleared after the close, so only what the destructor sends would show below.
    base->clearRecords();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(base->streamPacketsReceived().empty());
  EXPECT_TRUE(base->configRequests().empty());
}

TEST_F(OrbekUsbSim, LostBaseReportsClosedAndReconnects)
{
  startBase();
  OrbekUsb device;
  ASSERT_TRUE(device.open());
  std::atomic<int> packets{ 0 };
  device.startDataStream([&](const OrbekInterface::StreamCallbackData&) { ++packets; });
  ASSERT_TRUE(waitFor([&] { return packets > 0; }));

  base->unplug();
  // The device notices the loss by itself and reports closed; open cannot succeed while the base
  // is unplugged.
  ASSERT_TRUE(waitFor([&] { return !device.isOpen(); }));
  EXPECT_FALSE(device.open());

  base->plugIn();
  // open is retried inside the wait until the base accepts again.
  ASSERT_TRUE(waitFor([&] { return device.open(); }));
  const int before = packets;
  // The stream is started again on the new connection.
  device.startDataStream([&](const OrbekInterface::StreamCallbackData&) { ++packets; });
  EXPECT_TRUE(waitFor([&] { return packets > before + 3; }));
}
}  // namespace
}  // namespace test
}  // namespace orbek_driver
