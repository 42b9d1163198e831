/*
 * Simulates a device base over a Unix stream socket: it accepts one connection, answers framed
 * configuration requests on endpoint 1 and, when asked, streams packets on endpoint 2 at a set
 * rate. SimBase forwards to Impl, whose single serving thread reads, writes and closes the
 * sockets. All state sits behind one mutex that the thread releases only while in poll, and the
 * public getters and setters take that same mutex. Other threads hand work to the thread by
 * queueing it and writing to an eventfd, which ends poll early so runDue applies it. Reply
 * overrides, unplugging and vanishing inject faults, and records of everything received stay
 * available for inspection.
 */
#include <orbek_sim_base/sim_base.h>

#include <kopra/sim_framing.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

namespace orbek_sim_base
{
namespace
{
using Clock = std::chrono::steady_clock;

// Records kept for inspection; the oldest go first so that a long run does not grow without bound.
constexpr std::size_t kMaxRecords = 100000;
// A device that stops reading for this long is dropped rather than blocking the base.
constexpr int kSendTimeoutMs = 2000;

// Converts fractional seconds to a steady_clock duration.
Clock::duration seconds(double s)
{
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

template <typename T>
void record(std::deque<T>& records, T item)
{
  // At the cap, each new record pushes out the oldest.
  if (records.size() >= kMaxRecords)
    records.pop_front();
  records.push_back(std::move(item));
}

Vec3f readVec3(const Bytes& bytes, std::size_t offset)
{
  // Reads three floats at offset, offset+4 and offset+8, so the caller must guarantee offset+12
  // bytes; the set-gyro-bias request checks size >= 16 with offset 4.
  return Vec3f{getF32(&bytes[offset]), getF32(&bytes[offset + 4]), getF32(&bytes[offset + 8])};
}

}  // namespace

// Public members are the ones SimBase reads and writes under lock(). The private ones belong to
// the serving thread, or are touched under the mutex.
class SimBase::Impl
{
public:
  explicit Impl(SimBaseConfig config) : config_(std::move(config))
  {
  }

  ~Impl()
  {
    stop();
  }

  bool start()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Calling start again while the thread runs is a no-op that reports success.
    if (thread_.joinable())
      return true;
    if (!openListener())
      return false;
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0)
    {
      // A failed start leaves no socket bound.
      closeListener();
      return false;
    }
    // Reset so the base can start again after a stop.
    stopping_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
  }

  void stop()
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!thread_.joinable())
        return;
      // The flag is set while holding the mutex, but the mutex is released before join: serve
      // needs the mutex to see the flag and return, so joining while holding it would deadlock.
      stopping_ = true;
    }
    wake();
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    // Descriptors are closed only after the thread has ended, so nothing polls them as they close.
    dropConnection();
    closeListener();
    ::close(wake_fd_);
    wake_fd_ = -1;
    // Wakes any setPlugged caller still waiting.
    state_changed_.notify_all();
  }

  void setPlugged(bool plugged, double return_after_s)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    plugged_ = plugged;
    // A negative return_after_s means never come back; plugIn passes -1, so it also clears any
    // pending return.
    return_at_ = (!plugged && return_after_s >= 0) ? Clock::now() + seconds(return_after_s) : Clock::time_point::max();
    if (!thread_.joinable())
      return;
    // The thread applies the new state in runDue; waiting until plug_applied_ reaches this
    // request's number means that, on return, the listener and connection already match, unless
    // stopping or 5 seconds pass.
    const uint64_t request = ++plug_requests_;
    wake();
    state_changed_.wait_for(lock, std::chrono::seconds(5),
                            [&] { return plug_applied_ >= request || stopping_ || !thread_.joinable(); });
  }

  // Queued for the serving thread, the only one that writes to or closes the connection.
  bool sendStreamPacket(const Bytes& packet)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A queued packet is discarded if the connection drops before runDue sends it, because
    // dropConnection clears injected_.
    if (connection_fd_ < 0)
      return false;
    injected_.push_back(packet);
    wake();
    return true;
  }

  std::unique_lock<std::mutex> lock() const
  {
    return std::unique_lock<std::mutex>(mutex_);
  }

  // The base clock is the host clock moved by a whole number of seconds, so it ticks with the
  // host's seconds and a given offset is exactly the difference the host sees.
  uint32_t clockNow() const
  {
    // Clamped to the uint32 range: host time 1000 with offset -2000 gives 0 rather than wrapping.
    const int64_t now = static_cast<int64_t>(std::time(nullptr)) + config_.clock_offset_s;
    return static_cast<uint32_t>(std::clamp<int64_t>(now, 0, UINT32_MAX));
  }

  void setClock(uint32_t value)
  {
    // Stores only an offset, so the clock reads `value` now and then keeps advancing: value 500 at
    // host time 1000 stores offset -500.
    config_.clock_offset_s = static_cast<int64_t>(value) - static_cast<int64_t>(std::time(nullptr));
  }

  // Guards every member of Impl; the serving thread holds it except while in poll.
  mutable std::mutex mutex_;
  std::condition_variable state_changed_;
  SimBaseConfig config_;
  SetCounts set_counts_;
  HostCommands commands_;
  // Raw payloads of endpoint-1 frames, including empty and unknown requests.
  std::deque<Bytes> config_requests_;
  std::deque<Bytes> stream_received_;
  bool streaming_ = false;
  uint64_t packets_sent_ = 0;
  int connection_count_ = 0;
  bool plugged_ = true;
  // Clock::time_point::max() means no return is scheduled; vanish_at_ uses the same convention.
  Clock::time_point return_at_ = Clock::time_point::max();
  Clock::time_point vanish_at_ = Clock::time_point::max();
  // Set on the first claimed connection, so the vanish timer is armed only once per Impl, not once
  // per connection.
  bool vanish_scheduled_ = false;

private:
  // Delayed replies wait in pending_ in arrival order, and runDue sends only from the front, so a
  // short delay queued behind a longer one waits for it.
  struct PendingReply
  {
    Clock::time_point due;
    Bytes reply;
  };

  void wake()
  {
    const uint64_t one = 1;
    // Adds 1 to the eventfd counter, which makes poll in serve return; skipped while not running.
    if (wake_fd_ >= 0)
      (void)!::write(wake_fd_, &one, sizeof one);
  }

  bool openListener()
  {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy must leave room for the terminating null inside the zeroed sun_path.
    if (config_.socket_path.empty() || config_.socket_path.size() >= sizeof address.sun_path)
      return false;
    std::copy(config_.socket_path.begin(), config_.socket_path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
      return false;
    ::unlink(config_.socket_path.c_str());
    // The stale file is unlinked first so a socket left from an earlier run does not make bind
    // fail.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
    {
      ::close(fd);
      return false;
    }
    listen_fd_ = fd;
    return true;
  }

  // Also removes the socket file, so while unplugged a connect attempt fails as if no device were
  // present.
  void closeListener()
  {
    if (listen_fd_ < 0)
      return;
    ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink(config_.socket_path.c_str());
  }

  // Resets every per-connection item: streaming stops, delayed replies and injected packets are
  // discarded, and the parser is reset so a partial frame never carries over to the next
  // connection.
  void dropConnection()
  {
    if (connection_fd_ >= 0)
      ::close(connection_fd_);
    connection_fd_ = -1;
    streaming_ = false;
    pending_.clear();
    injected_.clear();
    parser_ = kopra::sim::FrameParser();
  }

  // On any send failure, including the SO_SNDTIMEO timeout, the connection is dropped; callers
  // must check connection_fd_ before sending again.
  bool sendFrame(uint8_t endpoint, const Bytes& payload)
  {
    const std::vector<uint8_t> frame = kopra::sim::encodeFrame(endpoint, payload.data(), payload.size());
    if (kopra::sim::sendAll(connection_fd_, frame.data(), frame.size()))
      return true;
    dropConnection();
    return false;
  }

  void acceptConnection()
  {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      return;
    // A second client is accepted and closed at once, so it sees the connection end rather than
    // hang in the backlog.
    if (connection_fd_ >= 0)
    {
      ::close(fd);  // busy: one device connection at a time
      return;
    }
    // 2000 ms becomes {2 s, 0 µs}.
    timeval timeout{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    connection_fd_ = fd;
    ++connection_count_;
    // The first frame on every connection is an empty one on the claim endpoint.
    if (!sendFrame(kopra::sim::kClaimEndpoint, Bytes()))
      return;
    if (!vanish_scheduled_ && config_.vanish_after_s >= 0)
    {
      vanish_scheduled_ = true;
      vanish_at_ = Clock::now() + seconds(config_.vanish_after_s);
    }
  }

  void receive()
  {
    uint8_t buffer[4096];
    const ssize_t received = ::recv(connection_fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    // 0 means the peer closed; EAGAIN, EWOULDBLOCK and EINTR mean nothing to read yet and are not
    // errors.
    if (received == 0 || (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
    {
      dropConnection();
      return;
    }
    if (received < 0)
      return;
    parser_.feed(buffer, static_cast<std::size_t>(received));
    kopra::sim::Frame frame;
    // Stops as soon as a handler's failed send drops the connection. Frames on endpoints other
    // than 1 and 2 are ignored.
    while (connection_fd_ >= 0 && parser_.next(frame))
    {
      if (frame.endpoint == 1)
        handleRequest(frame.payload);
      else if (frame.endpoint == 2)
        handleStreamPacket(frame.payload);
    }
    if (parser_.broken())
      dropConnection();
  }

  void handleRequest(const Bytes& request)
  {
    // Recorded before any check, so even empty and unknown requests appear in the records.
    record(config_requests_, request);
    if (request.empty())
      return;
    const uint8_t id = request[0];
    ReplyOverride fault;
    const auto found = config_.reply_overrides.find(id);
    if (found != config_.reply_overrides.end())
    {
      fault = found->second;
      // A positive count is a use count: count 1 applies the override to one request, after which
      // it is removed. A count of 0 or less never expires.
      if (found->second.count > 0 && --found->second.count == 0)
        config_.reply_overrides.erase(found);
    }
    // Refusal happens only when an override sets success to exactly 0; the set is then not
    // applied, and the reply carries the unchanged value and accepted=false.
    const bool refused = fault.success == 0;

    Bytes reply;
    switch (id)
    {
      case kVersion:
        reply = versionReply(config_.version);
        break;
      case kParams:
        reply = paramsReply(config_.params);
        break;
      case kGyroBias:
        reply = gyroBiasReply(config_.gyro_bias, true);
        break;
      case kSetGyroBias:
      {
        // The value starts at byte 4, and three floats need bytes 4 to 15.
        const bool accepted = request.size() >= 16 && !refused;
        if (accepted)
        {
          config_.gyro_bias = readVec3(request, 4);
          ++set_counts_.gyro_bias;
        }
        reply = gyroBiasReply(config_.gyro_bias, accepted);
        break;
      }
      case kMaxSpeed:
        reply = maxSpeedReply(config_.max_speed[0], config_.max_speed[1], true);
        break;
      case kSetMaxSpeed:
      {
        // Two floats at bytes 4 to 11.
        const bool accepted = request.size() >= 12 && !refused;
        if (accepted)
        {
          config_.max_speed = {{getF32(&request[4]), getF32(&request[8])}};
          ++set_counts_.max_speed;
        }
        reply = maxSpeedReply(config_.max_speed[0], config_.max_speed[1], accepted);
        break;
      }
      case kTime:
        reply = timeReply(kTime, clockNow(), true);
        break;
      case kSetTime:
      {
        // A uint32 at bytes 4 to 7.
        const bool accepted = request.size() >= 8 && !refused;
        if (accepted)
        {
          setClock(getU32(&request[4]));
          ++set_counts_.time;
        }
        // The set-time reply reuses the kTime id and carries the clock after the change.
        reply = timeReply(kTime, clockNow(), accepted);
        break;
      }
      case kWakeTime:
        reply = timeReply(kWakeTime, config_.wake_time, true);
        break;
      case kSetWakeTime:
      {
        const bool accepted = request.size() >= 8 && !refused;
        if (accepted)
        {
          config_.wake_time = getU32(&request[4]);
          ++set_counts_.wake_time;
        }
        reply = timeReply(kWakeTime, config_.wake_time, accepted);
        break;
      }
      default:
        return;  // unknown requests go unanswered
    }

    // Overrides apply in this order, after the normal reply is built: silence, reply id, byte 1,
    // then length, so a short length can cut the bytes just written.
    if (fault.silent)
      return;
    if (fault.reply_id >= 0)
      reply[0] = static_cast<uint8_t>(fault.reply_id);
    if (fault.success >= 0)
      reply[1] = static_cast<uint8_t>(fault.success);
    if (fault.length >= 0)
      reply.resize(static_cast<std::size_t>(fault.length), 0);
    if (fault.delay_ms > 0)
    {
      // A delayed reply is lost if the connection drops before it is due.
      const auto delay = std::chrono::milliseconds(kopra::sim::scaledMs(fault.delay_ms));
      pending_.push_back({Clock::now() + delay, std::move(reply)});
    }
    else
      sendFrame(1, reply);
  }

  void handleStreamPacket(const Bytes& bytes)
  {
    // Raw bytes are recorded even when the packet fails to parse; a malformed packet changes
    // nothing but its counter.
    record(stream_received_, bytes);
    HostPacket packet;
    if (!parseHostPacket(bytes.data(), static_cast<int>(bytes.size()), packet))
    {
      ++commands_.malformed_count;
      return;
    }
    if (packet.flags & kCmdStreamOnBit)
    {
      ++commands_.stream_on_count;
      // A repeated stream-on while already streaming leaves next_tick_ alone, so the schedule does
      // not shift.
      if (!streaming_)
        next_tick_ = Clock::now();
      streaming_ = true;
    }
    // Checked after stream-on, so a packet with both bits set leaves streaming off.
    if (packet.flags & kCmdStreamOffBit)
    {
      ++commands_.stream_off_count;
      streaming_ = false;
    }
    if (packet.flags & kCmdVelocityBit)
    {
      ++commands_.velocity_count;
      commands_.last_velocity = packet.velocity;
    }
    if (packet.flags & kCmdModeBit)
    {
      commands_.last_mode = packet.mode;
      // Makes the streamed mode byte follow the commanded mode.
      config_.stream.mode = packet.mode;
    }
    if (packet.flags & kCmdRelayBit)
    {
      ++commands_.relay_count;
      commands_.last_relay = packet.relay;
    }
    if (packet.flags & kCmdBindBit)
    {
      // A nonzero bind counts as a start, zero as a stop.
      ++(packet.bind ? commands_.bind_start_count : commands_.bind_stop_count);
      config_.stream.bind = packet.bind;
    }
    if (packet.flags & kCmdSuppressWirelessBit)
      ++commands_.suppress_count;
  }

  void sendStreamCycle()
  {
    // Works on a copy, so substituting the commanded twist never changes the configured stream.
    StreamContent content = config_.stream;
    if (config_.twist_follows_command)
      content.twist = commands_.last_velocity;
    for (const Bytes& packet : streamPackets(content, config_.max_packet))
    {
      // A failed send has already dropped the connection, so the rest of the cycle is skipped.
      if (!sendFrame(2, packet))
        return;
      ++packets_sent_;
    }
  }

  // Does whatever is due and returns how long poll may wait.
  int runDue()
  {
    // One pass handles, in order: the vanish and return timers, matching the listener to the
    // plugged state, acknowledging plug requests, due delayed replies, injected packets, then one
    // stream cycle if due.
    const Clock::time_point now = Clock::now();
    if (now >= vanish_at_)
    {
      // Reset to max so a vanish fires only once.
      vanish_at_ = Clock::time_point::max();
      plugged_ = false;
      return_at_ = config_.return_after_s >= 0 ? now + seconds(config_.return_after_s) : Clock::time_point::max();
    }
    if (!plugged_ && now >= return_at_)
    {
      plugged_ = true;
      return_at_ = Clock::time_point::max();
    }
    if (plugged_ && listen_fd_ < 0)
      openListener();
    if (!plugged_)
    {
      dropConnection();
      closeListener();
    }
    // Acknowledged only after the listener and connection match plugged_, which is what setPlugged
    // waits for.
    if (plug_applied_ != plug_requests_)
    {
      plug_applied_ = plug_requests_;
      state_changed_.notify_all();
    }

    while (connection_fd_ >= 0 && !pending_.empty() && pending_.front().due <= now)
    {
      const Bytes reply = std::move(pending_.front().reply);
      pending_.pop_front();
      sendFrame(1, reply);
    }
    while (connection_fd_ >= 0 && !injected_.empty())
    {
      const Bytes packet = std::move(injected_.front());
      injected_.pop_front();
      if (sendFrame(2, packet))
        ++packets_sent_;
    }
    // The rate is floored at 0.001 Hz before dividing. At 100 Hz the period is 10 ms, so the
    // catch-up below gives up once more than 100 ms behind.
    const Clock::duration period = seconds(1.0 / std::max(config_.stream_rate_hz, 0.001));
    if (connection_fd_ >= 0 && streaming_ && now >= next_tick_)
    {
      sendStreamCycle();
      next_tick_ += period;
      // poll() waits whole milliseconds, so a fast stream falls a little behind on every tick: catch
      // up on the next wake-up to hold the mean rate, and start afresh only when far behind.
      if (next_tick_ + 10 * period < now)
        next_tick_ = now + period;
    }

    Clock::time_point next = now + std::chrono::milliseconds(100);
    if (!pending_.empty())
      next = std::min(next, pending_.front().due);
    if (streaming_)
      next = std::min(next, next_tick_);
    next = std::min({next, vanish_at_, return_at_});
    if (plugged_ && listen_fd_ < 0)
      next = std::min(next, now + std::chrono::milliseconds(20));  // retry binding
    if (next <= now)
      return 0;
    // Rounded up so poll never wakes before the due time; 3.2 ms becomes 4, and the result always
    // lies between 1 and 100.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::clamp<int64_t>(wait, 1, 100));
  }

  void serve()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_)
    {
      const int timeout_ms = runDue();
      // poll ignores a descriptor of -1, so a closed listener or missing connection simply drops
      // out of the set.
      pollfd fds[3] = {{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}, {connection_fd_, POLLIN, 0}};
      lock.unlock();
      // The descriptors are closed only by this thread (or after it ended), so polling them unlocked is safe.
      const int ready = ::poll(fds, 3, timeout_ms);
      lock.lock();
      if (ready <= 0)
        continue;
      if (fds[0].revents & POLLIN)
      {
        // Reading resets the eventfd counter; otherwise it stays readable and poll would spin.
        uint64_t count = 0;
        (void)!::read(wake_fd_, &count, sizeof count);
      }
      // Compared with the current descriptor because runDue may have replaced it since the poll
      // set was built. Receive runs before accept, so a connection dropped here frees the slot for
      // a client waiting in the same pass.
      if (fds[2].fd >= 0 && fds[2].fd == connection_fd_ && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
        receive();
      if (fds[1].fd >= 0 && fds[1].fd == listen_fd_ && (fds[1].revents & POLLIN))
        acceptConnection();
    }
    // Lets setPlugged waiters see that serving has ended.
    state_changed_.notify_all();
  }

  std::thread thread_;
  bool stopping_ = false;
  int wake_fd_ = -1;
  int listen_fd_ = -1;
  int connection_fd_ = -1;
  kopra::sim::FrameParser parser_;
  std::deque<PendingReply> pending_;
  std::deque<Bytes> injected_;
  Clock::time_point next_tick_;
  // setPlugged increments plug_requests_ and runDue copies it into plug_applied_, so each caller
  // can wait for its own request.
  uint64_t plug_requests_ = 0;
  uint64_t plug_applied_ = 0;

  friend class SimBase;
};

SimBase::SimBase(SimBaseConfig config) : impl_(std::make_unique<Impl>(std::move(config)))
{
}

SimBase::~SimBase() = default;

bool SimBase::start()
{
  return impl_->start();
}

void SimBase::stop()
{
  impl_->stop();
}

// No lock taken; nothing in Impl writes socket_path after construction.
const std::string& SimBase::socketPath() const
{
  return impl_->config_.socket_path;
}

bool SimBase::isConnected() const
{
  const auto lock = impl_->lock();
  return impl_->connection_fd_ >= 0;
}

int SimBase::connectionCount() const
{
  const auto lock = impl_->lock();
  return impl_->connection_count_;
}

// A negative return_after_s keeps the base unplugged until plugIn.
void SimBase::unplug(double return_after_s)
{
  impl_->setPlugged(false, return_after_s);
}

void SimBase::plugIn()
{
  impl_->setPlugged(true, -1.0);
}

bool SimBase::isPlugged() const
{
  const auto lock = impl_->lock();
  return impl_->plugged_;
}

void SimBase::setReplyOverride(uint8_t request_id, const ReplyOverride& override_)
{
  const auto lock = impl_->lock();
  // Replaces the whole override for this id, including any remaining count.
  impl_->config_.reply_overrides[request_id] = override_;
}

void SimBase::clearReplyOverrides()
{
  const auto lock = impl_->lock();
  impl_->config_.reply_overrides.clear();
}

VersionInfo SimBase::version() const
{
  const auto lock = impl_->lock();
  return impl_->config_.version;
}

void SimBase::setVersion(const VersionInfo& version)
{
  const auto lock = impl_->lock();
  impl_->config_.version = version;
}

std::array<float, 13> SimBase::params() const
{
  const auto lock = impl_->lock();
  return impl_->config_.params;
}

void SimBase::setParams(const std::array<float, 13>& params)
{
  const auto lock = impl_->lock();
  impl_->config_.params = params;
}

Vec3f SimBase::gyroBias() const
{
  const auto lock = impl_->lock();
  return impl_->config_.gyro_bias;
}

void SimBase::setGyroBias(const Vec3f& bias)
{
  const auto lock = impl_->lock();
  impl_->config_.gyro_bias = bias;
}

std::array<float, 2> SimBase::maxSpeed() const
{
  const auto lock = impl_->lock();
  return impl_->config_.max_speed;
}

void SimBase::setMaxSpeed(float first, float second)
{
  const auto lock = impl_->lock();
  impl_->config_.max_speed = {{first, second}};
}

void SimBase::setClockOffset(int64_t seconds)
{
  const auto lock = impl_->lock();
  impl_->config_.clock_offset_s = seconds;
}

uint32_t SimBase::clock() const
{
  const auto lock = impl_->lock();
  return impl_->clockNow();
}

void SimBase::setClock(uint32_t seconds)
{
  const auto lock = impl_->lock();
  impl_->setClock(seconds);
}

uint32_t SimBase::wakeTime() const
{
  const auto lock = impl_->lock();
  return impl_->config_.wake_time;
}

void SimBase::setWakeTime(uint32_t seconds)
{
  const auto lock = impl_->lock();
  impl_->config_.wake_time = seconds;
}

SetCounts SimBase::setCounts() const
{
  const auto lock = impl_->lock();
  return impl_->set_counts_;
}

StreamContent SimBase::streamContent() const
{
  const auto lock = impl_->lock();
  return impl_->config_.stream;
}

void SimBase::setStreamContent(const StreamContent& content)
{
  const auto lock = impl_->lock();
  impl_->config_.stream = content;
}

void SimBase::setStreamRate(double hz)
{
  const auto lock = impl_->lock();
  // Values of zero or less are ignored; a new rate changes the period from the next tick.
  if (hz > 0)
    impl_->config_.stream_rate_hz = hz;
}

void SimBase::setTwistFollowsCommand(bool follow)
{
  const auto lock = impl_->lock();
  impl_->config_.twist_follows_command = follow;
}

bool SimBase::isStreaming() const
{
  const auto lock = impl_->lock();
  return impl_->streaming_;
}

uint64_t SimBase::streamPacketsSent() const
{
  const auto lock = impl_->lock();
  return impl_->packets_sent_;
}

bool SimBase::sendStreamPacket(const Bytes& packet)
{
  return impl_->sendStreamPacket(packet);
}

std::vector<Bytes> SimBase::configRequests() const
{
  const auto lock = impl_->lock();
  // Returns a copy, so the caller can read it without holding the lock.
  return std::vector<Bytes>(impl_->config_requests_.begin(), impl_->config_requests_.end());
}

std::vector<Bytes> SimBase::streamPacketsReceived() const
{
  const auto lock = impl_->lock();
  return std::vector<Bytes>(impl_->stream_received_.begin(), impl_->stream_received_.end());
}

HostCommands SimBase::hostCommands() const
{
  const auto lock = impl_->lock();
  return impl_->commands_;
}

// packets_sent_ and connection_count_ are not reset.
void SimBase::clearRecords()
{
  const auto lock = impl_->lock();
  impl_->config_requests_.clear();
  impl_->stream_received_.clear();
  impl_->commands_ = HostCommands{};
  impl_->set_counts_ = SetCounts{};
}

// Polls every 5 ms without holding the mutex, so `condition` may call the locking getters. The
// condition is tested before the deadline, so an already-true condition succeeds even with a zero
// timeout.
bool SimBase::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
  const auto deadline = Clock::now() + timeout;
  while (!condition())
  {
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace orbek_sim_base
