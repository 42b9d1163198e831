// Node-level test of the whole lane vision, run in the namespace of the three stages: as nodelets in one
// manager, as the three programs, or mixed (one .test file each). The test plays the camera: it
// publishes the road of road_scene.h with its calibration and broadcasts the camera's mount.
//
// Private parameters: "frame", the frame the stages work in (lane detection's frame_id); "manager",
// the nodelet manager holding the lane planner, when it is a nodelet (empty otherwise).
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lumtrak/BezierArray.h>
#include <lumtrak/bezier.h>
#include <nav_msgs/Path.h>
#include <nodelet/NodeletUnload.h>
#include <ros/ros.h>
#include <sensor_msgs/CameraInfo.h>
#include <sensor_msgs/Image.h>
#include <sensor_msgs/PointCloud.h>
#include <tf2_ros/static_transform_broadcaster.h>

#include <test_support/topic_recorder.h>
#include <test_support/wait.h>

#include "road_scene.h"

namespace
{
using lumtrak::BezierArray;
using test_support::TopicRecorder;
using Cloud = sensor_msgs::PointCloud;

const double STARTUP_S = 90.0;  // generous: three stages come up under a loaded CI machine

std::string targetFrame;
std::string manager;

const std::vector<road_scene::GroundLine>& lane()
{
  static const std::vector<road_scene::GroundLine> lines = road_scene::carLane();
  return lines;
}

sensor_msgs::ImagePtr roadImage(const ros::Time& stamp)
{
  static const cv::Mat bgr = road_scene::renderRoad(road_scene::cameraModel(road_scene::front_camera::calibration()),
                                                    road_scene::front_camera::mount(), lane());
  return road_scene::imageMsg(bgr, stamp);
}

template <class M>
bool stamped(const TopicRecorder<M>& recorder, const ros::Time& stamp, M* found = nullptr)
{
  for (const M& m : recorder.messages())
    if (m.header.stamp == stamp)
    {
      if (found)
        *found = m;
      return true;
    }
  return false;
}

class LanePipeline : public ::testing::Test
{
protected:
  LanePipeline()
  {
    images = test_support::connectedPublisher<sensor_msgs::Image>(nh, "front_camera/image_rect_color", 1, false, STARTUP_S);
    infos = test_support::connectedPublisher<sensor_msgs::CameraInfo>(nh, "front_camera/camera_info", 1, false, STARTUP_S);
  }

  // Publishes the calibration and a road image stamped `stamp` every 0.3 s until `done` holds.
  bool sendRoadUntil(const std::function<bool()>& done, ros::Time stamp = ros::Time(), double timeout_s = STARTUP_S)
  {
    return test_support::waitFor(
        [&] {
          if (done())
            return true;
          infos.publish(road_scene::front_camera::calibration());
          images.publish(roadImage(stamp.isZero() ? ros::Time::now() : stamp));
          test_support::sleepFor(0.3);
          return false;
        },
        timeout_s);
  }

  // Waits until the stages are up and a path with poses comes out.
  void expectFlowing()
  {
    ASSERT_TRUE(sendRoadUntil([&] { return paths.anyMatch([](const nav_msgs::Path& p) { return !p.poses.empty(); }); }))
        << "no target path with poses";
  }

  ros::NodeHandle nh;
  TopicRecorder<Cloud> white_points{ nh, "white_points" };
  TopicRecorder<Cloud> yellow_points{ nh, "yellow_points" };
  TopicRecorder<BezierArray> white_curves{ nh, "white_curve_fit" };
  TopicRecorder<BezierArray> yellow_curves{ nh, "yellow_curve_fit" };
  TopicRecorder<nav_msgs::Path> paths{ nh, "target_path" };
  ros::Publisher images;
  ros::Publisher infos;
};

// Every point lies on an edge of the painted line centred at `y`.
void expectOnLine(const Cloud& cloud, const road_scene::GroundLine& line)
{
  EXPECT_EQ(cloud.header.frame_id, targetFrame);
  EXPECT_GE(cloud.points.size(), 60u);
  for (const geometry_msgs::Point32& p : cloud.points)
  {
    // A pixel spans about range / focal metres across; edges lie within a pixel or two of the paint.
    const double tolerance = 0.03 + 2.5 * std::hypot(p.x, p.y) / road_scene::front_camera::FOCAL;
    ASSERT_LT(std::abs(std::abs(p.y - line.y) - line.width / 2), tolerance) << p.x << ", " << p.y;
  }
}

// The curve runs along the line's centre, from near the car to beyond 20 m.
void expectAlongLine(const lumtrak::BezierCurve& curve, double y)
{
  for (double t = 0; t <= 1.0; t += 0.1)
    EXPECT_NEAR(lumtrak::Bezier::pointAt(curve, t).y, y, 0.3) << "t = " << t;
  EXPECT_LT(lumtrak::Bezier::pointAt(curve, 0).x, 6.0);
  EXPECT_GT(lumtrak::Bezier::pointAt(curve, 1).x, 20.0);
}

TEST_F(LanePipeline, RoadImageBecomesLinesCurvesAndAPathAlongTheLaneCentre)
{
  expectFlowing();

  // One stamp followed through all three stages.
  const ros::Time stamp = ros::Time::now();
  ASSERT_TRUE(sendRoadUntil(
      [&] {
        return stamped(white_points, stamp) && stamped(yellow_points, stamp) && stamped(white_curves, stamp) &&
               stamped(yellow_curves, stamp) && stamped(paths, stamp);
      },
      stamp, 60.0));
  Cloud white_cloud, yellow_cloud;
  BezierArray white_array, yellow_array;
  nav_msgs::Path path;
  stamped(white_points, stamp, &white_cloud);
  stamped(yellow_points, stamp, &yellow_cloud);
  stamped(white_curves, stamp, &white_array);
  stamped(yellow_curves, stamp, &yellow_array);
  stamped(paths, stamp, &path);

  const road_scene::GroundLine& white_line = lane()[0];
  const road_scene::GroundLine& yellow_line = lane()[1];
  expectOnLine(white_cloud, white_line);
  expectOnLine(yellow_cloud, yellow_line);

  EXPECT_EQ(white_array.header.frame_id, targetFrame);
  EXPECT_EQ(yellow_array.header.frame_id, targetFrame);
  ASSERT_EQ(white_array.curves.size(), 1u);
  ASSERT_EQ(yellow_array.curves.size(), 1u);  // the yellow line is one cluster
  expectAlongLine(white_array.curves[0], white_line.y);
  expectAlongLine(yellow_array.curves[0], yellow_line.y);

  // The path takes the yellow array's frame and stamp, and runs midway between the lines.
  EXPECT_EQ(path.header.frame_id, yellow_array.header.frame_id);
  EXPECT_EQ(path.header.stamp, yellow_array.header.stamp);
  ASSERT_GE(path.poses.size(), 40u);
  const double centre = (white_line.y + yellow_line.y) / 2;
  for (const geometry_msgs::PoseStamped& pose : path.poses)
    EXPECT_NEAR(pose.pose.position.y, centre, 0.3) << "x = " << pose.pose.position.x;
  EXPECT_LT(path.poses.front().pose.position.x, 6.0);
  EXPECT_GT(path.poses.back().pose.position.x, 20.0);
}

// Runs last: the planner is gone afterwards.
TEST_F(LanePipeline, UnloadingThePlannerStopsOnlyThePath)
{
  if (manager.empty())
    GTEST_SKIP() << "the lane planner is not a nodelet here";
  expectFlowing();

  nodelet::NodeletUnload unload;
  unload.request.name = ros::names::resolve("lane_planner");
  ASSERT_TRUE(ros::service::call(ros::names::resolve(manager) + "/unload_nodelet", unload));
  ASSERT_TRUE(unload.response.success);
  ASSERT_TRUE(test_support::waitFor([&] { return paths.publishers() == 0; }, 30.0));

  test_support::sleepFor(0.5);
  paths.clear();
  const ros::Time stamp = ros::Time::now();
  EXPECT_TRUE(sendRoadUntil([&] { return stamped(white_curves, stamp) && stamped(yellow_curves, stamp); }, stamp, 30.0))
      << "the curves stopped with the planner";
  test_support::sleepFor(1.0);  // the planner would have published 20 paths by now
  EXPECT_EQ(paths.size(), 0u);
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "lane_pipeline_test");
  ros::NodeHandle priv("~");
  priv.param<std::string>("frame", targetFrame, "vehicle/base_footprint");
  priv.param<std::string>("manager", manager, "");
  ros::AsyncSpinner spinner(2);
  spinner.start();

  tf2_ros::StaticTransformBroadcaster broadcaster;
  broadcaster.sendTransform(road_scene::front_camera::mountMsg(targetFrame));

  return RUN_ALL_TESTS();
}
