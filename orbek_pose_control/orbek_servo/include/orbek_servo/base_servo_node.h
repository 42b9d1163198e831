// Action server "/orbek/base_servo": drives the base to each accepted goal pose with the servo,
// ticking on a timer; goal, preempt and timer callbacks all run on the spin thread.
#ifndef ORBEK_SERVO_BASE_SERVO_NODE_H
#define ORBEK_SERVO_BASE_SERVO_NODE_H

#include <actionlib/server/simple_action_server.h>
#include <geometry_msgs/PoseStamped.h>
#include <orbek_pose_control_msgs/BaseServoAction.h>
#include <ros/ros.h>

#include "orbek_servo/lyap_omni_servo.h"

namespace orbek_servo
{
class BaseServoNode
{
public:
  // Everything runs on the first handle; the second is accepted for the common node shape only.
  BaseServoNode(ros::NodeHandle node, ros::NodeHandle unused);

  BaseServoNode(const BaseServoNode&) = delete;
  BaseServoNode& operator=(const BaseServoNode&) = delete;

  void goalCallback();
  void preemptCallback();
  void controlCallback(const ros::TimerEvent& event);

private:
  void stopCommand();

  ros::Timer control_timer_;
  geometry_msgs::PoseStamped goal_pose_;
  LyapOmniServo servo_;
  actionlib::SimpleActionServer<orbek_pose_control_msgs::BaseServoAction> action_server_;
};
}  // namespace orbek_servo

#endif  // ORBEK_SERVO_BASE_SERVO_NODE_H
