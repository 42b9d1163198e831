#include "lumtrak/pure_pursuit.h"

#include <cmath>

namespace lumtrak
{
namespace pure_pursuit
{
double planarDistance(const PlanarPoint& a, const PlanarPoint& b)
{
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

std::size_t lookAheadIndex(const std::vector<PlanarPoint>& path, double look_ahead)
{
  double walked = planarDistance(path.front(), PlanarPoint{});
  std::size_t target = 0;
  // `look_ahead > walked` is false for NaN on either side, which ends the walk.
  for (std::size_t i = 1; i < path.size() && look_ahead > walked; ++i)
  {
    walked += planarDistance(path[i], path[i - 1]);
    target = i;
  }
  return target;
}

double radiusFromPoint(double x, double y)
{
  // x / sin(2 atan2(y, x)) is +-0 or undefined for a point straight beside the car; there the
  // geometric (x^2 + y^2) / 2y reduces to y / 2.
  if (x == 0.0)
    return y == 0.0 ? kStraightRadius : y / 2.0;
  const double s = std::sin(2.0 * std::atan2(y, x));
  if (s == 0.0)
    return kStraightRadius;
  return x / s;
}

double steeringAngle(double radius)
{
  return std::atan(kWheelbase / radius);
}

double yawRate(double speed, double steering_angle)
{
  return speed / kWheelbase * std::tan(steering_angle);
}

ControlStep controlStep(const std::vector<PlanarPoint>& path, double vehicle_speed)
{
  ControlStep step;
  if (path.empty())
    return step;

  step.target = lookAheadIndex(path, kLookAheadPerSpeed * vehicle_speed);
  const PlanarPoint& target = path[step.target];
  step.yaw_rate = yawRate(vehicle_speed, steeringAngle(radiusFromPoint(target.x, target.y)));
  const bool finite = std::isfinite(vehicle_speed) && std::isfinite(target.x) && std::isfinite(target.y) &&
                      std::isfinite(step.yaw_rate);
  step.outcome = finite ? ControlStep::Outcome::kSteer : ControlStep::Outcome::kNonFinite;
  return step;
}

}  // namespace pure_pursuit
}  // namespace lumtrak
