/*
 * Builds and queries the road geometry. The constructor checks its input, drops repeated points,
 * detects a loop and precomputes each segment's unit direction, length and start station, plus a
 * unit bisector tangent at each vertex. locate and locateAmong scan segments for the nearest
 * centre line point and sign its distance through signAt. offsetLine shifts vertices along
 * bisector normals, and the free functions parse and print the SDF texts.
 */
#include "sim_car/road.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace sim_car
{
namespace
{

double cross(const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
  return a.x() * b.y() - a.y() * b.x();
}

// One finite number filling the whole token.
bool parseNumber(const std::string& token, double& value)
{
  // strtod alone accepts a numeric prefix, out-of-range values and inf or nan. Here end != begin
  // rejects tokens without digits, *end == '\0' rejects trailing text such as "5m", ERANGE rejects
  // out-of-range values and isfinite rejects the rest.
  const char* begin = token.c_str();
  char* end = nullptr;
  errno = 0;
  value = std::strtod(begin, &end);
  return end != begin && *end == '\0' && errno != ERANGE && std::isfinite(value);
}

}  // namespace

Road::Road(const std::vector<Eigen::Vector2d>& centre_line, double lane_width) : lane_width_(lane_width), closed_(false)
{
  if (!std::isfinite(lane_width) || lane_width <= 0.0)
    throw std::invalid_argument("lane width must be a positive number of metres");
  for (const Eigen::Vector2d& p : centre_line)
  {
    if (!p.allFinite())
      throw std::invalid_argument("centre line point is not finite");
    // Points within 1e-9 m of the last kept one are dropped, so every segment has a positive
    // length and the direction division never divides by zero.
    if (points_.empty() || (p - points_.back()).norm() > 1e-9)
      points_.push_back(p);
  }
  if (points_.size() < 2)
    throw std::invalid_argument("centre line needs at least two distinct points");
  // Example: A B A keeps three points whose ends match, a loop of only two distinct points, so it
  // throws.
  closed_ = points_.size() > 2 && (points_.front() - points_.back()).norm() <= 1e-9;
  if (closed_ && points_.size() < 4)
    throw std::invalid_argument("closed centre line needs at least three distinct points");
  if (closed_)
    points_.back() = points_.front();

  const std::size_t n = points_.size();
  stations_.assign(1, 0.0);
  for (std::size_t i = 0; i + 1 < n; ++i)
  {
    const Eigen::Vector2d d = points_[i + 1] - points_[i];
    lengths_.push_back(d.norm());
    directions_.push_back(d / lengths_.back());
    stations_.push_back(stations_.back() + lengths_.back());
  }

  // The sign at a corner comes from the bisector, so both segments meeting there agree on it.
  vertex_tangents_.resize(n);
  for (std::size_t i = 0; i < n; ++i)
  {
    // At an open line's ends the missing neighbour is zero, so the tangent is that end's segment
    // direction; a loop's first and last vertex both use the last and first segment.
    const bool has_prev = i > 0 || closed_;
    const bool has_next = i + 1 < n || closed_;
    const Eigen::Vector2d prev = has_prev ? directions_[i > 0 ? i - 1 : directions_.size() - 1] : Eigen::Vector2d::Zero();
    const Eigen::Vector2d next = has_next ? directions_[i + 1 < n ? i : 0] : Eigen::Vector2d::Zero();
    // Example: incoming (1, 0) and outgoing (-1, 0) cancel, and the fallback below gives (0, 1).
    Eigen::Vector2d t = prev + next;
    // A full reversal leaves no bisector; the incoming direction turned left still orders the sides.
    if (t.norm() < 1e-12)
      t = Eigen::Vector2d(-prev.y(), prev.x());
    vertex_tangents_[i] = t.normalized();
  }
}

void Road::segmentDistance(int i, const Eigen::Vector2d& p, double& distance, double& t) const
{
  const Eigen::Vector2d rel = p - points_[i];
  // t is a distance in metres along the segment, clamped to [0, length], not a fraction.
  t = std::min(std::max(rel.dot(directions_[i]), 0.0), lengths_[i]);
  distance = (rel - t * directions_[i]).norm();
}

double Road::signAt(int i, double t, const Eigen::Vector2d& p, const Eigen::Vector2d& nearest) const
{
  Eigen::Vector2d tangent = directions_[i];
  // At either end the nearest point is a vertex shared with the neighbouring segment.
  if (t <= 0.0)
    tangent = vertex_tangents_[i];
  else if (t >= lengths_[i])
    tangent = vertex_tangents_[i + 1];
  // Left of the tangent is positive; a point exactly on the line counts as left.
  return cross(tangent, p - nearest) < 0.0 ? -1.0 : 1.0;
}

RoadLocation Road::locate(const Eigen::Vector2d& p) const
{
  int best = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  double best_t = 0.0;
  for (int i = 0; i < segmentCount(); ++i)
  {
    double distance, t;
    segmentDistance(i, p, distance, t);
    // Strict less keeps the first of equal distances, so a point nearest a shared vertex goes to
    // the lower segment with t at its end.
    if (distance < best_distance)
    {
      best_distance = distance;
      best_t = t;
      best = i;
    }
  }
  const Eigen::Vector2d nearest = points_[best] + best_t * directions_[best];
  return RoadLocation{ signAt(best, best_t, p, nearest) * best_distance, stations_[best] + best_t, best };
}

bool Road::locateAmong(const Eigen::Vector2d& p, const int* first, const int* last, RoadLocation& out) const
{
  if (first == last)
    return false;
  int best = *first;
  double best_distance = std::numeric_limits<double>::infinity();
  double best_t = 0.0;
  for (const int* it = first; it != last; ++it)
  {
    double distance, t;
    segmentDistance(*it, p, distance, t);
    if (distance < best_distance)
    {
      best_distance = distance;
      best_t = t;
      best = *it;
    }
  }
  const Eigen::Vector2d nearest = points_[best] + best_t * directions_[best];
  out = RoadLocation{ signAt(best, best_t, p, nearest) * best_distance, stations_[best] + best_t, best };
  return true;
}

std::vector<Eigen::Vector2d> Road::offsetLine(double offset) const
{
  const std::size_t n = points_.size();
  std::vector<Eigen::Vector2d> line(n);
  for (std::size_t i = 0; i < n; ++i)
  {
    const Eigen::Vector2d& t = vertex_tangents_[i];
    const Eigen::Vector2d normal(-t.y(), t.x());
    // Projection of the bisector normal on a neighbouring segment's normal: cos of half the turn.
    const Eigen::Vector2d& d = directions_[i < directions_.size() ? i : i - 1];
    // The last vertex has no outgoing segment and uses the incoming one. Example: at a 90 degree
    // turn cos_half is 0.707, so a 2.5 m offset moves the vertex 3.54 m. The 1e-3 floor caps a
    // near reversal at 1000 times the offset.
    const double cos_half = std::max(normal.dot(Eigen::Vector2d(-d.y(), d.x())), 1e-3);
    line[i] = points_[i] + normal * (offset / cos_half);
  }
  if (closed_)
    line.back() = line.front();
  return line;
}

std::vector<Eigen::Vector2d> parseCenterline(const std::string& text)
{
  std::istringstream in(text);
  std::vector<double> values;
  std::string token;
  while (in >> token)
  {
    double value;
    if (!parseNumber(token, value))
      throw std::invalid_argument("centerline: '" + token + "' is not a finite number");
    values.push_back(value);
  }
  // The odd count is checked before the minimum, so "1 2 3" reports an odd count rather than too
  // few pairs.
  if (values.size() % 2 != 0)
    throw std::invalid_argument("centerline: odd number of coordinates (" + std::to_string(values.size()) + ")");
  if (values.size() < 4)
    throw std::invalid_argument("centerline: needs at least two x y pairs");
  std::vector<Eigen::Vector2d> points;
  for (std::size_t i = 0; i < values.size(); i += 2)
    points.emplace_back(values[i], values[i + 1]);
  return points;
}

double parseLaneWidth(const std::string& text)
{
  std::istringstream in(text);
  std::string token, extra;
  double value = 0.0;
  // A second token such as "5 6" fails, as do zero and negative widths; the message quotes the
  // whole text.
  if (!(in >> token) || (in >> extra) || !parseNumber(token, value) || value <= 0.0)
    throw std::invalid_argument("lane_width: '" + text + "' is not a positive number of metres");
  return value;
}

std::string formatCenterline(const std::vector<Eigen::Vector2d>& points)
{
  std::string out;
  char pair[64];
  for (const Eigen::Vector2d& p : points)
  {
    std::snprintf(pair, sizeof pair, "%.3f %.3f\n", p.x(), p.y());
    out += pair;
  }
  return out;
}

}  // namespace sim_car
