// Road centre lines built from straights and circular arcs, and the two loops the simulated car
// drives: the default road of the car's world and a second loop for tests, which must not be the
// road the stack was tuned on.
//
// Arcs are sampled with chords of at most kArcChord metres: the chord's sagitta, c^2 / (8 r), stays
// under 3 mm for radii of 40 m and more, far below the marking width.
#pragma once

#include <vector>

#include <Eigen/Core>

namespace sim_car
{

constexpr double kArcChord = 1.0;

// Appends pieces to a polyline that starts at `start` heading `heading` (radians from world x).
class CentreLineBuilder
{
public:
  CentreLineBuilder(const Eigen::Vector2d& start, double heading);

  CentreLineBuilder& straight(double length);
  // Turns by `angle` radians on a circle of `radius` metres: positive angles turn left.
  CentreLineBuilder& arc(double radius, double angle);

  const Eigen::Vector2d& position() const { return position_; }
  double heading() const { return heading_; }
  // The points so far; close() first appends the start point again, making a loop.
  std::vector<Eigen::Vector2d> points() const { return points_; }
  CentreLineBuilder& close();

private:
  std::vector<Eigen::Vector2d> points_;
  Eigen::Vector2d position_;
  double heading_;
};

// Default road, driven anticlockwise, 885 m round within 276 m by 220 m: a 160 m straight, left
// curves of 40, 70, 50 and 60 m radius, a right-left S bend of 60 m radius. Starts at the origin
// heading along world x.
std::vector<Eigen::Vector2d> defaultRoad();

// Test loop, driven clockwise, 784 m round within 235 m by 222 m: right curves of 45, 90, 75, 120
// and 60 m radius, a left-right S bend of 55 m radius. Starts at the origin heading along world x.
std::vector<Eigen::Vector2d> testLoop();

}  // namespace sim_car
