// Framing between kopra::UsbDevice and a simulated device on a Unix-domain stream socket.
//
// Private to the simulated transport and the simulated devices: each transfer travels as one frame of
// endpoint number (direction bit stripped), little-endian uint16 payload length, payload. The direction
// follows from who sends. Right after accepting a connection the device sends one empty frame on
// endpoint 0 to say the interface is claimed; a device that is busy closes the connection instead.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kopra
{
namespace sim
{
// Environment variable naming the socket of the simulated device.
constexpr const char* kSocketEnv = "KOPRA_SIM_SOCKET";

constexpr uint8_t kClaimEndpoint = 0;
constexpr uint8_t kMaxEndpoint = 15;
constexpr std::size_t kHeaderSize = 3;
// Far above any transfer of the devices simulated; a larger length means a broken stream.
constexpr std::size_t kMaxPayload = 4096;

// Environment variable that stretches every transfer time-out of the simulated transport and every
// reply delay of the simulated devices by one factor (1 to 1000, default 1). A simulated device is a
// thread on a possibly loaded machine, not hardware: test runs stretch time so that a reply sent at
// once is not lost to scheduling, while late and missing replies keep their relation to the time-outs.
constexpr const char* kTimeScaleEnv = "KOPRA_SIM_TIME_SCALE";

inline double timeScale()
{
  const char* text = std::getenv(kTimeScaleEnv);
  if (text == nullptr)
    return 1.0;
  const double scale = std::strtod(text, nullptr);
  if (!std::isfinite(scale) || scale < 1.0)
    return 1.0;
  return scale > 1000.0 ? 1000.0 : scale;
}

// A time in milliseconds stretched by the time scale; zero and negative (no limit) stay as they are.
inline int scaledMs(int ms)
{
  if (ms <= 0)
    return ms;
  const double scaled = ms * timeScale();
  return scaled >= INT_MAX ? INT_MAX : static_cast<int>(scaled);
}

inline uint8_t endpointNumber(uint8_t endpoint_address)
{
  return endpoint_address & 0x0F;
}

struct Frame
{
  uint8_t endpoint = 0;
  std::vector<uint8_t> payload;
};

inline std::vector<uint8_t> encodeFrame(uint8_t endpoint, const uint8_t* data, std::size_t length)
{
  std::vector<uint8_t> frame(kHeaderSize + length);
  frame[0] = endpointNumber(endpoint);
  frame[1] = static_cast<uint8_t>(length & 0xFF);
  frame[2] = static_cast<uint8_t>((length >> 8) & 0xFF);
  for (std::size_t i = 0; i < length; ++i)
    frame[kHeaderSize + i] = data[i];
  return frame;
}

// Reassembles frames from the bytes of the stream, however they were split by the socket.
class FrameParser
{
public:
  void feed(const uint8_t* data, std::size_t length)
  {
    buffer_.insert(buffer_.end(), data, data + length);
  }

  // Takes the next complete frame; false when none is complete yet or the stream is broken.
  bool next(Frame& frame)
  {
    if (broken_ || buffer_.size() - start_ < kHeaderSize)
      return false;
    const uint8_t* header = buffer_.data() + start_;
    const std::size_t length = static_cast<std::size_t>(header[1]) | (static_cast<std::size_t>(header[2]) << 8);
    if (header[0] > kMaxEndpoint || length > kMaxPayload)
    {
      broken_ = true;
      return false;
    }
    if (buffer_.size() - start_ < kHeaderSize + length)
      return false;
    frame.endpoint = header[0];
    frame.payload.assign(header + kHeaderSize, header + kHeaderSize + length);
    start_ += kHeaderSize + length;
    if (start_ == buffer_.size())
    {
      buffer_.clear();
      start_ = 0;
    }
    else if (start_ > 4 * kMaxPayload)
    {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
    }
    return true;
  }

  // A frame header that no peer of this framing sends: the connection cannot be resynchronised.
  bool broken() const
  {
    return broken_;
  }

private:
  std::vector<uint8_t> buffer_;
  std::size_t start_ = 0;
  bool broken_ = false;
};

// Writes all bytes to a blocking socket without raising SIGPIPE; false when the peer is gone.
inline bool sendAll(int fd, const uint8_t* data, std::size_t length)
{
  while (length > 0)
  {
    const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
    if (sent < 0)
    {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace sim
}  // namespace kopra
