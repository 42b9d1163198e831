// Transport to a simulated device on a Unix-domain stream socket (see kopra/sim_framing.h).
//
// One receiver thread reads the socket and sorts the frames into one queue per endpoint, since a single
// connection carries every endpoint; reads wait on their endpoint's queue.
#include "usb_transport.h"

#include <kopra/sim_framing.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace kopra
{
namespace
{
using Clock = std::chrono::steady_clock;

// How long open waits for the device to claim the interface.
constexpr int kClaimTimeoutMs = 2000;
// Transfers kept per endpoint when nobody reads them; the oldest are dropped beyond.
constexpr std::size_t kMaxQueuedTransfers = 1024;

// Open connects, starts receive() and waits for the device's claim frame. Writes go straight to
// the non-blocking socket under write_mutex_, while reads only wait on queues_, which the receiver
// fills. queue_mutex_ guards queues_, claimed_ and interrupts_, and queue_changed_ wakes every
// waiter on any change.
class SocketTransport : public UsbTransport
{
public:
  explicit SocketTransport(std::string socket_path) : socket_path_(std::move(socket_path))
  {
  }

  ~SocketTransport() override
  {
    close();
  }

  // The location, ids and interface are ignored: whatever device listens on the socket is the
  // device.
  bool open(const UsbDevice::Location& /*location*/, uint16_t /*vendor_id*/, uint16_t /*product_id*/,
            uint8_t /*interface*/) override
  {
    close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for a terminating zero, which the zeroed address supplies, so a path
    // that fills it exactly is rejected.
    if (socket_path_.empty() || socket_path_.size() >= sizeof address.sun_path)
      return false;
    std::memcpy(address.sun_path, socket_path_.data(), socket_path_.size());

    // Non-blocking, so bulkWrite can bound its waits with poll and the receiver's recv never
    // blocks past a wake-up.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // close writes to this descriptor to make the receiver's poll return.
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0 || wake_fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    {
      release();
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      // Cleared before the receiver starts, so no transfer or claim from an earlier connection is
      // counted for this one.
      for (auto& queue : queues_)
        queue.clear();
      claimed_ = false;
      lost_ = false;
    }
    receiver_ = std::thread([this] { receive(); });

    std::unique_lock<std::mutex> lock(queue_mutex_);
    // Succeeds only if the claim arrives within the scaled 2000 ms and the connection was not
    // lost. A busy device closing the socket makes the receiver set lost_, which ends the wait
    // early.
    const bool claimed = queue_changed_.wait_for(lock, std::chrono::milliseconds(sim::scaledMs(kClaimTimeoutMs)),
                                                 [this] { return claimed_ || lost_; }) &&
                         claimed_ && !lost_;
    lock.unlock();
    if (!claimed)
    {
      close();
      return false;
    }
    // Set only after the claim, so isOpen stays false during the handshake.
    open_ = true;
    return true;
  }

  bool isOpen() const override
  {
    return open_ && !lost_;
  }

  void close() override
  {
    stopAllReadThreads();
    open_ = false;
    if (receiver_.joinable())
    {
      // One eventfd write makes the receiver's poll report the wake-up, so that the join below
      // returns.
      const uint64_t one = 1;
      (void)!::write(wake_fd_, &one, sizeof one);
      receiver_.join();
    }
    release();
  }

  bool bulkWrite(const uint8_t* data, int length, uint8_t endpoint, int timeout_ms) override
  {
    // A payload above kMaxPayload would make the peer's parser mark the stream broken, so such a
    // write is refused before anything is sent.
    if (!isOpen() || length < 0 || (length > 0 && data == nullptr) ||
        static_cast<std::size_t>(length) > sim::kMaxPayload)
      return false;
    const std::vector<uint8_t> frame = sim::encodeFrame(endpoint, data, static_cast<std::size_t>(length));
    timeout_ms = sim::scaledMs(timeout_ms);
    // Writers are serialised so that the bytes of two frames never interleave on the stream.
    std::lock_guard<std::mutex> lock(write_mutex_);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::size_t sent = 0;
    while (sent < frame.size())
    {
      const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (n > 0)
      {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      // Any error other than a full socket buffer, such as the device having closed, ends the
      // connection for every user.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      {
        markLost();
        return false;
      }
      // -1 waits without limit. Otherwise this is the time left: a 1000 ms time-out at scale 2
      // becomes 2000 ms, and after 300 ms spent 1700 ms remain.
      int wait_ms = -1;
      if (timeout_ms > 0)
      {
        wait_ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (wait_ms <= 0)
        {
          // Half a frame on the wire cannot be taken back: the connection is unusable.
          if (sent > 0)
            markLost();
          // When nothing has been sent yet, the frame is simply dropped and the connection stays
          // usable.
          return false;
        }
      }
      pollfd writable{ fd_, POLLOUT, 0 };
      ::poll(&writable, 1, wait_ms);
    }
    return true;
  }

  int bulkRead(uint8_t* buffer, int capacity, uint8_t endpoint, int timeout_ms) override
  {
    if (capacity < 0 || (capacity > 0 && buffer == nullptr))
      return kErrorInvalidParam;
    // A closed device has no transfers to give, not even those left from its last connection.
    if (!open_)
      return kErrorNoDevice;
    // Only the endpoint number selects the queue, so addresses 0x81 and 0x01 read the same queue.
    const std::size_t number = sim::endpointNumber(endpoint);
    timeout_ms = sim::scaledMs(timeout_ms);
    std::unique_lock<std::mutex> lock(queue_mutex_);
    // A snapshot of the interrupt counter; a later interruptReads on this endpoint changes the
    // counter and ends the wait.
    const uint64_t interrupts = interrupts_[number];
    auto ready = [&] { return !open_ || lost_ || !queues_[number].empty() || interrupts_[number] != interrupts; };
    if (timeout_ms > 0)
      queue_changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
    else
      queue_changed_.wait(lock, ready);

    auto& queue = queues_[number];
    // Queued transfers are handed out even after the connection is lost, so data received before
    // the loss still reaches the caller.
    if (!queue.empty())
    {
      const std::vector<uint8_t> transfer = std::move(queue.front());
      queue.pop_front();
      // The transfer is popped even when it does not fit: 100 queued bytes with capacity 64 give
      // kErrorOverflow, and the next read gets the next transfer.
      if (transfer.size() > static_cast<std::size_t>(capacity))
        return kErrorOverflow;
      std::copy(transfer.begin(), transfer.end(), buffer);
      return static_cast<int>(transfer.size());
    }
    if (!open_ || lost_)
      return kErrorNoDevice;
    // The order of results is queued data, then a lost or closed device, then an interrupt, then a
    // time-out.
    return interrupts_[number] != interrupts ? kErrorInterrupted : kErrorTimeout;
  }

protected:
  // The counter changes under the lock and every waiter wakes, so a read holding the old snapshot
  // returns kErrorInterrupted.
  void interruptReads(uint8_t endpoint) override
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    ++interrupts_[sim::endpointNumber(endpoint)];
    queue_changed_.notify_all();
  }

private:
  // Called by writers and by the receiver when it ends; lost_ is set under queue_mutex_ so that a
  // waiting read cannot miss the wake-up.
  void markLost()
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    lost_ = true;
    ::shutdown(fd_, SHUT_RDWR);  // the receiver and the device see the end at once
    queue_changed_.notify_all();
  }

  // Only this thread reads fd_. It ends on a wake-up, the end of the stream, a socket error or a
  // broken frame header, and marks the connection lost in every case but the wake-up.
  void receive()
  {
    sim::FrameParser parser;
    std::vector<uint8_t> buffer(4096);
    for (;;)
    {
      pollfd fds[2] = { { fd_, POLLIN, 0 }, { wake_fd_, POLLIN, 0 } };
      if (::poll(fds, 2, -1) < 0)
      {
        if (errno == EINTR)
          continue;
        break;
      }
      // The wake-up is checked before data, so close is not held back by pending bytes.
      if (fds[1].revents & POLLIN)
        return;  // closing
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        continue;
      if (n <= 0)
        break;
      parser.feed(buffer.data(), static_cast<std::size_t>(n));
      std::lock_guard<std::mutex> lock(queue_mutex_);
      sim::Frame frame;
      while (parser.next(frame))
      {
        // Every frame on endpoint 0, whatever its payload, counts as the claim and is never
        // queued.
        if (frame.endpoint == sim::kClaimEndpoint)
        {
          claimed_ = true;
          continue;
        }
        auto& queue = queues_[frame.endpoint];
        // A full queue drops its oldest transfer, so each endpoint keeps at most 1024.
        if (queue.size() >= kMaxQueuedTransfers)
          queue.pop_front();
        queue.push_back(std::move(frame.payload));
      }
      // Frames parsed before a broken header are still queued and announced before the loss is
      // marked.
      queue_changed_.notify_all();
      if (parser.broken())
        break;
    }
    markLost();
  }

  // Resetting the descriptors to -1 makes a second call harmless.
  void release()
  {
    if (fd_ >= 0)
      ::close(fd_);
    if (wake_fd_ >= 0)
      ::close(wake_fd_);
    fd_ = -1;
    wake_fd_ = -1;
  }

  const std::string socket_path_;
  int fd_ = -1;
  int wake_fd_ = -1;
  std::thread receiver_;
  std::atomic<bool> open_{ false };
  std::atomic<bool> lost_{ false };
  std::mutex write_mutex_;
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  bool claimed_ = false;
  std::array<std::deque<std::vector<uint8_t>>, sim::kMaxEndpoint + 1> queues_;
  // interruptReads raises these per-endpoint counters; only a change matters, never the value
  // itself.
  std::array<uint64_t, sim::kMaxEndpoint + 1> interrupts_{};
};

}  // namespace

std::unique_ptr<UsbTransport> makeSocketTransport(const std::string& socket_path)
{
  return std::make_unique<SocketTransport>(socket_path);
}

}  // namespace kopra
