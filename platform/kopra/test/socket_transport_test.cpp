// kopra::UsbDevice over the simulated transport, against a bare fake device.
#include <kopra/usb_device.h>

#include <kopra/sim_framing.h>

#include "fake_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace kopra
{
namespace
{
using test::FakeDevice;
using test::uniqueSocketPath;
using test::waitUntil;
using Bytes = std::vector<uint8_t>;

// Endpoint numbers without the direction bit; reads below address the stream endpoint both as 2
// and as 2 | 0x80 and reach the same incoming transfers.
constexpr uint8_t kConfigEndpoint = 1;
constexpr uint8_t kStreamEndpoint = 2;

// Collects what a read thread delivers.
struct Collector
{
  // Runs on the read thread while the test thread polls count(), hence the lock; each transfer is
  // copied into its own vector, so the collected bytes outlive the callback.
  void operator()(const uint8_t* data, int length)
  {
    std::lock_guard<std::mutex> lock(mutex);
    transfers.emplace_back(data, data + length);
  }
  std::size_t count()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return transfers.size();
  }
  // Public so a wait condition can lock it and inspect transfers directly; transfers is read
  // without it only after the read thread has been stopped.
  std::mutex mutex;
  std::vector<Bytes> transfers;
};

class SocketDeviceTest : public ::testing::Test
{
protected:
  // Each fixture gets its own socket path and points the environment variable at it before any
  // test opens device_, so open goes to the simulated transport.
  SocketDeviceTest() : path_(uniqueSocketPath("dev"))
  {
    ::setenv(sim::kSocketEnv, path_.c_str(), 1);
  }

  bool openDevice()
  {
    return device_.open(UsbDevice::Location{});
  }

  std::string path_;
  UsbDevice device_{ 0x1234, 0x5678, 0 };
};

// Nothing listens on path_, so open fails and every later call fails or does nothing; close is
// called twice to show that a repeated close has no effect.
TEST_F(SocketDeviceTest, WithoutDeviceEverythingFailsCleanly)
{
  EXPECT_FALSE(device_.isOpen());
  EXPECT_FALSE(openDevice());
  EXPECT_FALSE(device_.isOpen());
  const uint8_t request[1] = { 0 };
  uint8_t buffer[64];
  EXPECT_FALSE(device_.bulkWrite(request, 1, kConfigEndpoint, 10));
  EXPECT_LT(device_.bulkRead(buffer, sizeof buffer, kConfigEndpoint, 10), 0);
  EXPECT_FALSE(device_.startBulkReadThread([](const uint8_t*, int) {}, kStreamEndpoint));
  device_.stopBulkReadThread(kStreamEndpoint);
  device_.close();
  device_.close();
  EXPECT_FALSE(device_.isOpen());
}

TEST_F(SocketDeviceTest, OpenFailsWhenTheDeviceDoesNotClaimTheInterface)
{
  // Neither greeting claims the interface: kHangUp drops the connection and kSilent never answers,
  // so open must give up on its own; close resets the device before the next greeting.
  for (const FakeDevice::Greeting greeting : { FakeDevice::Greeting::kHangUp, FakeDevice::Greeting::kSilent })
  {
    FakeDevice fake(path_, greeting);
    EXPECT_FALSE(openDevice());
    EXPECT_FALSE(device_.isOpen());
    device_.close();
  }
}

TEST_F(SocketDeviceTest, RequestsAndRepliesTravelPerEndpoint)
{
  FakeDevice fake(path_);
  ASSERT_TRUE(openDevice());
  EXPECT_TRUE(device_.isOpen());
  EXPECT_TRUE(openDevice());  // already open: no second connection
  EXPECT_EQ(fake.connections(), 1);

  const Bytes request = { 0x15, 0, 0, 0, 0x02, 0x01, 0, 0 };
  ASSERT_TRUE(device_.bulkWrite(request.data(), static_cast<int>(request.size()), kConfigEndpoint, 10));
  const Bytes packet = { 0x00, 0x80 };
  ASSERT_TRUE(device_.bulkWrite(packet.data(), 2, kStreamEndpoint, 10));
  // The fake records frames on its own thread, so the test waits for both before inspecting them
  // in send order.
  ASSERT_TRUE(waitUntil([&] { return fake.receivedCount() == 2; }));
  const std::vector<sim::Frame> frames = fake.received();
  EXPECT_EQ(frames[0].endpoint, kConfigEndpoint);
  EXPECT_EQ(frames[0].payload, request);
  EXPECT_EQ(frames[1].endpoint, kStreamEndpoint);
  EXPECT_EQ(frames[1].payload, packet);

  // A stream transfer queued first does not answer a read of the configuration endpoint.
  ASSERT_TRUE(fake.send(kStreamEndpoint, { 0x01, 0x00, 0xAA }));
  ASSERT_TRUE(fake.send(kConfigEndpoint, { 0x14, 0x01, 0, 0, 0x02, 0x01, 0, 0 }));
  uint8_t buffer[64];
  // The config read skips the stream frame that was queued earlier, and that frame is still
  // waiting when the stream read below asks for it.
  ASSERT_EQ(device_.bulkRead(buffer, sizeof buffer, kConfigEndpoint, 5000), 8);
  EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{ 0x14, 0x01, 0, 0, 0x02, 0x01, 0, 0 }));
  ASSERT_EQ(device_.bulkRead(buffer, sizeof buffer, kStreamEndpoint | 0x80, 5000), 3);
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{ 0x01, 0x00, 0xAA }));

  // Nothing pending: the read times out with a negative count and the device stays open.
  EXPECT_LT(device_.bulkRead(buffer, sizeof buffer, kConfigEndpoint, 10), 0);
  EXPECT_TRUE(device_.isOpen());

  // A transfer larger than the buffer is an error, and is consumed.
  ASSERT_TRUE(fake.send(kConfigEndpoint, Bytes(65, 0x20)));
  // 65 bytes exceed the 64-byte buffer; the next read returning 0 for the empty transfer shows
  // that the oversized transfer was dropped and that an empty transfer counts as success, unlike a
  // time-out.
  EXPECT_LT(device_.bulkRead(buffer, sizeof buffer, kConfigEndpoint, 5000), 0);
  ASSERT_TRUE(fake.send(kConfigEndpoint, {}));
  EXPECT_EQ(device_.bulkRead(buffer, sizeof buffer, kConfigEndpoint, 5000), 0);

  // A reply still queued when the device closes is not read from the closed device. Frames arrive
  // in order, so once the stream transfer sent after it is read, the reply is queued.
  ASSERT_TRUE(fake.send(kConfigEndpoint, { 0x00, 0x01 }));
  ASSERT_TRUE(fake.send(kStreamEndpoint, { 0x00, 0x80 }));
  ASSERT_EQ(device_.bulkRead(buffer, sizeof buffer, kStreamEndpoint, 5000), 2);
  device_.close();
  EXPECT_FALSE(device_.isOpen());
  // Once closed, the queued config reply is not returned and writes fail.
  EXPECT_LT(device_.bulkRead(buffer, sizeof buffer, kConfigEndpoint, 10), 0);
  EXPECT_FALSE(device_.bulkWrite(request.data(), 1, kConfigEndpoint, 10));
  // close also ends the socket connection, and the fake sees this from its side.
  EXPECT_TRUE(waitUntil([&] { return !fake.connected(); }));
}

// Sends 100 stream transfers of 2 to 61 bytes, each filled with its index, with a config frame
// after every tenth that the stream thread must leave alone.
TEST_F(SocketDeviceTest, ReadThreadDeliversEachTransferOnceInOrder)
{
  FakeDevice fake(path_);
  ASSERT_TRUE(openDevice());
  Collector collector;
  ASSERT_TRUE(device_.startBulkReadThread(std::ref(collector), kStreamEndpoint));
  std::vector<Bytes> sent;
  for (int i = 0; i < 100; ++i)
  {
    sent.push_back(Bytes(static_cast<std::size_t>(2 + i % 60), static_cast<uint8_t>(i)));
    ASSERT_TRUE(fake.send(kStreamEndpoint, sent.back()));
    if (i % 10 == 0)
    {
      ASSERT_TRUE(fake.send(kConfigEndpoint, { 0x00 }));  // not for the stream thread
    }
  }
  // The wait only needs at least as many transfers: a duplicate or stray config frame then shows
  // up in the comparison, which runs after stop, when transfers no longer changes.
  ASSERT_TRUE(waitUntil([&] { return collector.count() >= sent.size(); }));
  device_.stopBulkReadThread(kStreamEndpoint);
  EXPECT_EQ(collector.transfers, sent);
}

TEST_F(SocketDeviceTest, StopJoinsTheThreadAndNoCallbackFollows)
{
  FakeDevice fake(path_);
  ASSERT_TRUE(openDevice());
  device_.stopBulkReadThread(kStreamEndpoint);  // no thread: nothing happens

  // The callback sleeps 5 ms between flagging entry and exit, so a stop issued while transfers
  // keep arriving very likely lands during a callback.
  std::atomic<bool> in_callback{ false };
  std::atomic<int> calls{ 0 };
  ASSERT_TRUE(device_.startBulkReadThread(
      [&](const uint8_t*, int) {
        in_callback = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++calls;
        in_callback = false;
      },
      kStreamEndpoint));
  std::atomic<bool> sending{ true };
  std::thread sender([&] {
    while (sending)
    {
      fake.send(kStreamEndpoint, { 0x00, 0x80 });
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ASSERT_TRUE(waitUntil([&] { return calls > 5; }));
  device_.stopBulkReadThread(kStreamEndpoint);
  // False here shows that stop waited for the running callback to return.
  EXPECT_FALSE(in_callback);
  const int calls_at_stop = calls;
  // The sender keeps sending for 100 ms after stop; an unchanged count shows that no callback ran
  // after stop returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  sending = false;
  sender.join();
  EXPECT_EQ(calls, calls_at_stop);
  device_.stopBulkReadThread(kStreamEndpoint);  // stopped twice: nothing happens

  // The endpoint still works for plain reads and for a new thread.
  EXPECT_TRUE(device_.isOpen());
  Collector collector;
  ASSERT_TRUE(device_.startBulkReadThread(std::ref(collector), kStreamEndpoint));
  ASSERT_TRUE(fake.send(kStreamEndpoint, { 0x10, 0x00, 0x05 }));
  // Frames sent while no thread ran may reach the new thread first, so the wait only looks for the
  // last transfer to be the one sent here.
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(collector.mutex);
    return !collector.transfers.empty() && collector.transfers.back() == Bytes{ 0x10, 0x00, 0x05 };
  }));
  device_.close();  // stops the thread too
  EXPECT_FALSE(device_.isOpen());
}

// The callback stops its own thread, so stop must not wait on itself. Two frames are sent, and the
// count staying at 1 for 100 ms shows that no callback followed the stop.
TEST_F(SocketDeviceTest, StopFromTheOwnCallbackDoesNotDeadlock)
{
  FakeDevice fake(path_);
  ASSERT_TRUE(openDevice());
  std::atomic<int> calls{ 0 };
  ASSERT_TRUE(device_.startBulkReadThread(
      [&](const uint8_t*, int) {
        ++calls;
        device_.stopBulkReadThread(kStreamEndpoint);
      },
      kStreamEndpoint));
  ASSERT_TRUE(fake.send(kStreamEndpoint, { 0x00, 0x80 }));
  ASSERT_TRUE(fake.send(kStreamEndpoint, { 0x00, 0x80 }));
  ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(calls, 1);
}

TEST_F(SocketDeviceTest, LostDeviceClosesAndReopensAfterItReturns)
{
  auto fake = std::make_unique<FakeDevice>(path_);
  ASSERT_TRUE(openDevice());
  Collector collector;
  ASSERT_TRUE(device_.startBulkReadThread(std::ref(collector), kStreamEndpoint));

  // The fake drops the connection while the read thread runs; the device must notice the loss and
  // close itself, after which writes and reads fail.
  fake->disconnect();
  ASSERT_TRUE(waitUntil([&] { return !device_.isOpen(); }));
  const uint8_t request[1] = { 0 };
  uint8_t buffer[64];
  EXPECT_FALSE(device_.bulkWrite(request, 1, kConfigEndpoint, 10));
  EXPECT_LT(device_.bulkRead(buffer, sizeof buffer, kConfigEndpoint, 10), 0);

  // Gone entirely: reconnecting fails.
  fake.reset();
  EXPECT_FALSE(openDevice());

  // Back again: a new connection serves requests and a new read thread.
  fake = std::make_unique<FakeDevice>(path_);
  ASSERT_TRUE(openDevice());
  EXPECT_TRUE(device_.isOpen());
  ASSERT_TRUE(device_.bulkWrite(request, 1, kConfigEndpoint, 10));
  ASSERT_TRUE(fake->send(kConfigEndpoint, { 0x00, 0x00, 0x2D, 0x00 }));
  EXPECT_EQ(device_.bulkRead(buffer, sizeof buffer, kConfigEndpoint, 5000), 4);
  Collector second;
  ASSERT_TRUE(device_.startBulkReadThread(std::ref(second), kStreamEndpoint));
  ASSERT_TRUE(fake->send(kStreamEndpoint, { 0x00, 0x10, 0x11 }));
  ASSERT_TRUE(waitUntil([&] { return second.count() == 1; }));
  // The first thread ended with the lost connection, so its collector receives nothing from the
  // new one.
  EXPECT_EQ(collector.count(), 0u);
}

// Two writer threads send 300 packets each to endpoints 1 and 2, while at the same time the fake
// sends 300 stream transfers to the read thread.
TEST_F(SocketDeviceTest, WritesFromAnotherThreadWhileTheReadThreadRuns)
{
  FakeDevice fake(path_);
  ASSERT_TRUE(openDevice());
  Collector collector;
  ASSERT_TRUE(device_.startBulkReadThread(std::ref(collector), kStreamEndpoint));
  constexpr int kCount = 300;
  std::thread device_side([&] {
    for (int i = 0; i < kCount; ++i)
      fake.send(kStreamEndpoint, { static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8) });
  });
  std::vector<std::thread> writers;
  for (uint8_t endpoint : { kConfigEndpoint, kStreamEndpoint })
    writers.emplace_back([&, endpoint] {
      for (int i = 0; i < kCount; ++i)
      {
        const Bytes packet(15, static_cast<uint8_t>(i));
        EXPECT_TRUE(device_.bulkWrite(packet.data(), 15, endpoint, 1000));
      }
    });
  device_side.join();
  for (std::thread& writer : writers)
    writer.join();
  ASSERT_TRUE(waitUntil([&] { return fake.receivedCount() == 2 * kCount && collector.count() == kCount; }));
  // Indexed by endpoint number (1 and 2; index 0 is unused). Each frame must be a whole 15-byte
  // packet holding its writer's next counter, so writes from one thread keep their order and are
  // never mixed with another's. The uint8_t casts wrap both sides at 256 alike.
  int next[3] = { 0, 0, 0 };
  for (const sim::Frame& frame : fake.received())
  {
    ASSERT_EQ(frame.payload, Bytes(15, static_cast<uint8_t>(next[frame.endpoint])));
    ++next[frame.endpoint];
  }
  // The counter travels as two little-endian bytes, so all 300 values differ; i = 299 is {0x2B,
  // 0x01}.
  for (int i = 0; i < kCount; ++i)
    EXPECT_EQ(collector.transfers[static_cast<std::size_t>(i)], (Bytes{ static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8) }));
}

// The device is destroyed while its read thread runs. The fake seeing the connection end, and the
// count staying at 1 after one more send (whose result is ignored), show that destruction stopped
// the thread and closed the connection.
TEST_F(SocketDeviceTest, DestroyingAnOpenStreamingDeviceStopsItsThread)
{
  FakeDevice fake(path_);
  std::atomic<int> calls{ 0 };
  {
    UsbDevice device(0x1234, 0x5678, 0);
    ASSERT_TRUE(device.open(UsbDevice::Location{}));
    ASSERT_TRUE(device.startBulkReadThread([&](const uint8_t*, int) { ++calls; }, kStreamEndpoint));
    ASSERT_TRUE(fake.send(kStreamEndpoint, { 0x00, 0x80 }));
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
  }
  ASSERT_TRUE(waitUntil([&] { return !fake.connected(); }));
  fake.send(kStreamEndpoint, { 0x00, 0x80 });
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kopra
