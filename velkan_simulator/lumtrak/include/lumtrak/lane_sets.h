#ifndef LUMTRAK_LANE_SETS_H
#define LUMTRAK_LANE_SETS_H

#include <lumtrak/BezierArray.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <sensor_msgs/PointCloud.h>
#include <visualization_msgs/MarkerArray.h>

#include <cstddef>
#include <vector>

namespace lumtrak
{
// The lane fit's per-cloud steps, free of node handles: lane points into point sets, point sets
// into curves and point markers.
namespace lane_sets
{
using Cloud = pcl::PointCloud<pcl::PointXYZ>;

// Point sets, and so curves and markers, per colour.
constexpr std::size_t kSets = 4;

// Replaces the points of `cloud` with those of the message.
void toPcl(const sensor_msgs::PointCloud& msg, Cloud& cloud);

// Removes the points with a NaN or infinite coordinate; returns how many went.
std::size_t dropNonFinite(Cloud& cloud);

// Clears the four sets and fills the first ones with the largest Euclidean clusters of `cloud`.
void segment(const Cloud::Ptr& cloud, std::vector<Cloud::Ptr>& sets, double tolerance, int min_size,
             int max_size);

// Fits every set of more than 3 * order points; appends the curves whose error is below
// `max_error` and shows them in the set's marker, which turns DELETE for a refused set.
void fit(const std::vector<Cloud::Ptr>& sets, BezierArray& curves, visualization_msgs::MarkerArray& markers,
         int order, double max_error, bool draw_markers);

// Four POINTS markers, ids 0..3, red, green, blue and magenta.
void initMarkers(visualization_msgs::MarkerArray& markers);
}  // namespace lane_sets
}  // namespace lumtrak

#endif  // LUMTRAK_LANE_SETS_H
