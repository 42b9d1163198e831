// Records every message of one topic with its wall-clock arrival time, safe to read from another
// thread than the one serving the subscription.
#pragma once

#include <test_support/wait.h>

#include <ros/ros.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace test_support
{
template <typename M>
class TopicRecorder
{
public:
  TopicRecorder(ros::NodeHandle& nh, const std::string& topic, uint32_t queue = 5000)
    : sub_(nh.subscribe(topic, queue, &TopicRecorder::receive, this))
  {
  }

  std::vector<M> messages() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  // Wall-clock arrival time of each message, in the order of messages().
  std::vector<ros::WallTime> arrivals() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
  }
  std::size_t size() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }
  // The last message; call only when size() > 0.
  M last() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.back();
  }
  void clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    arrivals_.clear();
  }
  std::size_t publishers() const
  {
    return sub_.getNumPublishers();
  }

  // These poll without spinning: serve the subscription from an AsyncSpinner, or use spinUntil with
  // size() and friends.
  bool waitForCount(std::size_t n, double timeout_s = 15.0) const
  {
    return waitFor([&] { return size() >= n; }, timeout_s);
  }
  bool waitForMatch(const std::function<bool(const M&)>& match, double timeout_s = 15.0) const
  {
    return waitFor([&] { return anyMatch(match); }, timeout_s);
  }
  bool anyMatch(const std::function<bool(const M&)>& match) const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const M& m : messages_)
      if (match(m))
        return true;
    return false;
  }

private:
  void receive(const M& msg)
  {
    const ros::WallTime now = ros::WallTime::now();
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(msg);
    arrivals_.push_back(now);
  }

  mutable std::mutex mutex_;
  std::vector<M> messages_;
  std::vector<ros::WallTime> arrivals_;
  ros::Subscriber sub_;
};
}  // namespace test_support
