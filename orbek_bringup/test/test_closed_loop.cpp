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
#include <test_support/topic_recorder.h>
#include <test_support/wait.h>

#include <cmath>

namespace
{
using Client = actionlib::SimpleActionClient<orbek_pose_control_msgs::BaseServoAction>;

using test_support::waitFor;

class ClosedLoop : public testing::Test
{
protected:
  // Waits for the driver's stream, then gives the filter a fix at the origin until it publishes
  // odometry.
  void startOdometry()
  {
    // The driver connects to the simulated base and streams its velocity.
    ASSERT_TRUE(twists_.waitForCount(11, 30.0)) << "no twist from the driver";
    ASSERT_TRUE(waitFor([&] { return fix_pub_.getNumSubscribers() > 0; }, 10.0));

    // A fix at the origin, stamped like a stored state, starts the filter's odometry.
    ASSERT_TRUE(waitFor(
        [&] {
          if (odoms_.size() > 0)
            return true;
          geometry_msgs::PoseStamped fix;
          fix.header.stamp = twists_.last().header.stamp;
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
    const nav_msgs::Odometry odom = odoms_.last();  // startOdometry saw one
    EXPECT_NEAR(x, odom.pose.pose.position.x, 0.05);
    EXPECT_NEAR(y, odom.pose.pose.position.y, 0.05);
    ASSERT_GT(cmds_.size(), 0u);
    const geometry_msgs::Twist cmd = cmds_.last();
    EXPECT_EQ(0.0, cmd.linear.x);
    EXPECT_EQ(0.0, cmd.linear.y);
    EXPECT_EQ(0.0, cmd.angular.z);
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
  test_support::TopicRecorder<geometry_msgs::TwistStamped> twists_{ nh_, "/orbek/twist" };
  test_support::TopicRecorder<nav_msgs::Odometry> odoms_{ nh_, "/orbek/qrcode_odom" };
  test_support::TopicRecorder<geometry_msgs::Twist> cmds_{ nh_, "/orbek/cmd_vel" };
  ros::Publisher fix_pub_ = nh_.advertise<geometry_msgs::PoseStamped>("/orbek/pose", 1);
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
