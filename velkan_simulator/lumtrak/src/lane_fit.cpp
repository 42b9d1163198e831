#include <lumtrak/lane_fit.h>

#include <lumtrak/bezier.h>
#include <pcl/filters/extract_indices.h>
#include <pcl/segmentation/extract_clusters.h>
#include <pcl_conversions/pcl_conversions.h>
#include <sensor_msgs/PointCloud2.h>
#include <sensor_msgs/point_cloud_conversion.h>

#include <cmath>
#include <cstddef>

namespace lumtrak
{
namespace
{
constexpr std::size_t kSets = 4;
constexpr int kMarkerSamples = 50;
constexpr double kMarkerStep = 0.02;

void toPcl(const sensor_msgs::PointCloud& msg, LaneFit::Cloud& cloud)
{
  sensor_msgs::PointCloud2 cloud2;
  sensor_msgs::convertPointCloudToPointCloud2(msg, cloud2);
  pcl::fromROSMsg(cloud2, cloud);
}

// PCL's neighbour search misbehaves on NaN or infinite points, up to ending the process.
std::size_t dropNonFinite(LaneFit::Cloud& cloud)
{
  const std::size_t before = cloud.size();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < before; ++i)
  {
    const pcl::PointXYZ& p = cloud[i];
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
      cloud[kept++] = p;
  }
  if (kept == before)
    return 0;
  cloud.resize(kept);
  cloud.width = static_cast<std::uint32_t>(kept);
  cloud.height = 1;
  return before - kept;
}
}  // namespace

LaneFit::LaneFit(ros::NodeHandle node, ros::NodeHandle /*priv*/)
{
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
  for (std::size_t i = 0; i < kSets; ++i)
  {
    white_clusters.emplace_back(new Cloud);
    yellow_clusters.emplace_back(new Cloud);
  }
}

void LaneFit::recvWhiteCloud(const sensor_msgs::PointCloud::ConstPtr& msg)
{
  last_white_msg = msg;
  toPcl(*msg, *white_cloud);
  if (cluster_white)
    segmentCloud(white_cloud, white_clusters);
  else
  {
    // The white line is one set: fitted whole, from the cloud itself.
    white_clusters[0] = white_cloud;
    for (std::size_t i = 1; i < kSets; ++i)
      white_clusters[i]->clear();
  }
  white_curves.header = msg->header;
  fitCurves(white_clusters, white_curves, white_markers);
  white_curve_pub.publish(white_curves);
}

void LaneFit::recvYellowCloud(const sensor_msgs::PointCloud::ConstPtr& msg)
{
  last_yellow_msg = msg;
  toPcl(*msg, *yellow_cloud);
  const std::size_t dropped = dropNonFinite(*yellow_cloud);
  if (dropped > 0)
    ROS_WARN_THROTTLE(1.0, "Dropped %zu non-finite points of the yellow cloud", dropped);
  if (cluster_yellow)
    segmentCloud(yellow_cloud, yellow_clusters);
  else
  {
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
  std::vector<pcl::PointIndices> found;
  pcl::EuclideanClusterExtraction<pcl::PointXYZ> extraction;
  extraction.setClusterTolerance(cluster_tolerance);
  extraction.setMinClusterSize(min_cluster_size);
  extraction.setMaxClusterSize(max_cluster_size);
  extraction.setInputCloud(cloud);
  extraction.extract(found);  // largest first

  for (const Cloud::Ptr& set : clusters)
    set->clear();
  for (std::size_t i = 0; i < kSets && i < found.size(); ++i)
  {
    pcl::ExtractIndices<pcl::PointXYZ> extract;
    extract.setInputCloud(cloud);
    extract.setIndices(pcl::PointIndices::ConstPtr(new pcl::PointIndices(found[i])));
    Cloud::Ptr set(new Cloud);
    extract.filter(*set);
    clusters[i] = set;
  }
}

void LaneFit::fitCurves(const std::vector<Cloud::Ptr>& clusters, BezierArray& curves,
                        visualization_msgs::MarkerArray& markers)
{
  curves.curves.clear();
  for (std::size_t i = 0; i < kSets; ++i)
  {
    visualization_msgs::Marker& marker = markers.markers[i];
    if (clusters[i]->size() > static_cast<std::size_t>(3 * fit_order))
    {
      BezierCurve curve;
      const double error = Bezier::fitPoints(clusters[i], curve, fit_order);
      if (error < max_fit_error)
      {
        if (draw_markers)
        {
          marker.action = visualization_msgs::Marker::ADD;
          marker.points.clear();
          double t = 0.0;
          for (int sample = 0; sample < kMarkerSamples; ++sample, t += kMarkerStep)
            marker.points.push_back(Bezier::pointAt(curve, t));
        }
        curves.curves.push_back(curve);
        continue;
      }
    }
    marker.action = visualization_msgs::Marker::DELETE;
  }
}

void LaneFit::initMarkers(visualization_msgs::MarkerArray& markers)
{
  static const float kColours[kSets][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 0, 1 } };
  markers.markers.resize(kSets);
  for (std::size_t i = 0; i < kSets; ++i)
  {
    visualization_msgs::Marker& marker = markers.markers[i];
    marker.header = std_msgs::Header();
    marker.ns.clear();
    marker.id = static_cast<int>(i);
    marker.type = visualization_msgs::Marker::POINTS;
    marker.action = visualization_msgs::Marker::ADD;
    marker.pose.orientation.x = 0.0;
    marker.pose.orientation.y = 0.0;
    marker.pose.orientation.z = 0.0;
    marker.pose.orientation.w = 1.0;
    marker.scale.x = 0.2;
    marker.scale.y = 0.2;
    marker.scale.z = 0.0;
    marker.points.clear();
    marker.color.r = kColours[i][0];
    marker.color.g = kColours[i][1];
    marker.color.b = kColours[i][2];
    marker.color.a = 1.0;
  }
}

void LaneFit::markerTimerCallback(const ros::TimerEvent& /*event*/)
{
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
