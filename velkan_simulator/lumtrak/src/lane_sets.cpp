/*
 * Helpers for lane fitting. They convert a cloud message to PCL and drop non-finite points. They
 * split a cloud into at most a fixed number of Euclidean clusters and fit one Bezier curve per
 * set. They also keep one marker per set in step with the fits. Sets and markers are matched by
 * index, so fit expects at least as many markers as sets.
 */
#include <lumtrak/lane_sets.h>

#include <lumtrak/bezier.h>
#include <lumtrak/serial_kd_tree.h>
#include <pcl/filters/extract_indices.h>
#include <pcl/segmentation/extract_clusters.h>
#include <pcl_conversions/pcl_conversions.h>
#include <sensor_msgs/PointCloud2.h>
#include <sensor_msgs/point_cloud_conversion.h>

#include <cmath>
#include <cstdint>
#include <utility>

namespace lumtrak
{
namespace lane_sets
{
namespace
{
// Fifty samples at a t step of 0.02 cover t from 0 to 0.98; t = 1 itself is not drawn.
constexpr int kMarkerSamples = 50;
constexpr double kMarkerStep = 0.02;
}  // namespace

void toPcl(const sensor_msgs::PointCloud& msg, Cloud& cloud)
{
  sensor_msgs::PointCloud2 cloud2;
  // Goes through PointCloud2 because fromROSMsg reads that form.
  sensor_msgs::convertPointCloudToPointCloud2(msg, cloud2);
  pcl::fromROSMsg(cloud2, cloud);
}

std::size_t dropNonFinite(Cloud& cloud)
{
  const std::size_t before = cloud.size();
  std::size_t kept = 0;
  // Compacts in place, keeping order: each finite point moves down over the dropped ones before
  // it.
  for (std::size_t i = 0; i < before; ++i)
  {
    const pcl::PointXYZ& p = cloud[i];
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
      cloud[kept++] = p;
  }
  if (kept == before)
    return 0;
  cloud.resize(kept);
  // The cloud becomes unorganized: one row holding the kept points.
  cloud.width = static_cast<std::uint32_t>(kept);
  cloud.height = 1;
  return before - kept;
}

void segment(const Cloud::Ptr& cloud, std::vector<Cloud::Ptr>& sets, double tolerance, int min_size,
             int max_size)
{
  std::vector<pcl::PointIndices> found;
  pcl::EuclideanClusterExtraction<pcl::PointXYZ> extraction;
  extraction.setClusterTolerance(tolerance);
  extraction.setMinClusterSize(min_size);
  extraction.setMaxClusterSize(max_size);
  // PCL's own kd-tree search, unsorted as by default, minus its per-query thread team and allocations.
  extraction.setSearchMethod(SerialKdTree::Ptr(new SerialKdTree(false)));
  extraction.setInputCloud(cloud);
  extraction.extract(found);  // largest first

  // Every set is cleared first, so slots beyond the clusters found come back empty: e.g. 4 sets
  // and 2 clusters leave sets 2 and 3 empty.
  for (const Cloud::Ptr& set : sets)
    set->clear();
  for (std::size_t i = 0; i < sets.size() && i < found.size(); ++i)
  {
    pcl::ExtractIndices<pcl::PointXYZ> extract;
    extract.setInputCloud(cloud);
    extract.setIndices(pcl::PointIndices::ConstPtr(new pcl::PointIndices(std::move(found[i]))));
    // Each filled slot gets a new cloud, not the one just cleared.
    Cloud::Ptr set(new Cloud);
    extract.filter(*set);
    sets[i] = set;
  }
}

void fit(const std::vector<Cloud::Ptr>& sets, BezierArray& curves, visualization_msgs::MarkerArray& markers,
         int order, double max_error, bool draw_markers)
{
  curves.curves.clear();
  for (std::size_t i = 0; i < sets.size(); ++i)
  {
    visualization_msgs::Marker& marker = markers.markers[i];
    // A set is fitted only with more than three points per order: order 3 needs at least 10
    // points.
    if (sets[i]->size() > static_cast<std::size_t>(3 * order))
    {
      BezierCurve curve;
      const double error = Bezier::fitPoints(sets[i], curve, order);
      // A curve whose fit error reaches max_error is treated like an unfitted set, and its marker
      // is set to DELETE.
      if (error < max_error)
      {
        if (draw_markers)
        {
          marker.action = visualization_msgs::Marker::ADD;
          marker.points.clear();
          double t = 0.0;
          for (int sample = 0; sample < kMarkerSamples; ++sample, t += kMarkerStep)
            marker.points.push_back(Bezier::pointAt(curve, t));
        }
        // Curves are pushed in set order, skipping failed sets, so a curve's index in the array
        // need not match its set or marker id.
        curves.curves.push_back(curve);
        continue;
      }
    }
    marker.action = visualization_msgs::Marker::DELETE;
  }
}

void initMarkers(visualization_msgs::MarkerArray& markers)
{
  // One colour per marker id: red, green, blue and magenta for ids 0 to 3.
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
    // POINTS markers take their point width and height in metres from scale x and y.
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

}  // namespace lane_sets
}  // namespace lumtrak
