// The standalone program (namespace "standalone") and the nodelet in a manager (namespace
// "nodelet") fed the same workcell file and the same detections give the same outputs.
#include <functional>
#include <string>
#include <vector>

#include <geometry_msgs/PoseStamped.h>
#include <gtest/gtest.h>
#include <nav_msgs/Odometry.h>
#include <qrcode_msgs/GetWorkcellPoses.h>
#include <std_srvs/Empty.h>
#include <tf2_ros/static_transform_broadcaster.h>
#include <visualization_msgs/MarkerArray.h>

#include "pexilo_test_support.h"

using namespace pexilo_test;

namespace
{

// Both localisations run under these namespaces; main reads each one's workcelldb parameter and
// loads the same file into both.
const char* const kNamespaces[] = { "/standalone", "/nodelet" };

// Everything one localisation publishes, collected by the test.
struct Outputs
{
  std::vector<geometry_msgs::PoseStamped> poses;
  std::vector<nav_msgs::Odometry> odoms;
  std::vector<visualization_msgs::MarkerArray> cells;
  ros::Subscriber poseSub, odomSub, cellsSub;
  ros::Publisher qrcodes;

  // The callbacks capture this, so an Outputs must stay where it was built while its subscriptions
  // live.
  explicit Outputs(const std::string& ns)
  {
    ros::NodeHandle nh(ns);
    poseSub = nh.subscribe<geometry_msgs::PoseStamped>(
        "pose", 10, [this](const geometry_msgs::PoseStamped::ConstPtr& m) { poses.push_back(*m); });
    odomSub = nh.subscribe<nav_msgs::Odometry>("odom", 10,
                                               [this](const nav_msgs::Odometry::ConstPtr& m) { odoms.push_back(*m); });
    cellsSub = nh.subscribe<visualization_msgs::MarkerArray>(
        "cells", 10, [this](const visualization_msgs::MarkerArray::ConstPtr& m) { cells.push_back(*m); });
    qrcodes = nh.advertise<qrcode_msgs::QRCodeArray>("qrcodes", 10);
  }

  // The pose and the odometry of one array must both have arrived, judged by the latest of each.
  bool hasPose(const ros::Time& stamp) const
  {
    return !poses.empty() && poses.back().header.stamp == stamp && !odoms.empty() && odoms.back().header.stamp == stamp;
  }
};

TEST(PexiloCompare, StandaloneAndNodeletGiveTheSameOutputs)
{
  tf2_ros::StaticTransformBroadcaster mount;
  mount.sendTransform(cameraMount());

  Outputs standalone(kNamespaces[0]), nodelet(kNamespaces[1]);
  // Waits for each node's first markers, then for both nodes to read detections, so that no array
  // is lost.
  ASSERT_TRUE(spinUntil([&] { return !standalone.cells.empty() && !nodelet.cells.empty(); }));
  ASSERT_TRUE(spinUntil(
      [&] { return standalone.qrcodes.getNumSubscribers() > 0 && nodelet.qrcodes.getNumSubscribers() > 0; }));

  // The same markers, apart from the moment they were stamped.
  auto markers = [](visualization_msgs::MarkerArray cells) {
    for (auto& marker : cells.markers)
      marker.header.stamp = ros::Time();
    return cells;
  };
  ASSERT_EQ(standalone.cells[0].markers.size(), 2u);
  EXPECT_TRUE(markers(standalone.cells[0]) == markers(nodelet.cells[0]));

  // The same answers to the same arrays; repeat the first until both have the camera mounting.
  qrcode_msgs::QRCodeArray single = codeArray(ros::Time());
  single.qrcodes.push_back(centredCode("AB00010000", 0.3f));
  ros::Time stamp;
  // Republishes with a fresh stamp on each try until both nodes answer within 0.5 s, for up to 30
  // s; stamp then holds the stamp of the answered array.
  ASSERT_TRUE(spinUntil(
      [&] {
        stamp = ros::Time::now();
        const qrcode_msgs::QRCodeArray array = twoCodeArray(stamp);
        standalone.qrcodes.publish(array);
        nodelet.qrcodes.publish(array);
        return spinUntil([&] { return standalone.hasPose(stamp) && nodelet.hasPose(stamp); }, 0.5);
      },
      30.0));
  // The later stamps (+1 s, +2 s) tell each answer apart from the repeats and from each other.
  qrcode_msgs::QRCodeArray two = twoCodeArray(stamp + ros::Duration(1));
  single.header.stamp = stamp + ros::Duration(2);
  for (const qrcode_msgs::QRCodeArray* array : { &two, &single })
  {
    standalone.qrcodes.publish(*array);
    nodelet.qrcodes.publish(*array);
    const ros::Time sent = array->header.stamp;
    ASSERT_TRUE(spinUntil([&] { return standalone.hasPose(sent) && nodelet.hasPose(sent); }));
    // Whole messages are compared, headers included.
    EXPECT_TRUE(standalone.poses.back() == nodelet.poses.back());
    EXPECT_TRUE(standalone.odoms.back() == nodelet.odoms.back());
  }

  // The same workcell poses.
  std::vector<qrcode_msgs::WorkcellPose> poses[2];
  for (int i = 0; i < 2; ++i)
  {
    qrcode_msgs::GetWorkcellPoses get;
    ASSERT_TRUE(ros::service::call(std::string(kNamespaces[i]) + "/get_workcell_poses", get));
    // Only stamps are cleared, so ids, poses and frames must match.
    for (auto& pose : get.response.poses)
      pose.header.stamp = ros::Time();
    poses[i] = get.response.poses;
  }
  ASSERT_EQ(poses[0].size(), 2u);
  EXPECT_TRUE(poses[0] == poses[1]);
}

}  // namespace

// Loads the fixture into both nodes before any test runs; a missing parameter or a failed load
// ends the program with 1 and runs no tests.
int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "pexilo_compare_test");
  ros::NodeHandle nh;

  std::vector<std::string> files;
  for (const char* ns : kNamespaces)
  {
    std::string path;
    if (!nh.getParam(std::string(ns) + "/pexilo/workcelldb", path))
    {
      fprintf(stderr, "no %s/pexilo/workcelldb parameter\n", ns);
      return 1;
    }
    writeFile(path, workcellFile());
    files.push_back(path);
    std_srvs::Empty load;
    const std::string service = std::string(ns) + "/load_workcell_poses";
    // Waits up to 30 s for each node's load service.
    if (!ros::service::waitForService(service, ros::Duration(30)) || !ros::service::call(service, load))
    {
      fprintf(stderr, "%s did not load %s\n", ns, path.c_str());
      return 1;
    }
  }

  const int result = RUN_ALL_TESTS();
  // The fixture files are removed whatever the result.
  for (const std::string& path : files)
    std::remove(path.c_str());
  return result;
}
