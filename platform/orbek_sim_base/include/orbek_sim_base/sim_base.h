// A simulated Orbek base behind a Unix-domain socket, reached by kopra::UsbDevice when the environment
// variable KOPRA_SIM_SOCKET names that socket.
//
// It answers every configuration request, streams base-to-host packets between the stream enable and
// disable packets, records everything the host sends, and can be told to misbehave. Every public
// operation is thread-safe, so tests can drive and inspect it while a device talks to it.
#pragma once

#include <orbek_sim_base/base_protocol.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orbek_sim_base
{
// Changes the reply to one request id, for tests of faulty bases.
struct ReplyOverride
{
  int length = -1;     // reply cut (or zero-padded) to this many bytes; -1: its own length
  int reply_id = -1;   // byte 0 of the reply; -1: the right id
  int success = -1;    // byte 1 of the reply; -1: its own flag. A set answered with 0 changes nothing.
  bool silent = false;  // no reply at all
  int delay_ms = 0;    // reply sent this much later
  int count = -1;      // applies to this many more requests, then lapses; -1: until cleared
};

struct SimBaseConfig
{
  std::string socket_path;
  double stream_rate_hz = 100.0;  // stream cycles per second while streaming
  int max_packet = 64;            // largest base-to-host packet
  VersionInfo version;
  std::array<float, 13> params{{0.00059855f, 0.00026632f, 0.00092f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                0.0001f, 0.0f, 0.001f}};
  Vec3f gyro_bias;
  std::array<float, 2> max_speed{{1.0f, 2.0f}};
  int64_t clock_offset_s = 0;  // the base clock is host time plus this, in seconds
  uint32_t wake_time = 0;
  StreamContent stream;
  // The stream's twist is the last commanded velocity; false: it is stream.twist.
  bool twist_follows_command = true;
  std::map<uint8_t, ReplyOverride> reply_overrides;
  // Unplugs itself this long after the first connection (negative: never) ...
  double vanish_after_s = -1.0;
  // ... and comes back this long after unplugging (negative: never, until plugIn()).
  double return_after_s = -1.0;
};

// What the host has sent on the stream, taken apart.
struct HostCommands
{
  int stream_on_count = 0;
  int stream_off_count = 0;
  int velocity_count = 0;   // packets carrying a velocity block
  Vec3f last_velocity;
  int last_mode = -1;       // mode byte of the last packet carrying one; -1: none yet
  int relay_count = 0;
  int last_relay = -1;
  int bind_start_count = 0;
  int bind_stop_count = 0;
  int suppress_count = 0;   // packets with the suppress-wireless bit
  int malformed_count = 0;  // packets with a block cut short
};

// Counts of accepted set requests.
struct SetCounts
{
  int gyro_bias = 0;
  int max_speed = 0;
  int time = 0;
  int wake_time = 0;
};

class SimBase
{
public:
  explicit SimBase(SimBaseConfig config);
  ~SimBase();  // stops and removes the socket

  SimBase(const SimBase&) = delete;
  SimBase& operator=(const SimBase&) = delete;

  // Binds the socket (replacing a stale file) and starts serving on a thread of its own.
  bool start();
  void stop();
  const std::string& socketPath() const;

  // Connections and unplugging.
  bool isConnected() const;     // a device holds the connection
  int connectionCount() const;  // connections accepted since start
  // Drops the connection and refuses new ones, as an unplugged base; back after return_after_s
  // seconds (negative: only on plugIn()).
  void unplug(double return_after_s = -1.0);
  void plugIn();
  bool isPlugged() const;

  // Faults.
  void setReplyOverride(uint8_t request_id, const ReplyOverride& override_);
  void clearReplyOverrides();

  // Device state: what the replies report and the sets change.
  VersionInfo version() const;
  void setVersion(const VersionInfo& version);
  std::array<float, 13> params() const;
  void setParams(const std::array<float, 13>& params);
  Vec3f gyroBias() const;
  void setGyroBias(const Vec3f& bias);
  std::array<float, 2> maxSpeed() const;
  void setMaxSpeed(float first, float second);
  uint32_t clock() const;  // the running base clock, Unix seconds
  void setClock(uint32_t seconds);
  void setClockOffset(int64_t seconds);  // base clock = host clock + seconds from now on
  uint32_t wakeTime() const;
  void setWakeTime(uint32_t seconds);
  SetCounts setCounts() const;

  // The stream.
  StreamContent streamContent() const;
  void setStreamContent(const StreamContent& content);
  void setStreamRate(double hz);
  void setTwistFollowsCommand(bool follow);
  bool isStreaming() const;           // between an enable and a disable packet on this connection
  uint64_t streamPacketsSent() const;
  // Sends these bytes as one stream transfer at once, streaming or not; false without a connection.
  bool sendStreamPacket(const Bytes& packet);

  // What the host sent, in arrival order, since start or clearRecords().
  std::vector<Bytes> configRequests() const;
  std::vector<Bytes> streamPacketsReceived() const;
  HostCommands hostCommands() const;
  void clearRecords();

  // Polls the condition until it holds or the time-out passes; true when it held.
  static bool waitFor(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orbek_sim_base
