// The stream's send and receive paths run on every command and on the read thread for every
// packet: neither may touch the heap.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "stream_samples.h"

namespace
{
// Counted from any thread; the tests read it before and after the code under test and compare.
std::atomic<long> g_allocations{ 0 };
}

void* operator new(std::size_t size)
{
  ++g_allocations;
  // malloc(0) may return null, so a zero-size request asks for one byte, and only real exhaustion
  // throws.
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
  // Forwards, so array allocations are counted once, through the same path.
  return operator new(size);
}

void operator delete(void* p) noexcept
{
  std::free(p);
}

void operator delete[](void* p) noexcept
{
  std::free(p);
}

// The sized forms free too, so every delete pairs with the malloc above.
void operator delete(void* p, std::size_t) noexcept
{
  std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
  std::free(p);
}

namespace orbek_driver
{
namespace test
{
namespace
{
TEST(NoAllocation, CountingWorks)
{
  // Proves the replacement is linked in; without it the zero counts below would pass without
  // checking anything.
  const long before = g_allocations;
  int* volatile p = new int(3);  // volatile: the pair may not be elided
  delete p;
  EXPECT_EQ(g_allocations - before, 1);
}

TEST(NoAllocation, DecodingAFullPacket)
{
  NullTransport device;
  setSampleParams(device);
  double sum = 0;
  int calls = 0;
  device.startDataStream([&](const OrbekInterface::StreamCallbackData& data) {
    ++calls;
    // Each block is read without a null check because the sample packet carries every block.
    sum += data.imu->gyro.x + data.twist->x + data.motors[3].velocity + data.battery->voltage;
  });
  const Bytes packet = fullBaseToHostPacket();

  const long before = g_allocations;
  for (int i = 0; i < 100; ++i)
    device.recvStream(packet.data(), static_cast<int>(packet.size()));
  EXPECT_EQ(g_allocations - before, 0);
  EXPECT_EQ(calls, 100);
  EXPECT_NE(sum, 0);
}

TEST(NoAllocation, SendingCommands)
{
  NullTransport device;
  bool all_sent = true;
  const long before = g_allocations;
  for (int i = 0; i < 100; ++i)
  {
    all_sent &= device.sendDataStreamCmdVel(0.1f * i, -0.2f, 0.3f, i % 2 == 0);
    all_sent &= device.sendDataStreamCmdVelRaw(0.1f, 0.2f, 0.3f, false);
    all_sent &= device.sendDataStreamCmdRelay(true);
    all_sent &= device.sendDataStreamEnable();
  }
  EXPECT_EQ(g_allocations - before, 0);
  EXPECT_TRUE(all_sent);
  // Shows the commands reached the transport, so the zero count is not because nothing was sent.
  EXPECT_GT(device.bytes_written, 0u);
}
}  // namespace
}  // namespace test
}  // namespace orbek_driver
