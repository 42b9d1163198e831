/*
 * Turns visualiser goal poses into goals for the base servo action. A pose on
 * "/move_base_simple/goal" is sent as a goal unless a goal is active; while one is active, a pose
 * only cancels all goals and is dropped. active_ is set by the active callback and cleared by the
 * done callback, so a pose that arrives after sendGoal but before the server accepts is sent as a
 * new goal. Feedback is logged at Debug through feedbackLine.
 */
#include "orbek_pose_control_examples/base_servo_example.h"

#include "orbek_pose_control_examples/feedback_line.h"

namespace orbek_pose_control_examples
{
namespace
{
const char* const kLogger = "ros.orbek_pose_control_examples";
}

BaseServoExample::BaseServoExample(ros::NodeHandle node_handle, ros::NodeHandle /*private_node_handle*/)
  : client_("/orbek/base_servo", true)
{
  ROS_LOG(ros::console::levels::Info, kLogger, "Waiting for action server...");
  // Without a time limit: ends when the server is found or ROS shuts down.
  client_.waitForServer(ros::Duration(0));
  ROS_LOG(ros::console::levels::Info, kLogger, "Found action server!");
  // Subscribes only after the server is found; queue size 1 keeps just the newest pose.
  goal_sub_ = node_handle.subscribe("/move_base_simple/goal", 1, &BaseServoExample::recvRvizGoal, this);
}

void BaseServoExample::recvRvizGoal(const geometry_msgs::PoseStamped::ConstPtr& pose)
{
  if (active_)
  {
    // The pose is dropped: the operator clicks again once the base has stopped.
    ROS_LOG(ros::console::levels::Info, kLogger, "Action is currently underway... Canceling old action instead.");
    client_.cancelAllGoals();
    return;
  }

  ROS_LOG(ros::console::levels::Info, kLogger, "Sending goal to base servo action server");
  orbek_pose_control_msgs::BaseServoGoal goal;
  goal.target_pose = *pose;
  // Zero tolerances: the servo uses its own defaults.
  goal.pos_tolerance = 0.0;
  goal.angle_tolerance = 0.0;
  // Binds all three callbacks to this object for the goal's lifetime.
  client_.sendGoal(goal, boost::bind(&BaseServoExample::actionDoneCallback, this, boost::placeholders::_1,
                                     boost::placeholders::_2),
                   boost::bind(&BaseServoExample::actionActiveCallback, this),
                   boost::bind(&BaseServoExample::actionFeedbackCallback, this, boost::placeholders::_1));
}

void BaseServoExample::actionActiveCallback()
{
  ROS_LOG(ros::console::levels::Info, kLogger, "Base starting to move!");
  active_ = true;
}

void BaseServoExample::actionFeedbackCallback(const orbek_pose_control_msgs::BaseServoFeedbackConstPtr& feedback)
{
  ROS_LOG(ros::console::levels::Debug, kLogger, "%s",
          feedbackLine(feedback->dist_to_goal, feedback->angle_to_goal).c_str());
}

void BaseServoExample::actionDoneCallback(const actionlib::SimpleClientGoalState& state,
                                          const orbek_pose_control_msgs::BaseServoResultConstPtr& result)
{
  ROS_LOG(ros::console::levels::Info, kLogger, "Finished in state [%s]", state.toString().c_str());
  // A missing result is logged as a failure at Warn, the same as success being false.
  if (result && result->success)
    ROS_LOG(ros::console::levels::Info, kLogger, "Action succeeded!");
  else
    ROS_LOG(ros::console::levels::Warn, kLogger, "Action failed!");
  // Cleared last, so the next pose is sent as a new goal.
  active_ = false;
}
}  // namespace orbek_pose_control_examples
