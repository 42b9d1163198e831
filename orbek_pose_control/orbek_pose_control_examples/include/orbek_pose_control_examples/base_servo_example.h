// Sends goal poses from a visualiser to the base servo action and logs the progress the servo reports.
#pragma once

#include <actionlib/client/simple_action_client.h>
#include <geometry_msgs/PoseStamped.h>
#include <orbek_pose_control_msgs/BaseServoAction.h>
#include <ros/ros.h>

#include <atomic>

namespace orbek_pose_control_examples
{
class BaseServoExample
{
public:
  // Blocks until the servo's action server is found (or ROS shuts down); the private handle is unused.
  BaseServoExample(ros::NodeHandle node_handle, ros::NodeHandle private_node_handle);

  void recvRvizGoal(const geometry_msgs::PoseStamped::ConstPtr& pose);
  void actionActiveCallback();
  void actionFeedbackCallback(const orbek_pose_control_msgs::BaseServoFeedbackConstPtr& feedback);
  void actionDoneCallback(const actionlib::SimpleClientGoalState& state,
                          const orbek_pose_control_msgs::BaseServoResultConstPtr& result);

private:
  ros::Subscriber goal_sub_;
  // Runs the active, feedback and done callbacks on its own spinning thread.
  actionlib::SimpleActionClient<orbek_pose_control_msgs::BaseServoAction> client_;
  // Written by the client's thread, read by the subscription on the main thread.
  std::atomic<bool> active_{ false };
};
}  // namespace orbek_pose_control_examples
