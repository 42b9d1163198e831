#ifndef LUMTRAK_LANE_FIT_H
#define LUMTRAK_LANE_FIT_H

#include <lumtrak/BezierArray.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud.h>
#include <visualization_msgs/MarkerArray.h>

#include <vector>

namespace lumtrak
{
// Second lane stage: fits one curve to the white ground points and up to four to the clusters of the
// yellow ones, publishes the accepted curves per colour with the cloud's header, and shows them as
// point markers every 0.05 s once both colours have arrived.
class LaneFit
{
public:
  using Cloud = pcl::PointCloud<pcl::PointXYZ>;

  LaneFit(ros::NodeHandle node, ros::NodeHandle priv);

  void recvWhiteCloud(const sensor_msgs::PointCloud::ConstPtr& msg);
  void recvYellowCloud(const sensor_msgs::PointCloud::ConstPtr& msg);

private:
  void segmentCloud(const Cloud::Ptr& cloud, std::vector<Cloud::Ptr>& clusters);
  void fitCurves(const std::vector<Cloud::Ptr>& clusters, BezierArray& curves,
                 visualization_msgs::MarkerArray& markers);
  void initMarkers(visualization_msgs::MarkerArray& markers);
  void markerTimerCallback(const ros::TimerEvent& event);

  ros::Subscriber white_sub;
  ros::Subscriber yellow_sub;
  ros::Publisher white_marker_pub;
  ros::Publisher yellow_marker_pub;
  ros::Publisher white_curve_pub;
  ros::Publisher yellow_curve_pub;
  ros::Timer marker_timer;

  bool draw_markers;
  bool cluster_white;
  bool cluster_yellow;
  double cluster_tolerance;  // metres
  int min_cluster_size;
  int max_cluster_size;
  int fit_order;
  double max_fit_error;  // square metres

  visualization_msgs::MarkerArray white_markers;
  visualization_msgs::MarkerArray yellow_markers;

  sensor_msgs::PointCloud::ConstPtr last_white_msg;
  Cloud::Ptr white_cloud;
  BezierArray white_curves;
  std::vector<Cloud::Ptr> white_clusters;

  sensor_msgs::PointCloud::ConstPtr last_yellow_msg;
  Cloud::Ptr yellow_cloud;
  BezierArray yellow_curves;
  std::vector<Cloud::Ptr> yellow_clusters;
};
}  // namespace lumtrak

#endif  // LUMTRAK_LANE_FIT_H
