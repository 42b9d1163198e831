#include "sim_car/road.h"
#include "sim_car/road_shapes.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace sim_car
{
namespace
{

std::vector<Eigen::Vector2d> pts(std::initializer_list<double> xy)
{
  std::vector<double> v(xy);
  std::vector<Eigen::Vector2d> out;
  for (std::size_t i = 0; i + 1 < v.size(); i += 2)
    out.emplace_back(v[i], v[i + 1]);
  return out;
}

// Radius of the circle through three consecutive points.
double circumradius(const Eigen::Vector2d& a, const Eigen::Vector2d& b, const Eigen::Vector2d& c)
{
  const double cross = (b - a).x() * (c - a).y() - (b - a).y() * (c - a).x();
  if (std::abs(cross) < 1e-12)
    return INFINITY;
  return (b - a).norm() * (c - b).norm() * (a - c).norm() / (2.0 * std::abs(cross));
}

std::string readFile(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RoadText, ParsesPairsInAnyWhiteSpace)
{
  const auto p = parseCenterline(" 0 0\n10.5\t-2\n  1e1 3.25 ");
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[1], Eigen::Vector2d(10.5, -2));
  EXPECT_EQ(p[2], Eigen::Vector2d(10, 3.25));
  EXPECT_DOUBLE_EQ(parseLaneWidth(" 3.5\n"), 3.5);
}

TEST(RoadText, RefusesBadText)
{
  for (const char* text : { "", "0 0", "0 0 1", "0 0 a 1", "0 0 1 nan", "0 0 inf 1", "0,0 1 1", "0 0 1 1x", "0 0 1e999 1" })
    EXPECT_THROW(parseCenterline(text), std::invalid_argument) << "'" << text << "'";
  for (const char* text : { "", "0", "-1", "abc", "5 6", "nan", "inf", "1e999", "5m" })
    EXPECT_THROW(parseLaneWidth(text), std::invalid_argument) << "'" << text << "'";
}

TEST(RoadText, RefusesDegenerateRoads)
{
  EXPECT_THROW(Road(pts({ 0, 0, 0, 0 })), std::invalid_argument);        // one distinct point
  EXPECT_THROW(Road(pts({ 0, 0, 1, 0, 0, 0 })), std::invalid_argument);  // a loop of two points
  EXPECT_THROW(Road(pts({ 0, 0, NAN, 0 })), std::invalid_argument);
  EXPECT_THROW(Road(pts({ 0, 0, 1, 0 }), 0.0), std::invalid_argument);
  EXPECT_THROW(Road(pts({ 0, 0, 1, 0 }), -5.0), std::invalid_argument);
  // Repeated points are harmless.
  const Road road(pts({ 0, 0, 0, 0, 10, 0, 10, 0, 10, 10 }));
  EXPECT_EQ(road.segmentCount(), 2);
  EXPECT_DOUBLE_EQ(road.length(), 20.0);
}

TEST(RoadGeometry, SignedLateralDistanceAndStation)
{
  // An L turning left at (10, 0).
  const Road road(pts({ 0, 0, 10, 0, 10, 10 }));
  EXPECT_FALSE(road.closed());
  struct Case
  {
    double x, y, lateral, station;
  };
  const Case cases[] = {
    { 5, 2, 2, 5 },                      // left of the first leg
    { 5, -3, -3, 5 },                    // right of it
    { 8, 1, 1, 8 },                      // inside the corner, nearer the first leg
    { 9, 5, 1, 15 },                     // inside the corner, nearer the second leg
    { 12, -2, -std::sqrt(8.0), 10 },     // outside the corner: nearest is the corner point
    { 11, 5, -1, 15 },                   // right of the second leg
    { -3, 4, 5, 0 },                     // before the start
  };
  for (const Case& c : cases)
  {
    const RoadLocation where = road.locate(Eigen::Vector2d(c.x, c.y));
    EXPECT_NEAR(where.lateral, c.lateral, 1e-12) << c.x << " " << c.y;
    EXPECT_NEAR(where.station, c.station, 1e-12) << c.x << " " << c.y;
  }
  // The renderer's search among a few segments agrees with the full one.
  const int both[] = { 0, 1 };
  RoadLocation among;
  ASSERT_TRUE(road.locateAmong(Eigen::Vector2d(12, -2), both, both + 2, among));
  EXPECT_NEAR(among.lateral, -std::sqrt(8.0), 1e-12);
  EXPECT_FALSE(road.locateAmong(Eigen::Vector2d(12, -2), both, both, among));
}

TEST(RoadGeometry, ClosedSquareAndItsMitredOffsetLines)
{
  const Road road(pts({ 0, 0, 10, 0, 10, 10, 0, 10, 0, 0 }), 2.0);
  ASSERT_TRUE(road.closed());
  EXPECT_DOUBLE_EQ(road.length(), 40.0);
  EXPECT_NEAR(road.locate(Eigen::Vector2d(5, 5)).lateral, 5.0, 1e-12);  // anticlockwise: inside is left
  EXPECT_NEAR(road.locate(Eigen::Vector2d(-1, -1)).lateral, -std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(road.locate(Eigen::Vector2d(0.5, -0.5)).lateral, -0.5, 1e-12);  // past the closing corner

  const auto inner = road.offsetLine(road.whiteOffset());
  const auto outer = road.offsetLine(road.yellowOffset());
  const auto expected_inner = pts({ 1, 1, 9, 1, 9, 9, 1, 9, 1, 1 });
  const auto expected_outer = pts({ -1, -1, 11, -1, 11, 11, -1, 11, -1, -1 });
  ASSERT_EQ(inner.size(), expected_inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i)
  {
    EXPECT_NEAR((inner[i] - expected_inner[i]).norm(), 0.0, 1e-12) << i;
    EXPECT_NEAR((outer[i] - expected_outer[i]).norm(), 0.0, 1e-12) << i;
  }
}

TEST(RoadGeometry, SampledCircle)
{
  const Road road(CentreLineBuilder(Eigen::Vector2d(0, 0), 0.0).arc(50.0, 2 * M_PI).close().points());
  ASSERT_TRUE(road.closed());
  EXPECT_NEAR(road.length(), 2 * M_PI * 50.0, 0.01);
  const Eigen::Vector2d centre(0, 50);
  for (double a = 0.05; a < 2 * M_PI; a += 0.37)
    for (double r : { 40.0, 47.5, 50.0, 52.5, 65.0 })
    {
      const Eigen::Vector2d p = centre + r * Eigen::Vector2d(std::sin(a), -std::cos(a));
      const RoadLocation where = road.locate(p);
      EXPECT_NEAR(where.lateral, 50.0 - r, 0.003) << a << " " << r;  // chord sagitta under 2.5 mm
      EXPECT_NEAR(where.station, a * 50.0, 0.2) << a << " " << r;  // off the line, within a chord
    }
  for (double offset : { road.whiteOffset(), road.yellowOffset() })
  {
    const auto line = road.offsetLine(offset);
    EXPECT_EQ(line.front(), line.back());
    for (const Eigen::Vector2d& p : line)
      EXPECT_NEAR((p - centre).norm(), 50.0 - offset, 1e-3);
  }
}

// The built-in loops: closed, curves no tighter than their smallest design radius, and each marking
// line clear of every other part of the road, so the lines are unambiguous everywhere.
TEST(RoadShapes, BuiltInLoops)
{
  struct Case
  {
    const char* file;
    std::vector<Eigen::Vector2d> points;
    double min_radius;
    double turn;  // total heading change: +2 pi anticlockwise
  };
  const Case cases[] = { { "default_road.centerline", defaultRoad(), 40.0, 2 * M_PI },
                         { "test_loop.centerline", testLoop(), 45.0, -2 * M_PI } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.file);
    const Road road(c.points);
    ASSERT_TRUE(road.closed());
    double turn = 0.0;
    double min_radius = INFINITY;
    const auto& p = road.centreLine();
    for (std::size_t i = 0; i + 1 < p.size(); ++i)
    {
      const Eigen::Vector2d a = p[i + 1] - p[i];
      const Eigen::Vector2d b = p[i + 2 < p.size() ? i + 2 : 1] - p[i + 1];
      turn += std::atan2(a.x() * b.y() - a.y() * b.x(), a.dot(b));
      min_radius = std::min(min_radius, circumradius(p[i], p[i + 1], p[i + 2 < p.size() ? i + 2 : 1]));
    }
    EXPECT_NEAR(turn, c.turn, 1e-9);
    EXPECT_NEAR(min_radius, c.min_radius, 0.01);
    for (double offset : { road.whiteOffset(), road.yellowOffset() })
      for (const Eigen::Vector2d& q : road.offsetLine(offset))
        EXPECT_NEAR(road.locate(q).lateral, offset, 1e-3);

    // The world files hold the same centre line, parsed back to the millimetre.
    const auto from_file = parseCenterline(readFile(std::string(SIM_CAR_WORLDS_DIR) + "/" + c.file));
    ASSERT_EQ(from_file.size(), c.points.size());
    for (std::size_t i = 0; i < from_file.size(); ++i)
      ASSERT_LE((from_file[i] - c.points[i]).cwiseAbs().maxCoeff(), 0.0005) << i;
    EXPECT_TRUE(Road(from_file).closed());
  }
}

}  // namespace
}  // namespace sim_car
