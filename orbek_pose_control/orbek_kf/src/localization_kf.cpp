/*
 * Connects the filter to ROS topics. Each twist message becomes one history step and each pose fix
 * is applied by correcting and replaying that history; when either call reports success, the
 * newest state is published on odom and, optionally, as a transform. Dynamic reconfigure supplies
 * the node's own settings and the filter's noise through the same callback.
 */
#include "orbek_kf/localization_kf.h"

#include <tf/transform_datatypes.h>

namespace orbek_kf
{
LocalizationKf::LocalizationKf(ros::NodeHandle nh, ros::NodeHandle private_nh)
{
  // With a queue depth of 1, only the newest waiting message of each topic is kept; older ones are
  // dropped if the callbacks fall behind.
  pose_sub_ = nh.subscribe("pose", 1, &LocalizationKf::recvPose, this);
  twist_sub_ = nh.subscribe("twist", 1, &LocalizationKf::recvTwist, this);
  odom_pub_ = nh.advertise<nav_msgs::Odometry>("odom", 1);

  reconfigure_server_.reset(new dynamic_reconfigure::Server<KfConfig>(private_nh));
  reconfigure_server_->setCallback(
      [this](KfConfig& config, uint32_t level) { reconfig(config, level); });

  // The initial state is stamped once the node is wired up; callbacks only run inside spin().
  history_.seed(ros::Time::now());
}

void LocalizationKf::reconfig(KfConfig& config, uint32_t /*level*/)
{
  config_ = config;
  history_.filter.noise = { config.q_acc, config.q_yaw, config.r_pos, config.r_angle, config.r_vel, config.r_yaw };
}

void LocalizationKf::pubTf(const nav_msgs::Odometry& odom)
{
  // No transform is sent while the state has no parent frame, or when pub_tf is off.
  if (odom.header.frame_id.empty() || !config_.pub_tf)
    return;
  // tf's conversion divides by the squared length, so an unnormalised pair is still a rotation.
  const tf::Transform transform(
      tf::Quaternion(0.0, 0.0, odom.pose.pose.orientation.z, odom.pose.pose.orientation.w),
      tf::Vector3(odom.pose.pose.position.x, odom.pose.pose.position.y, 0.0));
  tf_broadcaster_.sendTransform(
      tf::StampedTransform(transform, odom.header.stamp, odom.header.frame_id, odom.child_frame_id));
}

void LocalizationKf::recvTwist(const boost::shared_ptr<const geometry_msgs::TwistStamped>& twist)
{
  if (history_.recordVelocity(*twist, config_.dead_reckoning_tolerance))
    publishNewest();
}

void LocalizationKf::recvPose(const boost::shared_ptr<const geometry_msgs::PoseStamped>& pose)
{
  if (history_.applyFix(*pose))
    publishNewest();
}

void LocalizationKf::publishNewest()
{
  const nav_msgs::Odometry& newest = history_.newest();
  // The odom message and the transform share the same stamp, frames and pose.
  odom_pub_.publish(newest);
  pubTf(newest);
}

}  // namespace orbek_kf
