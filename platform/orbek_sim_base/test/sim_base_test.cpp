// The simulated base as kopra::UsbDevice sees it through the socket transport.
#include <orbek_sim_base/sim_base.h>

#include <kopra/sim_framing.h>
#include <kopra/usb_device.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace orbek_sim_base
{
namespace
{
// Endpoints on the device: requests and their replies go over kConfig, while host packets and the
// stream go over kStream.
constexpr uint8_t kConfig = 1;
constexpr uint8_t kStream = 2;
const auto kLong = std::chrono::milliseconds(10000);

// The process id and a per-process counter keep socket paths distinct across concurrent test runs
// and across fixtures within one run.
std::string uniquePath(const char* tag)
{
  static std::atomic<int> counter{ 0 };
  return "/tmp/orbek_sim_" + std::string(tag) + "_" + std::to_string(::getpid()) + "_" +
         std::to_string(counter++) + ".sock";
}

class SimBaseTest : public ::testing::Test
{
protected:
  // The environment variable points the socket transport at this base's path. The serial, MAC,
  // params, bias, speeds and wake time match the protocol test, so the same expected replies
  // apply.
  SimBaseTest()
  {
    config_.socket_path = uniquePath("base");
    ::setenv(kopra::sim::kSocketEnv, config_.socket_path.c_str(), 1);
    config_.version.serial = 298;
    config_.version.mac = { { 0x0A, 0xB0, 0x00, 0x01, 0xFF, 0x10 } };
    for (std::size_t i = 0; i < config_.params.size(); ++i)
      config_.params[i] = static_cast<float>(1 << i);
    config_.gyro_bias = { 0.5f, -0.25f, 1.0f };
    config_.max_speed = { { 2.0f, -1.0f } };
    config_.wake_time = 0x12345678;
  }

  void startBase()
  {
    base_ = std::make_unique<SimBase>(config_);
    ASSERT_TRUE(base_->start());
  }

  bool openDevice()
  {
    // An empty Location is enough here, because the constructor has already set the socket path in
    // the environment.
    return device_.open(kopra::UsbDevice::Location{});
  }

  // Writes a request and returns the reply, or nothing when none came within the time-out.
  std::optional<Bytes> request(const Bytes& bytes, int timeout_ms = 5000)
  {
    // Only the read waits for the base. A failed write is reported the same way as a missing
    // reply.
    if (!device_.bulkWrite(bytes.data(), static_cast<int>(bytes.size()), kConfig, 10))
      return std::nullopt;
    uint8_t buffer[64];
    // 64 bytes holds every reply these tests expect; the longest is the 56-byte params reply.
    const int n = device_.bulkRead(buffer, sizeof buffer, kConfig, timeout_ms);
    if (n < 0)
      return std::nullopt;
    return Bytes(buffer, buffer + n);
  }

  bool send(const Bytes& packet)
  {
    return device_.bulkWrite(packet.data(), static_cast<int>(packet.size()), kStream, 10);
  }

  SimBaseConfig config_;
  std::unique_ptr<SimBase> base_;
  kopra::UsbDevice device_{ 0x1234, 0x5678, 0 };
};

// Order matters: each set is followed by a get that must show the new value, and the wake time set
// to zero is then read back as zero.
TEST_F(SimBaseTest, AnswersEveryRequestByteForByte)
{
  startBase();
  ASSERT_TRUE(openDevice());
  const Bytes version = { 0x00, 0, 0x2D, 0, 0x01, 0, 0x02, 0, 0x03, 0, 0, 0, 0, 0, 0, 0,
                          0x2A, 0x01, 0, 0, 0, 0, 0, 0, 0x0A, 0xB0, 0x00, 0x01, 0xFF, 0x10 };
  // A set is answered with the matching get's reply id and the stored values: 0x10 gets 0x11, 0x12
  // gets 0x13, 0x15 gets 0x14 and 0x17 gets 0x16.
  const std::vector<std::pair<Bytes, Bytes>> cases = {
    { { 0x00 }, version },
    { { 0x00, 0, 0, 0, 0, 0, 0, 0 }, version },  // the identity utilities' 8-byte form
    { { 0x20 },
      { 0x20, 0,    0,    0,    0, 0, 0x80, 0x3F, 0, 0, 0x00, 0x40, 0, 0, 0x80, 0x40, 0, 0, 0x00, 0x41,
        0,    0,    0x80, 0x41, 0, 0, 0x00, 0x42, 0, 0, 0x80, 0x42, 0, 0, 0x00, 0x43, 0, 0, 0x80, 0x43,
        0,    0,    0x00, 0x44, 0, 0, 0x80, 0x44, 0, 0, 0x00, 0x45, 0, 0, 0x80, 0x45 } },
    { { 0x11 }, { 0x11, 0x01, 0, 0, 0, 0, 0x00, 0x3F, 0, 0, 0x80, 0xBE, 0, 0, 0x80, 0x3F } },
    { { 0x10, 0, 0, 0, 0, 0, 0x80, 0x3E, 0, 0, 0x00, 0x00, 0, 0, 0x80, 0xC0 },
      { 0x11, 0x01, 0, 0, 0, 0, 0x80, 0x3E, 0, 0, 0x00, 0x00, 0, 0, 0x80, 0xC0 } },
    { { 0x11 }, { 0x11, 0x01, 0, 0, 0, 0, 0x80, 0x3E, 0, 0, 0x00, 0x00, 0, 0, 0x80, 0xC0 } },
    { { 0x13 }, { 0x13, 0x01, 0, 0, 0, 0, 0x00, 0x40, 0, 0, 0x80, 0xBF } },
    { { 0x12, 0, 0, 0, 0, 0, 0x80, 0x40, 0, 0, 0x00, 0x3F }, { 0x13, 0x01, 0, 0, 0, 0, 0x80, 0x40, 0, 0, 0x00, 0x3F } },
    { { 0x13 }, { 0x13, 0x01, 0, 0, 0, 0, 0x80, 0x40, 0, 0, 0x00, 0x3F } },
    { { 0x15, 0, 0, 0, 0x02, 0x01, 0, 0 }, { 0x14, 0x01, 0, 0, 0x02, 0x01, 0, 0 } },
    { { 0x16 }, { 0x16, 0x01, 0, 0, 0x78, 0x56, 0x34, 0x12 } },
    { { 0x17, 0, 0, 0, 0x00, 0x00, 0x00, 0x00 }, { 0x16, 0x01, 0, 0, 0, 0, 0, 0 } },
    { { 0x16 }, { 0x16, 0x01, 0, 0, 0, 0, 0, 0 } },
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
  {
    const std::optional<Bytes> reply = request(cases[i].first);
    ASSERT_TRUE(reply) << "case " << i;
    EXPECT_EQ(*reply, cases[i].second) << "case " << i;
  }

  // The base clock runs on from the time set.
  const std::optional<Bytes> time = request({ 0x14 });
  ASSERT_TRUE(time);
  ASSERT_EQ(time->size(), 8u);
  EXPECT_EQ(time->at(0), 0x14);
  // The time 258 was set earlier in the cases. The reply's last four bytes give that time advanced
  // by the seconds run since, and the check allows up to a minute.
  const uint32_t seconds = getU32(time->data() + 4);
  EXPECT_GE(seconds, 258u);
  EXPECT_LE(seconds, 258u + 60u);

  // What the host set is there for inspection, and every request was recorded.
  EXPECT_EQ(base_->gyroBias().x, 0.25f);
  EXPECT_EQ(base_->gyroBias().z, -4.0f);
  EXPECT_EQ(base_->maxSpeed()[0], 4.0f);
  EXPECT_EQ(base_->maxSpeed()[1], 0.5f);
  EXPECT_EQ(base_->wakeTime(), 0u);
  // Each accepted set counts once; gets are not counted.
  const SetCounts counts = base_->setCounts();
  EXPECT_EQ(counts.gyro_bias, 1);
  EXPECT_EQ(counts.max_speed, 1);
  EXPECT_EQ(counts.time, 1);
  EXPECT_EQ(counts.wake_time, 1);
  const std::vector<Bytes> requests = base_->configRequests();
  // One recorded request per case, plus the extra clock read.
  ASSERT_EQ(requests.size(), cases.size() + 1);
  // Requests are kept as the exact bytes sent, set payloads included.
  EXPECT_EQ(requests[4], cases[4].first);

  // An unknown request and a cut-short set go unanswered or are refused.
  EXPECT_FALSE(request({ 0x42 }, 50));
  // A set cut short is refused: byte 1 is zero, and the body still carries the bias stored before.
  EXPECT_EQ(request({ 0x10, 0, 0, 0 }), (Bytes{ 0x11, 0x00, 0, 0, 0, 0, 0x80, 0x3E, 0, 0, 0x00, 0x00, 0, 0, 0x80, 0xC0 }));
}

TEST_F(SimBaseTest, ClockIsHostTimePlusTheOffset)
{
  // Exactly, not trailing by the part of a second the base has run: the host's 10 s limit on the
  // clock difference must be testable at its boundary.
  const auto expectHostPlus = [](const SimBase& base, int64_t offset) {
    // Samples the host clock on both sides of base.clock(). Only when both samples fall in the
    // same second is the expected value unambiguous. After five tries that straddle a second
    // boundary, the test gives up.
    for (int k = 0; k < 5; ++k)
    {
      const int64_t before = std::time(nullptr);
      const int64_t clock = base.clock();
      const int64_t after = std::time(nullptr);
      if (before == after)
      {
        EXPECT_EQ(clock, before + offset);
        return;
      }
    }
    ADD_FAILURE() << "the host clock kept changing its second";
  };
  // The offsets lie on both sides of 10 s, plus a full day. Each is checked when the base is new,
  // again 600 ms later, and again after setClockOffset flips its sign on the running object.
  for (const int64_t offset : { 0, 10, 11, -10, -11, 86400 })
  {
    config_.clock_offset_s = offset;
    // The clock is read here without start().
    SimBase base(config_);
    expectHostPlus(base, offset);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // part of a second on: still exact
    expectHostPlus(base, offset);
    base.setClockOffset(-offset);
    expectHostPlus(base, -offset);
  }
}

TEST_F(SimBaseTest, MisbehavesAsTold)
{
  // A config override applies from the first request; later ones are installed at run time with
  // setReplyOverride.
  config_.reply_overrides[kVersion].length = 25;
  startBase();
  ASSERT_TRUE(openDevice());

  // A short version reply.
  std::optional<Bytes> reply = request({ 0x00 });
  ASSERT_TRUE(reply);
  // Cutting the reply keeps its front, so the serial bytes at offset 16 survive.
  EXPECT_EQ(reply->size(), 25u);
  EXPECT_EQ(reply->at(16), 0x2A);

  // A wrong reply id.
  ReplyOverride wrong_id;
  wrong_id.reply_id = 0x12;
  base_->setReplyOverride(kSetMaxSpeed, wrong_id);
  reply = request({ 0x12, 0, 0, 0, 0, 0, 0x80, 0x40, 0, 0, 0x00, 0x3F });
  ASSERT_TRUE(reply);
  // Only the id byte of the set reply changes.
  EXPECT_EQ(reply->at(0), 0x12);

  // A refused set keeps the old value.
  ReplyOverride refuse;
  refuse.success = 0;
  base_->setReplyOverride(kSetGyroBias, refuse);
  reply = request({ 0x10, 0, 0, 0, 0, 0, 0x80, 0x3E, 0, 0, 0, 0, 0, 0, 0, 0 });
  ASSERT_TRUE(reply);
  // Byte 1 is zero, and the body shows the configured bias, not the one sent.
  EXPECT_EQ(*reply, (Bytes{ 0x11, 0x00, 0, 0, 0, 0, 0x00, 0x3F, 0, 0, 0x80, 0xBE, 0, 0, 0x80, 0x3F }));
  EXPECT_EQ(base_->gyroBias().x, 0.5f);
  EXPECT_EQ(base_->setCounts().gyro_bias, 0);

  // Silence, for two requests only.
  ReplyOverride silent;
  silent.silent = true;
  // count limits the override to two requests, so the third params request is answered normally.
  silent.count = 2;
  base_->setReplyOverride(kParams, silent);
  EXPECT_FALSE(request({ 0x20 }, 50));
  EXPECT_FALSE(request({ 0x20 }, 50));
  reply = request({ 0x20 });
  ASSERT_TRUE(reply);
  // 56 bytes: a 4-byte head and thirteen 4-byte floats.
  EXPECT_EQ(reply->size(), 56u);

  // A late reply misses a short read and is there for the next one.
  ReplyOverride late;
  late.delay_ms = 200;
  base_->setReplyOverride(kWakeTime, late);
  // The 10 ms read gives up before the 200 ms delay ends. The reply is not lost; it is read by the
  // next bulkRead on kConfig.
  EXPECT_FALSE(request({ 0x16 }, 10));
  uint8_t buffer[64];
  EXPECT_EQ(device_.bulkRead(buffer, sizeof buffer, kConfig, 5000), 8);
  EXPECT_EQ(buffer[0], 0x16);

  // Clearing also removes the length override set in the config, so the version reply is back to
  // its full 30 bytes.
  base_->clearReplyOverrides();
  reply = request({ 0x00 });
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->size(), 30u);
}

// Collects the stream as the driver's read thread would see it.
struct StreamCollector
{
  // Runs on the device's read thread; the mutex guards packets against take and count on the test
  // thread.
  void operator()(const uint8_t* data, int length)
  {
    std::lock_guard<std::mutex> lock(mutex);
    packets.emplace_back(data, data + length);
  }
  std::vector<Bytes> take()
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Returns what has arrived and empties the list, so each check sees only packets that came
    // after the previous take.
    return std::exchange(packets, {});
  }
  std::size_t count()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return packets.size();
  }
  std::mutex mutex;
  std::vector<Bytes> packets;
};

TEST_F(SimBaseTest, StreamsBetweenEnableAndDisableAndFollowsCommands)
{
  // At 200 Hz, waiting for ten or more packets stays short.
  config_.stream_rate_hz = 200;
  startBase();
  ASSERT_TRUE(openDevice());
  StreamCollector collector;
  ASSERT_TRUE(device_.startBulkReadThread(std::ref(collector), kStream));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Nothing streams until the 0x8000 enable flag arrives.
  EXPECT_EQ(collector.count(), 0u);  // nothing before the enable packet

  ASSERT_TRUE(send({ 0x00, 0x80 }));
  ASSERT_TRUE(SimBase::waitFor([&] { return collector.count() >= 10; }, kLong));
  EXPECT_TRUE(base_->isStreaming());
  for (const Bytes& packet : collector.take())
    EXPECT_LE(packet.size(), 64u);

  // The velocity command (0.5, -0.25, 1.0), mode 17: the streamed twist and mode follow it.
  ASSERT_TRUE(send({ 0x01, 0x10, 0, 0, 0x00, 0x3F, 0, 0, 0x80, 0xBE, 0, 0, 0x80, 0x3F, 0x11 }));
  // Waiting for the command count, rather than sleeping, ensures the base has taken the command
  // before its content is copied.
  ASSERT_TRUE(SimBase::waitFor([&] { return base_->hostCommands().velocity_count == 1; }, kLong));
  // Starting from the base's own content keeps every other block as sent, so only the twist needs
  // setting to rebuild one full cycle.
  StreamContent expected = base_->streamContent();
  EXPECT_EQ(expected.mode, 17);
  expected.twist = { 0.5f, -0.25f, 1.0f };
  const std::vector<Bytes> cycle = streamPackets(expected, 64);
  collector.take();
  // Three cycles' worth of packets ensures one whole cycle lies inside the run, whichever packet
  // collection started on.
  ASSERT_TRUE(SimBase::waitFor([&] { return collector.count() >= 3 * cycle.size(); }, kLong));
  const std::vector<Bytes> packets = collector.take();
  // std::search requires the cycle's packets to arrive consecutively and in order.
  EXPECT_NE(std::search(packets.begin(), packets.end(), cycle.begin(), cycle.end()), packets.end());

  // Exact content chosen by the test.
  StreamContent content;
  content.blocks = kImuBit | kModeBit;
  content.imu.gyro = { { 0x7FFF, 100, -100 } };
  content.mode = 8;
  // Replaces the streamed content outright. With only IMU and mode enabled, one packet carries
  // both.
  base_->setStreamContent(content);
  const Bytes imu_packet = { 0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0xFF, 0x7F, 0x64, 0x00,
                             0x9C, 0xFF, 0xC8, 0x00, 0x9C, 0xFF, 0x90, 0x01, 0x08 };
  // Packets with the old content may still be arriving, so the wait keeps draining until the
  // newest packet is the expected one.
  ASSERT_TRUE(SimBase::waitFor(
      [&] {
        const std::vector<Bytes> packets = collector.take();
        return !packets.empty() && packets.back() == imu_packet;
      },
      kLong));

  // A packet injected by the test arrives as it is.
  const Bytes short_twist(31, 0x03);
  ASSERT_TRUE(base_->sendStreamPacket(short_twist));
  ASSERT_TRUE(SimBase::waitFor(
      [&] {
        const std::vector<Bytes> packets = collector.take();
        return std::find(packets.begin(), packets.end(), short_twist) != packets.end();
      },
      kLong));

  // After the disable packet nothing more comes.
  ASSERT_TRUE(send({ 0x00, 0x40 }));
  // The 0x4000 flag stops streaming.
  ASSERT_TRUE(SimBase::waitFor([&] { return !base_->isStreaming(); }, kLong));
  // The first pause lets a cycle already under way arrive and be discarded; the second pause must
  // then collect nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  collector.take();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(collector.count(), 0u);
  device_.stopBulkReadThread(kStream);
}

TEST_F(SimBaseTest, RecordsEveryHostPacket)
{
  startBase();
  ASSERT_TRUE(openDevice());
  // The last packet, cut short, is still recorded but is counted as malformed instead of being
  // applied.
  const std::vector<Bytes> sent = {
    { 0x00, 0x01, 0x01 },  // relay on
    { 0x00, 0x08, 0x01 },  // bind start
    { 0x00, 0x08, 0x00 },  // bind stop
    { 0x00, 0x20 },        // suppress wireless
    { 0x01, 0x30, 0, 0, 0x00, 0x3F, 0, 0, 0x80, 0xBE, 0, 0, 0x80, 0x3F, 0x12 },
    { 0x01, 0x10, 0, 0 },  // cut short
  };
  for (const Bytes& packet : sent)
    ASSERT_TRUE(send(packet));
  ASSERT_TRUE(SimBase::waitFor([&] { return base_->streamPacketsReceived().size() == sent.size(); }, kLong));
  EXPECT_EQ(base_->streamPacketsReceived(), sent);
  const HostCommands commands = base_->hostCommands();
  EXPECT_EQ(commands.relay_count, 1);
  EXPECT_EQ(commands.last_relay, 1);
  EXPECT_EQ(commands.bind_start_count, 1);
  EXPECT_EQ(commands.bind_stop_count, 1);
  // Both the 0x2000 packet and the velocity packet, whose flags include 0x2000, count as
  // suppression.
  EXPECT_EQ(commands.suppress_count, 2);
  EXPECT_EQ(commands.velocity_count, 1);
  EXPECT_EQ(commands.last_velocity.y, -0.25f);
  EXPECT_EQ(commands.last_mode, 18);
  EXPECT_EQ(commands.malformed_count, 1);
  // Nothing in this test enabled the stream.
  EXPECT_EQ(commands.stream_on_count, 0);

  // clearRecords empties the host packets, the config requests and the command counters in one
  // call.
  base_->clearRecords();
  EXPECT_TRUE(base_->streamPacketsReceived().empty());
  EXPECT_TRUE(base_->configRequests().empty());
  EXPECT_EQ(base_->hostCommands().velocity_count, 0);
}

TEST_F(SimBaseTest, UnplugsAndComesBack)
{
  startBase();
  ASSERT_TRUE(openDevice());
  // The base may register the connection slightly after open returns, hence the wait.
  EXPECT_TRUE(SimBase::waitFor([&] { return base_->isConnected(); }, kLong));

  // A second device finds the base busy.
  kopra::UsbDevice other(0x1234, 0x5678, 0);
  // The base takes one client at a time, so a second open fails while the first holds it.
  EXPECT_FALSE(other.open(kopra::UsbDevice::Location{}));

  base_->unplug();
  // unplug drops the client, and the device notices this asynchronously.
  ASSERT_TRUE(SimBase::waitFor([&] { return !device_.isOpen(); }, kLong));
  EXPECT_FALSE(base_->isPlugged());
  EXPECT_FALSE(openDevice());

  base_->plugIn();
  ASSERT_TRUE(openDevice());
  EXPECT_TRUE(request({ 0x00 }));
  // Both connections are counted, before and after the replug.
  EXPECT_EQ(base_->connectionCount(), 2);

  // Unplugged for a while by itself.
  base_->unplug(0.3);
  ASSERT_TRUE(SimBase::waitFor([&] { return !device_.isOpen(); }, kLong));
  ASSERT_TRUE(SimBase::waitFor([&] { return openDevice(); }, kLong));
  EXPECT_TRUE(request({ 0x00 }));
}

TEST_F(SimBaseTest, VanishesAfterTheFirstConnectionAsConfigured)
{
  // The base vanishes 0.2 s after the first connection and returns 0.5 s after that.
  config_.vanish_after_s = 0.2;
  config_.return_after_s = 0.5;
  startBase();
  ASSERT_TRUE(openDevice());
  ASSERT_TRUE(SimBase::waitFor([&] { return !device_.isOpen(); }, kLong));
  EXPECT_FALSE(base_->isPlugged());
  ASSERT_TRUE(SimBase::waitFor([&] { return openDevice(); }, kLong));
  EXPECT_TRUE(base_->isPlugged());
  // Only once: the base stays now.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(device_.isOpen());
}

TEST_F(SimBaseTest, StopDropsTheDeviceAndRemovesTheSocket)
{
  startBase();
  ASSERT_TRUE(openDevice());
  base_->stop();
  EXPECT_TRUE(SimBase::waitFor([&] { return !device_.isOpen(); }, kLong));
  // The socket file is gone, so a new open has nothing to connect to.
  EXPECT_NE(::access(config_.socket_path.c_str(), F_OK), 0);
  EXPECT_FALSE(openDevice());
}

TEST_F(SimBaseTest, ProgramServesUntilSignalled)
{
  for (const int signal_number : { SIGTERM, SIGINT })
  {
    // The real program runs in a child process, so the signal ends that process and not the test.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
      // The arguments mix the = form with roslaunch tokens, which the program must skip.
      const std::string socket = "--socket=" + config_.socket_path;
      ::execl(SIM_BASE_PROGRAM, "sim_base", socket.c_str(), "--serial", "0x12a", "--reply-length", "0x00=20",
              "__name:=sim_base", "__log:=/tmp/sim_base.log", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(SimBase::waitFor([&] { return openDevice(); }, kLong));
    const std::optional<Bytes> reply = request({ 0x00 });
    ASSERT_TRUE(reply);
    // The length override cuts the version reply to 20 bytes, and the serial survives in its last
    // four.
    EXPECT_EQ(reply->size(), 20u);
    EXPECT_EQ(getU32(reply->data() + 16), 298u);

    ASSERT_EQ(::kill(child, signal_number), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The program blocks these signals and waits for them, so it must exit normally with status 0
    // instead of being killed.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal_number;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(::access(config_.socket_path.c_str(), F_OK), 0);
    EXPECT_TRUE(SimBase::waitFor([&] { return !device_.isOpen(); }, kLong));
    // Closing readies the device for the next signal's round, which reuses the same socket path.
    device_.close();
  }
}

}  // namespace
}  // namespace orbek_sim_base
