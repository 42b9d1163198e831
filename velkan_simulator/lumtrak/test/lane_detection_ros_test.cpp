// Node-level test of lane detection, run against a node named "lane_detection" in the root namespace:
// the nodelet in a manager or the standalone program (one .test file each). The camera and the road
// are those of road_scene.h; the test broadcasts the camera's mount as a static transform.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ros/ros.h>
#include <sensor_msgs/CameraInfo.h>
#include <sensor_msgs/Image.h>
#include <sensor_msgs/PointCloud.h>
#include <tf2_ros/static_transform_broadcaster.h>

#include <test_support/log_recorder.h>
#include <test_support/topic_recorder.h>
#include <test_support/wait.h>

#include "road_scene.h"

namespace
{
using test_support::RosoutRecorder;
using test_support::TopicRecorder;
using Cloud = sensor_msgs::PointCloud;

const uint8_t WARN = rosgraph_msgs::Log::WARN;

using road_scene::CAMERA_FRAME;
using road_scene::imageMsg;
using road_scene::front_camera::calibration;
using road_scene::front_camera::FOCAL;
using road_scene::front_camera::mount;

std::string targetFrame;  // the frame the stage projects into (its frame_id parameter)

// What a camera with calibration `info` at the test camera's mount sees of a road with `lines`.
cv::Mat render(const sensor_msgs::CameraInfo& info, const std::vector<road_scene::GroundLine>& lines)
{
  return road_scene::renderRoad(road_scene::cameraModel(info), mount(), lines);
}

sensor_msgs::ImagePtr roadImage(const ros::Time& stamp, const std::string& frame = CAMERA_FRAME)
{
  static const cv::Mat bgr = render(calibration(), road_scene::twoLaneLines());
  return imageMsg(bgr, stamp, frame);
}

// The camera's mount, from the stage's target frame, for as long as `broadcaster` lives.
void broadcastMount(tf2_ros::StaticTransformBroadcaster& broadcaster)
{
  broadcaster.sendTransform(road_scene::front_camera::mountMsg(targetFrame));
}

// Both edges of the painted line, and nothing off it; a pixel of a camera of focal length `focal`
// spans about range / focal metres across, and edges lie within a pixel or two of the paint.
::testing::AssertionResult onLine(const Cloud& cloud, const road_scene::GroundLine& line, double focal = FOCAL)
{
  int left = 0, right = 0;
  for (const geometry_msgs::Point32& p : cloud.points)
  {
    const double range = std::hypot(p.x, p.y);
    const double off = p.y - line.y;
    if (p.z != 0.0f || !(range < 40.0) || !(p.x > 3.0) ||
        !(std::abs(std::abs(off) - line.width / 2) < 0.03 + 2.5 * range / focal))
      return ::testing::AssertionFailure() << "point (" << p.x << ", " << p.y << ", " << p.z << ") off the line at "
                                           << line.y;
    (off > 0 ? left : right) += 1;
  }
  if (left < 30 || right < 30)
    return ::testing::AssertionFailure() << left << " points on the left edge, " << right << " on the right";
  return ::testing::AssertionSuccess();
}

class LaneDetectionNode : public ::testing::Test
{
protected:
  LaneDetectionNode()
    : white(nh, "white_points"), yellow(nh, "yellow_points"), rosout(nh, WARN)
  {
    images = test_support::connectedPublisher<sensor_msgs::Image>(nh, "front_camera/image_rect_color");
    infos = test_support::connectedPublisher<sensor_msgs::CameraInfo>(nh, "front_camera/camera_info");
    EXPECT_TRUE(test_support::waitFor([&] { return white.publishers() > 0 && yellow.publishers() > 0; }));
  }

  void sendCalibration()
  {
    infos.publish(calibration());
  }

  // Publishes `image` every 0.2 s until a warning starting with `prefix` arrives.
  bool sendUntilWarned(const sensor_msgs::ImageConstPtr& image, const std::string& prefix)
  {
    return test_support::waitFor(
        [&] {
          if (rosout.count(prefix, WARN) > 0)
            return true;
          images.publish(image);
          test_support::sleepFor(0.2);
          return false;
        },
        30.0);
  }

  // Publishes `bgr` every 0.2 s, freshly stamped, until the white and the yellow cloud of one of these
  // images have arrived and satisfy `done`; they are left in `w` and `y`. A cloud made without the
  // transform has no stamp and so belongs to no image.
  bool sendUntilProjected(const cv::Mat& bgr, const std::function<bool(const Cloud&, const Cloud&)>& done, Cloud& w,
                          Cloud& y)
  {
    std::vector<ros::Time> sent;
    const auto find = [](const std::vector<Cloud>& clouds, const ros::Time& stamp, Cloud& out) {
      for (const Cloud& c : clouds)
        if (c.header.stamp == stamp)
        {
          out = c;
          return true;
        }
      return false;
    };
    return test_support::waitFor(
        [&] {
          const std::vector<Cloud> whites = white.messages(), yellows = yellow.messages();
          for (const ros::Time& stamp : sent)
            if (find(whites, stamp, w) && find(yellows, stamp, y) && done(w, y))
              return true;
          sent.push_back(ros::Time::now());
          images.publish(imageMsg(bgr, sent.back()));
          test_support::sleepFor(0.2);
          return false;
        },
        30.0);
  }

  // Publishes road images until `n` clouds of each colour arrived.
  bool sendRoadUntilClouds(std::size_t n, const std::string& frame = CAMERA_FRAME)
  {
    return test_support::waitFor(
        [&] {
          if (white.size() >= n && yellow.size() >= n)
            return true;
          images.publish(roadImage(ros::Time::now(), frame));
          test_support::sleepFor(0.1);
          return false;
        },
        30.0);
  }

  ros::NodeHandle nh;
  TopicRecorder<Cloud> white;
  TopicRecorder<Cloud> yellow;
  RosoutRecorder rosout;
  ros::Publisher images;
  ros::Publisher infos;
};

// Runs first: the stage has had no calibration yet.
TEST_F(LaneDetectionNode, ImageBeforeAnyCalibrationGivesNothing)
{
  ASSERT_TRUE(sendUntilWarned(roadImage(ros::Time::now()), "Dropping image: no camera calibration received yet"));
  test_support::sleepFor(0.5);
  EXPECT_EQ(white.size(), 0u);
  EXPECT_EQ(yellow.size(), 0u);
}

TEST_F(LaneDetectionNode, UnusableImagesGiveNothingAndTheStageGoesOn)
{
  sendCalibration();

  // A format that has no colour form, a "bgr8" image whose rows are shorter than its pixels, and one
  // whose buffer is shorter than its rows.
  sensor_msgs::ImagePtr depth = roadImage(ros::Time::now());
  depth->encoding = "32FC1";
  depth->step = depth->width * 4;
  depth->data.resize(depth->step * depth->height);
  ASSERT_TRUE(sendUntilWarned(depth, "Dropping image that cannot be converted to bgr8: "));
  sensor_msgs::ImagePtr narrow_rows = roadImage(ros::Time::now());
  narrow_rows->step = narrow_rows->width;
  rosout.clear();
  ASSERT_TRUE(sendUntilWarned(narrow_rows, "Dropping image that cannot be converted to bgr8: "));
  sensor_msgs::ImagePtr truncated = roadImage(ros::Time::now());
  truncated->data.resize(truncated->data.size() / 2);
  rosout.clear();
  ASSERT_TRUE(sendUntilWarned(truncated, "Dropping image that cannot be converted to bgr8: image data shorter"));
  for (const std::string& text : rosout.at(WARN))
    ROS_INFO("Seen: %s", text.c_str());

  // An image that leaves no region of interest.
  sensor_msgs::ImagePtr narrow = imageMsg(cv::Mat(480, 133, CV_8UC3, cv::Scalar(255, 255, 255)), ros::Time());
  ASSERT_TRUE(sendUntilWarned(narrow, "Dropping 133x480 image: lane detection needs more than 133 columns and 95 rows"));
  sensor_msgs::ImagePtr short_image = imageMsg(cv::Mat(95, 640, CV_8UC3, cv::Scalar(255, 255, 255)), ros::Time());
  ASSERT_TRUE(sendUntilWarned(short_image, "Dropping 640x95 image"));
  test_support::sleepFor(0.5);
  EXPECT_EQ(white.size(), 0u);
  EXPECT_EQ(yellow.size(), 0u);

  // The next good image goes through.
  EXPECT_TRUE(sendRoadUntilClouds(1));
}

TEST_F(LaneDetectionNode, WithoutTransformEachImageGivesTwoEmptyCloudsAndFewWarnings)
{
  sendCalibration();
  ASSERT_TRUE(sendRoadUntilClouds(1, "camera_nowhere"));
  rosout.clear();
  white.clear();
  yellow.clear();
  const ros::WallTime start = ros::WallTime::now();
  for (int k = 0; k < 30; ++k)
  {
    images.publish(roadImage(ros::Time::now(), "camera_nowhere"));
    test_support::sleepFor(0.1);
  }
  test_support::sleepFor(1.0);
  const double seconds = (ros::WallTime::now() - start).toSec();

  EXPECT_GE(white.size(), 10u);
  EXPECT_EQ(white.size(), yellow.size());
  for (const auto* recorder : { &white, &yellow })
    for (const Cloud& cloud : recorder->messages())
    {
      EXPECT_TRUE(cloud.points.empty());
      EXPECT_EQ(cloud.header.frame_id, "");
      EXPECT_EQ(cloud.header.stamp, ros::Time());
      EXPECT_TRUE(cloud.channels.empty());
    }
  const auto warnings = rosout.at(WARN);
  EXPECT_GE(warnings.size(), 1u);
  EXPECT_LE(static_cast<double>(warnings.size()), std::floor(seconds) + 1) << seconds << " s";
  for (const std::string& text : warnings)
    EXPECT_NE(text.find("lookupTransform"), std::string::npos) << text;  // the transform library's text
}

TEST_F(LaneDetectionNode, RoadImageGivesCloudsOnTheLaneLines)
{
  tf2_ros::StaticTransformBroadcaster broadcaster;
  broadcastMount(broadcaster);
  sendCalibration();
  // A later change of the parameter does not move the stage's frame.
  nh.setParam("/lane_detection/frame_id", "somewhere_else");

  ASSERT_TRUE(test_support::waitFor(
      [&] {
        if (white.size() > 0 && !white.last().points.empty())
          return true;
        images.publish(roadImage(ros::Time::now()));
        test_support::sleepFor(0.2);
        return false;
      },
      30.0));
  white.clear();
  yellow.clear();
  const ros::Time stamp = ros::Time::now();
  images.publish(roadImage(stamp));
  ASSERT_TRUE(white.waitForMatch([&](const Cloud& c) { return c.header.stamp == stamp; }));
  ASSERT_TRUE(yellow.waitForMatch([&](const Cloud& c) { return c.header.stamp == stamp; }));

  for (const auto* recorder : { &white, &yellow })
  {
    const Cloud cloud = recorder->last();
    EXPECT_EQ(cloud.header.frame_id, targetFrame);
    EXPECT_EQ(cloud.header.stamp, stamp);
    EXPECT_TRUE(cloud.channels.empty());
  }
  const auto lines = road_scene::twoLaneLines();
  EXPECT_TRUE(onLine(white.last(), lines[0]));
  EXPECT_TRUE(onLine(yellow.last(), lines[1]));

  // The points reach from near the car to the far end of the region of interest.
  float nearest = 1e9f, farthest = 0;
  for (const auto& p : white.last().points)
  {
    nearest = std::min(nearest, p.x);
    farthest = std::max(farthest, p.x);
  }
  EXPECT_LT(nearest, 6.0f);
  EXPECT_GT(farthest, 20.0f);
}

TEST_F(LaneDetectionNode, ImageWithoutLaneMarkingsGivesEmptyCloudsWithTheTransformsHeader)
{
  tf2_ros::StaticTransformBroadcaster broadcaster;
  broadcastMount(broadcaster);
  sendCalibration();
  static const cv::Mat bare = render(calibration(), {});  // asphalt and sky

  // Matched by the image's stamp, which is the stamp of the transform at the image's time.
  Cloud w, y;
  ASSERT_TRUE(sendUntilProjected(bare, [](const Cloud&, const Cloud&) { return true; }, w, y));
  for (const Cloud* cloud : { &w, &y })
  {
    EXPECT_TRUE(cloud->points.empty());
    EXPECT_TRUE(cloud->channels.empty());
    EXPECT_EQ(cloud->header.frame_id, targetFrame);
  }
}

// Runs last: it leaves the stage with the other camera's calibration.
TEST_F(LaneDetectionNode, NewCalibrationIsUsedFromTheNextImageOn)
{
  tf2_ros::StaticTransformBroadcaster broadcaster;
  broadcastMount(broadcaster);
  sendCalibration();
  // Another camera at the same mount: longer focal length, principal point off the centre.
  const double other_focal = 500;
  const sensor_msgs::CameraInfo other = road_scene::cameraInfo(800, 600, other_focal, 360, 320);
  static const cv::Mat seen_by_other = render(other, road_scene::twoLaneLines());
  const auto lines = road_scene::twoLaneLines();
  const auto both_have_points = [](const Cloud& wc, const Cloud& yc) {
    return !wc.points.empty() && !yc.points.empty();
  };

  // Projected with the calibration the stage holds, the other camera's image misses the lines.
  Cloud w, y;
  ASSERT_TRUE(sendUntilProjected(seen_by_other, both_have_points, w, y));
  EXPECT_FALSE(onLine(w, lines[0], other_focal));
  EXPECT_FALSE(onLine(y, lines[1], other_focal));

  infos.publish(other);
  ASSERT_TRUE(sendUntilProjected(
      seen_by_other,
      [&](const Cloud& wc, const Cloud& yc) {
        return onLine(wc, lines[0], other_focal) && onLine(yc, lines[1], other_focal);
      },
      w, y));
  // And so on for every later image.
  for (int k = 0; k < 3; ++k)
  {
    ASSERT_TRUE(sendUntilProjected(seen_by_other, both_have_points, w, y));
    EXPECT_TRUE(onLine(w, lines[0], other_focal)) << k;
    EXPECT_TRUE(onLine(y, lines[1], other_focal)) << k;
  }
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "lane_detection_test");
  ros::NodeHandle priv("~");
  priv.param<std::string>("frame", targetFrame, "vehicle/base_footprint");
  ros::AsyncSpinner spinner(2);
  spinner.start();
  return RUN_ALL_TESTS();
}
