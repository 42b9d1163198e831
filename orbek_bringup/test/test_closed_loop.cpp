// Drives the simulated base to a goal through the whole chain: action -> servo -> "/orbek/cmd_vel" ->
// driver -> simulated base -> "twist" -> filter -> "/orbek/qrcode_odom" -> servo.
#include <actionlib/client/simple_action_client.h>
#include <geometry_msgs/PoseStamped.h>
#include <geometry_msgs/Twist.h>
#include <geometry_msgs/TwistStamped.h>
#include <gtest/gtest.h>
#include <nav_msgs/Odometry.h>
#include <orbek_pose_control_msgs/BaseServoAction.h>
#include <ros/ros.h>
#include <test_support/wait.h>

#include <cmath>
#include <functional>
#include <mutex>

namespace
{
using Client = actionlib::SimpleActionClient<orbek_pose_control_msgs::BaseServoAction>;

using test_support::waitFor;

TEST(ClosedLoop, GoalIsReachedOnTheSimulatedBase)
{
  ros::NodeHandle nh;
  std::mutex mutex;
  geometry_msgs::TwistStamped last_twist;
  nav_msgs::Odometry last_odom;
  geometry_msgs::Twist last_cmd;
  int twists = 0, odoms = 0, cmds = 0;

  ros::Subscriber twist_sub = nh.subscribe<geometry_msgs::TwistStamped>(
      "/orbek/twist", 10, [&](const geometry_msgs::TwistStamped::ConstPtr& msg) {
        std::lock_guard<std::mutex> lock(mutex);
        last_twist = *msg;
        ++twists;
      });
  ros::Subscriber odom_sub = nh.subscribe<nav_msgs::Odometry>(
      "/orbek/qrcode_odom", 10, [&](const nav_msgs::Odometry::ConstPtr& msg) {
        std::lock_guard<std::mutex> lock(mutex);
        last_odom = *msg;
        ++odoms;
      });
  ros::Subscriber cmd_sub = nh.subscribe<geometry_msgs::Twist>(
      "/orbek/cmd_vel", 10, [&](const geometry_msgs::Twist::ConstPtr& msg) {
        std::lock_guard<std::mutex> lock(mutex);
        last_cmd = *msg;
        ++cmds;
      });
  ros::Publisher fix_pub = nh.advertise<geometry_msgs::PoseStamped>("/orbek/pose", 1);

  auto locked = [&](const std::function<bool()>& f) {
    return [&mutex, f] {
      std::lock_guard<std::mutex> lock(mutex);
      return f();
    };
  };

  // The driver connects to the simulated base and streams its velocity.
  ASSERT_TRUE(waitFor(locked([&] { return twists > 10; }), 30.0)) << "no twist from the driver";
  ASSERT_TRUE(waitFor([&] { return fix_pub.getNumSubscribers() > 0; }, 10.0));

  // A fix at the origin, stamped like a stored state, starts the filter's odometry.
  ASSERT_TRUE(waitFor(
      [&] {
        geometry_msgs::PoseStamped fix;
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (odoms > 0)
            return true;
          fix.header.stamp = last_twist.header.stamp;
        }
        fix.header.frame_id = "map";
        fix.pose.orientation.w = 1.0;
        fix_pub.publish(fix);
        ros::WallDuration(0.2).sleep();
        return false;
      },
      20.0))
      << "the filter published no odometry after a fix";

  Client client("/orbek/base_servo", true);
  ASSERT_TRUE(client.waitForServer(ros::Duration(20.0)));

  orbek_pose_control_msgs::BaseServoGoal goal;
  goal.target_pose.header.frame_id = "map";
  goal.target_pose.header.stamp = ros::Time::now();
  goal.target_pose.pose.position.x = 0.2;
  goal.target_pose.pose.position.y = 0.1;
  goal.target_pose.pose.orientation.z = std::sin(0.15);
  goal.target_pose.pose.orientation.w = std::cos(0.15);
  client.sendGoal(goal);

  ASSERT_TRUE(client.waitForResult(ros::Duration(60.0)));
  EXPECT_EQ(actionlib::SimpleClientGoalState::SUCCEEDED, client.getState().state_);
  ASSERT_TRUE(client.getResult());
  EXPECT_TRUE(client.getResult()->success);

  // The base moved there on its own measured velocity, and the last command stops it.
  ros::WallDuration(0.3).sleep();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_GT(cmds, 0);
  EXPECT_NEAR(0.2, last_odom.pose.pose.position.x, 0.05);
  EXPECT_NEAR(0.1, last_odom.pose.pose.position.y, 0.05);
  EXPECT_EQ(0.0, last_cmd.linear.x);
  EXPECT_EQ(0.0, last_cmd.linear.y);
  EXPECT_EQ(0.0, last_cmd.angular.z);
}
}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "test_closed_loop");
  ros::AsyncSpinner spinner(2);
  spinner.start();
  const int result = RUN_ALL_TESTS();
  spinner.stop();
  return result;
}
