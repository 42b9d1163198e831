#ifndef LUMTRAK_GROUND_PROJECTION_H
#define LUMTRAK_GROUND_PROJECTION_H

#include <vector>

#include <geometry_msgs/Point32.h>
#include <image_geometry/pinhole_camera_model.h>
#include <opencv2/core.hpp>
#include <tf/LinearMath/Transform.h>

namespace lumtrak
{

// Appends to `points` the ground points (x, y, 0) of the nonzero pixels of `edges`, column by column
// (top to bottom within a column). Edge pixel (c, r) is image pixel (c + offset.x, r + offset.y) of
// `camera`; its ray, in the camera's optical frame (z forward, x right, y down), is carried into the
// target frame by `camera_to_target` and cut with the plane z = 0 along the line through the camera
// centre, whichever side of the centre the cut lies. Points at `max_range` or farther from the
// target origin are left out; so are rays parallel to the ground (their cut is not finite).
void projectEdgePixels(const cv::Mat& edges, const cv::Point& offset, const image_geometry::PinholeCameraModel& camera,
                       const tf::Transform& camera_to_target, double max_range,
                       std::vector<geometry_msgs::Point32>& points);

}  // namespace lumtrak

#endif  // LUMTRAK_GROUND_PROJECTION_H
