// The path follower against a real master: paths and steering reports in, commands on "cmd_vel" out,
// its target speed changed through the dynamic_reconfigure client.
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <dynamic_reconfigure/client.h>
#include <geometry_msgs/Twist.h>
#include <gtest/gtest.h>
#include <nav_msgs/Path.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>
#include <rosgraph_msgs/Log.h>
#include <test_support/log_recorder.h>
#include <test_support/topic_recorder.h>
#include <test_support/wait.h>
#include <test_support/rostest_main.h>
#include <velkan_msgs/SteeringReport.h>

#include "lumtrak/PathFollowingConfig.h"

namespace
{
using test_support::sleepFor;
using test_support::waitFor;
using Twists = test_support::TopicRecorder<geometry_msgs::Twist>;

// Poses ahead of the car: at 5 m/s the look-ahead pose is (4, 2), radius 5 m, yaw rate 1 rad/s; at
// 2.5 m/s it is (3, 0), straight ahead.
const std::vector<std::pair<double, double>> kWorkedPath = { { 1, 0 }, { 3, 0 }, { 4, 2 } };

nav_msgs::Path makePath(const std::vector<std::pair<double, double>>& points)
{
  nav_msgs::Path path;
  path.header.frame_id = "vehicle/base_footprint";
  for (const auto& p : points)
  {
    geometry_msgs::PoseStamped pose;
    pose.pose.position.x = p.first;
    pose.pose.position.y = p.second;
    pose.pose.orientation.w = 1.0;
    path.poses.push_back(pose);
  }
  return path;
}

velkan_msgs::SteeringReport report(float speed)
{
  velkan_msgs::SteeringReport r;
  r.speed = speed;
  r.value_1 = 0.3f;  // not read
  r.flag_2 = 1;
  return r;
}

bool onlyForwardAndYaw(const geometry_msgs::Twist& t)
{
  return t.linear.y == 0 && t.linear.z == 0 && t.angular.x == 0 && t.angular.y == 0;
}

// Commands have stopped once none arrived for `quiet_s` seconds.
bool waitForQuiet(const Twists& twists, double quiet_s = 1.0)
{
  return waitFor(
      [&] {
        const std::vector<ros::WallTime> arrivals = twists.arrivals();
        const ros::WallTime last = arrivals.empty() ? ros::WallTime(0, 0) : arrivals.back();
        return (ros::WallTime::now() - last).toSec() > quiet_s;
      },
      30.0);
}

class PathFollowingNode : public testing::Test
{
protected:
  void SetUp() override
  {
    path_pub_ = test_support::connectedPublisher<nav_msgs::Path>(nh_, "target_path");
    report_pub_ = test_support::connectedPublisher<velkan_msgs::SteeringReport>(nh_, "steering_report");
    ASSERT_GT(path_pub_.getNumSubscribers(), 0u);
    ASSERT_GT(report_pub_.getNumSubscribers(), 0u);
    ASSERT_TRUE(waitFor([&] { return twists_.publishers() > 0; }));
  }

  ros::NodeHandle nh_;
  Twists twists_{ nh_, "cmd_vel" };
  ros::Publisher path_pub_;
  ros::Publisher report_pub_;
};

// Runs first: the node has received no steering report yet.
TEST_F(PathFollowingNode, NoReportYetSteersStraightAtTheTargetSpeed)
{
  EXPECT_EQ(0u, twists_.size()) << "commands before any path";
  path_pub_.publish(makePath({ { 2, 1 }, { 5, -2 } }));
  ASSERT_TRUE(twists_.waitForCount(5));
  for (const geometry_msgs::Twist& t : twists_.messages())
  {
    EXPECT_EQ(10.0, t.linear.x);
    EXPECT_EQ(0.0, t.angular.z);
    EXPECT_TRUE(onlyForwardAndYaw(t));
  }
}

TEST_F(PathFollowingNode, PathAndReportsGiveThePursuitCommand)
{
  report_pub_.publish(report(5.0f));
  path_pub_.publish(makePath(kWorkedPath));
  ASSERT_TRUE(twists_.waitForMatch([](const geometry_msgs::Twist& t) { return std::abs(t.angular.z - 1.0) < 1e-9; }));

  report_pub_.publish(report(2.5f));
  ASSERT_TRUE(twists_.waitForMatch(
      [](const geometry_msgs::Twist& t) { return std::abs(t.angular.z - 2.5 / 999999.0) < 1e-12; }));

  // The node keeps steering on the last path and speed it holds.
  const std::size_t held = twists_.size();
  ASSERT_TRUE(twists_.waitForCount(held + 5));
  const geometry_msgs::Twist last = twists_.last();
  EXPECT_NEAR(2.5 / 999999.0, last.angular.z, 1e-12);
  for (const geometry_msgs::Twist& t : twists_.messages())
  {
    EXPECT_EQ(10.0, t.linear.x);
    EXPECT_TRUE(onlyForwardAndYaw(t));
  }
}

TEST_F(PathFollowingNode, EmptyPathStopsTheCommandsUntilAPathArrives)
{
  report_pub_.publish(report(5.0f));
  path_pub_.publish(makePath(kWorkedPath));
  ASSERT_TRUE(twists_.waitForCount(3));

  path_pub_.publish(makePath({}));
  ASSERT_TRUE(waitForQuiet(twists_));
  twists_.clear();
  sleepFor(1.0);
  EXPECT_EQ(0u, twists_.size());

  path_pub_.publish(makePath({ { 2, 1 } }));
  ASSERT_TRUE(twists_.waitForMatch([](const geometry_msgs::Twist& t) { return std::abs(t.angular.z - 2.0) < 1e-9; }));
}

TEST_F(PathFollowingNode, ReconfiguredSpeedIsClampedAndPublishedFromTheNextStep)
{
  report_pub_.publish(report(5.0f));
  path_pub_.publish(makePath(kWorkedPath));
  ASSERT_TRUE(twists_.waitForCount(3));

  dynamic_reconfigure::Client<lumtrak::PathFollowingConfig> client("path_following");
  lumtrak::PathFollowingConfig config;
  ASSERT_TRUE(client.getCurrentConfiguration(config, ros::Duration(15)));
  EXPECT_EQ(10.0, config.target_speed);

  config.target_speed = 20.0;
  ASSERT_TRUE(client.setConfiguration(config));
  EXPECT_EQ(15.0, config.target_speed) << "the server answers with the clamped value";

  ASSERT_TRUE(twists_.waitForMatch([](const geometry_msgs::Twist& t) { return t.linear.x == 15.0; }));
  const std::size_t switched = twists_.size();
  ASSERT_TRUE(twists_.waitForCount(switched + 5));
  // Commands in flight when the answer came may still say 10; once 15 is seen, every later one does.
  bool seen_new = false;
  for (const geometry_msgs::Twist& t : twists_.messages())
  {
    seen_new = seen_new || t.linear.x == 15.0;
    EXPECT_EQ(seen_new ? 15.0 : 10.0, t.linear.x);
  }

  config.target_speed = 10.0;
  ASSERT_TRUE(client.setConfiguration(config));
  EXPECT_EQ(10.0, config.target_speed);
}

// A non-finite speed must never reach the car as a non-finite yaw rate.
TEST_F(PathFollowingNode, NonFiniteSpeedSkipsTheCommandsWithAThrottledWarning)
{
  test_support::RosoutRecorder rosout(nh_, rosgraph_msgs::Log::WARN);
  path_pub_.publish(makePath(kWorkedPath));
  report_pub_.publish(report(5.0f));
  ASSERT_TRUE(twists_.waitForCount(3));

  report_pub_.publish(report(std::numeric_limits<float>::quiet_NaN()));
  ASSERT_TRUE(rosout.waitForCount("Non-finite vehicle speed nan or look-ahead pose (1, 0)", 1, rosgraph_msgs::Log::WARN));
  ASSERT_TRUE(waitForQuiet(twists_));
  twists_.clear();
  rosout.clear();
  const ros::WallTime start = ros::WallTime::now();
  sleepFor(2.5);
  const double elapsed = (ros::WallTime::now() - start).toSec();
  EXPECT_EQ(0u, twists_.size());
  const int warnings = rosout.count("Non-finite vehicle speed", rosgraph_msgs::Log::WARN);
  EXPECT_GE(warnings, 1);
  EXPECT_LE(warnings, std::ceil(elapsed) + 1) << "one warning a second at most";

  report_pub_.publish(report(5.0f));
  ASSERT_TRUE(twists_.waitForMatch([](const geometry_msgs::Twist& t) { return std::abs(t.angular.z - 1.0) < 1e-9; }));
  for (const geometry_msgs::Twist& t : twists_.messages())
    EXPECT_TRUE(std::isfinite(t.angular.z));
}

// Simulated time, advanced here in half control periods: the node must publish exactly once per
// 0.02 s of its clock.
class PathFollowingRate : public testing::Test
{
protected:
  void advanceClock(double seconds)
  {
    now_ += ros::Duration(seconds);
    rosgraph_msgs::Clock clock;
    clock.clock = now_;
    clock_pub_.publish(clock);
  }

  ros::NodeHandle nh_;
  Twists twists_{ nh_, "cmd_vel" };
  ros::Publisher clock_pub_;
  ros::Time now_{ 100, 0 };
};

TEST_F(PathFollowingRate, FiftyCommandsPerSecondOfTheNodesClock)
{
  clock_pub_ = test_support::connectedPublisher<rosgraph_msgs::Clock>(nh_, "/clock");
  advanceClock(0.0);
  ros::Publisher path_pub = test_support::connectedPublisher<nav_msgs::Path>(nh_, "target_path");
  ros::Publisher report_pub = test_support::connectedPublisher<velkan_msgs::SteeringReport>(nh_, "steering_report");
  ASSERT_TRUE(waitFor([&] { return twists_.publishers() > 0; }));
  report_pub.publish(report(5.0f));
  path_pub.publish(makePath(kWorkedPath));

  // Advance until the first command; from then on the timer's phase is known.
  bool synced = false;
  for (int i = 0; i < 200 && !synced; ++i)
  {
    advanceClock(0.01);
    synced = twists_.waitForCount(1, 0.5);
  }
  ASSERT_TRUE(synced);
  sleepFor(0.5);
  const std::size_t start = twists_.size();

  // One second of the node's clock in half periods; wait for the step of each full period, so the
  // clock never runs a whole period ahead of the node.
  for (int period = 1; period <= 50; ++period)
  {
    advanceClock(0.01);
    advanceClock(0.01);
    ASSERT_TRUE(twists_.waitForCount(start + period, 30.0)) << "period " << period;
  }
  sleepFor(0.5);
  EXPECT_EQ(start + 50, twists_.size());

  const std::vector<geometry_msgs::Twist> twists = twists_.messages();
  for (std::size_t i = start; i < twists.size(); ++i)
  {
    EXPECT_EQ(15.0, twists[i].linear.x);
    EXPECT_NEAR(1.0, twists[i].angular.z, 1e-9);
    EXPECT_TRUE(onlyForwardAndYaw(twists[i]));
  }
}

}  // namespace

int main(int argc, char** argv)
{
  return test_support::runRosTests(argc, argv, "test_path_following_node", 2);
}
