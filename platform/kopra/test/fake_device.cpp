/*
 * Plays the device side of the simulated framing for tests. One serving thread accepts connections
 * on a Unix-domain socket, greets each one according to greeting_ and parses incoming frames into
 * received_, while tests push frames back with send. mutex_ guards connection_fd_, connections_
 * and received_, which the test thread and the serving thread share.
 */
#include "fake_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace kopra
{
namespace test
{
// The process id and a per-process counter keep paths distinct: tag "x" gives
// /tmp/kopra_x_<pid>_0.sock, then _1.
std::string uniqueSocketPath(const char* tag)
{
  static std::atomic<int> counter{ 0 };
  return "/tmp/kopra_" + std::string(tag) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) +
         ".sock";
}

// Checks every 2 ms for up to 10 s; false means the condition never held in that time.
bool waitUntil(const std::function<bool()>& condition)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition())
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

FakeDevice::FakeDevice(std::string socket_path, Greeting greeting) : path_(std::move(socket_path)), greeting_(greeting)
{
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the field keeps its last zero byte as the terminator; a longer path
  // is cut short.
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  ::unlink(path_.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A failed bind or listen aborts the process.
  if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 4) != 0)
    std::abort();
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { serve(); });
}

FakeDevice::~FakeDevice()
{
  // The serving thread is woken and joined before any descriptor closes, so it never polls a
  // closed one.
  const uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  thread_.join();
  if (connection_fd_ >= 0)
    ::close(connection_fd_);
  ::close(listen_fd_);
  ::close(wake_fd_);
  ::unlink(path_.c_str());
}

bool FakeDevice::connected() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return connection_fd_ >= 0;
}

int FakeDevice::connections() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

bool FakeDevice::send(uint8_t endpoint, const std::vector<uint8_t>& payload)
{
  const std::vector<uint8_t> frame = sim::encodeFrame(endpoint, payload.data(), payload.size());
  std::lock_guard<std::mutex> lock(mutex_);
  // The lock keeps the serving thread from closing the connection during the send; without a
  // connection the result is false.
  return connection_fd_ >= 0 && sim::sendAll(connection_fd_, frame.data(), frame.size());
}

void FakeDevice::disconnect()
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a shutdown, so the serving thread still owns the descriptor and closes it once its recv
  // returns 0.
  if (connection_fd_ >= 0)
    ::shutdown(connection_fd_, SHUT_RDWR);  // the serving thread sees the end and closes
}

std::vector<sim::Frame> FakeDevice::received() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::size_t FakeDevice::receivedCount() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return received_.size();
}

void FakeDevice::serve()
{
  sim::FrameParser parser;
  for (;;)
  {
    // Copied under the lock; poll runs without it so that send and disconnect are not blocked.
    int connection = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connection = connection_fd_;
    }
    pollfd fds[3] = { { wake_fd_, POLLIN, 0 }, { listen_fd_, POLLIN, 0 }, { connection, POLLIN, 0 } };
    if (::poll(fds, connection >= 0 ? 3 : 2, -1) < 0)
      continue;
    if (fds[0].revents & POLLIN)
      return;
    // A hang-up or error also leads into recv, whose zero or negative result closes the
    // connection.
    if (connection >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
    {
      uint8_t buffer[4096];
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      std::lock_guard<std::mutex> lock(mutex_);
      if (n <= 0)
      {
        ::close(connection_fd_);
        connection_fd_ = -1;
        // A fresh parser, so partial bytes from the old connection are never joined to the next
        // one.
        parser = sim::FrameParser();
        continue;
      }
      parser.feed(buffer, static_cast<std::size_t>(n));
      sim::Frame frame;
      while (parser.next(frame))
        received_.push_back(frame);
    }
    if (fds[1].revents & POLLIN)
    {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard<std::mutex> lock(mutex_);
      if (fd < 0)
        continue;
      // A second connection while one is open, and every connection under kHangUp, is closed at
      // once, so the client sees the end instead of a claim.
      if (connection_fd_ >= 0 || greeting_ == Greeting::kHangUp)
      {
        ::close(fd);
        continue;
      }
      connection_fd_ = fd;
      ++connections_;
      // Any other greeting keeps the connection without a claim frame, so the client's open waits
      // until its claim time-out.
      if (greeting_ == Greeting::kClaim)
      {
        const std::vector<uint8_t> claim = sim::encodeFrame(sim::kClaimEndpoint, nullptr, 0);
        sim::sendAll(fd, claim.data(), claim.size());
      }
    }
  }
}

}  // namespace test
}  // namespace kopra
