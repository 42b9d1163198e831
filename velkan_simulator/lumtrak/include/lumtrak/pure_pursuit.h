// Pure-pursuit steering of the car along a path given in its own frame (x ahead, y to the left):
// pick a look-ahead point on the path, take the arc that leaves the car straight ahead and passes
// through it, and turn that arc into a yaw rate by a kinematic bicycle model. No ROS here.
#ifndef LUMTRAK_PURE_PURSUIT_H
#define LUMTRAK_PURE_PURSUIT_H

#include <cstddef>
#include <vector>

namespace lumtrak
{
namespace pure_pursuit
{
constexpr double kWheelbase = 2.85;          // m
constexpr double kLookAheadPerSpeed = 1.2;   // m of look-ahead per m/s of vehicle speed
constexpr double kStraightRadius = 999999.0; // m, stands for driving straight

struct PlanarPoint
{
  double x = 0.0;
  double y = 0.0;
};

double planarDistance(const PlanarPoint& a, const PlanarPoint& b);

// Index of the first pose at which the distance walked from the car (to the first pose, then along
// the segments) reaches `look_ahead`; the last pose when the path is shorter. The walk also stops at
// a NaN distance. `path` must not be empty.
std::size_t lookAheadIndex(const std::vector<PlanarPoint>& path, double look_ahead);

// Signed radius of the arc from the car's origin, tangent to its x axis, through (x, y): positive to
// the left. kStraightRadius when the point lies on the x axis.
double radiusFromPoint(double x, double y);

// Front wheel angle for a turning radius; +-pi/2 for a radius of 0.
double steeringAngle(double radius);

// Yaw rate of the bicycle model at `speed` with the front wheels at `steering_angle`.
double yawRate(double speed, double steering_angle);

struct ControlStep
{
  enum class Outcome
  {
    kSteer,      // yaw_rate holds the command
    kNoPath,     // nothing to follow
    kNonFinite,  // the speed or the look-ahead pose is not finite: no command may go out
  };
  Outcome outcome = Outcome::kNoPath;
  std::size_t target = 0;
  double yaw_rate = 0.0;
};

// One control step on the latest path and vehicle speed.
ControlStep controlStep(const std::vector<PlanarPoint>& path, double vehicle_speed);

}  // namespace pure_pursuit
}  // namespace lumtrak

#endif  // LUMTRAK_PURE_PURSUIT_H
