// Test transport: records every write and serves scripted replies, so protocol tests can check
// the bytes on the wire without a base.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include <orbek_driver/byte_order.h>
#include <orbek_driver/orbek_interface.h>

namespace orbek_driver
{
namespace test
{
using Bytes = std::vector<uint8_t>;

// Always open; configuration writes and stream writes succeed, reads find nothing. Tests derive
// from it and override what they watch or serve.
class StubTransport : public OrbekInterface
{
public:
  int type() const override { return 0; }
  int txMaxSize() const override { return 64; }
  int rxMaxSize() const override { return 64; }
  bool open() override { return true; }
  bool isOpen() const override { return true; }
  void closeDevice() override {}
  void startDataStream(StreamCallback callback) override { stream_callback = std::move(callback); }
  void stopDataStream() override {}
  using OrbekInterface::readConfig;
  using OrbekInterface::writeConfig;
  bool writeConfig(const uint8_t*, int, int) override { return true; }
  int readConfig(uint8_t*, int, int) override { return -1; }
  bool writeStream(const uint8_t*, int) override { return true; }
  int readStream(uint8_t*, int) override { return -1; }
};

class FakeOrbek : public StubTransport
{
public:
  struct Transfer
  {
    Bytes bytes;
    int timeout_ms;
  };

  int txMaxSize() const override { return tx_max_size; }

  using StubTransport::readConfig;
  using StubTransport::writeConfig;

  bool writeConfig(const uint8_t* data, int length, int timeout_ms) override
  {
    config_writes.push_back({ Bytes(data, data + length), timeout_ms });
    return config_write_ok;
  }

  // Serves the next scripted reply; none left reads as a transfer error.
  int readConfig(uint8_t* buffer, int capacity, int timeout_ms) override
  {
    read_timeouts.push_back(timeout_ms);
    if (replies.empty())
      return -1;
    const Bytes reply = replies.front();
    replies.pop_front();
    const int length = std::min(static_cast<int>(reply.size()), capacity);
    std::memcpy(buffer, reply.data(), length);
    return length;
  }

  bool writeStream(const uint8_t* data, int length) override
  {
    stream_writes.push_back(Bytes(data, data + length));
    return stream_write_ok;
  }

  int tx_max_size = 64;
  bool config_write_ok = true;
  bool stream_write_ok = true;
  std::deque<Bytes> replies;
  std::vector<Transfer> config_writes;
  std::vector<int> read_timeouts;
  std::vector<Bytes> stream_writes;
};

// Little-endian byte strings for expected packets and scripted replies.
class ByteWriter
{
public:
  ByteWriter& u8(uint8_t v)
  {
    bytes.push_back(v);
    return *this;
  }
  ByteWriter& u16(uint16_t v)
  {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  ByteWriter& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  ByteWriter& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
  ByteWriter& f32(float v)
  {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return u32(bits);
  }
  ByteWriter& zeros(int n)
  {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  Bytes bytes;
};
}  // namespace test
}  // namespace orbek_driver
