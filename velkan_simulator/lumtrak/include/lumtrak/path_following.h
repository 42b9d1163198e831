#ifndef LUMTRAK_PATH_FOLLOWING_H
#define LUMTRAK_PATH_FOLLOWING_H

#include <cstdint>

#include <boost/shared_ptr.hpp>
#include <dynamic_reconfigure/server.h>
#include <geometry_msgs/PoseStamped.h>
#include <nav_msgs/Path.h>
#include <ros/ros.h>
#include <velkan_msgs/SteeringReport.h>

#include "lumtrak/PathFollowingConfig.h"

namespace lumtrak
{
/// Steers the car along the latest "target_path" by pure pursuit: every 0.02 s one Twist on "cmd_vel"
/// with the configured forward speed and the yaw rate towards a look-ahead pose that grows with the
/// speed from "steering_report". Path coordinates are in the car's own frame.
class PathFollowing
{
public:
  PathFollowing(ros::NodeHandle n, ros::NodeHandle pn);

  void reconfig(PathFollowingConfig& config, uint32_t level);
  void recvTargetPath(const boost::shared_ptr<const nav_msgs::Path>& msg);
  void recvSteeringReport(const boost::shared_ptr<const velkan_msgs::SteeringReport>& msg);
  void timerCallback(const ros::TimerEvent& event);

  static double radiusFromPoint(double x, double y);
  static double poseDist(const geometry_msgs::PoseStamped& a, const geometry_msgs::PoseStamped& b);

private:
  ros::Subscriber steering_report_sub;
  ros::Subscriber target_path_sub;
  ros::Publisher cmd_vel_pub;
  ros::Timer control_timer;
  dynamic_reconfigure::Server<PathFollowingConfig> reconfig_server;
  PathFollowingConfig config;
  nav_msgs::Path path;
  double vehicle_speed = 0.0;
};

}  // namespace lumtrak

#endif  // LUMTRAK_PATH_FOLLOWING_H
