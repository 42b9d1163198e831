#include "sim_car/front_camera.h"
#include "sim_car/road_shapes.h"

#include <cmath>

#include <gtest/gtest.h>
#include <image_geometry/pinhole_camera_model.h>
#include <opencv2/imgproc.hpp>

namespace sim_car
{
namespace
{

// Region of interest and colour masks of the lane detection.
const cv::Rect kRoi(133, 95, 507, 133);
constexpr double kMaxRange = 40.0;

bool whiteMask(const cv::Vec3b& hsv)
{
  return hsv[2] > 70 && hsv[1] <= 111;
}

bool yellowMask(const cv::Vec3b& hsv)
{
  return hsv[0] > 10 && hsv[0] <= 30 && hsv[1] > 180;
}

// Inverts the image the way the lane detection does: the pinhole model built from the published
// calibration gives each pixel's ray, the camera's transform takes it into the car's frame, and the
// ray meets the ground.
class GroundProjector
{
public:
  explicit GroundProjector(const CameraMount& mount) : optical_(mount.opticalInBase())
  {
    model_.fromCameraInfo(mount.cameraInfo());
  }

  Eigen::Vector2d ground(int u, int v) const
  {
    const cv::Point3d d = model_.projectPixelTo3dRay(cv::Point2d(u, v));
    const Eigen::Vector3d o = optical_.translation();
    const Eigen::Vector3d p = optical_ * Eigen::Vector3d(d.x, d.y, d.z);
    const double s = -o.z() / (p.z() - o.z());
    return Eigen::Vector2d(o.x() + s * (p.x() - o.x()), o.y() + s * (p.y() - o.y()));
  }

  cv::Point pixel(const Eigen::Vector3d& in_base) const
  {
    const Eigen::Vector3d c = optical_.inverse() * in_base;
    const cv::Point2d uv = model_.project3dToPixel(cv::Point3d(c.x(), c.y(), c.z()));
    return cv::Point(static_cast<int>(std::lround(uv.x)), static_cast<int>(std::lround(uv.y)));
  }

private:
  Eigen::Isometry3d optical_;
  image_geometry::PinholeCameraModel model_;
};

Eigen::Vector2d toWorld(const CarPose& car, const Eigen::Vector2d& in_base)
{
  const double c = std::cos(car.yaw), s = std::sin(car.yaw);
  return Eigen::Vector2d(car.x + c * in_base.x() - s * in_base.y(), car.y + s * in_base.x() + c * in_base.y());
}

TEST(FrontCamera, CalibrationAndMount)
{
  const CameraMount mount;
  const sensor_msgs::CameraInfo info = mount.cameraInfo();
  EXPECT_EQ(info.header.frame_id, kCameraOpticalFrame);
  EXPECT_EQ(info.width, 640u);
  EXPECT_EQ(info.height, 480u);
  EXPECT_EQ(info.distortion_model, "plumb_bob");
  EXPECT_EQ(info.D, std::vector<double>(5, 0.0));
  const sensor_msgs::CameraInfo::_K_type k = { 350, 0, 386, 0, 350, 240, 0, 0, 1 };
  const sensor_msgs::CameraInfo::_R_type r = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
  const sensor_msgs::CameraInfo::_P_type p = { 350, 0, 386, 0, 0, 350, 240, 0, 0, 0, 1, 0 };
  EXPECT_EQ(info.K, k);
  EXPECT_EQ(info.R, r);
  EXPECT_EQ(info.P, p);

  // Optical z looks ahead and 24.5 degrees down, x to the car's right, y down.
  const Eigen::Isometry3d optical = mount.opticalInBase();
  const double pitch = 24.5 * M_PI / 180.0;
  EXPECT_TRUE(optical.linear().col(2).isApprox(Eigen::Vector3d(std::cos(pitch), 0, -std::sin(pitch))));
  EXPECT_TRUE(optical.linear().col(0).isApprox(Eigen::Vector3d(0, -1, 0)));
  EXPECT_TRUE(optical.linear().col(1).isApprox(Eigen::Vector3d(-std::sin(pitch), 0, -std::cos(pitch))));
  EXPECT_TRUE(optical.translation().isApprox(Eigen::Vector3d(1.5, 0, 1.5)));
}

// The colours: the masks see exactly the rendered lines, never the asphalt or the sky.
TEST(FrontCamera, ColoursAgainstTheMasks)
{
  struct Case
  {
    cv::Vec3b bgr;
    bool white, yellow;
  };
  const Case cases[] = { { kWhiteColour, true, false },
                         { kYellowColour, false, true },
                         { kAsphaltColour, false, false },
                         { kSkyColour, false, false } };
  for (const Case& c : cases)
  {
    cv::Mat3b pixel(1, 1, c.bgr), hsv;
    cv::cvtColor(pixel, hsv, cv::COLOR_BGR2HSV);
    EXPECT_EQ(whiteMask(hsv(0, 0)), c.white) << c.bgr;
    EXPECT_EQ(yellowMask(hsv(0, 0)), c.yellow) << c.bgr;
  }
}

class RenderedRoad : public ::testing::Test
{
protected:
  // Renders `road` from `car`, checks that every marking pixel lies on its marking when projected
  // back, within the marking's half width, and counts the marking pixels inside the region of
  // interest and the range.
  void renderAndProject(const Road& road, const CarPose& car)
  {
    const FrontCameraRenderer renderer(std::make_shared<Road>(road), mount);
    renderer.render(car, image);
    ASSERT_EQ(image.type(), CV_8UC3);
    ASSERT_EQ(image.size(), cv::Size(640, 480));
    cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV);
    roi_white = roi_yellow = 0;
    farthest_white = farthest_yellow = 0.0;
    double worst_white = 0.0, worst_yellow = 0.0;
    for (int v = 0; v < image.rows; ++v)
      for (int u = 0; u < image.cols; ++u)
      {
        const cv::Vec3b bgr = image(v, u);
        const bool white = whiteMask(hsv(v, u)), yellow = yellowMask(hsv(v, u));
        ASSERT_EQ(white, bgr == kWhiteColour) << u << " " << v;
        ASSERT_EQ(yellow, bgr == kYellowColour) << u << " " << v;
        // Sky exactly above the horizon.
        ASSERT_EQ(bgr == kSkyColour, v <= 80) << u << " " << v;
        if (!white && !yellow)
          continue;
        const Eigen::Vector2d in_base = projector.ground(u, v);
        const double lateral = road.locate(toWorld(car, in_base)).lateral;
        if (white)
          worst_white = std::max(worst_white, std::abs(lateral - 2.5));
        else
          worst_yellow = std::max(worst_yellow, std::abs(lateral + 2.5));
        if (kRoi.contains(cv::Point(u, v)) && in_base.norm() < kMaxRange)
        {
          ++(white ? roi_white : roi_yellow);
          double& farthest = white ? farthest_white : farthest_yellow;
          farthest = std::max(farthest, in_base.norm());
        }
      }
    EXPECT_LE(worst_white, 0.5 * kMarkingWidth + 1e-4);
    EXPECT_LE(worst_yellow, 0.5 * kMarkingWidth + 1e-4);
  }

  CameraMount mount;
  GroundProjector projector{ mount };
  cv::Mat3b image, hsv;
  int roi_white = 0, roi_yellow = 0;
  double farthest_white = 0.0, farthest_yellow = 0.0;  // m from the car, inside the region
};

TEST_F(RenderedRoad, StraightRoadAhead)
{
  const Road road({ Eigen::Vector2d(-50, 0), Eigen::Vector2d(300, 0) });
  renderAndProject(road, CarPose());
  EXPECT_GT(roi_white, 100);
  EXPECT_GT(roi_yellow, 100);
  EXPECT_GT(farthest_white, 39.0);
  EXPECT_GT(farthest_yellow, 39.0);

  // The lines where the lane centre table puts them, seen inside the region of interest from
  // 6 m to 40 m ahead, with asphalt a little beside them.
  for (double ahead : { 6.0, 8.0, 10.0, 15.0, 20.0, 30.0, 39.5 })
  {
    SCOPED_TRACE(ahead);
    const cv::Point white = projector.pixel(Eigen::Vector3d(ahead, 2.5, 0));
    const cv::Point yellow = projector.pixel(Eigen::Vector3d(ahead, -2.5, 0));
    ASSERT_TRUE(kRoi.contains(white));
    ASSERT_TRUE(kRoi.contains(yellow));
    EXPECT_EQ(image(white), kWhiteColour);
    EXPECT_EQ(image(yellow), kYellowColour);
    for (double beside : { -0.3, 0.3 })
    {
      EXPECT_EQ(image(projector.pixel(Eigen::Vector3d(ahead, 2.5 + beside, 0))), kAsphaltColour);
      EXPECT_EQ(image(projector.pixel(Eigen::Vector3d(ahead, -2.5 + beside, 0))), kAsphaltColour);
    }
    // Projected back, the line pixels lie on the lines within a few centimetres.
    EXPECT_NEAR(projector.ground(white.x, white.y).y(), 2.5, 0.075);
    EXPECT_NEAR(projector.ground(yellow.x, yellow.y).y(), -2.5, 0.075);
  }
  // The region's rows span the ground from about 5 m to beyond the 40 m range.
  EXPECT_NEAR(projector.ground(386, kRoi.y).x(), 44.5, 0.1);
  EXPECT_NEAR(projector.ground(386, kRoi.y + kRoi.height - 1).x(), 5.1, 0.1);
}

// On the built-in loops, from poses on their curves and straights, off centre and turned, every
// line pixel still lies on its line, and the region of interest sees both lines.
TEST_F(RenderedRoad, BuiltInLoopsFromAnywhere)
{
  for (const auto& points : { defaultRoad(), testLoop() })
  {
    const Road road(points);
    for (int k = 0; k < 7; ++k)
    {
      const double station = k * road.length() / 7.0;
      // Pose on the centre line at `station`, moved 0.8 m to the left and turned 0.05 rad right.
      int i = 0;
      double left = station;
      const auto& p = road.centreLine();
      while ((p[i + 1] - p[i]).norm() < left)
      {
        left -= (p[i + 1] - p[i]).norm();
        ++i;
      }
      const Eigen::Vector2d dir = (p[i + 1] - p[i]).normalized();
      const Eigen::Vector2d at = p[i] + left * dir + 0.8 * Eigen::Vector2d(-dir.y(), dir.x());
      const CarPose car{ at.x(), at.y(), std::atan2(dir.y(), dir.x()) - 0.05 };
      SCOPED_TRACE(station);
      renderAndProject(road, car);
      EXPECT_GT(roi_white, 50);
      EXPECT_GT(roi_yellow, 50);
      EXPECT_GT(farthest_white, 30.0);
      EXPECT_GT(farthest_yellow, 30.0);
    }
  }
}

}  // namespace
}  // namespace sim_car
