// Helpers for node-level tests of base_driver_node: recorders of its topics and log lines, and the
// simulated base it talks to.
#pragma once

#include <orbek_sim_base/sim_base.h>

#include <ros/ros.h>
#include <rosgraph_msgs/Log.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace driver_test
{
// Polls the condition until it holds or the time-out passes.
bool waitFor(const std::function<bool()>& condition, double timeout_s = 15.0);
void sleepFor(double seconds);

// Every message received on one topic, in arrival order.
template <typename M>
class Recorder
{
public:
  Recorder(ros::NodeHandle& nh, const std::string& topic)
    : sub_(nh.subscribe(topic, 5000, &Recorder::receive, this))
  {
  }

  std::vector<M> messages() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  std::size_t size() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }
  M last() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.back();
  }
  void clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
  }
  bool waitForCount(std::size_t n, double timeout_s = 15.0) const
  {
    return waitFor([&] { return size() >= n; }, timeout_s);
  }
  bool waitForMatch(const std::function<bool(const M&)>& match, double timeout_s = 15.0) const
  {
    return waitFor(
        [&] {
          std::lock_guard<std::mutex> lock(mutex_);
          for (const M& m : messages_)
            if (match(m))
              return true;
          return false;
        },
        timeout_s);
  }

private:
  void receive(const M& msg)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(msg);
  }

  mutable std::mutex mutex_;
  std::vector<M> messages_;
  ros::Subscriber sub_;
};

struct LogLine
{
  uint8_t level = 0;  // rosgraph_msgs::Log levels
  std::string logger;
  std::string msg;
};

// Log lines of the driver under test, read from its console output, which its launch prefix writes
// to a file in the format "[${severity}] [${logger}]: ${message}". Unlike "/rosout" this also holds
// the lines logged before any subscriber could connect.
class DriverLog
{
public:
  explicit DriverLog(std::string path);

  std::vector<LogLine> lines() const;
  // Lines whose text starts with the prefix; level 0 matches every level.
  int count(const std::string& prefix, uint8_t level = 0) const;
  bool waitForCount(const std::string& prefix, int n, uint8_t level = 0, double timeout_s = 15.0) const;
  std::vector<std::string> textsStartingWith(const std::string& prefix) const;

private:
  std::string path_;
};

// The socket the driver under test was started with, the gate file that holds the driver back until
// the test is ready, and the file the driver's console output goes to.
std::string socketPath();
void releaseDriver();
std::string driverLogPath();

// A configuration of the simulated base on socketPath() with fixed, recognisable stream values.
orbek_sim_base::SimBaseConfig simConfig();

// One stream packet carrying only the given blocks of the content.
orbek_sim_base::Bytes streamPacket(orbek_sim_base::StreamContent content, uint16_t blocks);

// Little-endian float32 bytes, as the base's packets carry them.
void appendF32(orbek_sim_base::Bytes& bytes, float value);

// asctime of localtime, as the driver prints the base's times.
std::string asctimeText(uint32_t unix_seconds);

// Publisher that is connected to the driver before it is returned.
template <typename M>
ros::Publisher connectedPublisher(ros::NodeHandle& nh, const std::string& topic)
{
  ros::Publisher pub = nh.advertise<M>(topic, 10);
  waitFor([&] { return pub.getNumSubscribers() > 0; });
  return pub;
}
}  // namespace driver_test
