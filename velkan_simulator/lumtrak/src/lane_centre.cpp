/*
 * Builds a target path along the lane centre from one cycle's fitted white and yellow Bezier
 * curves. With only white curves, the first is used with its first control point lowered in y by
 * half the lane width. With only yellow curves, the one starting at the smaller y is used, with
 * its first control point raised by the same amount. With both, the white and a chosen yellow
 * curve are averaged point by point, unless a lone yellow curve starts at a greater y than the
 * white. The path is filled only if the centre's start and end lie more than 10 m apart.
 * LaneCentrePlan reports that outcome, or the first curve found with too few points.
 */
#include <lumtrak/lane_centre.h>

#include <lumtrak/bezier.h>

namespace lumtrak
{
namespace
{
constexpr double kMinLengthSquared = 100.0;  // start and end more than 10 m apart

// Records the first curve that is too short for the cycle; true when the curve has enough points.
bool enough(const BezierArray& array, const char* colour, std::size_t index, std::size_t needed,
            LaneCentrePlan& plan)
{
  const std::size_t points = array.curves[index].points.size();
  if (points >= needed)
    return true;
  plan.outcome = LaneCentrePlan::SHORT_CURVE;
  plan.colour = colour;
  plan.index = index;
  plan.points = points;
  plan.needed = needed;
  return false;
}

// Averages the two curves control point by control point. The yellow curve needs at least as many
// points as the white one, which planLaneCentre checks before calling this.
BezierCurve midline(const BezierCurve& white, const BezierCurve& yellow)
{
  BezierCurve mid;
  mid.points.resize(white.points.size());
  for (std::size_t j = 0; j < white.points.size(); ++j)
  {
    mid.points[j].x = 0.5 * (white.points[j].x + yellow.points[j].x);
    mid.points[j].y = 0.5 * (white.points[j].y + yellow.points[j].y);
  }
  return mid;
}
}  // namespace

LaneCentrePlan planLaneCentre(const BezierArray& white, const BezierArray& yellow, double lane_width,
                              nav_msgs::Path& path)
{
  LaneCentrePlan plan;
  path.header = yellow.header;
  path.poses.clear();

  const std::size_t n_white = white.curves.size();
  const std::size_t n_yellow = yellow.curves.size();
  const double offset = lane_width / 2.0;
  BezierCurve centre;

  // With no curves at all, the plan keeps its default-constructed outcome and the path stays
  // empty, carrying only the yellow header.
  if (n_white == 0 && n_yellow == 0)
    return plan;

  if (n_yellow == 0)
  {
    if (!enough(white, "white", 0, 1, plan))
      return plan;
    centre = white.curves[0];
    centre.points[0].y -= offset;
  }
  else if (n_white == 0)
  {
    std::size_t k = 0;
    if (n_yellow > 1)
    {
      if (!enough(yellow, "yellow", 0, 1, plan) || !enough(yellow, "yellow", 1, 1, plan))
        return plan;
      // Takes the yellow curve whose first control point has the smaller y: e.g. starts at y 3.0
      // and -2.0 pick curve 1.
      k = yellow.curves[0].points[0].y < yellow.curves[1].points[0].y ? 0 : 1;
    }
    else if (!enough(yellow, "yellow", 0, 1, plan))
      return plan;
    centre = yellow.curves[k];
    centre.points[0].y += offset;
  }
  else
  {
    // With two or more yellow curves, curve 1 is the one compared against the white start.
    const std::size_t compared = n_yellow == 1 ? 0 : 1;
    if (!enough(white, "white", 0, 1, plan) || !enough(yellow, "yellow", compared, 1, plan))
      return plan;
    const double white_y = white.curves[0].points[0].y;
    const double yellow_y = yellow.curves[compared].points[0].y;
    if (n_yellow == 1 && yellow_y > white_y)
    {
      // The yellow line lies left of the white one: it is not this lane's edge.
      centre = white.curves[0];
      centre.points[0].y -= offset;
    }
    else
    {
      // Of several yellow curves, curve 1 pairs with white when white starts at a greater y than
      // it, else curve 0.
      const std::size_t k = n_yellow == 1 ? 0 : (white_y > yellow_y ? 1 : 0);
      if (!enough(yellow, "yellow", k, white.curves[0].points.size(), plan))
        return plan;
      centre = midline(white.curves[0], yellow.curves[k]);
    }
  }

  // The centre's start-to-end distance is compared squared. E.g. 6 m by 8 m gives 100, which is
  // not over the limit, so the outcome is TOO_SHORT.
  const geometry_msgs::Point end = Bezier::pointAt(centre, 1.0);
  const double dx = centre.points[0].x - end.x;
  const double dy = centre.points[0].y - end.y;
  if (dx * dx + dy * dy > kMinLengthSquared)
  {
    Bezier::populatePath(centre, path);
    plan.outcome = LaneCentrePlan::PATH;
  }
  else
    plan.outcome = LaneCentrePlan::TOO_SHORT;
  return plan;
}
}  // namespace lumtrak
