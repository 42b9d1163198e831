// The simulated road: a lane centre polyline on flat ground and its two marking lines.
//
// The car drives along the polyline in the order of its points. The white line lies half a lane
// width to the left of the centre, the yellow line half a lane width to the right, each
// kMarkingWidth wide. Both are the exact parallel curves of the centre line: a ground point belongs
// to a line when its signed lateral distance (locate) is within half the marking width of the
// line's offset. On the outer side of a corner that gives a round join, on the inner side a sharp
// one, so the lines stay continuous however the polyline bends; curves are given as densely
// sampled arcs (road_shapes.h), which keeps the joins invisible.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Core>

namespace sim_car
{

constexpr double kDefaultLaneWidth = 5.0;
constexpr double kMarkingWidth = 0.15;

// Where a ground point lies relative to the centre line.
struct RoadLocation
{
  double lateral;  // signed distance to the nearest centre line point, positive to the left
  double station;  // distance along the centre line from its first point to that nearest point
  int segment;     // index of the segment holding the nearest point
};

class Road
{
public:
  // Consecutive repeated points are dropped. Throws std::invalid_argument for fewer than two
  // distinct points, a closed loop of fewer than three, a non-finite coordinate, or a lane width
  // that is not a positive finite number.
  explicit Road(const std::vector<Eigen::Vector2d>& centre_line, double lane_width = kDefaultLaneWidth);

  // A closed loop: the first point equals the last.
  bool closed() const { return closed_; }
  double laneWidth() const { return lane_width_; }
  double length() const { return stations_.back(); }
  const std::vector<Eigen::Vector2d>& centreLine() const { return points_; }
  int segmentCount() const { return static_cast<int>(directions_.size()); }

  // Nearest point of the whole centre line.
  RoadLocation locate(const Eigen::Vector2d& p) const;
  // Nearest point among the given segments only (indices into the centre line's segments); the
  // caller guarantees the nearest segment is among them. Returns false for an empty list.
  bool locateAmong(const Eigen::Vector2d& p, const int* first, const int* last, RoadLocation& out) const;

  // Offsets of the marking lines from the centre, positive to the left.
  double whiteOffset() const { return 0.5 * lane_width_; }
  double yellowOffset() const { return -0.5 * lane_width_; }

  // The polyline parallel to the centre line at `offset` (positive left), with mitred joins: each
  // inner vertex moves along its corner's bisector by offset / cos(half the turn). Closed roads
  // give closed lines. For drawing; the renderer uses locate.
  std::vector<Eigen::Vector2d> offsetLine(double offset) const;

private:
  void segmentDistance(int i, const Eigen::Vector2d& p, double& distance, double& t) const;
  double signAt(int i, double t, const Eigen::Vector2d& p, const Eigen::Vector2d& nearest) const;

  std::vector<Eigen::Vector2d> points_;
  std::vector<Eigen::Vector2d> directions_;       // unit direction of each segment
  std::vector<double> lengths_;                   // length of each segment
  std::vector<double> stations_;                  // distance along the line at each point
  std::vector<Eigen::Vector2d> vertex_tangents_;  // unit corner bisector tangent at each point
  double lane_width_;
  bool closed_;
};

// Parses the text of a <centerline> element: x y pairs in world metres separated by white space.
// Throws std::invalid_argument naming the fault (a token that is not a finite number, an odd count,
// fewer than two pairs).
std::vector<Eigen::Vector2d> parseCenterline(const std::string& text);

// Parses the text of a <lane_width> element: one positive finite number of metres. Throws
// std::invalid_argument otherwise.
double parseLaneWidth(const std::string& text);

// The centre line as <centerline> text, millimetre precision, one pair per line.
std::string formatCenterline(const std::vector<Eigen::Vector2d>& points);

}  // namespace sim_car
