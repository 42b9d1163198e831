// Drives the simulated base to a goal through the whole chain: action -> servo -> "/orbek/cmd_vel" ->
// driver -> simulated base -> "twist" -> filter -> "/orbek/qrcode_odom" -> servo. The goal comes from
// an action client of the test, or as a clicked pose through the example client.
#include <actionlib/client/simple_action_client.h>
#include <geometry_msgs/PoseStamped.h>
#include <geometry_msgs/Twist.h>
#include <geometry_msgs/TwistStamped.h>
#include <gtest/gtest.h>
#include <nav_msgs/Odometry.h>
#include <orbek_pose_control_msgs/BaseServoAction.h>
#include <ros/ros.h>
#include <test_support/log_recorder.h>
#include <test_support/rostest_main.h>

#include <cmath>
#include <functional>
#include <mutex>

namespace
{
using Client = actionlib::SimpleActionClient<orbek_pose_control_msgs::BaseServoAction>;

using test_support::waitFor;

class ClosedLoop : public testing::Test
{
protected:
  ClosedLoop()
  {
    twist_sub_ = nh_.subscribe<geometry_msgs::TwistStamped>(
        "/orbek/twist", 10, [this](const geometry_msgs::TwistStamped::ConstPtr& msg) {
          std::lock_guard<std::mutex> lock(mutex_);
          last_twist_ = *msg;
          ++twists_;
        });
    odom_sub_ = nh_.subscribe<nav_msgs::Odometry>("/orbek/qrcode_odom", 10,
                                                  [this](const nav_msgs::Odometry::ConstPtr& msg) {
                                                    std::lock_guard<std::mutex> lock(mutex_);
                                                    last_odom_ = *msg;
                                                    ++odoms_;
                                                  });
    cmd_sub_ = nh_.subscribe<geometry_msgs::Twist>("/orbek/cmd_vel", 10,
                                                   [this](const geometry_msgs::Twist::ConstPtr& msg) {
                                                     std::lock_guard<std::mutex> lock(mutex_);
                                                     last_cmd_ = *msg;
                                                     ++cmds_;
                                                   });
    fix_pub_ = nh_.advertise<geometry_msgs::PoseStamped>("/orbek/pose", 1);
  }

  std::function<bool()> locked(const std::function<bool()>& f)
  {
    return [this, f] {
      std::lock_guard<std::mutex> lock(mutex_);
      return f();
    };
  }

  // Waits for the driver's stream, then gives the filter a fix at the origin until it publishes
  // odometry.
  void startOdometry()
  {
    // The driver connects to the simulated base and streams its velocity.
    ASSERT_TRUE(waitFor(locked([&] { return twists_ > 10; }), 30.0)) << "no twist from the driver";
    ASSERT_TRUE(waitFor([&] { return fix_pub_.getNumSubscribers() > 0; }, 10.0));

    // A fix at the origin, stamped like a stored state, starts the filter's odometry.
    ASSERT_TRUE(waitFor(
        [&] {
          geometry_msgs::PoseStamped fix;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            if (odoms_ > 0)
              return true;
            fix.header.stamp = last_twist_.header.stamp;
          }
          fix.header.frame_id = "map";
          fix.pose.orientation.w = 1.0;
          fix_pub_.publish(fix);
          ros::WallDuration(0.2).sleep();
          return false;
        },
        20.0))
        << "the filter published no odometry after a fix";
  }

  // The base stands at (x, y) on its own measured velocity, and the last command stops it.
  void expectStoppedAt(double x, double y)
  {
    ros::WallDuration(0.3).sleep();
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_GT(cmds_, 0);
    EXPECT_NEAR(x, last_odom_.pose.pose.position.x, 0.05);
    EXPECT_NEAR(y, last_odom_.pose.pose.position.y, 0.05);
    EXPECT_EQ(0.0, last_cmd_.linear.x);
    EXPECT_EQ(0.0, last_cmd_.linear.y);
    EXPECT_EQ(0.0, last_cmd_.angular.z);
  }

  static geometry_msgs::PoseStamped mapPose(double x, double y, double yaw)
  {
    geometry_msgs::PoseStamped pose;
    pose.header.frame_id = "map";
    pose.header.stamp = ros::Time::now();
    pose.pose.position.x = x;
    pose.pose.position.y = y;
    pose.pose.orientation.z = std::sin(yaw / 2.0);
    pose.pose.orientation.w = std::cos(yaw / 2.0);
    return pose;
  }

  ros::NodeHandle nh_;
  std::mutex mutex_;
  geometry_msgs::TwistStamped last_twist_;
  nav_msgs::Odometry last_odom_;
  geometry_msgs::Twist last_cmd_;
  int twists_ = 0, odoms_ = 0, cmds_ = 0;
  ros::Subscriber twist_sub_, odom_sub_, cmd_sub_;
  ros::Publisher fix_pub_;
};

TEST_F(ClosedLoop, GoalIsReachedOnTheSimulatedBase)
{
  startOdometry();
  if (HasFatalFailure())
    return;

  Client client("/orbek/base_servo", true);
  ASSERT_TRUE(client.waitForServer(ros::Duration(20.0)));

  orbek_pose_control_msgs::BaseServoGoal goal;
  goal.target_pose = mapPose(0.2, 0.1, 0.3);
  client.sendGoal(goal);

  ASSERT_TRUE(client.waitForResult(ros::Duration(60.0)));
  EXPECT_EQ(actionlib::SimpleClientGoalState::SUCCEEDED, client.getState().state_);
  ASSERT_TRUE(client.getResult());
  EXPECT_TRUE(client.getResult()->success);
  expectStoppedAt(0.2, 0.1);
}

TEST_F(ClosedLoop, ClickedPoseIsReachedThroughTheExampleClient)
{
  test_support::RosoutRecorder rosout(nh_);
  startOdometry();
  if (HasFatalFailure())
    return;

  // The example client subscribes once it has found the servo.
  ros::Publisher clicks = nh_.advertise<geometry_msgs::PoseStamped>("/move_base_simple/goal", 1);
  ASSERT_TRUE(waitFor([&] { return clicks.getNumSubscribers() > 0; }, 60.0)) << "no example client";
  ros::WallDuration(0.5).sleep();

  clicks.publish(mapPose(-0.15, 0.2, -0.25));
  EXPECT_TRUE(rosout.waitForCount("Sending goal to base servo action server", 1, 0, 20.0));
  ASSERT_TRUE(rosout.waitForCount("Action succeeded!", 1, rosgraph_msgs::Log::INFO, 60.0))
      << "the example client reported no success";
  EXPECT_EQ(1, rosout.count("Finished in state [SUCCEEDED]"));
  EXPECT_EQ(0, rosout.count("Action failed!"));
  expectStoppedAt(-0.15, 0.2);
}
}  // namespace

int main(int argc, char** argv)
{
  return test_support::runRosTests(argc, argv, "test_closed_loop", 2);
}
