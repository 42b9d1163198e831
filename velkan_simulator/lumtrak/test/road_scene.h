// A camera on a car over a flat road with straight lane lines, and the image it sees: the fixture of
// the lane detection tests and benchmark.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <cv_bridge/cv_bridge.h>
#include <geometry_msgs/TransformStamped.h>
#include <image_geometry/pinhole_camera_model.h>
#include <opencv2/core.hpp>
#include <sensor_msgs/CameraInfo.h>
#include <sensor_msgs/Image.h>
#include <tf/LinearMath/Transform.h>
#include <tf/transform_datatypes.h>

namespace road_scene
{

// The optical frame of the camera's images.
const char* const CAMERA_FRAME = "front_camera_optical";

// `bgr` as a "bgr8" image of the camera's frame (or of `frame`).
inline sensor_msgs::ImagePtr imageMsg(const cv::Mat& bgr, const ros::Time& stamp,
                                      const std::string& frame = CAMERA_FRAME)
{
  std_msgs::Header header;
  header.stamp = stamp;
  header.frame_id = frame;
  return cv_bridge::CvImage(header, "bgr8", bgr).toImageMsg();
}

// Distortion-free calibration with focal length `focal` (pixels) and principal point (cx, cy).
inline sensor_msgs::CameraInfo cameraInfo(int width, int height, double focal, double cx, double cy)
{
  sensor_msgs::CameraInfo info;
  info.width = static_cast<uint32_t>(width);
  info.height = static_cast<uint32_t>(height);
  info.distortion_model = "plumb_bob";
  info.D = { 0, 0, 0, 0, 0 };
  info.K = { focal, 0, cx, 0, focal, cy, 0, 0, 1 };
  info.R = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
  info.P = { focal, 0, cx, 0, 0, focal, cy, 0, 0, 0, 1, 0 };
  return info;
}

inline image_geometry::PinholeCameraModel cameraModel(const sensor_msgs::CameraInfo& info)
{
  image_geometry::PinholeCameraModel model;
  model.fromCameraInfo(info);
  return model;
}

// Optical frame (z forward, x right, y down) of a camera looking along the car's x axis, tilted down
// by `pitch`, at (x, y, height) in the car's frame (x forward, y left, z up).
inline tf::Transform cameraMount(double x, double y, double height, double pitch)
{
  const double c = std::cos(pitch), s = std::sin(pitch);
  // Columns: the optical x, y and z axes in the car's frame.
  const tf::Matrix3x3 rotation(0, -s, c,   //
                               -1, 0, 0,   //
                               0, -c, -s);
  return tf::Transform(rotation, tf::Vector3(x, y, height));
}

// A camera looking straight down from (x, y, height): image right is the car's -y, image down its -x.
inline tf::Transform downwardMount(double x, double y, double height)
{
  const tf::Matrix3x3 rotation(0, -1, 0,  //
                               -1, 0, 0,  //
                               0, 0, -1);
  return tf::Transform(rotation, tf::Vector3(x, y, height));
}

// A painted line along the car's x axis, centred at `y`, `width` wide.
struct GroundLine
{
  double y;
  double width;
  cv::Vec3b bgr;
};

const cv::Vec3b WHITE_PAINT(255, 255, 255);
const cv::Vec3b YELLOW_PAINT(0, 210, 255);   // hue 25, saturation 255
const cv::Vec3b ASPHALT(60, 60, 60);         // value 60: too dark for white
const cv::Vec3b SKY(60, 40, 30);             // value 60, saturation 127, hue 110: neither colour

// The road the standard test camera sees: a white line on the right, a yellow one on the left.
inline std::vector<GroundLine> twoLaneLines()
{
  return { GroundLine{ -1.8, 0.15, WHITE_PAINT }, GroundLine{ 1.8, 0.15, YELLOW_PAINT } };
}

// The car's own lane, 5 m wide: a white line on its left and a yellow one on its right.
inline std::vector<GroundLine> carLane()
{
  return { GroundLine{ 2.5, 0.15, WHITE_PAINT }, GroundLine{ -2.5, 0.15, YELLOW_PAINT } };
}

// The camera of the node-level tests: 800 x 600, f = 400, principal point at the centre, 1.5 m above
// the ground at the car's origin, looking forward and tilted down by 30 degrees.
namespace front_camera
{
const int WIDTH = 800, HEIGHT = 600;
const double FOCAL = 400, HEIGHT_ABOVE_GROUND = 1.5, TILT_DEG = 30;

inline sensor_msgs::CameraInfo calibration()
{
  return cameraInfo(WIDTH, HEIGHT, FOCAL, WIDTH / 2.0, HEIGHT / 2.0);
}

inline tf::Transform mount()
{
  return cameraMount(0, 0, HEIGHT_ABOVE_GROUND, TILT_DEG * std::acos(-1.0) / 180);
}

// The mount seen from `target_frame`, stamped now, for a static transform broadcaster.
inline geometry_msgs::TransformStamped mountMsg(const std::string& target_frame)
{
  geometry_msgs::TransformStamped msg;
  tf::transformStampedTFToMsg(tf::StampedTransform(mount(), ros::Time::now(), target_frame, CAMERA_FRAME), msg);
  return msg;
}
}  // namespace front_camera

// Each pixel takes the colour of the ground point its ray meets in front of the camera, or sky.
inline cv::Mat renderRoad(const image_geometry::PinholeCameraModel& camera, const tf::Transform& camera_to_car,
                          const std::vector<GroundLine>& lines)
{
  const cv::Size size = camera.fullResolution();
  cv::Mat image(size, CV_8UC3, cv::Scalar(SKY[0], SKY[1], SKY[2]));
  const tf::Vector3 centre = camera_to_car.getOrigin();
  for (int r = 0; r < size.height; ++r)
  {
    for (int c = 0; c < size.width; ++c)
    {
      const cv::Point3d ray = camera.projectPixelTo3dRay(cv::Point2d(c, r));
      const tf::Vector3 direction = camera_to_car.getBasis() * tf::Vector3(ray.x, ray.y, ray.z);
      if (direction.z() >= 0)
        continue;
      const double s = -centre.z() / direction.z();
      const double y = centre.y() + s * direction.y();
      cv::Vec3b colour = ASPHALT;
      for (const GroundLine& line : lines)
        if (std::abs(y - line.y) <= line.width / 2)
          colour = line.bgr;
      image.at<cv::Vec3b>(r, c) = colour;
    }
  }
  return image;
}

}  // namespace road_scene
