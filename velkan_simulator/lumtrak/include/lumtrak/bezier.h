#ifndef LUMTRAK_BEZIER_H
#define LUMTRAK_BEZIER_H

#include <geometry_msgs/Point.h>
#include <lumtrak/BezierCurve.h>
#include <nav_msgs/Path.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

namespace lumtrak
{
// Lane curves: polynomials in the power basis, parameterised by distance from the frame's origin.
// points[0] is the anchor (the constant term), points[k] holds the coefficients of t^k, t in [0, 1].
namespace Bezier
{
// Fits a curve of the given order through the cloud's x and y, held at the point nearest to the
// origin, and returns the mean squared residual (square metres). NaN when the points cannot be
// parameterised (all at one distance, a singular fit, an empty cloud). Working buffers are kept per
// thread between calls; no result depends on them.
double fitPoints(const pcl::PointCloud<pcl::PointXYZ>::Ptr& cloud, BezierCurve& curve, int order);

// Samples the curve at t = 0, 0.02, ... (50 samples) into poses ahead of the frame's origin (x > 0),
// each heading along the curve's tangent. The path's header is left to the caller.
void populatePath(const BezierCurve& curve, nav_msgs::Path& path);

// The curve's point (x(t), y(t), 0), over all of its points.
geometry_msgs::Point pointAt(const BezierCurve& curve, double t);
}  // namespace Bezier
}  // namespace lumtrak

#endif  // LUMTRAK_BEZIER_H
