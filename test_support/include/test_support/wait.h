// Waiting in node-level tests: on a condition that another thread makes true, or while spinning the
// global callback queue on this thread.
#pragma once

#include <ros/ros.h>

#include <chrono>
#include <functional>
#include <thread>

namespace test_support
{
// Polls `condition` every 10 ms until it holds, `timeout_s` seconds of wall time pass or ROS shuts
// down; callbacks must be served elsewhere (an AsyncSpinner). Returns the last value of the condition.
inline bool waitFor(const std::function<bool()>& condition, double timeout_s = 15.0)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (!condition())
  {
    if (std::chrono::steady_clock::now() > deadline || !ros::ok())
      return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// As waitFor, but serves the global callback queue on this thread between polls.
inline bool spinUntil(const std::function<bool()>& condition, double timeout_s = 15.0)
{
  return waitFor(
      [&] {
        ros::spinOnce();
        return condition();
      },
      timeout_s);
}

// Serves the global callback queue on this thread for `seconds` of wall time.
inline void spinFor(double seconds)
{
  spinUntil([] { return false; }, seconds);
}

inline void sleepFor(double seconds)
{
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Publisher whose topic already has a subscriber when it is returned (or after `timeout_s`), so the
// first message is not lost to the connection handshake.
template <typename M>
ros::Publisher connectedPublisher(ros::NodeHandle& nh, const std::string& topic, uint32_t queue = 10,
                                  bool latch = false, double timeout_s = 15.0)
{
  ros::Publisher pub = nh.advertise<M>(topic, queue, latch);
  waitFor(
      [&] {
        ros::spinOnce();
        return pub.getNumSubscribers() > 0;
      },
      timeout_s);
  return pub;
}
}  // namespace test_support
