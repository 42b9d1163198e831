// Sample traffic shared by the allocation test and the benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include <orbek_driver/orbek_interface.h>

#include "fake_orbek.h"

namespace orbek_driver
{
namespace test
{
// A base-to-host packet that carries every block (124 bytes).
inline Bytes fullBaseToHostPacket()
{
  ByteWriter w;
  w.u16(0x393F);
  for (int i = 0; i < 9; ++i)
    w.i16(static_cast<int16_t>(100 * i - 400));
  w.f32(0.5f).f32(-0.25f).f32(0.125f);
  w.f32(1).f32(2).f32(3);
  w.f32(-1).f32(-2).f32(-3);
  w.u8(1).u8(0).u8(0).u8(1);
  for (int i = 0; i < 6; ++i)
    w.u16(static_cast<uint16_t>(1000 + 100 * i));
  for (int i = 0; i < 16; ++i)
    w.i16(static_cast<int16_t>(i * 1000 - 8000));
  w.f32(24.5f).f32(-1.5f).f32(10.25f).f32(20.0f).u8(51).u8(2);
  w.u8(17).u8(0);
  return w.bytes;
}

// A transport whose writes go nowhere.
class NullTransport : public StubTransport
{
public:
  bool writeStream(const uint8_t* data, int length) override
  {
    bytes_written += static_cast<uint64_t>(length) + data[0];
    return true;
  }

  uint64_t bytes_written = 0;
};

inline void setSampleParams(OrbekInterface& device)
{
  for (int i = 0; i < 13; ++i)
    device.params[i] = 0.001f * (i + 1);
  device.params_valid = true;
}
}  // namespace test
}  // namespace orbek_driver
