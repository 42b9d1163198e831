/*
 * Runs the base servo action. A new goal's target pose is copied into goal_pose_, which the servo
 * reads through its pointer, and the goal's tolerances replace the servo's. Each timer tick does
 * nothing without an active goal. Otherwise it runs one servo step and aborts if that fails,
 * publishes feedback, marks success and zeroes the command once both errors are inside tolerance,
 * and then publishes the command. A preempt zeroes the command without publishing it.
 */
#include "orbek_servo/base_servo_node.h"

#include <boost/bind/bind.hpp>

#include "orbek_servo/servo_law.h"

namespace orbek_servo
{
namespace
{
orbek_pose_control_msgs::BaseServoResult resultWith(bool success)
{
  orbek_pose_control_msgs::BaseServoResult result;
  result.success = success;
  return result;
}
}  // namespace

BaseServoNode::BaseServoNode(ros::NodeHandle node, ros::NodeHandle /*unused*/)
  : servo_(node, &goal_pose_), action_server_(node, "/orbek/base_servo", false)
{
  action_server_.registerGoalCallback(boost::bind(&BaseServoNode::goalCallback, this));
  action_server_.registerPreemptCallback(boost::bind(&BaseServoNode::preemptCallback, this));
  action_server_.start();

  // The servo's loadParams has already forced control_rate to be positive and finite, so the
  // period is too; 50 Hz gives 0.02 s.
  control_timer_ = node.createTimer(ros::Duration(1.0 / servo_.control_rate), &BaseServoNode::controlCallback, this);
}

void BaseServoNode::goalCallback()
{
  const auto goal = action_server_.acceptNewGoal();
  goal_pose_ = goal->target_pose;
  servo_.pos_tolerance = toleranceOrDefault(goal->pos_tolerance, kDefaultPosTolerance);
  servo_.angle_tolerance = toleranceOrDefault(goal->angle_tolerance, kDefaultAngleTolerance);
}

void BaseServoNode::preemptCallback()
{
  action_server_.setPreempted(resultWith(false), "");
  stopCommand();
}

void BaseServoNode::controlCallback(const ros::TimerEvent& /*event*/)
{
  if (!action_server_.isActive())
    return;

  if (!servo_.updateControl())
  {
    action_server_.setAborted(resultWith(false), "");
    return;
  }

  action_server_.publishFeedback(servo_.feedback);

  if (goalReached(servo_.feedback.dist_to_goal, servo_.feedback.angle_to_goal, servo_.pos_tolerance,
                  servo_.angle_tolerance))
  {
    action_server_.setSucceeded(resultWith(true), "");
    // The zeroed command is what pubCmd sends below, since the minimum-speed lift leaves a zero
    // speed at zero.
    stopCommand();
  }

  servo_.pubCmd();
}

void BaseServoNode::stopCommand()
{
  servo_.cmd.linear.x = 0.0;
  servo_.cmd.linear.y = 0.0;
  servo_.cmd.angular.z = 0.0;
}
}  // namespace orbek_servo
