/*
 * Builds the two built-in closed road centre lines as lists of points. CentreLineBuilder keeps a
 * running position and heading, and appends a point after each straight and after each chord of an
 * arc; close() checks that the line came back to its start. closedLoop lays a shape twice: first
 * with its two open straights at zero length to learn where it ends, then with the two lengths
 * that cancel that gap.
 */
#include "sim_car/road_shapes.h"

#include <cmath>
#include <functional>
#include <stdexcept>

#include <Eigen/LU>

namespace sim_car
{
namespace
{

constexpr double kDegree = M_PI / 180.0;

// A loop with two straights left open along two fixed headings: the pieces are laid out once
// with both straights empty, and the two lengths that bring the end back to the start are solved
// from where it ended.
std::vector<Eigen::Vector2d> closedLoop(const std::function<void(CentreLineBuilder&, double, double)>& lay,
                                        double heading_a, double heading_b)
{
  // Straights only shift every later piece, so the trial's end plus the two straight vectors must
  // sum to zero.
  CentreLineBuilder trial(Eigen::Vector2d::Zero(), 0.0);
  lay(trial, 0.0, 0.0);
  Eigen::Matrix2d directions;
  // The columns are the unit directions of the two headings; for pi and -pi/2 the matrix is minus
  // the identity, so an end at (120, 80) gives 120 m west and 80 m south.
  directions << std::cos(heading_a), std::cos(heading_b), std::sin(heading_a), std::sin(heading_b);
  const Eigen::Vector2d lengths = directions.inverse() * -trial.position();
  if (lengths.minCoeff() < 10.0)
    throw std::logic_error("road pieces do not close with straights of positive length");
  CentreLineBuilder road(Eigen::Vector2d::Zero(), 0.0);
  lay(road, lengths[0], lengths[1]);
  return road.close().points();
}

}  // namespace

CentreLineBuilder::CentreLineBuilder(const Eigen::Vector2d& start, double heading)
  : points_{ start }, position_(start), heading_(heading)
{
}

CentreLineBuilder& CentreLineBuilder::straight(double length)
{
  // Non-positive lengths add no point, which lets the trial pass 0 for the open straights.
  if (length <= 0.0)
    return *this;
  position_ += length * Eigen::Vector2d(std::cos(heading_), std::sin(heading_));
  points_.push_back(position_);
  return *this;
}

CentreLineBuilder& CentreLineBuilder::arc(double radius, double angle)
{
  const double side = angle >= 0.0 ? 1.0 : -1.0;
  const Eigen::Vector2d centre =
      position_ + side * radius * Eigen::Vector2d(-std::sin(heading_), std::cos(heading_));
  // At least one chord, each spanning at most kArcChord of arc length; points are placed on the
  // exact circle, so no error builds up from step to step.
  const int steps = std::max(1, static_cast<int>(std::ceil(std::abs(angle) * radius / kArcChord)));
  const double start_heading = heading_;
  for (int k = 1; k <= steps; ++k)
  {
    const double h = start_heading + angle * k / steps;
    position_ = centre - side * radius * Eigen::Vector2d(-std::sin(h), std::cos(h));
    points_.push_back(position_);
  }
  heading_ = start_heading + angle;
  return *this;
}

CentreLineBuilder& CentreLineBuilder::close()
{
  if ((points_.back() - points_.front()).norm() > 1e-6)
    throw std::logic_error("centre line does not end at its start");
  // Snaps the end onto the start so that both points compare equal exactly.
  points_.back() = points_.front();
  position_ = points_.front();
  return *this;
}

std::vector<Eigen::Vector2d> defaultRoad()
{
  return closedLoop(
      [](CentreLineBuilder& b, double west, double south) {
        b.straight(160)
            .arc(40, 90 * kDegree)
            .straight(30)
            .arc(60, -30 * kDegree)
            .arc(60, 30 * kDegree)
            .straight(20)
            .arc(70, 90 * kDegree)
            .straight(west)
            .arc(50, 90 * kDegree)
            .straight(south)
            .arc(60, 90 * kDegree);
      },
      M_PI, -M_PI / 2);
}

std::vector<Eigen::Vector2d> testLoop()
{
  return closedLoop(
      [](CentreLineBuilder& b, double west, double north) {
        b.straight(120)
            .arc(45, -90 * kDegree)
            .straight(40)
            .arc(55, 25 * kDegree)
            .arc(55, -25 * kDegree)
            .arc(90, -90 * kDegree)
            .straight(west)
            .arc(75, -60 * kDegree)
            .arc(120, -30 * kDegree)
            .straight(north)
            .arc(60, -90 * kDegree);
      },
      M_PI, M_PI / 2);
}

}  // namespace sim_car
