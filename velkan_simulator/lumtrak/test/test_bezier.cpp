// Curve fitting and path sampling.
#include <lumtrak/bezier.h>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <thread>
#include <utility>

using lumtrak::BezierCurve;
using lumtrak::Bezier::fitPoints;
using lumtrak::Bezier::pointAt;
using lumtrak::Bezier::populatePath;

namespace
{
using Cloud = pcl::PointCloud<pcl::PointXYZ>;

// Points are pushed in the order given with z = 0, so the tie-breaking tests below control which
// of two equally near points comes first.
Cloud::Ptr cloudOf(std::initializer_list<std::pair<float, float>> points)
{
  Cloud::Ptr cloud(new Cloud);
  for (const auto& p : points)
    cloud->push_back(pcl::PointXYZ(p.first, p.second, 0.0f));
  return cloud;
}

// The curve gets exactly as many points as pairs, with z left at the message default, so callers
// can build curves shorter than a full cubic.
BezierCurve curveOf(std::initializer_list<std::pair<double, double>> points)
{
  BezierCurve curve;
  for (const auto& p : points)
  {
    geometry_msgs::Point point;
    point.x = p.first;
    point.y = p.second;
    curve.points.push_back(point);
  }
  return curve;
}

// A gently bending lane edge over 10 m, slightly noisy, in no particular order.
Cloud::Ptr laneEdge(int n)
{
  Cloud::Ptr cloud(new Cloud);
  for (int i = 0; i < n; ++i)
  {
    // Since 7 is coprime with every n used here (10, 12, 20, 57, 1000, 3000, 5000), j runs over
    // all of 0..n-1 in shuffled order; for n = 10 it goes 0, 7, 4, 1, 8, 5, 2, 9, 6, 3.
    const int j = (i * 7) % n;
    const float x = 3.0f + 10.0f * static_cast<float>(j) / static_cast<float>(n);
    // (j * 13) % 5 - 2 lies in -2..2, so the noise is at most ±0.06 m. That keeps the fit error
    // positive but small.
    const float noise = 0.03f * static_cast<float>((j * 13) % 5 - 2);
    cloud->push_back(pcl::PointXYZ(x, -1.5f + 0.01f * x * x + noise, 0.0f));
  }
  return cloud;
}
}  // namespace

TEST(FitPoints, TenPointsOnTheXAxis)
{
  Cloud::Ptr cloud(new Cloud);
  for (int r = 10; r >= 1; --r)
    cloud->push_back(pcl::PointXYZ(static_cast<float>(r), 0.0f, 0.0f));
  BezierCurve curve;
  const double error = fitPoints(cloud, curve, 3);

  ASSERT_EQ(4u, curve.points.size());
  // The anchor is the point nearest the origin, (1, 0). The remaining entries act as power-basis
  // coefficients: x(t) = 1 + 9t, so t = 0.5 gives 5.5, as the last check confirms.
  EXPECT_EQ(1.0, curve.points[0].x);
  EXPECT_EQ(0.0, curve.points[0].y);
  EXPECT_NEAR(9.0, curve.points[1].x, 1e-9);
  EXPECT_NEAR(0.0, curve.points[2].x, 1e-9);
  EXPECT_NEAR(0.0, curve.points[3].x, 1e-9);
  for (const geometry_msgs::Point& p : curve.points)
    EXPECT_EQ(0.0, p.y);
  EXPECT_NEAR(0.0, error, 1e-18);
  EXPECT_NEAR(5.5, pointAt(curve, 0.5).x, 1e-9);
}

TEST(FitPoints, CurvePassesThroughItsAnchorAndFitsALaneEdge)
{
  for (int n : { 10, 57, 1000 })
  {
    Cloud::Ptr cloud = laneEdge(n);
    BezierCurve curve;
    const double error = fitPoints(cloud, curve, 3);
    std::size_t nearest = 0;
    // Strict < keeps the first index among equally near points, matching the anchor rule tested
    // next.
    for (std::size_t i = 1; i < cloud->size(); ++i)
      if (std::hypot((*cloud)[i].x, (*cloud)[i].y) < std::hypot((*cloud)[nearest].x, (*cloud)[nearest].y))
        nearest = i;
    // The anchor is the cloud's float copied exactly into a double, so the check is equality
    // rather than a tolerance.
    EXPECT_EQ(static_cast<double>((*cloud)[nearest].x), curve.points[0].x) << n;
    EXPECT_EQ(static_cast<double>((*cloud)[nearest].y), curve.points[0].y) << n;
    const geometry_msgs::Point start = pointAt(curve, 0.0);
    EXPECT_EQ(curve.points[0].x, start.x) << n;
    EXPECT_EQ(curve.points[0].y, start.y) << n;
    EXPECT_LT(error, 0.01) << n;
    EXPECT_GT(error, 0.0) << n;
  }
}

TEST(FitPoints, FirstOfEquallyNearPointsIsTheAnchor)
{
  BezierCurve curve;
  // (0, 2) and (2, 0) are both 2 from the origin, while the other two points are farther. Swapping
  // their order swaps the anchor.
  fitPoints(cloudOf({ { 4, 4 }, { 0, 2 }, { 2, 0 }, { 5, 1 } }), curve, 3);
  EXPECT_EQ(0.0, curve.points[0].x);
  EXPECT_EQ(2.0, curve.points[0].y);
  fitPoints(cloudOf({ { 4, 4 }, { 2, 0 }, { 0, 2 }, { 5, 1 } }), curve, 3);
  EXPECT_EQ(2.0, curve.points[0].x);
  EXPECT_EQ(0.0, curve.points[0].y);
}

TEST(FitPoints, DegenerateFitsGiveNaN)
{
  struct Case
  {
    const char* name;
    Cloud::Ptr cloud;
  };
  Cloud::Ptr two_distances(new Cloud);
  for (int i = 0; i < 10; ++i)
    two_distances->push_back(pcl::PointXYZ(i % 2 ? 1.0f : 2.0f, 0.0f, 0.0f));
  const Case cases[] = {
    { "one distance", cloudOf({ { 3, 0 }, { 0, 3 }, { -3, 0 }, { 0, -3 }, { 3, 0 } }) },
    { "one point", cloudOf({ { 3, 4 } }) },
    { "two distances, singular", two_distances },
  };
  for (const Case& c : cases)
  {
    BezierCurve curve;
    const double error = fitPoints(c.cloud, curve, 3);
    EXPECT_TRUE(std::isnan(error)) << c.name;
    // Every comparison with NaN is false, so a caller that accepts a fit only when error <
    // threshold rejects these.
    EXPECT_FALSE(error < 0.2) << c.name;
    EXPECT_EQ(4u, curve.points.size()) << c.name;
  }
}

TEST(FitPoints, EarlierFitsLeaveNoTrace)
{
  // The answer for a small cloud from a thread that has fitted nothing before.
  const Cloud::Ptr small = laneEdge(12);
  BezierCurve alone;
  double alone_error = 0.0;
  // A fresh thread gives the reference result, free of any state left by earlier fits on the
  // test's own thread.
  std::thread([&] { alone_error = fitPoints(small, alone, 3); }).join();

  BezierCurve curve;
  // Larger clouds and a higher order run first, so any leftover buffers would be bigger than the
  // small fit needs.
  fitPoints(laneEdge(5000), curve, 5);
  fitPoints(laneEdge(3000), curve, 3);
  const double error = fitPoints(small, curve, 3);
  EXPECT_EQ(alone_error, error);
  ASSERT_EQ(alone.points.size(), curve.points.size());
  for (std::size_t k = 0; k < curve.points.size(); ++k)
  {
    EXPECT_EQ(alone.points[k].x, curve.points[k].x) << k;
    EXPECT_EQ(alone.points[k].y, curve.points[k].y) << k;
  }

  // A fit whose decomposition is refused (points at one distance) after a good one: no coefficient of
  // the good fit survives.
  fitPoints(cloudOf({ { 3, 0 }, { 0, 3 }, { -3, 0 }, { 0, -3 }, { 3, 0 } }), curve, 3);
  // The first point at distance 3 becomes the anchor, and every later coefficient must be NaN
  // rather than a value from the previous fit.
  EXPECT_EQ(3.0, curve.points[0].x);
  for (std::size_t k = 1; k < curve.points.size(); ++k)
    EXPECT_TRUE(std::isnan(curve.points[k].x) && std::isnan(curve.points[k].y)) << k;
}

TEST(FitPoints, EmptyCloudReadsNothingAndGivesNaN)
{
  BezierCurve curve = curveOf({ { 7, 8 }, { 9, 10 } });
  curve.points[0].z = 5.0;
  curve.points[1].z = 6.0;
  // The curve is resized to 4 entries. Existing entries keep their z (5 and 6), new entries get z
  // = 0, and all x and y are zeroed.
  const double error = fitPoints(Cloud::Ptr(new Cloud), curve, 3);
  EXPECT_TRUE(std::isnan(error));
  ASSERT_EQ(4u, curve.points.size());
  const double z[] = { 5.0, 6.0, 0.0, 0.0 };
  for (std::size_t k = 0; k < 4; ++k)
  {
    EXPECT_EQ(0.0, curve.points[k].x);
    EXPECT_EQ(0.0, curve.points[k].y);
    EXPECT_EQ(z[k], curve.points[k].z);
  }
}

TEST(FitPoints, ExistingEntriesKeepTheirZAndTheCurveIsResized)
{
  BezierCurve curve = curveOf({ { 7, 8 }, { 9, 10 }, { 1, 1 }, { 1, 1 }, { 1, 1 }, { 1, 1 } });
  curve.points[1].z = 6.0;
  // The six-entry curve shrinks to four, point 1 keeps its z, and its x is overwritten by the fit.
  fitPoints(laneEdge(20), curve, 3);
  ASSERT_EQ(4u, curve.points.size());
  EXPECT_EQ(6.0, curve.points[1].z);
  EXPECT_NE(9.0, curve.points[1].x);
}

TEST(PopulatePath, SkipsSamplesAtOrBehindTheOrigin)
{
  // x(t) = 10 t - 1: t = 0 .. 0.1 give x <= 0 (0 at the sixth sample), the other 44 lie ahead.
  nav_msgs::Path path;
  path.header.frame_id = "kept";
  path.header.seq = 3;
  path.poses.resize(7);
  // Samples fall at t = 0.02 i for i = 0..49. The first kept sample is t = 0.12, giving x = 0.2.
  // The seven old poses are replaced, and the header is left untouched.
  populatePath(curveOf({ { -1, 0 }, { 10, 0 } }), path);
  EXPECT_EQ("kept", path.header.frame_id);
  EXPECT_EQ(3u, path.header.seq);
  ASSERT_EQ(44u, path.poses.size());
  EXPECT_NEAR(0.2, path.poses.front().pose.position.x, 1e-9);
  for (const geometry_msgs::PoseStamped& pose : path.poses)
  {
    EXPECT_EQ(std_msgs::Header(), pose.header);
    EXPECT_EQ(0.0, pose.pose.position.y);
    EXPECT_EQ(0.0, pose.pose.position.z);
    EXPECT_EQ(0.0, pose.pose.orientation.x);
    EXPECT_EQ(0.0, pose.pose.orientation.y);
    EXPECT_EQ(0.0, pose.pose.orientation.z);
    // y' = 0 gives a yaw of 0, so each orientation is the identity quaternion.
    EXPECT_EQ(1.0, pose.pose.orientation.w);
  }
}

TEST(PopulatePath, FullLengthCurveGivesFiftyPosesInOrder)
{
  nav_msgs::Path path;
  populatePath(curveOf({ { 1, 2 }, { 10, 0 }, { 0, 3 }, { 1, -1 } }), path);
  ASSERT_EQ(50u, path.poses.size());
  for (std::size_t i = 1; i < path.poses.size(); ++i)
    EXPECT_LT(path.poses[i - 1].pose.position.x, path.poses[i].pose.position.x);
  EXPECT_EQ(1.0, path.poses[0].pose.position.x);
  EXPECT_EQ(2.0, path.poses[0].pose.position.y);
  // Tangent at t = 0.5: (10 + 3 * 0.25, 6 * 0.5 - 3 * 0.25).
  const double yaw = std::atan2(3.0 - 0.75, 10.75);
  // Pose 25 is t = 0.5. The orientation is a pure rotation about z by yaw = atan2(y', x').
  EXPECT_NEAR(std::sin(yaw / 2), path.poses[25].pose.orientation.z, 1e-12);
  EXPECT_NEAR(std::cos(yaw / 2), path.poses[25].pose.orientation.w, 1e-12);
}

TEST(PopulatePath, HeadingAlongY)
{
  nav_msgs::Path path;
  // x = 2, y = t: the tangent is (0, 1), so yaw is π/2 and z = w = √0.5. All 50 samples lie at x =
  // 2 > 0 and are kept.
  populatePath(curveOf({ { 2, 0 }, { 0, 1 } }), path);
  ASSERT_EQ(50u, path.poses.size());
  for (const geometry_msgs::PoseStamped& pose : path.poses)
  {
    EXPECT_NEAR(0.0, pose.pose.orientation.x, 1e-15);
    EXPECT_NEAR(std::sqrt(0.5), pose.pose.orientation.z, 1e-15);
    EXPECT_NEAR(std::sqrt(0.5), pose.pose.orientation.w, 1e-15);
  }
}

TEST(PopulatePath, ShortAndEmptyCurves)
{
  nav_msgs::Path path;
  // A one-point curve is constant, so every pose sits at (2, 3). The zero tangent yields yaw 0,
  // hence w = 1.
  populatePath(curveOf({ { 2, 3 } }), path);
  ASSERT_EQ(50u, path.poses.size());
  for (const geometry_msgs::PoseStamped& pose : path.poses)
  {
    EXPECT_EQ(2.0, pose.pose.position.x);
    EXPECT_EQ(3.0, pose.pose.position.y);
    EXPECT_EQ(1.0, pose.pose.orientation.w);
  }
  populatePath(BezierCurve(), path);
  EXPECT_TRUE(path.poses.empty());
  // x(t) = -t is never ahead of the origin, so every sample is skipped and the earlier poses do
  // not survive.
  populatePath(curveOf({ { 0, 3 }, { -1, 0 } }), path);
  EXPECT_TRUE(path.poses.empty());
}
