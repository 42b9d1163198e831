/*
 * Follows the latest target path with pure pursuit, publishing a velocity command every 20 ms. The
 * path and the vehicle speed from the steering report are stored on arrival. Each tick flattens
 * the path to planar points, picks a look-ahead point by the current speed, and turns it into a
 * yaw rate. The forward speed comes from the dynamic reconfiguration, not from the steering
 * report.
 */
#include "lumtrak/path_following.h"

#include <vector>

#include <geometry_msgs/Twist.h>

#include "lumtrak/pure_pursuit.h"

namespace lumtrak
{
namespace
{
pure_pursuit::PlanarPoint planar(const geometry_msgs::PoseStamped& pose)
{
  return { pose.pose.position.x, pose.pose.position.y };
}
}  // namespace

// The reconfigure server uses the private namespace.
PathFollowing::PathFollowing(ros::NodeHandle n, ros::NodeHandle /*pn*/)
  : reconfig_server(ros::NodeHandle("~"))
{
  // Registering runs the callback at once, so the configuration is set before the first step.
  reconfig_server.setCallback(
      [this](PathFollowingConfig& new_config, uint32_t level) { reconfig(new_config, level); });
  target_path_sub = n.subscribe("target_path", 1, &PathFollowing::recvTargetPath, this);
  steering_report_sub = n.subscribe("steering_report", 1, &PathFollowing::recvSteeringReport, this);
  cmd_vel_pub = n.advertise<geometry_msgs::Twist>("cmd_vel", 1);
  control_timer = n.createTimer(ros::Duration(0.02), &PathFollowing::timerCallback, this);
}

void PathFollowing::reconfig(PathFollowingConfig& new_config, uint32_t /*level*/)
{
  config = new_config;
}

void PathFollowing::recvTargetPath(const boost::shared_ptr<const nav_msgs::Path>& msg)
{
  // The whole path is copied, so the timer keeps following it until another arrives.
  path = *msg;
}

void PathFollowing::recvSteeringReport(const boost::shared_ptr<const velkan_msgs::SteeringReport>& msg)
{
  vehicle_speed = msg->speed;
}

void PathFollowing::timerCallback(const ros::TimerEvent& /*event*/)
{
  // An empty path, received or not yet replaced, stops commands: none is published that tick.
  if (path.poses.empty())
    return;

  std::vector<pure_pursuit::PlanarPoint> points;
  points.reserve(path.poses.size());
  for (const geometry_msgs::PoseStamped& pose : path.poses)
    points.push_back(planar(pose));

  const pure_pursuit::ControlStep step = pure_pursuit::controlStep(points, vehicle_speed);
  if (step.outcome == pure_pursuit::ControlStep::Outcome::kNonFinite)
  {
    // step.target indexes points, which match the path's poses one to one.
    const pure_pursuit::PlanarPoint& target = points[step.target];
    ROS_WARN_THROTTLE(1.0, "Non-finite vehicle speed %g or look-ahead pose (%g, %g): no command published",
                      vehicle_speed, target.x, target.y);
    return;
  }

  geometry_msgs::Twist cmd;
  // Forward speed is the configured target, while the yaw rate is computed from the measured
  // speed.
  cmd.linear.x = config.target_speed;
  cmd.angular.z = step.yaw_rate;
  cmd_vel_pub.publish(cmd);
}

double PathFollowing::radiusFromPoint(double x, double y)
{
  return pure_pursuit::radiusFromPoint(x, y);
}

double PathFollowing::poseDist(const geometry_msgs::PoseStamped& a, const geometry_msgs::PoseStamped& b)
{
  return pure_pursuit::planarDistance(planar(a), planar(b));
}

}  // namespace lumtrak
