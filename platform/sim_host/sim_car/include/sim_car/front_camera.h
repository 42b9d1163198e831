// The simulated car's front camera: a pinhole camera on a fixed mount that sees the flat road world.
//
// Geometry of the default mount, chosen for the lane detection's fixed region of interest (columns
// 133..639 and rows 95..227 of a 640 x 480 image, ground points kept up to 40 m from the car):
//   - 640 x 480, focal length 350 px, no distortion; the principal point (386, 240) lies on the
//     region's middle column, so the region looks 36 degrees to either side of straight ahead and
//     sees left and right curves alike (the image as a whole spans 48 degrees left, 36 right);
//   - 1.5 m above the ground, 1.5 m ahead of "vehicle/base_footprint" (behind the windscreen),
//     pitched 24.5 degrees down, not rolled or turned.
// The horizon then lies at row 80.5, above the region. The region's top row looks at the ground
// 44.5 m ahead of the car, so the 40 m range cut and not the image ends the lines, and its bottom
// row 5.1 m ahead. On a straight both lines are in the region from 5.2 m to the range cut; on a
// 40 m radius curve the inner line from 5.9 m to 38 m, the outer from 5.6 m to 40 m. A line 40 m
// away is 1.3 px wide and a row there spans 3 m of ground; at 30 m a row spans 1.7 m, so the
// yellow points stay one cluster (2 m tolerance) out to about 33 m.
//
// The image is point-sampled at pixel centres through the same pinhole model the lane detection
// inverts (ray ((u - cx) / f, (v - cy) / f, 1) in the optical frame), so every marking pixel
// projects back onto the marking. Each pixel's ground point in the car frame is computed once; a
// frame then only moves those points into the world and looks up the road segments of a grid cell.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <opencv2/core.hpp>
#include <sensor_msgs/CameraInfo.h>

#include "sim_car/road.h"

namespace sim_car
{

// Colours (bgr8) and what the lane detection's HSV masks make of them: the white line passes the
// white mask (value > 70, saturation <= 111), the yellow line the yellow mask (hue in (10, 30],
// saturation > 180); the dark asphalt (value 60) and the blue sky (saturation 125, hue 105) pass
// neither.
const cv::Vec3b kAsphaltColour(60, 60, 60);
const cv::Vec3b kSkyColour(235, 180, 120);
const cv::Vec3b kWhiteColour(255, 255, 255);
const cv::Vec3b kYellowColour(0, 210, 255);

const std::string kBaseFrame = "vehicle/base_footprint";
const std::string kCameraOpticalFrame = "vehicle/front_camera_optical";

struct CameraMount
{
  int width = 640;
  int height = 480;
  double focal = 350.0;  // px, same in x and y
  double cx = 386.0;
  double cy = 240.0;
  double forward = 1.5;                // m ahead of the base frame's origin
  double mount_height = 1.5;           // m above the ground
  double pitch = 24.5 * M_PI / 180.0;  // rad, positive looks down

  // Pose of the optical frame (z forward, x right, y down) in the base frame (x forward, y left,
  // z up, on the ground).
  Eigen::Isometry3d opticalInBase() const;

  // The calibration the camera publishes: K and P from focal and principal point, R identity,
  // D all zero with "plumb_bob". Stamp left zero for the caller.
  sensor_msgs::CameraInfo cameraInfo(const std::string& frame_id = kCameraOpticalFrame) const;
};

// The car's pose on flat ground, in world metres and radians.
struct CarPose
{
  double x = 0.0;
  double y = 0.0;
  double yaw = 0.0;
};

class FrontCameraRenderer
{
public:
  FrontCameraRenderer(std::shared_ptr<const Road> road, const CameraMount& mount = CameraMount());

  // Renders the view from `car` into `image` as bgr8, height x width CV_8UC3. An image already of
  // that size and type is drawn in place, so a cv::Mat wrapping a message's data buffer (step
  // 3 * width) fills the message without a copy.
  void render(const CarPose& car, cv::Mat& image) const;

  const CameraMount& mount() const { return mount_; }
  const Road& road() const { return *road_; }

private:
  cv::Vec3b groundColour(const Eigen::Vector2d& world) const;

  std::shared_ptr<const Road> road_;
  CameraMount mount_;

  // Ground point of each pixel's ray in the base frame, row-major; NaN for the sky.
  std::vector<Eigen::Vector2f> ground_;

  // Segments near each cell of a square world grid (compressed rows: the segments of cell c are
  // cell_segments_[cell_start_[c] .. cell_start_[c + 1]]).
  Eigen::Vector2d grid_origin_;
  double cell_size_;
  int grid_columns_, grid_rows_;
  std::vector<int> cell_start_;
  std::vector<int> cell_segments_;
};

}  // namespace sim_car
