// Logged lines in tests: those other nodes send to "/rosout", and those logged in this process.
#pragma once

#include <test_support/wait.h>

#include <ros/console.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Log.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test_support
{
struct LogLine
{
  uint8_t level = 0;  // rosgraph_msgs::Log levels: DEBUG 1, INFO 2, WARN 4, ERROR 8, FATAL 16
  std::string node;   // empty for lines logged in this process
  std::string msg;
};

// Lines that other nodes publish on "/rosout". rosout only carries what a node logs after its
// publisher connected, so wait for a known line (or a subscriber count) before relying on it.
class RosoutRecorder
{
public:
  explicit RosoutRecorder(ros::NodeHandle& nh, uint8_t min_level = rosgraph_msgs::Log::DEBUG)
    : min_level_(min_level), sub_(nh.subscribe("/rosout", 5000, &RosoutRecorder::receive, this))
  {
  }

  std::vector<LogLine> lines() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  // Lines whose text starts with `prefix`; level 0 counts every level.
  int count(const std::string& prefix, uint8_t level = 0) const
  {
    int n = 0;
    for (const LogLine& line : lines())
      if ((level == 0 || line.level == level) && line.msg.compare(0, prefix.size(), prefix) == 0)
        ++n;
    return n;
  }
  // Lines at exactly `level`, in arrival order.
  std::vector<std::string> at(uint8_t level) const
  {
    std::vector<std::string> out;
    for (const LogLine& line : lines())
      if (line.level == level)
        out.push_back(line.msg);
    return out;
  }
  bool waitForCount(const std::string& prefix, int n, uint8_t level = 0, double timeout_s = 15.0) const
  {
    return waitFor([&] { return count(prefix, level) >= n; }, timeout_s);
  }
  // Connected "/rosout" publishers, this process's own included.
  std::size_t publishers() const
  {
    return sub_.getNumPublishers();
  }

private:
  void receive(const rosgraph_msgs::Log& log)
  {
    if (log.name == ros::this_node::getName() || log.level < min_level_)
      return;
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(LogLine{ static_cast<uint8_t>(log.level), log.name, log.msg });
  }

  uint8_t min_level_;
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
  ros::Subscriber sub_;
};

// Lines logged through rosconsole in this process while it is alive, with the logger's level
// threshold left as it is (enable a logger's DEBUG with ros::console::set_logger_level).
class ConsoleCapture : public ros::console::LogAppender
{
public:
  ConsoleCapture()
  {
    ros::console::register_appender(this);
  }
  ~ConsoleCapture() override
  {
    ros::console::deregister_appender(this);
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  void log(ros::console::Level level, const char* str, const char*, const char*, int) override
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(level, str);
  }

  std::vector<std::pair<ros::console::Level, std::string>> lines() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Lines of the given level, in order.
  std::vector<std::string> at(ros::console::Level level) const
  {
    std::vector<std::string> out;
    for (const auto& line : lines())
      if (line.first == level)
        out.push_back(line.second);
    return out;
  }
  void clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::pair<ros::console::Level, std::string>> lines_;
};
}  // namespace test_support
