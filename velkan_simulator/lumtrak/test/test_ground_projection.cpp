// Edge pixels onto the ground plane: known camera poses, point order and the range limit.
#include <lumtrak/ground_projection.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "road_scene.h"

namespace
{
using road_scene::cameraInfo;
using road_scene::cameraModel;

const double PI = std::acos(-1.0);
const double DEG = PI / 180.0;

std::vector<geometry_msgs::Point32> projectPixel(const cv::Point& pixel, const image_geometry::PinholeCameraModel& camera,
                                                 const tf::Transform& mount, double max_range = 40.0)
{
  cv::Mat edges(1, 1, CV_8UC1, cv::Scalar(255));
  std::vector<geometry_msgs::Point32> points;
  lumtrak::projectEdgePixels(edges, pixel, camera, mount, max_range, points);
  return points;
}

// Camera 1.5 m above the ground, 1 m ahead of the car's origin, tilted down by 30 degrees, f = 400.
TEST(GroundProjection, KnownPixelsLandOnKnownGroundPoints)
{
  const double h = 1.5, tilt = 30 * DEG, ahead = 1.0;
  const auto camera = cameraModel(cameraInfo(800, 600, 400, 400, 300));
  const tf::Transform mount = road_scene::cameraMount(ahead, 0, h, tilt);
  // A pixel in the centre column looks down by the tilt plus its angle below the image centre.
  auto along = [&](double row) { return ahead + h / std::tan(tilt + std::atan((row - 300) / 400)); };
  const struct
  {
    cv::Point pixel;
    double x, y;
  } cases[] = {
    { { 400, 300 }, along(300), 0.0 },  // principal point: h / tan(tilt) ahead of the camera
    { { 400, 500 }, along(500), 0.0 },  // lower in the image is nearer (image y is down)
    { { 400, 100 }, along(100), 0.0 },
    // Image right is the car's right (-y): the ray (0.5, 0, 1) meets the ground h / sin(tilt) away.
    { { 600, 300 }, along(300), -0.5 * h / std::sin(tilt) },
    { { 200, 300 }, along(300), 0.5 * h / std::sin(tilt) },
    // Above the horizon the line through the camera meets the ground behind it; it is kept.
    { { 400, 0 }, along(0), 0.0 },
  };
  for (const auto& c : cases)
  {
    const auto points = projectPixel(c.pixel, camera, mount);
    ASSERT_EQ(points.size(), 1u) << c.pixel;
    EXPECT_NEAR(points[0].x, c.x, 1e-5) << c.pixel;
    EXPECT_NEAR(points[0].y, c.y, 1e-5) << c.pixel;
    EXPECT_EQ(points[0].z, 0.0f);
  }
  EXPECT_LT(along(0), 0.0);
}

TEST(GroundProjection, PointsComeColumnByColumn)
{
  // Looking straight down from 2 m with f = 100 and the principal point at the offset, edge pixel
  // (c, r) lands on (-r / 50, -c / 50).
  const cv::Point offset(133, 95);
  const auto camera = cameraModel(cameraInfo(800, 600, 100, offset.x, offset.y));
  cv::Mat edges(6, 5, CV_8UC1, cv::Scalar(0));
  const cv::Point set[] = { { 3, 0 }, { 0, 5 }, { 1, 1 }, { 1, 0 }, { 4, 4 }, { 0, 2 }, { 3, 5 } };
  for (const cv::Point& p : set)
    edges.at<uchar>(p) = 7;
  std::vector<geometry_msgs::Point32> points(1);  // appended after what is there
  lumtrak::projectEdgePixels(edges, offset, camera, road_scene::downwardMount(0, 0, 2), 40.0, points);

  const cv::Point expected[] = { { 0, 2 }, { 0, 5 }, { 1, 0 }, { 1, 1 }, { 3, 0 }, { 3, 5 }, { 4, 4 } };
  ASSERT_EQ(points.size(), 1 + std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i)
  {
    EXPECT_FLOAT_EQ(points[i + 1].x, -expected[i].y / 50.0f) << i;
    EXPECT_FLOAT_EQ(points[i + 1].y, -expected[i].x / 50.0f) << i;
  }
}

TEST(GroundProjection, PointsFromFortyMetresOnAreDropped)
{
  // Straight down from 2 m: the principal point lands exactly below the camera.
  const auto camera = cameraModel(cameraInfo(800, 600, 100, 400, 300));
  const struct
  {
    double x, y;
    bool kept;
  } cases[] = {
    { 40.0, 0.0, false },   { 0.0, -40.0, false }, { 24.0, 32.0, false },  // exactly 40 m
    { 39.999, 0.0, true },  { 24.0, 31.999, true }, { 0.0, 0.0, true },
    { 41.0, 0.0, false },   { -30.0, -30.0, false },
  };
  for (const auto& c : cases)
  {
    const auto points = projectPixel({ 400, 300 }, camera, road_scene::downwardMount(c.x, c.y, 2));
    ASSERT_EQ(points.size(), c.kept ? 1u : 0u) << c.x << ", " << c.y;
    if (c.kept)
    {
      EXPECT_FLOAT_EQ(points[0].x, static_cast<float>(c.x));
      EXPECT_FLOAT_EQ(points[0].y, static_cast<float>(c.y));
    }
  }
  // The limit is the caller's.
  EXPECT_EQ(projectPixel({ 400, 300 }, camera, road_scene::downwardMount(10, 0, 2), 10.0).size(), 0u);
  EXPECT_EQ(projectPixel({ 400, 300 }, camera, road_scene::downwardMount(9.99, 0, 2), 10.0).size(), 1u);
}

TEST(GroundProjection, RaysParallelToTheGroundGiveNoPoint)
{
  // A level camera: its centre row looks at the horizon.
  const auto camera = cameraModel(cameraInfo(800, 600, 400, 400, 300));
  const tf::Transform level = road_scene::cameraMount(0, 0, 1.5, 0.0);
  EXPECT_TRUE(projectPixel({ 400, 300 }, camera, level).empty());
  EXPECT_TRUE(projectPixel({ 0, 300 }, camera, level).empty());
  EXPECT_EQ(projectPixel({ 400, 301 }, camera, level).size(), 0u);  // 600 m ahead: out of range
  EXPECT_EQ(projectPixel({ 400, 320 }, camera, level).size(), 1u);  // 30 m ahead
}

}  // namespace
