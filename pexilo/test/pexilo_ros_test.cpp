// Node-level test of the QR-code localisation, run against a node named "pexilo" in the root
// namespace: the standalone program or the nodelet in a manager (one .test file each).
#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <vector>

#include <dynamic_reconfigure/client.h>
#include <geometry_msgs/PoseStamped.h>
#include <gtest/gtest.h>
#include <nav_msgs/Odometry.h>
#include <nodelet/NodeletUnload.h>
#include <pexilo/QRLocalizeConfig.h>
#include <qrcode_msgs/GetWorkcellPoses.h>
#include <qrcode_msgs/SetWorkcellPose.h>
#include <ros/callback_queue.h>
#include <rosgraph_msgs/Log.h>
#include <std_srvs/Empty.h>
#include <tf/transform_datatypes.h>
#include <tf2_msgs/TFMessage.h>
#include <tf2_ros/static_transform_broadcaster.h>
#include <visualization_msgs/MarkerArray.h>

#include "pexilo_test_support.h"

#include <test_support/log_recorder.h>
#include <test_support/topic_recorder.h>

using namespace pexilo_test;

namespace
{

// Workcell file path from /pexilo/workcelldb, set in main; tests read it and overwrite it.
std::string dbPath;

// No-op callback: the subscription only has to exist to count as a reader.
template <class M>
void ignore(const boost::shared_ptr<const M>&)
{
}

struct CommandResult
{
  int status;
  std::string output;
};

// Runs the command through the shell with stderr folded into output. status is pclose's wait
// status, so 0 means the command exited with 0; -1 means it never started.
CommandResult run(const std::string& command)
{
  CommandResult result{ -1, "" };
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe)
    return result;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe))
    result.output += buffer;
  result.status = pclose(pipe);
  return result;
}

// Reconfigure client on a queue of its own, so it can wait for answers while the test spins.
class Reconfigure
{
public:
  // Members are built in declaration order, so queue exists before the spinner takes its address.
  // The handle is moved to that queue and the spinner started before the client is made, so the
  // client's answers are handled even while the test thread blocks in set.
  Reconfigure() : handle("/pexilo"), spinner(1, &queue)
  {
    handle.setCallbackQueue(&queue);
    spinner.start();
    client = std::make_unique<dynamic_reconfigure::Client<pexilo::QRLocalizeConfig>>("/pexilo", handle);
  }

  // Reads, changes and writes back the whole configuration; a failed ASSERT only leaves set, and
  // the caller goes on.
  void set(const std::function<void(pexilo::QRLocalizeConfig&)>& change)
  {
    pexilo::QRLocalizeConfig config;
    ASSERT_TRUE(client->getCurrentConfiguration(config, ros::Duration(10)));
    change(config);
    ASSERT_TRUE(client->setConfiguration(config));
  }

private:
  ros::CallbackQueue queue;
  ros::NodeHandle handle;
  ros::AsyncSpinner spinner;
  std::unique_ptr<dynamic_reconfigure::Client<pexilo::QRLocalizeConfig>> client;
};

// Collects everything that arrives on "/tf".
struct TfRecorder
{
  struct Entry
  {
    geometry_msgs::TransformStamped transform;
    ros::Time received;  // wall clock, which is ROS time here
  };
  ros::NodeHandle nh;
  test_support::TopicRecorder<tf2_msgs::TFMessage> recorder{ nh, "/tf", 100 };

  std::vector<Entry> child(const std::string& frame) const
  {
    const std::vector<tf2_msgs::TFMessage> messages = recorder.messages();
    const std::vector<ros::WallTime> arrivals = recorder.arrivals();
    std::vector<Entry> out;
    // Messages and arrival times are separate snapshots that may differ in length if a message
    // arrives in between, so only indices present in both are used.
    for (std::size_t i = 0; i < messages.size() && i < arrivals.size(); ++i)
      for (const auto& t : messages[i].transforms)
        if (stripSlash(t.child_frame_id) == frame)
          out.push_back({ t, ros::Time(arrivals[i].sec, arrivals[i].nsec) });
    return out;
  }
};

// Lines at INFO and above that other nodes log, as they arrive on "/rosout".
struct RosoutRecorder
{
  using Line = std::pair<uint8_t, std::string>;
  ros::NodeHandle nh;
  test_support::RosoutRecorder recorder{ nh, rosgraph_msgs::Log::INFO };

  // Levels and texts, in arrival order.
  std::vector<Line> lines() const
  {
    std::vector<Line> out;
    for (const test_support::LogLine& line : recorder.lines())
      out.emplace_back(line.level, line.msg);
    return out;
  }

  bool seen(const Line& line) const
  {
    const std::vector<Line> all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

  // The lines after the first `from`, except `probe`, once there are `count` of them.
  std::vector<Line> after(size_t from, size_t count, const Line& probe) const
  {
    std::vector<Line> out;
    auto collect = [&] {
      out.clear();
      const std::vector<Line> all = lines();
      for (size_t i = from; i < all.size(); ++i)
        if (all[i] != probe)
          out.push_back(all[i]);
      return out.size() >= count;
    };
    // Waits until count lines beyond the probe have arrived, then half a second more, and collects
    // again, so any extra lines show up in the comparison instead of being cut off.
    spinUntil(collect);
    spinFor(0.5);
    collect();
    return out;
  }
};

using rosgraph_msgs::Log;

class PexiloTest : public ::testing::Test
{
protected:
  ros::NodeHandle nh;
};

// Runs first: the markers are built once per process, from the database of the first connect.
TEST_F(PexiloTest, CellsMarkersOnFirstConnectAndFreshStampsOnEachConnect)
{
  // Advertised only to check, at the end, that nothing subscribes to detections.
  ros::Publisher qrcodes = nh.advertise<qrcode_msgs::QRCodeArray>("qrcodes", 10);

  std::vector<visualization_msgs::MarkerArray> first;
  ros::Subscriber sub1 = nh.subscribe<visualization_msgs::MarkerArray>(
      "cells", 10, [&](const visualization_msgs::MarkerArray::ConstPtr& m) { first.push_back(*m); });
  ASSERT_TRUE(spinUntil([&] { return first.size() == 1; }));

  const visualization_msgs::MarkerArray& cells = first[0];
  ASSERT_EQ(cells.markers.size(), 2u);
  // Marker points come in threes for the triangle list, with one colour per triangle.
  const struct
  {
    const char* frame;
    size_t points;
  } expected[] = { { "gridAB", 2 * 18 + 10 * 6 }, { "gridCD", 6 * 18 + 14 * 6 } };
  for (size_t i = 0; i < 2; ++i)
  {
    const visualization_msgs::Marker& marker = cells.markers[i];
    // Markers are numbered in database order, with one grid frame each.
    EXPECT_EQ(marker.id, static_cast<int>(i));
    EXPECT_EQ(marker.header.frame_id, expected[i].frame);
    EXPECT_EQ(marker.type, visualization_msgs::Marker::TRIANGLE_LIST);
    EXPECT_EQ(marker.points.size(), expected[i].points);
    EXPECT_EQ(marker.colors.size(), expected[i].points / 3);
  }

  // A subscriber in another process (subscribers in one process share one connection): its
  // connect and its disconnect each publish the same markers again, stamped afresh.
  std::future<CommandResult> other = std::async(std::launch::async, [] { return run("rostopic echo -n 1 /cells"); });
  ASSERT_TRUE(spinUntil([&] { return other.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60.0));
  const CommandResult echoed = other.get();
  EXPECT_EQ(echoed.status, 0) << echoed.output;
  EXPECT_NE(echoed.output.find("gridCD"), std::string::npos);
  ASSERT_TRUE(spinUntil([&] { return first.size() == 3; }));
  // Half a second more shows that no fourth array follows.
  spinFor(0.5);
  EXPECT_EQ(first.size(), 3u);

  for (size_t n = 1; n < 3; ++n)
  {
    ASSERT_EQ(first[n].markers.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
      // Each republish has a strictly later stamp but the same points and colours as the first.
      EXPECT_GT(first[n].markers[i].header.stamp, first[n - 1].markers[i].header.stamp);
      EXPECT_EQ(first[n].markers[i].points, first[0].markers[i].points);
      EXPECT_EQ(first[n].markers[i].colors, first[0].markers[i].colors);
    }
  }

  // A subscriber of "cells" alone never asks for detections.
  spinFor(1.0);
  EXPECT_EQ(qrcodes.getNumSubscribers(), 0u);
}

TEST_F(PexiloTest, DetectionsSubscribedOnlyWhileAnOutputNeedsThem)
{
  ros::Publisher qrcodes = nh.advertise<qrcode_msgs::QRCodeArray>("qrcodes", 10);
  auto subscribed = [&] { return qrcodes.getNumSubscribers() > 0; };
  auto unsubscribed = [&] { return qrcodes.getNumSubscribers() == 0; };
  ASSERT_TRUE(spinUntil(unsubscribed));

  // pose alone turns the subscription on, odom keeps it after pose goes, and with neither it ends.
  ros::Subscriber pose = nh.subscribe("pose", 1, &ignore<geometry_msgs::PoseStamped>);
  EXPECT_TRUE(spinUntil(subscribed));
  ros::Subscriber odom = nh.subscribe("odom", 1, &ignore<nav_msgs::Odometry>);
  pose.shutdown();
  spinFor(1.0);
  EXPECT_TRUE(subscribed()) << "\"odom\" alone keeps the detections";
  odom.shutdown();
  EXPECT_TRUE(spinUntil(unsubscribed));

  Reconfigure reconfigure;
  reconfigure.set([](pexilo::QRLocalizeConfig& c) { c.pub_target_tf = true; });
  EXPECT_TRUE(spinUntil(subscribed)) << "pub_target_tf subscribes without any output subscriber";

  // odom is read again before pub_target_tf is cleared, so clearing the flag must not drop the
  // subscription while odom still needs it.
  odom = nh.subscribe("odom", 1, &ignore<nav_msgs::Odometry>);
  reconfigure.set([](pexilo::QRLocalizeConfig& c) { c.pub_target_tf = false; });
  spinFor(1.0);
  EXPECT_TRUE(subscribed()) << "clearing pub_target_tf keeps the detections while \"odom\" is read";
  odom.shutdown();
  EXPECT_TRUE(spinUntil(unsubscribed));
}

TEST_F(PexiloTest, ArraysGivePoseOdomAndTargetTransform)
{
  tf2_ros::StaticTransformBroadcaster mount;
  mount.sendTransform(cameraMount());

  std::vector<geometry_msgs::PoseStamped> poses;
  std::vector<nav_msgs::Odometry> odoms;
  ros::Subscriber poseSub = nh.subscribe<geometry_msgs::PoseStamped>(
      "pose", 10, [&](const geometry_msgs::PoseStamped::ConstPtr& m) { poses.push_back(*m); });
  ros::Subscriber odomSub = nh.subscribe<nav_msgs::Odometry>(
      "odom", 10, [&](const nav_msgs::Odometry::ConstPtr& m) { odoms.push_back(*m); });
  TfRecorder tfs;
  RosoutRecorder rosout;
  ros::Publisher qrcodes = nh.advertise<qrcode_msgs::QRCodeArray>("qrcodes", 10);
  ASSERT_TRUE(spinUntil([&] { return qrcodes.getNumSubscribers() > 0; }));

  Reconfigure reconfigure;
  // With pub_target_tf on, the target transform goes out alongside pose and odom.
  reconfigure.set([](pexilo::QRLocalizeConfig& c) { c.pub_target_tf = true; });

  // Until the localisation has the camera mounting, arrays are dropped: repeat with fresh stamps.
  ros::Time stamp;
  // Each round publishes a freshly stamped array and waits 0.2 s, so up to 30 s are allowed for
  // the mounting to reach the node.
  ASSERT_TRUE(spinUntil(
      [&] {
        if (!poses.empty())
          return true;
        stamp = ros::Time::now();
        qrcodes.publish(twoCodeArray(stamp));
        spinFor(0.2);
        return !poses.empty();
      },
      30.0));
  // Let the repeated arrays still in flight arrive; they all give the same answer.
  spinFor(1.0);
  ASSERT_FALSE(odoms.empty());
  // Several arrays may have been answered; the stamp of the last pose names the array whose
  // outputs are checked.
  stamp = poses.back().header.stamp;

  const Expected e = twoCodeExpected();
  const geometry_msgs::PoseStamped& pose = poses.back();
  EXPECT_EQ(pose.header.frame_id, "/map");
  EXPECT_NEAR(pose.pose.position.x, e.x, 1e-9);
  EXPECT_NEAR(pose.pose.position.y, e.y, 1e-9);
  EXPECT_NEAR(pose.pose.position.z, e.z, 1e-9);
  EXPECT_NEAR(tf::getYaw(pose.pose.orientation), e.yaw, 1e-9);

  // The odometry of the same array, found by stamp; the last match wins.
  const nav_msgs::Odometry* odom = nullptr;
  for (const nav_msgs::Odometry& o : odoms)
    if (o.header.stamp == stamp)
      odom = &o;
  ASSERT_NE(odom, nullptr);
  EXPECT_EQ(odom->header.frame_id, "/map");
  EXPECT_EQ(odom->child_frame_id, "/base_footprint");
  EXPECT_EQ(odom->pose.pose.position.x, pose.pose.position.x);
  EXPECT_EQ(odom->pose.pose.position.y, pose.pose.position.y);
  EXPECT_EQ(odom->pose.pose.orientation.z, pose.pose.orientation.z);
  // Expected covariance with the node's layout: variances at 0, 7 and 35, and the x-yaw and y-yaw
  // pairs at 5/30 and 11/31.
  boost::array<double, 36> covariance{};
  covariance[0] = e.varX;
  covariance[7] = e.varY;
  covariance[35] = e.varYaw;
  covariance[5] = covariance[30] = e.varX * std::sin(e.yaw);
  covariance[11] = covariance[31] = e.varY * std::cos(e.yaw);
  for (size_t i = 0; i < 36; ++i)
    EXPECT_NEAR(odom->pose.covariance[i], covariance[i], 1e-9) << "covariance entry " << i;
  // No velocity is estimated, so the twist and its covariance stay zero.
  for (double c : odom->twist.covariance)
    EXPECT_EQ(c, 0.0);
  EXPECT_EQ(odom->twist.twist.linear.x, 0.0);

  // The pose also goes out on /tf from map to base_footprint.
  ASSERT_TRUE(spinUntil([&] {
    for (const auto& t : tfs.child("base_footprint"))
      if (t.transform.header.stamp == stamp)
        return true;
    return false;
  }));
  for (const auto& t : tfs.child("base_footprint"))
    if (t.transform.header.stamp == stamp)
    {
      EXPECT_EQ(stripSlash(t.transform.header.frame_id), "map");
      EXPECT_NEAR(t.transform.transform.translation.x, e.x, 1e-9);
      EXPECT_NEAR(t.transform.transform.translation.y, e.y, 1e-9);
      EXPECT_NEAR(tf::getYaw(t.transform.transform.rotation), e.yaw, 1e-9);
    }

  // Arrays that cannot give a finite pose are dropped; what follows them still gets through.
  qrcode_msgs::QRCodeArray noCalibration = twoCodeArray(stamp + ros::Duration(1));
  // With K and P zeroed, the node rejects the camera model as a whole.
  noCalibration.camera_info.K.fill(0);
  noCalibration.camera_info.P.fill(0);
  qrcode_msgs::QRCodeArray degenerate = twoCodeArray(stamp + ros::Duration(2));
  // All corners at one pixel give a zero perimeter, so each code's pose is non-finite.
  for (auto& code : degenerate.qrcodes)
  {
    code.corners_x.fill(320);
    code.corners_y.fill(240);
  }
  qrcode_msgs::QRCodeArray unknown = twoCodeArray(stamp + ros::Duration(3));
  unknown.qrcodes[0].data = "ZZ000000";  // no such workcell
  unknown.qrcodes[1].data = "ab012034";  // no text form
  // No codes: no pose and no log line.
  qrcode_msgs::QRCodeArray empty = codeArray(stamp + ros::Duration(4));
  qrcode_msgs::QRCodeArray lost = twoCodeArray(stamp + ros::Duration(4));
  lost.header.frame_id = "nowhere";  // no transform to the robot
  // One good code beside a degenerate one: the good one alone decides.
  qrcode_msgs::QRCodeArray mixed = codeArray(stamp + ros::Duration(5));
  mixed.qrcodes.push_back(degenerate.qrcodes[0]);
  // The first code of degenerate carries the text AB000000 logged below; the centred AB000000 code
  // alone gives the pose.
  mixed.qrcodes.push_back(centredCode("AB000000", 0.0f));

  // The node's log lines reach this test once its "/rosout" connection stands.
  const RosoutRecorder::Line probeLine{ Log::WARN, "Workcell 'YY' not found in the database" };
  // Probe arrays carry the old stamp and an unknown workcell, so they give no pose and only the
  // probe warning; more may still be in flight, which is why after() skips that line.
  qrcode_msgs::QRCodeArray probe = codeArray(stamp);
  probe.qrcodes.push_back(centredCode("YY000000", 0.0f));
  ASSERT_TRUE(spinUntil([&] {
    qrcodes.publish(probe);
    spinFor(0.2);
    return rosout.seen(probeLine);
  }));
  // Only lines logged from here on are compared below.
  const size_t linesBefore = rosout.lines().size();

  // Without pub_target_tf the pose still goes out, the transform does not.
  reconfigure.set([](pexilo::QRLocalizeConfig& c) { c.pub_target_tf = false; });
  const size_t posesBefore = poses.size();
  // Published in this order, so the log lines follow it; only mixed gives a pose.
  for (const auto* array : { &noCalibration, &degenerate, &unknown, &empty, &lost, &mixed })
    qrcodes.publish(*array);
  ASSERT_TRUE(spinUntil([&] { return poses.size() > posesBefore; }));
  spinFor(1.0);
  ASSERT_EQ(poses.size(), posesBefore + 1);

  // Seven lines: one for noCalibration, two each for degenerate and unknown, none for empty, one
  // for lost and one for mixed. The tf message for lost varies after its prefix, so it is cut down
  // to that prefix.
  std::vector<RosoutRecorder::Line> logged = rosout.after(linesBefore, 7, probeLine);
  ASSERT_EQ(logged.size(), 7u);
  ASSERT_EQ(logged[5].first, Log::WARN);
  EXPECT_EQ(logged[5].second.rfind("tf exception: ", 0), 0u) << logged[5].second;
  logged[5].second = "tf exception: ";
  const std::vector<RosoutRecorder::Line> expectedLines = {
    { Log::ERROR, "Camera info not valid!" },
    { Log::WARN, "QR Code 'AB000000' gives no finite pose, ignored" },
    { Log::WARN, "QR Code 'qAB-001-000-' gives no finite pose, ignored" },
    { Log::WARN, "Workcell 'ZZ' not found in the database" },
    { Log::WARN, "QR Code string not supported: 'ab012034'" },
    { Log::WARN, "tf exception: " },
    { Log::WARN, "QR Code 'AB000000' gives no finite pose, ignored" },
  };
  EXPECT_EQ(logged, expectedLines);
  const geometry_msgs::PoseStamped& single = poses.back();
  EXPECT_EQ(single.header.stamp, mixed.header.stamp);
  // Cell (0, 0) at angle 0: the camera 5 * width under the workcell origin, heading the grid's.
  EXPECT_NEAR(single.pose.position.x, 1.5 - (std::cos(0.5) * kMountX - std::sin(0.5) * kMountY), 1e-9);
  EXPECT_NEAR(single.pose.position.y, -2.0 - (std::sin(0.5) * kMountX + std::cos(0.5) * kMountY), 1e-9);
  EXPECT_NEAR(single.pose.position.z, -5 * millimetres(30) - kMountZ, 1e-9);
  EXPECT_NEAR(tf::getYaw(single.pose.orientation), 0.5, 1e-9);
  ASSERT_TRUE(spinUntil([&] { return odoms.back().header.stamp == mixed.header.stamp; }));
  for (double c : odoms.back().pose.covariance)
    EXPECT_NEAR(c, 0.0, 1e-12) << "one code has no spread";
  // Every target transform predates the arrays sent after pub_target_tf was cleared.
  for (const auto& t : tfs.child("base_footprint"))
    EXPECT_LE(t.transform.header.stamp, stamp) << "no target transform without pub_target_tf";
}

TEST_F(PexiloTest, GridTransformsAtThirtyHertzHalfASecondAhead)
{
  TfRecorder tfs;
  // At least 31 transforms per grid give 30 periods to take a median from.
  ASSERT_TRUE(spinUntil([&] { return tfs.child("gridAB").size() >= 31 && tfs.child("gridCD").size() >= 31; }));

  const auto grid = tfs.child("gridAB");
  std::vector<double> periods, leads;
  for (size_t i = 1; i < grid.size(); ++i)
    periods.push_back((grid[i].transform.header.stamp - grid[i - 1].transform.header.stamp).toSec());
  for (const auto& t : grid)
  {
    // Lead is the stamp minus the arrival time; the node stamps ahead, so the lead must stay
    // within half a second plus 1 ms.
    const double lead = (t.transform.header.stamp - t.received).toSec();
    EXPECT_LE(lead, 0.5 + 1e-3) << "stamped at most half a second after it was sent";
    leads.push_back(lead);
    EXPECT_EQ(stripSlash(t.transform.header.frame_id), "map");
    EXPECT_NEAR(t.transform.transform.translation.x, 1.5, 1e-6);
    EXPECT_NEAR(t.transform.transform.translation.y, -2.0, 1e-6);
    EXPECT_EQ(t.transform.transform.translation.z, 0.0);
    EXPECT_NEAR(tf::getYaw(t.transform.transform.rotation), 0.5, 1e-6);
  }
  // Medians, so that a loaded machine's occasional late tick does not matter.
  std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
  EXPECT_NEAR(periods[periods.size() / 2], 1.0 / 30.0, 0.004);
  std::nth_element(leads.begin(), leads.begin() + leads.size() / 2, leads.end());
  // A median lead above 0.42 s: most transforms are stamped close to the full half second ahead.
  EXPECT_GT(leads[leads.size() / 2], 0.42);

  const auto cd = tfs.child("gridCD").back().transform;
  EXPECT_NEAR(cd.transform.translation.x, -1.0, 1e-6);
  EXPECT_NEAR(cd.transform.translation.y, 3.0, 1e-6);
  EXPECT_NEAR(tf::getYaw(cd.transform.rotation), -1.0, 1e-6);

  // pub_grids_tf off: no grid transform sent after the change.
  Reconfigure reconfigure;
  reconfigure.set([](pexilo::QRLocalizeConfig& c) { c.pub_grids_tf = false; });
  // With up to half a second of lead and 0.2 s for messages in flight, a stamp past off + 0.7 s
  // would mean a transform sent after the change.
  const ros::Time off = ros::Time::now();
  spinFor(1.5);
  for (const auto& t : tfs.child("gridAB"))
    EXPECT_LT(t.transform.header.stamp, off + ros::Duration(0.5 + 0.2));
  reconfigure.set([](pexilo::QRLocalizeConfig& c) { c.pub_grids_tf = true; });
  // Once turned back on, new grid transforms must follow.
  const size_t before = tfs.child("gridAB").size();
  EXPECT_TRUE(spinUntil([&] { return tfs.child("gridAB").size() > before; }));
}

TEST_F(PexiloTest, WorkcellServicesThroughRosservice)
{
  const std::string set = "rosservice call /set_workcell_pose ";
  auto get = [] {
    qrcode_msgs::GetWorkcellPoses srv;
    EXPECT_TRUE(ros::service::call("get_workcell_poses", srv));
    return srv.response.poses;
  };

  // The node's log lines reach this test once its "/rosout" connection stands.
  RosoutRecorder rosout;
  // PR is unknown and the frame is the robot frame, so the call fails on the id and logs one
  // error; it is repeated until that error is seen on /rosout.
  const RosoutRecorder::Line probeLine{ Log::ERROR, "PR not found in the database" };
  ASSERT_TRUE(spinUntil([&] {
    qrcode_msgs::SetWorkcellPose probe;
    probe.request.header.frame_id = "/base_footprint";
    probe.request.id = "PR";
    EXPECT_FALSE(ros::service::call("set_workcell_pose", probe));
    spinFor(0.2);
    return rosout.seen(probeLine);
  }));
  const size_t linesBefore = rosout.lines().size();

  // The command-line client sees both workcells.
  CommandResult listed = run("rosservice call /get_workcell_poses");
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find("AB"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("CD"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("/base_footprint"), std::string::npos) << listed.output;

  // Refused: a frame that is not exactly the robot frame, an unknown id.
  for (const char* request : { "\"{header: {frame_id: 'base_footprint'}, id: 'CD', x: 9, y: 9, yaw: 0}\"",
                               "\"{header: {frame_id: ''}, id: 'CD', x: 9, y: 9, yaw: 0}\"",
                               "\"{header: {frame_id: '/base_footprint'}, id: 'XY', x: 9, y: 9, yaw: 0}\"" })
  {
    // rosservice exits non-zero when the service call fails.
    CommandResult refused = run(set + request);
    EXPECT_NE(refused.status, 0) << request << ": " << refused.output;
  }

  // Moves CD to (4, 5) with yaw 0.25; AB keeps its x of 1.5.
  CommandResult accepted = run(set + "\"{header: {frame_id: '/base_footprint'}, id: 'CD', x: 4, y: 5, yaw: 0.25}\"");
  ASSERT_EQ(accepted.status, 0) << accepted.output;
  auto poses = get();
  ASSERT_EQ(poses.size(), 2u);
  EXPECT_EQ(poses[0].id, "AB");
  EXPECT_EQ(poses[0].x, 1.5);
  EXPECT_EQ(poses[1].id, "CD");
  EXPECT_EQ(poses[1].x, 4.0);
  EXPECT_EQ(poses[1].y, 5.0);
  EXPECT_EQ(poses[1].yaw, 0.25);
  EXPECT_EQ(poses[1].header.frame_id, "/base_footprint");

  // The grid transform follows the new pose.
  {
    TfRecorder tfs;
    EXPECT_TRUE(spinUntil([&] {
      const auto cd = tfs.child("gridCD");
      return !cd.empty() && std::abs(cd.back().transform.transform.translation.x - 4.0) < 1e-9;
    }));
  }

  // Save writes the new pose (lengths back in millimetres); load restores the saved values.
  CommandResult saved = run("rosservice call /save_workcell_poses");
  ASSERT_EQ(saved.status, 0) << saved.output;
  const std::string file = readFile(dbPath);
  EXPECT_NE(file.find("x: 4"), std::string::npos) << file;
  // Spacing is read in single precision and written back times 1000 with 16 significant digits, so
  // 40 mm reappears as 39.99999910593033.
  EXPECT_NE(file.find("gridSpacing: 39.99999910593033"), std::string::npos) << file;

  // Only x is set and y and yaw stay 0, so the load below must restore both 4 and 0.25.
  qrcode_msgs::SetWorkcellPose moved;
  moved.request.header.frame_id = "/base_footprint";
  moved.request.id = "CD";
  moved.request.x = 7;
  EXPECT_TRUE(ros::service::call("set_workcell_pose", moved));
  // The set takes effect at once.
  EXPECT_EQ(get()[1].x, 7.0);
  CommandResult loaded = run("rosservice call /load_workcell_poses");
  ASSERT_EQ(loaded.status, 0) << loaded.output;
  poses = get();
  ASSERT_EQ(poses.size(), 2u);
  EXPECT_EQ(poses[1].x, 4.0);
  EXPECT_EQ(poses[1].yaw, 0.25);

  // A broken file fails the load and keeps the database.
  writeFile(dbPath, "- [unclosed\n");
  std_srvs::Empty empty;
  // The parse error fails the load before the loaded list replaces the database.
  EXPECT_FALSE(ros::service::call("load_workcell_poses", empty));
  EXPECT_EQ(get().size(), 2u);

  // Another robot frame: set requires it, get labels every pose with it.
  Reconfigure reconfigure;
  // The robot-frame requirement follows frame_id: the same request now fails until its header
  // names /robot.
  reconfigure.set([](pexilo::QRLocalizeConfig& c) { c.frame_id = "/robot"; });
  EXPECT_FALSE(ros::service::call("set_workcell_pose", moved));
  moved.request.header.frame_id = "/robot";
  EXPECT_TRUE(ros::service::call("set_workcell_pose", moved));
  for (const auto& pose : get())
    EXPECT_EQ(pose.header.frame_id, "/robot");
  // Restores the frame, and below the fixture file, for the test that follows.
  reconfigure.set([](pexilo::QRLocalizeConfig& c) { c.frame_id = "/base_footprint"; });

  writeFile(dbPath, workcellFile());
  EXPECT_TRUE(ros::service::call("load_workcell_poses", empty));

  // In call order: the two refused frames, the unknown id, the save, the load, the broken load,
  // the request made under /robot before its frame was changed, and the final load.
  const std::vector<RosoutRecorder::Line> expectedLines = {
    { Log::ERROR, "Failed to transform from /base_footprint to base_footprint because lazy" },
    { Log::ERROR, "Failed to transform from /base_footprint to  because lazy" },
    { Log::ERROR, "XY not found in the database" },
    { Log::INFO, "saved 2 workcells to " + dbPath },
    { Log::INFO, "Loaded 2 workcells from " + dbPath },
    { Log::ERROR, "Failed to load workcell database from " + dbPath },
    { Log::ERROR, "Failed to transform from /robot to /base_footprint because lazy" },
    { Log::INFO, "Loaded 2 workcells from " + dbPath },
  };
  EXPECT_EQ(rosout.after(linesBefore, expectedLines.size(), probeLine), expectedLines);
}

// Last: only where the node under test is a nodelet (the launch file names its manager).
TEST_F(PexiloTest, UnloadingTheNodeletEndsItsEndpoints)
{
  // The launch file gives ~manager only where the node is a nodelet; otherwise the test is
  // skipped.
  std::string manager;
  if (!ros::NodeHandle("~").getParam("manager", manager))
    GTEST_SKIP() << "not a nodelet";

  ros::Publisher qrcodes = nh.advertise<qrcode_msgs::QRCodeArray>("qrcodes", 10);
  // A pose reader makes the node subscribe to detections, so the end of that subscription can be
  // seen.
  ros::Subscriber pose = nh.subscribe("pose", 1, &ignore<geometry_msgs::PoseStamped>);
  ASSERT_TRUE(spinUntil([&] { return qrcodes.getNumSubscribers() > 0; }));

  nodelet::NodeletUnload unload;
  unload.request.name = "/pexilo";
  ASSERT_TRUE(ros::service::call(manager + "/unload_nodelet", unload));
  EXPECT_TRUE(unload.response.success);

  // After the unload there is no detection subscription, no service and no new grid transform.
  EXPECT_TRUE(spinUntil([&] { return qrcodes.getNumSubscribers() == 0; }));
  EXPECT_TRUE(spinUntil([] { return !ros::service::exists("get_workcell_poses", false); }));
  TfRecorder tfs;
  const ros::Time unloaded = ros::Time::now();
  spinFor(1.0);
  // Stamps run up to half a second ahead, so any stamp past unloaded + 0.5 s was sent after the
  // unload.
  for (const auto& t : tfs.child("gridAB"))
    EXPECT_LT(t.transform.header.stamp, unloaded + ros::Duration(0.5));
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // ros::init runs after InitGoogleTest, which first strips its own flags from argv.
  ros::init(argc, argv, "pexilo_ros_test");
  ros::NodeHandle nh;

  // The node under test reads its workcell file from a temporary path given to it by the
  // launch file; write the fixture there and have the node load it.
  if (!nh.getParam("/pexilo/workcelldb", dbPath))
  {
    ADD_FAILURE() << "no /pexilo/workcelldb parameter";
    return 1;
  }
  writeFile(dbPath, workcellFile());
  // Waits up to 30 s for the node, then has it load the fixture.
  std_srvs::Empty load;
  if (!ros::service::waitForService("load_workcell_poses", ros::Duration(30)) ||
      !ros::service::call("load_workcell_poses", load))
  {
    fprintf(stderr, "the node did not load %s\n", dbPath.c_str());
    return 1;
  }

  const int result = RUN_ALL_TESTS();
  // Removed whatever the result.
  std::remove(dbPath.c_str());
  return result;
}
