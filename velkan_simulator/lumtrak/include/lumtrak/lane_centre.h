#ifndef LUMTRAK_LANE_CENTRE_H
#define LUMTRAK_LANE_CENTRE_H

#include <lumtrak/BezierArray.h>
#include <nav_msgs/Path.h>

#include <cstddef>

namespace lumtrak
{
// What one planning cycle made of the latest curve arrays.
struct LaneCentrePlan
{
  enum Outcome
  {
    PATH,         // the lane-centre curve was long enough and sampled into the path
    NO_CURVES,    // neither array holds a curve
    TOO_SHORT,    // the lane-centre curve's ends lie 10 m apart or less (or the length is NaN)
    SHORT_CURVE,  // a curve the cycle reads has fewer points than it needs
  };
  Outcome outcome = NO_CURVES;
  // For SHORT_CURVE: the curve ("white" or "yellow", its index), its points and the points needed.
  const char* colour = "";
  std::size_t index = 0;
  std::size_t points = 0;
  std::size_t needed = 0;
};

// One lane-centre cycle: a white or yellow curve shifted by half the lane width, or the midline of a
// white and a yellow curve, sampled into `path` when its ends lie more than 10 m apart. The path
// always gets the yellow array's header; it has no poses unless the outcome is PATH. The arrays are
// only read, and no curve is read past its points.
LaneCentrePlan planLaneCentre(const BezierArray& white, const BezierArray& yellow, double lane_width,
                              nav_msgs::Path& path);
}  // namespace lumtrak

#endif  // LUMTRAK_LANE_CENTRE_H
