// Node-level test of the lane planner, run against a node named "lane_planner" in the root namespace:
// the standalone program or the nodelet in a manager (one .test file each). The cases run in order on
// one node, from its first curve array on.
#include <lumtrak/BezierArray.h>
#include <lumtrak/bezier.h>
#include <test_support/log_recorder.h>
#include <test_support/topic_recorder.h>
#include <test_support/wait.h>

#include <gtest/gtest.h>
#include <nav_msgs/Path.h>
#include <ros/ros.h>

#include <memory>
#include <string>
#include <vector>

using lumtrak::BezierArray;
using lumtrak::BezierCurve;
using test_support::spinUntil;
using test_support::TopicRecorder;

namespace
{
struct Rig
{
  ros::NodeHandle nh;
  TopicRecorder<nav_msgs::Path> paths{ nh, "target_path" };
  test_support::RosoutRecorder rosout{ nh, rosgraph_msgs::Log::WARN };
  ros::Publisher white = test_support::connectedPublisher<BezierArray>(nh, "white_curve_fit");
  ros::Publisher yellow = test_support::connectedPublisher<BezierArray>(nh, "yellow_curve_fit");
  uint32_t seq = 10;
};
std::unique_ptr<Rig> rig;

BezierCurve line(double x, double y, double reach = 20.0)
{
  BezierCurve curve;
  curve.points.resize(4);
  curve.points[0].x = x;
  curve.points[0].y = y;
  curve.points[1].x = reach;
  curve.points[3].y = 0.5;
  return curve;
}

BezierArray arrayOf(const std::vector<BezierCurve>& curves, const std::string& frame)
{
  BezierArray array;
  array.header.seq = ++rig->seq;
  array.header.stamp = ros::Time(500 + rig->seq, 77);
  array.header.frame_id = frame;
  array.curves = curves;
  return array;
}

nav_msgs::Path expected(BezierCurve centre, const BezierArray& yellow)
{
  nav_msgs::Path path;
  lumtrak::Bezier::populatePath(centre, path);
  path.header = yellow.header;
  return path;
}

// roscpp numbers the headers of every publisher's messages itself: compare all but the number.
bool same(nav_msgs::Path a, const nav_msgs::Path& b)
{
  a.header.seq = b.header.seq;
  return a == b;
}

// Waits for `n` paths after the first that equals `path`, and returns them.
std::vector<nav_msgs::Path> pathsFrom(const nav_msgs::Path& path, std::size_t n)
{
  std::vector<nav_msgs::Path> after;
  const bool found = spinUntil(
      [&] {
        const std::vector<nav_msgs::Path> all = rig->paths.messages();
        for (std::size_t i = 0; i < all.size(); ++i)
          if (same(all[i], path) && all.size() - i > n)
          {
            after.assign(all.begin() + static_cast<long>(i) + 1, all.end());
            return true;
          }
        return false;
      },
      30.0);
  EXPECT_TRUE(found) << "no path with header seq " << path.header.seq << " followed by " << n << " more";
  return after;
}

int warnings(const std::string& prefix)
{
  return rig->rosout.count(prefix, rosgraph_msgs::Log::WARN);
}
}  // namespace

TEST(LanePlannerNode, NothingBeforeBothArraysThenThePathEveryCycleFromTheLatestArrays)
{
  const BezierCurve white_curve = line(1, -1);
  rig->white.publish(arrayOf({ white_curve }, "white_frame"));
  test_support::spinFor(0.5);
  EXPECT_EQ(0u, rig->paths.size());

  // Only white curves: the path follows white curve 0 shifted right, with the yellow header.
  const BezierArray yellow = arrayOf({}, "yellow_frame");
  rig->yellow.publish(yellow);
  BezierCurve shifted = white_curve;
  shifted.points[0].y = -3.5;
  const nav_msgs::Path first = expected(shifted, yellow);
  ASSERT_EQ(50u, first.poses.size());

  // Unchanged while nothing new comes, and never faster than the timer.
  rig->paths.clear();
  const ros::WallTime start = ros::WallTime::now();
  const std::vector<nav_msgs::Path> repeats = pathsFrom(first, 20);
  const double elapsed = (ros::WallTime::now() - start).toSec();
  for (const nav_msgs::Path& p : repeats)
    EXPECT_TRUE(same(p, first));
  EXPECT_LE(static_cast<double>(repeats.size()), elapsed / 0.05 + 3);

  // A new yellow array right of the white curve: the midline, with the new header.
  const BezierCurve yellow_curve = line(2, -5);
  const BezierArray right = arrayOf({ yellow_curve }, "yellow_frame_2");
  rig->yellow.publish(right);
  BezierCurve mid = white_curve;
  for (std::size_t j = 0; j < 4; ++j)
  {
    mid.points[j].x = 0.5 * (white_curve.points[j].x + yellow_curve.points[j].x);
    mid.points[j].y = 0.5 * (white_curve.points[j].y + yellow_curve.points[j].y);
  }
  const nav_msgs::Path midline = expected(mid, right);
  for (const nav_msgs::Path& p : pathsFrom(midline, 5))
    EXPECT_TRUE(same(p, midline));
  EXPECT_EQ(0, warnings(""));
}

TEST(LanePlannerNode, TooShortWarnsEveryCycle)
{
  const BezierArray yellow = arrayOf({}, "yellow_frame");
  rig->yellow.publish(yellow);
  BezierCurve ten = line(1, -1, 10.0);
  ten.points[3].y = 0.0;  // ends exactly 10 m apart
  rig->white.publish(arrayOf({ ten }, "white_frame"));
  nav_msgs::Path empty;
  empty.header = yellow.header;
  pathsFrom(empty, 10);
  EXPECT_TRUE(spinUntil([&] { return rig->rosout.count("Too short!", rosgraph_msgs::Log::WARN) >= 8; }));
}

TEST(LanePlannerNode, NoCurvesGiveEmptyPathsWithoutWarning)
{
  rig->white.publish(arrayOf({}, "white_frame"));
  const BezierArray yellow = arrayOf({}, "yellow_frame");
  nav_msgs::Path empty;
  empty.header = yellow.header;
  rig->yellow.publish(yellow);
  pathsFrom(empty, 10);  // earlier warnings are through by now
  rig->rosout.clear();
  rig->paths.clear();
  for (const nav_msgs::Path& p : pathsFrom(empty, 20))
    EXPECT_TRUE(same(p, empty));
  EXPECT_EQ(0, warnings(""));
}

TEST(LanePlannerNode, ShortCurvesGiveEmptyPathsAndAThrottledWarning)
{
  BezierCurve two = line(3, -6);
  two.points.resize(2);
  const BezierArray yellow = arrayOf({ two }, "yellow_frame");
  rig->yellow.publish(yellow);
  rig->white.publish(arrayOf({ line(1, -1) }, "white_frame"));
  nav_msgs::Path empty;
  empty.header = yellow.header;
  const std::string text = "Lane curve yellow 0 has 2 points, 4 needed: publishing an empty path";
  ASSERT_TRUE(spinUntil([&] { return rig->rosout.count(text, rosgraph_msgs::Log::WARN) >= 1; }));
  const ros::WallTime start = ros::WallTime::now();
  for (const nav_msgs::Path& p : pathsFrom(empty, 40))
    EXPECT_TRUE(same(p, empty));
  const double elapsed = (ros::WallTime::now() - start).toSec();
  const int count = warnings(text);
  EXPECT_GE(count, 1);
  EXPECT_LE(count, static_cast<int>(elapsed) + 3);
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "lane_planner_ros_test");
  rig.reset(new Rig);
  spinUntil([] { return rig->paths.publishers() > 0; });
  const int result = RUN_ALL_TESTS();
  rig.reset();
  return result;
}
