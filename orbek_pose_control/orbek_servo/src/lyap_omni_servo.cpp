/*
 * Keeps the servo's state and turns it into commands. recvOdom stores the latest odometry, and
 * parameters come from ~/lyap_params and from dynamic reconfigure, which overwrites gains and
 * limits only with finite values. Each control step checks that the odometry is fresh and finite
 * and transforms the goal into the odometry frame. It then fills the feedback and writes a speed-
 * and acceleration-limited command into cmd. cmd is also the previous command for the next step's
 * acceleration limit, so pubCmd publishes a lifted copy and leaves cmd itself unchanged.
 */
#include "orbek_servo/lyap_omni_servo.h"

#include <boost/bind/bind.hpp>

#include <cmath>

#include "orbek_servo/servo_law.h"

namespace orbek_servo
{
namespace
{
PlanarVelocity planarPart(const geometry_msgs::Twist& twist)
{
  return { twist.linear.x, twist.linear.y, twist.angular.z };
}

void setPlanarPart(geometry_msgs::Twist& twist, const PlanarVelocity& velocity)
{
  twist.linear.x = velocity.vx;
  twist.linear.y = velocity.vy;
  twist.angular.z = velocity.wz;
}

PlanarPose planarPose(const geometry_msgs::Pose& pose)
{
  PlanarPose planar;
  planar.x = pose.position.x;
  planar.y = pose.position.y;
  planar.qz = pose.orientation.z;
  planar.qw = pose.orientation.w;
  return planar;
}

// Logs each rejected value, and finiteOr then leaves member unchanged for a NaN or infinite input.
void keepFinite(double& member, double reconfigured, const char* name)
{
  if (!std::isfinite(reconfigured))
    ROS_WARN("Base servo: ignoring non-finite %s, keeping %f", name, member);
  member = finiteOr(reconfigured, member);
}
}  // namespace

LyapOmniServo::LyapOmniServo(ros::NodeHandle node, geometry_msgs::PoseStamped* goal) : goal(goal)
{
  loadParams();
  cmd_pub = node.advertise<geometry_msgs::Twist>("/orbek/cmd_vel", 1);
  odom_sub = node.subscribe("/orbek/qrcode_odom", 1, &LyapOmniServo::recvOdom, this);
}

void LyapOmniServo::loadParams()
{
  ros::NodeHandle params("~/lyap_params");
  params.param("control_rate", control_rate, kFallbackControlRate);
  // A zero, negative or non-finite rate such as -10 becomes 50 Hz, so the timer period and the
  // default dt stay finite.
  const double usable_rate = usableControlRate(control_rate);
  if (usable_rate != control_rate)
    ROS_ERROR("Base servo: control_rate %f is not a positive finite rate, using %.1f Hz", control_rate,
              usable_rate);
  control_rate = usable_rate;

  // In force until the server's first call, so that a non-finite starting value keeps the table's default.
  BaseServoConfig table_defaults = BaseServoConfig::__getDefault__();
  reconfig(table_defaults, 0);

  // setCallback calls reconfig at once with the server's current config, and again on every later
  // change.
  reconfig_server = boost::make_shared<dynamic_reconfigure::Server<BaseServoConfig>>(params);
  reconfig_server->setCallback(
      boost::bind(&LyapOmniServo::reconfig, this, boost::placeholders::_1, boost::placeholders::_2));
}

// Only gains and the speed and acceleration limits are taken; the tolerances are set per goal by
// the node, and min_pdot is not read.
void LyapOmniServo::reconfig(BaseServoConfig& config, uint32_t /*level*/)
{
  // The server clamps to the table's range, but a NaN passes every comparison.
  keepFinite(kx, config.kx, "kx");
  keepFinite(ky, config.ky, "ky");
  keepFinite(kpsi, config.kpsi, "kpsi");
  keepFinite(min_v, config.min_v, "min_v");
  keepFinite(max_v, config.max_v, "max_v");
  keepFinite(max_pdot, config.max_pdot, "max_pdot");
  keepFinite(lat_accel_limit, config.lat_accel_limit, "lat_accel_limit");
  keepFinite(rot_accel_limit, config.rot_accel_limit, "rot_accel_limit");
}

void LyapOmniServo::recvOdom(const nav_msgs::Odometry::ConstPtr& msg)
{
  odom = *msg;
}

bool LyapOmniServo::updateControl(double dt)
{
  // Before the first message the stamp is zero, so the age is the whole current time and the step
  // fails as stale.
  const double age = (ros::Time::now() - odom.header.stamp).toSec();
  const PlanarPose base = planarPose(odom.pose.pose);
  // Non-finite odometry would turn into non-finite commands for the base.
  if (!odometryFresh(age) || !isFinitePose(base))
  {
    ROS_ERROR("Base servo: No valid QR code odometry");
    setPlanarPart(cmd, PlanarVelocity{});
    return false;
  }

  geometry_msgs::PoseStamped goal_in_odom;
  try
  {
    // ros::Time(0) asks for the latest available transform rather than one at the goal's stamp.
    tf_listener.transformPose(odom.header.frame_id, ros::Time(0), *goal, goal->header.frame_id, goal_in_odom);
  }
  catch (...)
  {
    ROS_ERROR("Base servo target: Transform from %s to %s failed!", odom.header.frame_id.c_str(),
              goal->header.frame_id.c_str());
    return false;
  }

  // The transform rejects a malformed orientation but passes a non-finite position, which would turn
  // into non-finite commands for the base.
  const PlanarPose target = planarPose(goal_in_odom.pose);
  if (!isFinitePose(target))
  {
    ROS_ERROR("Base servo target: Goal pose in %s is not a valid pose", goal->header.frame_id.c_str());
    return false;
  }

  const PoseError error = poseErrorInBase(base, target);
  feedback.dist_to_goal = distanceToGoal(error);
  feedback.angle_to_goal = angleToGoal(error);

  const PlanarVelocity wanted = limitSpeed(proportionalCommand(error, ServoGains{ kx, ky, kpsi }), max_v, max_pdot);
  // cmd still holds the previous step's command here, so the acceleration limit steps from it over
  // dt.
  setPlanarPart(cmd, limitAcceleration(planarPart(cmd), wanted, dt, lat_accel_limit, rot_accel_limit));
  return true;
}

bool LyapOmniServo::updateControl()
{
  return updateControl(1.0 / control_rate);
}

void LyapOmniServo::pubCmd()
{
  if (!cmd_pub)
    return;
  geometry_msgs::Twist out = cmd;
  setPlanarPart(out, applyMinimumSpeed(planarPart(cmd), min_v));
  cmd_pub.publish(out);
}
}  // namespace orbek_servo
