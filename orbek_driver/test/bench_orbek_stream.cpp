/*
 * Google Benchmark timings of the stream path on a NullTransport, so no USB device is involved.
 * One benchmark decodes a full base-to-host packet through recvStream() into a callback. The other
 * builds velocity command packets and reports bytes processed or written.
 */
#include <benchmark/benchmark.h>

#include "stream_samples.h"

namespace orbek_driver
{
namespace test
{
namespace
{
void BM_DecodeFullBaseToHostPacket(benchmark::State& state)
{
  NullTransport device;
  setSampleParams(device);
  double sink = 0;
  device.startDataStream([&](const OrbekInterface::StreamCallbackData& data) {
    // Uses one IMU field and one motor field of each decoded packet, so the decode has an
    // observable result.
    sink += data.imu->accel.x + data.motors[0].drive;
  });
  const Bytes packet = fullBaseToHostPacket();
  for (auto _ : state)
  {
    device.recvStream(packet.data(), static_cast<int>(packet.size()));
    benchmark::DoNotOptimize(sink);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(packet.size()));
}
BENCHMARK(BM_DecodeFullBaseToHostPacket);

void BM_SendVelocityCommand(benchmark::State& state)
{
  NullTransport device;
  float x = 0.0f;
  for (auto _ : state)
  {
    x += 0.001f;
    benchmark::DoNotOptimize(device.sendDataStreamCmdVel(x, -0.1f, 0.5f, false));
  }
  benchmark::DoNotOptimize(device.bytes_written);
}
BENCHMARK(BM_SendVelocityCommand);
}  // namespace
}  // namespace test
}  // namespace orbek_driver

BENCHMARK_MAIN();
