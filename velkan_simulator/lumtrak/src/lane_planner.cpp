/*
 * Turns the latest white and yellow curve fits into a target path every 50 ms. Fits are only
 * stored on arrival. The timer plans with a 5 m lane width and publishes the path even when it is
 * empty, warning when the centre is too short or a curve lacks points.
 */
#include <lumtrak/lane_planner.h>

#include <lumtrak/lane_centre.h>
#include <nav_msgs/Path.h>

namespace lumtrak
{
LanePlanner::LanePlanner(ros::NodeHandle node, ros::NodeHandle /*priv*/)
{
  white_lines_sub = node.subscribe("white_curve_fit", 1, &LanePlanner::recvWhiteLines, this);
  yellow_lines_sub = node.subscribe("yellow_curve_fit", 1, &LanePlanner::recvYellowLines, this);
  path_pub = node.advertise<nav_msgs::Path>("target_path", 1);
  timer = node.createTimer(ros::Duration(0.05), &LanePlanner::timerCallback, this);
  lane_width = 5.0;
}

void LanePlanner::recvWhiteLines(const BezierArray::ConstPtr& msg)
{
  last_white_lines = msg;
}

void LanePlanner::recvYellowLines(const BezierArray::ConstPtr& msg)
{
  last_yellow_lines = msg;
}

void LanePlanner::timerCallback(const ros::TimerEvent& /*event*/)
{
  // Nothing is published until each colour has arrived once. After that, the last fits are
  // replanned every tick, even if no new ones come.
  if (!last_white_lines || !last_yellow_lines)
    return;

  nav_msgs::Path path;
  const LaneCentrePlan plan = planLaneCentre(*last_white_lines, *last_yellow_lines, lane_width, path);
  path_pub.publish(path);
  if (plan.outcome == LaneCentrePlan::TOO_SHORT)
    ROS_WARN("Too short!");
  else if (plan.outcome == LaneCentrePlan::SHORT_CURVE)
    ROS_WARN_THROTTLE(1.0, "Lane curve %s %zu has %zu points, %zu needed: publishing an empty path",
                      plan.colour, plan.index, plan.points, plan.needed);
}
}  // namespace lumtrak
