// Control law of the base servo: turns the latest odometry and the goal pose into velocity
// commands for the omnidirectional base.
#ifndef ORBEK_SERVO_LYAP_OMNI_SERVO_H
#define ORBEK_SERVO_LYAP_OMNI_SERVO_H

#include <boost/shared_ptr.hpp>
#include <dynamic_reconfigure/server.h>
#include <geometry_msgs/PoseStamped.h>
#include <geometry_msgs/Twist.h>
#include <nav_msgs/Odometry.h>
#include <orbek_pose_control_msgs/BaseServoFeedback.h>
#include <ros/ros.h>
#include <tf/transform_listener.h>

#include "orbek_servo/BaseServoConfig.h"

namespace orbek_servo
{
class LyapOmniServo
{
public:
  // goal is owned by the caller, must not be null and must outlive the servo.
  LyapOmniServo(ros::NodeHandle node, geometry_msgs::PoseStamped* goal);

  LyapOmniServo(const LyapOmniServo&) = delete;
  LyapOmniServo& operator=(const LyapOmniServo&) = delete;

  void loadParams();
  void reconfig(BaseServoConfig& config, uint32_t level);
  void recvOdom(const nav_msgs::Odometry::ConstPtr& msg);

  // One control step of length dt seconds; false when the odometry is stale or the goal cannot be
  // transformed into the odometry frame.
  bool updateControl(double dt);
  // The control step with the nominal period 1/control_rate.
  bool updateControl();

  // Publishes the command, lifted to the minimum planar speed.
  void pubCmd();

  ros::Publisher cmd_pub;
  ros::Subscriber odom_sub;
  boost::shared_ptr<dynamic_reconfigure::Server<BaseServoConfig>> reconfig_server;
  tf::TransformListener tf_listener;

  geometry_msgs::Twist cmd;
  geometry_msgs::PoseStamped* goal;
  nav_msgs::Odometry odom;
  orbek_pose_control_msgs::BaseServoFeedback feedback;

  double kx = 0.0;
  double ky = 0.0;
  double kpsi = 0.0;

  double min_v = 0.0;
  double max_v = 0.0;
  double max_pdot = 0.0;

  double pos_tolerance = 0.0;
  double angle_tolerance = 0.0;

  double lat_accel_limit = 0.0;
  double rot_accel_limit = 0.0;

  double control_rate = 0.0;
};
}  // namespace orbek_servo

#endif  // ORBEK_SERVO_LYAP_OMNI_SERVO_H
