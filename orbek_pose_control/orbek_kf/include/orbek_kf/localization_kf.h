#ifndef ORBEK_KF_LOCALIZATION_KF_H
#define ORBEK_KF_LOCALIZATION_KF_H

#include <cstdint>

#include <boost/shared_ptr.hpp>
#include <dynamic_reconfigure/server.h>
#include <geometry_msgs/PoseStamped.h>
#include <geometry_msgs/TwistStamped.h>
#include <nav_msgs/Odometry.h>
#include <ros/ros.h>
#include <tf/transform_broadcaster.h>

#include "orbek_kf/KfConfig.h"
#include "orbek_kf/ekf.h"
#include "orbek_kf/state_history.h"

namespace orbek_kf
{
/// Localisation filter node: fuses the base's measured velocity ("twist") with absolute pose fixes
/// ("pose") and publishes the filtered state on "odom" and as a transform. There is no timer:
/// every output follows an input message.
class LocalizationKf
{
public:
  LocalizationKf(ros::NodeHandle nh, ros::NodeHandle private_nh);

  void reconfig(KfConfig& config, uint32_t level);
  void pubTf(const nav_msgs::Odometry& odom);

  void recvTwist(const boost::shared_ptr<const geometry_msgs::TwistStamped>& twist);
  void recvPose(const boost::shared_ptr<const geometry_msgs::PoseStamped>& pose);

private:
  void publishNewest();

  ros::Subscriber twist_sub_;
  ros::Subscriber pose_sub_;
  ros::Publisher odom_pub_;
  boost::shared_ptr<dynamic_reconfigure::Server<KfConfig>> reconfigure_server_;
  /// pub_tf and dead_reckoning_tolerance are read from here; the noise is the filter's own copy
  /// (history_.filter.noise), set from the same configuration in reconfig.
  KfConfig config_;
  tf::TransformBroadcaster tf_broadcaster_;
  /// state_history, covariance_history, twist_history and dead_reckoning_distance.
  StateHistory history_;
};

}  // namespace orbek_kf

#endif  // ORBEK_KF_LOCALIZATION_KF_H
