// A bare device at the far end of the simulated transport: tests send frames and inspect what arrived.
#pragma once

#include <kopra/sim_framing.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kopra
{
namespace test
{
// A socket path unique to this process and call.
std::string uniqueSocketPath(const char* tag);

// Polls until the condition holds or 10 s pass.
bool waitUntil(const std::function<bool()>& condition);

class FakeDevice
{
public:
  enum class Greeting
  {
    kClaim,    // claims the interface, as a device that is free
    kSilent,   // accepts the connection and says nothing
    kHangUp,   // closes the connection at once, as a device in use elsewhere
  };

  explicit FakeDevice(std::string socket_path, Greeting greeting = Greeting::kClaim);
  ~FakeDevice();

  const std::string& path() const { return path_; }
  bool connected() const;
  int connections() const;
  // Sends one transfer to the host; false without a connection.
  bool send(uint8_t endpoint, const std::vector<uint8_t>& payload);
  // Ends the connection as an unplugged device would; the device accepts again afterwards.
  void disconnect();
  std::vector<sim::Frame> received() const;
  std::size_t receivedCount() const;

private:
  void serve();

  const std::string path_;
  const Greeting greeting_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  mutable std::mutex mutex_;
  int connection_fd_ = -1;
  int connections_ = 0;
  std::vector<sim::Frame> received_;
  std::thread thread_;
};

}  // namespace test
}  // namespace kopra
