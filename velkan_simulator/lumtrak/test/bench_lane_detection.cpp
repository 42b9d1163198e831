// Cost of one camera image through lane detection, beside the bare OpenCV kernels it is built on.
#include <benchmark/benchmark.h>

#include <cv_bridge/cv_bridge.h>
#include <opencv2/imgproc.hpp>
#include <sensor_msgs/PointCloud.h>
#include <tf/tf.h>

#include <lumtrak/ground_projection.h>
#include <lumtrak/lane_masks.h>

#include "road_scene.h"

namespace
{
// Region of interest in pixels: from column 133 and row 95, 538 wide and 133 high. Its right edge,
// at column 671, lies past the 640-wide scene image, so both benchmarks pass it through clippedRoi
// before cutting the image.
const cv::Rect ROI(133, 95, 538, 133);
const lumtrak::LaneColourThresholds THRESHOLDS{ 20, 10, 111, 70 };
const double PI = std::acos(-1.0);

// Scene inputs are built once and shared by both benchmarks, so rendering and calibration stay out
// of the timed loops.
struct Scene
{
  sensor_msgs::CameraInfo::ConstPtr info;
  sensor_msgs::Image::ConstPtr image;
  tf::Transformer transforms;

  Scene()
  {
    // The scene is a 640x480 calibration; the remaining numbers are passed unchanged to
    // road_scene.
    const sensor_msgs::CameraInfo calibration = road_scene::cameraInfo(640, 480, 400, 320, 240);
    info = boost::make_shared<sensor_msgs::CameraInfo>(calibration);
    // The last argument is 30 degrees converted to radians.
    const tf::Transform mount = road_scene::cameraMount(0, 0, 1.5, 30 * PI / 180);
    const cv::Mat bgr =
        road_scene::renderRoad(road_scene::cameraModel(calibration), mount, road_scene::twoLaneLines());
    image = road_scene::imageMsg(bgr, ros::Time(100));
    // The transform is stamped at the image's own time, 100 s, so a lookup at the image stamp
    // finds it without extrapolating.
    transforms.setTransform(
        tf::StampedTransform(mount, ros::Time(100), "vehicle/base_footprint", road_scene::CAMERA_FRAME));
  }
};

Scene& scene()
{
  // This function-local static is constructed on the first call, inside a benchmark's setup and
  // not in its timed loop.
  static Scene s;
  return s;
}

// What the stage does for one image: conversion (shared), masks, edges, and for each mask a transform
// lookup, a camera model from the calibration and the projection into a cloud.
void BM_LaneDetectionImage(benchmark::State& state)
{
  Scene& s = scene();
  std::size_t points = 0;
  for (auto _ : state)
  {
    // The conversion stays inside the loop because it is part of the per-image cost being
    // measured.
    cv_bridge::CvImageConstPtr image = cv_bridge::toCvShare(s.image, "bgr8");
    const cv::Rect roi = lumtrak::clippedRoi(image->image.size(), ROI);
    cv::Mat white, yellow, white_edges, yellow_edges;
    lumtrak::laneMasks(image->image(roi), THRESHOLDS, white, yellow);
    lumtrak::maskEdges(white, 2, white_edges);
    lumtrak::maskEdges(yellow, 2, yellow_edges);
    sensor_msgs::PointCloud clouds[2];
    const cv::Mat* edges[2] = { &white_edges, &yellow_edges };
    // The transform lookup and the camera model are redone for each mask, so the loop pays for
    // them twice per image.
    for (int k = 0; k < 2; ++k)
    {
      tf::StampedTransform mount;
      s.transforms.lookupTransform("vehicle/base_footprint", s.image->header.frame_id, s.image->header.stamp, mount);
      image_geometry::PinholeCameraModel camera;
      camera.fromCameraInfo(s.info);
      lumtrak::projectEdgePixels(*edges[k], roi.tl(), camera, mount, 40.0, clouds[k].points);
      clouds[k].header.stamp = mount.stamp_;
      clouds[k].header.frame_id = mount.frame_id_;
    }
    // The counter reports the point count of the last iteration only.
    points = clouds[0].points.size() + clouds[1].points.size();
    benchmark::DoNotOptimize(clouds);
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_LaneDetectionImage)->Unit(benchmark::kMicrosecond);

// The bare kernels on the same region: colour conversion, split, the seven thresholds and four
// bitwise operations, two Canny runs.
void BM_BareOpenCvKernels(benchmark::State& state)
{
  Scene& s = scene();
  // This header over the message's pixel buffer copies no data; the const_cast only satisfies the
  // cv::Mat constructor, and the matrix is only read.
  const cv::Mat bgr(static_cast<int>(s.image->height), static_cast<int>(s.image->width), CV_8UC3,
                    const_cast<uint8_t*>(s.image->data.data()), s.image->step);
  const cv::Mat roi = bgr(lumtrak::clippedRoi(bgr.size(), ROI));
  for (auto _ : state)
  {
    // The matrices are declared inside the loop, so each iteration pays for its own allocations.
    cv::Mat hsv, planes[3], a, b, band, bright, sat, both, white, strong, yellow, white_edges, yellow_edges;
    cv::cvtColor(roi, hsv, cv::COLOR_BGR2HSV);
    cv::split(hsv, planes);
    cv::threshold(planes[0], a, 10, 255, cv::THRESH_BINARY);
    cv::threshold(planes[0], b, 30, 255, cv::THRESH_BINARY_INV);
    cv::bitwise_and(a, b, band);
    cv::threshold(planes[2], bright, 70, 255, cv::THRESH_BINARY);
    cv::threshold(planes[1], sat, 111, 255, cv::THRESH_BINARY);
    cv::bitwise_and(sat, bright, both);
    cv::bitwise_xor(bright, both, white);
    cv::threshold(planes[1], strong, 180, 255, cv::THRESH_BINARY);
    cv::bitwise_and(strong, band, yellow);
    cv::Canny(white, white_edges, 2, 4, 3, false);
    cv::Canny(yellow, yellow_edges, 2, 4, 3, false);
    benchmark::DoNotOptimize(white_edges.data);
    benchmark::DoNotOptimize(yellow_edges.data);
  }
}
BENCHMARK(BM_BareOpenCvKernels)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
