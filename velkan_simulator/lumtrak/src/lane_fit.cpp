/*
 * Fits Bezier curves to the white and yellow ground point clouds and publishes them, with point
 * markers for display. Each cloud message is converted to PCL. It is then either split into up to
 * kSets Euclidean clusters, as yellow is by default, or taken as one set, as white is. Each set
 * with enough points is fitted. Each colour keeps its own cloud, sets, curves and markers. A 20 Hz
 * timer republishes the markers once both colours have arrived.
 */
#include <lumtrak/lane_fit.h>

#include <lumtrak/lane_sets.h>

#include <cstddef>

namespace lumtrak
{
using lane_sets::kSets;

LaneFit::LaneFit(ros::NodeHandle node, ros::NodeHandle /*priv*/)
{
  // The clouds are allocated once and refilled by every message.
  white_cloud.reset(new Cloud);
  yellow_cloud.reset(new Cloud);
  draw_markers = true;
  cluster_white = false;
  cluster_yellow = true;
  cluster_tolerance = 2.0;
  min_cluster_size = 30;
  max_cluster_size = 1000;
  fit_order = 3;
  max_fit_error = 0.2;

  white_sub = node.subscribe("white_points", 1, &LaneFit::recvWhiteCloud, this);
  yellow_sub = node.subscribe("yellow_points", 1, &LaneFit::recvYellowCloud, this);
  white_marker_pub = node.advertise<visualization_msgs::MarkerArray>("white_markers", 1);
  yellow_marker_pub = node.advertise<visualization_msgs::MarkerArray>("yellow_markers", 1);
  white_curve_pub = node.advertise<BezierArray>("white_curve_fit", 1);
  yellow_curve_pub = node.advertise<BezierArray>("yellow_curve_fit", 1);
  marker_timer = node.createTimer(ros::Duration(0.05), &LaneFit::markerTimerCallback, this);

  initMarkers(white_markers);
  initMarkers(yellow_markers);
  // One set per index up to kSets, matching the kSets markers from initMarkers, since fit indexes
  // markers by set.
  for (std::size_t i = 0; i < kSets; ++i)
  {
    white_clusters.emplace_back(new Cloud);
    yellow_clusters.emplace_back(new Cloud);
  }
}

void LaneFit::recvWhiteCloud(const sensor_msgs::PointCloud::ConstPtr& msg)
{
  last_white_msg = msg;
  lane_sets::toPcl(*msg, *white_cloud);
  if (cluster_white)
    segmentCloud(white_cloud, white_clusters);
  else
  {
    // The white line is one set: fitted whole, from the cloud itself.
    white_clusters[0] = white_cloud;
    // The later sets are emptied, so fit gives them no curve and sets their markers to DELETE.
    for (std::size_t i = 1; i < kSets; ++i)
      white_clusters[i]->clear();
  }
  // The curves carry the cloud's header, so they are in the cloud's frame.
  white_curves.header = msg->header;
  fitCurves(white_clusters, white_curves, white_markers);
  white_curve_pub.publish(white_curves);
}

void LaneFit::recvYellowCloud(const sensor_msgs::PointCloud::ConstPtr& msg)
{
  last_yellow_msg = msg;
  lane_sets::toPcl(*msg, *yellow_cloud);
  // PCL's neighbour search misbehaves on NaN or infinite points, up to ending the process.
  const std::size_t dropped = lane_sets::dropNonFinite(*yellow_cloud);
  if (dropped > 0)
    ROS_WARN_THROTTLE(1.0, "Dropped %zu non-finite points of the yellow cloud", dropped);
  if (cluster_yellow)
    segmentCloud(yellow_cloud, yellow_clusters);
  else
  {
    // As for white: the whole cloud is set 0 and the rest are emptied.
    yellow_clusters[0] = yellow_cloud;
    for (std::size_t i = 1; i < kSets; ++i)
      yellow_clusters[i]->clear();
  }
  yellow_curves.header = msg->header;
  fitCurves(yellow_clusters, yellow_curves, yellow_markers);
  yellow_curve_pub.publish(yellow_curves);
}

void LaneFit::segmentCloud(const Cloud::Ptr& cloud, std::vector<Cloud::Ptr>& clusters)
{
  lane_sets::segment(cloud, clusters, cluster_tolerance, min_cluster_size, max_cluster_size);
}

void LaneFit::fitCurves(const std::vector<Cloud::Ptr>& clusters, BezierArray& curves,
                        visualization_msgs::MarkerArray& markers)
{
  lane_sets::fit(clusters, curves, markers, fit_order, max_fit_error, draw_markers);
}

void LaneFit::initMarkers(visualization_msgs::MarkerArray& markers)
{
  lane_sets::initMarkers(markers);
}

void LaneFit::markerTimerCallback(const ros::TimerEvent& /*event*/)
{
  // Markers wait until each colour has arrived once, and each colour's markers are stamped with
  // that colour's latest header.
  if (!last_white_msg || !last_yellow_msg || !draw_markers)
    return;
  for (visualization_msgs::Marker& marker : white_markers.markers)
    marker.header = last_white_msg->header;
  for (visualization_msgs::Marker& marker : yellow_markers.markers)
    marker.header = last_yellow_msg->header;
  white_marker_pub.publish(white_markers);
  yellow_marker_pub.publish(yellow_markers);
}
}  // namespace lumtrak
