// Node-level test of the lane fit, run against a node named "lane_fit" in the root namespace: the
// standalone program or the nodelet in a manager (one .test file each). The cases run in order on
// one node, from its first cloud on.
#include <lumtrak/BezierArray.h>
#include <test_support/log_recorder.h>
#include <test_support/topic_recorder.h>
#include <test_support/wait.h>

#include <gtest/gtest.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud.h>
#include <visualization_msgs/MarkerArray.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using lumtrak::BezierArray;
using test_support::spinUntil;
using test_support::TopicRecorder;
using visualization_msgs::Marker;
using visualization_msgs::MarkerArray;

namespace
{
// Shared fixture for every test, created once in main. It records the four outputs of the node and
// warnings from rosout, and it publishes the two input clouds.
struct Rig
{
  ros::NodeHandle nh;
  TopicRecorder<BezierArray> white_curves{ nh, "white_curve_fit" };
  TopicRecorder<BezierArray> yellow_curves{ nh, "yellow_curve_fit" };
  TopicRecorder<MarkerArray> white_markers{ nh, "white_markers" };
  TopicRecorder<MarkerArray> yellow_markers{ nh, "yellow_markers" };
  test_support::RosoutRecorder rosout{ nh, rosgraph_msgs::Log::WARN };
  ros::Publisher white = test_support::connectedPublisher<sensor_msgs::PointCloud>(nh, "white_points");
  ros::Publisher yellow = test_support::connectedPublisher<sensor_msgs::PointCloud>(nh, "yellow_points");
  // This counter is raised once for each cloud built. It gives every cloud its own seq and its own
  // stamp.
  uint32_t seq = 100;
};
// The rig is held through a pointer so that it can be built after ros::init and destroyed before
// main returns.
std::unique_ptr<Rig> rig;

using Points = std::vector<geometry_msgs::Point32>;

// z is left at zero; the non-finite test sets it by hand.
geometry_msgs::Point32 point(double x, double y)
{
  geometry_msgs::Point32 p;
  p.x = static_cast<float>(x);
  p.y = static_cast<float>(y);
  return p;
}

// n points along x from x0, `step` apart, at lateral offset y.
Points line(int n, double x0, double y, double step = 0.05)
{
  Points points;
  for (int i = 0; i < n; ++i)
    points.push_back(point(x0 + step * i, y));
  return points;
}

// As line, but alternately `amplitude` to the left and to the right of y.
Points zigzag(int n, double x0, double y, double amplitude)
{
  // The offset changes sign on each point, so with amplitude 0.8 the points alternate between
  // y+0.8 and y-0.8.
  Points points = line(n, x0, y);
  for (std::size_t i = 0; i < points.size(); ++i)
    points[i].y += static_cast<float>(i % 2 ? -amplitude : amplitude);
  return points;
}

Points join(std::vector<Points> parts)
{
  Points all;
  for (const Points& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

sensor_msgs::PointCloud cloudOf(const Points& points)
{
  sensor_msgs::PointCloud cloud;
  // A stamp of 1000+seq seconds and 250 ns differs for each cloud, so hasHeader can tell clouds
  // apart even though roscpp renumbers seq.
  cloud.header.seq = ++rig->seq;
  cloud.header.stamp = ros::Time(1000 + rig->seq, 250);
  cloud.header.frame_id = "vehicle/base_footprint";
  cloud.points = points;
  return cloud;
}

// roscpp numbers the headers of every publisher's messages itself, so a header is known on the wire
// by its stamp and frame.
template <class M>
bool hasHeader(const M& msg, const std_msgs::Header& header)
{
  return msg.header.stamp == header.stamp && msg.header.frame_id == header.frame_id;
}

// Publishes the cloud and returns the curve array made of it.
BezierArray fit(ros::Publisher& pub, TopicRecorder<BezierArray>& out, const sensor_msgs::PointCloud& cloud)
{
  pub.publish(cloud);
  BezierArray result;
  // The lookup scans all recorded arrays, not just the last one, so an array that arrives late or
  // out of order is still found.
  const bool found = spinUntil([&] {
    for (const BezierArray& a : out.messages())
      if (hasHeader(a, cloud.header))
      {
        result = a;
        return true;
      }
    return false;
  });
  EXPECT_TRUE(found) << "no curve array for cloud " << cloud.header.seq;
  return result;
}

// The first marker array that shows the given cloud.
MarkerArray markersOf(TopicRecorder<MarkerArray>& out, const std_msgs::Header& header)
{
  MarkerArray result;
  const bool found = spinUntil([&] {
    // A marker array is accepted only if it is complete with four markers and marker 0 carries the
    // cloud's header. Earlier republished arrays of the previous state are skipped.
    for (const MarkerArray& a : out.messages())
      if (a.markers.size() == 4 && hasHeader(a.markers[0], header))
      {
        result = a;
        return true;
      }
    return false;
  });
  EXPECT_TRUE(found) << "no markers for cloud " << header.seq;
  return result;
}

std::vector<double> anchorYs(const BezierArray& array)
{
  std::vector<double> ys;
  for (const lumtrak::BezierCurve& c : array.curves)
  {
    // Each fitted curve must have four control points, which is a cubic. The first control point
    // is the curve's anchor.
    EXPECT_EQ(4u, c.points.size());
    if (!c.points.empty())
      ys.push_back(c.points[0].y);
  }
  return ys;
}

std::vector<uint8_t> actions(const MarkerArray& markers)
{
  std::vector<uint8_t> out;
  for (const Marker& m : markers.markers)
    out.push_back(static_cast<uint8_t>(m.action));
  return out;
}

const uint8_t ADD = Marker::ADD;
const uint8_t DEL = Marker::DELETE;
}  // namespace

TEST(LaneFitNode, WhiteCurvesCarryTheCloudHeaderAndNoMarkersComeBeforeYellow)
{
  // Nine points 1 m apart give no curve and ten give one, so the white fit needs at least ten
  // points. The anchor is exactly the first point, (2, 1).
  const sensor_msgs::PointCloud nine = cloudOf(line(9, 2.0, 1.0, 1.0));
  const BezierArray none = fit(rig->white, rig->white_curves, nine);
  EXPECT_TRUE(none.curves.empty());
  EXPECT_TRUE(hasHeader(none, nine.header));

  const sensor_msgs::PointCloud ten = cloudOf(line(10, 2.0, 1.0, 1.0));
  const BezierArray one = fit(rig->white, rig->white_curves, ten);
  EXPECT_TRUE(hasHeader(one, ten.header));
  ASSERT_EQ(1u, one.curves.size());
  ASSERT_EQ(4u, one.curves[0].points.size());
  EXPECT_EQ(2.0, one.curves[0].points[0].x);
  EXPECT_EQ(1.0, one.curves[0].points[0].y);

  // After half a second without a yellow cloud, there are still no markers of either colour and no
  // yellow output.
  test_support::spinFor(0.5);
  EXPECT_EQ(0u, rig->white_markers.size());
  EXPECT_EQ(0u, rig->yellow_markers.size());
  EXPECT_EQ(0u, rig->yellow_curves.size());
}

TEST(LaneFitNode, MarkersFollowTheTemplateAndComeEveryCycleOnceBothColoursArrived)
{
  const sensor_msgs::PointCloud white = cloudOf(line(40, 3.0, 2.0));
  ASSERT_EQ(1u, fit(rig->white, rig->white_curves, white).curves.size());
  const sensor_msgs::PointCloud yellow = cloudOf(line(50, 4.0, -2.0));
  const BezierArray curves = fit(rig->yellow, rig->yellow_curves, yellow);
  EXPECT_TRUE(hasHeader(curves, yellow.header));
  ASSERT_EQ(1u, curves.curves.size());

  const MarkerArray w = markersOf(rig->white_markers, white.header);
  const MarkerArray y = markersOf(rig->yellow_markers, yellow.header);
  // The colours by marker id are red, green, blue and magenta.
  const double colours[4][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 0, 1 } };
  for (const MarkerArray* array : { &w, &y })
  {
    ASSERT_EQ(4u, array->markers.size());
    for (int i = 0; i < 4; ++i)
    {
      const Marker& m = array->markers[i];
      EXPECT_EQ(i, m.id);
      EXPECT_EQ(Marker::POINTS, m.type);
      EXPECT_EQ("", m.ns);
      EXPECT_EQ(0.0, m.pose.orientation.x);
      EXPECT_EQ(1.0, m.pose.orientation.w);
      EXPECT_EQ(0.2, m.scale.x);
      EXPECT_EQ(0.2, m.scale.y);
      EXPECT_EQ(0.0, m.scale.z);
      EXPECT_EQ(colours[i][0], m.color.r);
      EXPECT_EQ(colours[i][1], m.color.g);
      EXPECT_EQ(colours[i][2], m.color.b);
      EXPECT_EQ(1.0, m.color.a);
      // Only marker 0 holds a curve here, sampled at 50 points; the unused markers are DELETE and
      // empty.
      EXPECT_EQ(i == 0 ? 50u : 0u, m.points.size());
    }
    EXPECT_EQ((std::vector<uint8_t>{ ADD, DEL, DEL, DEL }), actions(*array));
  }
  // Every marker, including the unused marker 3, carries the header of its cloud.
  EXPECT_TRUE(hasHeader(w.markers[3], white.header));
  EXPECT_TRUE(hasHeader(y.markers[3], yellow.header));
  // The markers sample the accepted curve from its anchor.
  EXPECT_NEAR(4.0, y.markers[0].points[0].x, 1e-6);
  EXPECT_NEAR(-2.0, y.markers[0].points[0].y, 1e-6);
  EXPECT_EQ(0.0, y.markers[0].points[0].z);
  EXPECT_LT(y.markers[0].points[0].x, y.markers[0].points[49].x);

  // Republished with the same state while no cloud comes; never faster than the timer.
  rig->white_markers.clear();
  const ros::WallTime start = ros::WallTime::now();
  ASSERT_TRUE(spinUntil([] { return rig->white_markers.size() >= 10; }, 30.0));
  const double elapsed = (ros::WallTime::now() - start).toSec();
  // Republication is bounded at 0.05 s per array plus a margin of three.
  EXPECT_LE(static_cast<double>(rig->white_markers.size()), elapsed / 0.05 + 3);
  for (MarkerArray m : rig->white_markers.messages())
  {
    // roscpp renumbers seq on each publish, so seq is copied over before the arrays are compared
    // whole.
    for (std::size_t i = 0; i < 4; ++i)
      m.markers[i].header.seq = w.markers[i].header.seq;
    EXPECT_EQ(w, m);
  }

  // A white cloud too small to fit turns marker 0 to DELETE and leaves its points.
  const sensor_msgs::PointCloud nine = cloudOf(line(9, 2.0, 1.0, 1.0));
  EXPECT_TRUE(fit(rig->white, rig->white_curves, nine).curves.empty());
  const MarkerArray deleted = markersOf(rig->white_markers, nine.header);
  EXPECT_EQ((std::vector<uint8_t>{ DEL, DEL, DEL, DEL }), actions(deleted));
  // The DELETE keeps the last points drawn, so the earlier samples stay in the message.
  EXPECT_EQ(w.markers[0].points, deleted.markers[0].points);
}

TEST(LaneFitNode, OnlyTheFourLargestYellowClustersAreFitted)
{
  // Lines 10 m apart, each its own cluster: 45, 1000, 30, 200 and 60 points.
  const sensor_msgs::PointCloud five = cloudOf(join({ line(45, 5.0, -20.0), line(1000, 5.0, -10.0, 0.01),
                                                      line(30, 5.0, 0.0), line(200, 5.0, 10.0),
                                                      line(60, 5.0, 20.0) }));
  // Sorted by size: 1000 (y -10), 200 (10), 60 (20) and 45 (-20). The 30-point set ranks fifth and
  // is dropped.
  const BezierArray curves = fit(rig->yellow, rig->yellow_curves, five);
  EXPECT_TRUE(hasHeader(curves, five.header));
  EXPECT_EQ((std::vector<double>{ -10.0, 10.0, 20.0, -20.0 }), anchorYs(curves));
  EXPECT_EQ((std::vector<uint8_t>{ ADD, ADD, ADD, ADD }), actions(markersOf(rig->yellow_markers, five.header)));

  // 29 and 1001 points are no clusters.
  const sensor_msgs::PointCloud odd =
      cloudOf(join({ line(29, 5.0, -10.0), line(1001, 5.0, 0.0, 0.01), line(100, 5.0, 10.0) }));
  // The sizes 29 and 1001 show the bounds: a cluster counts only with 30 to 1000 points. That
  // leaves only y=10, so markers 1 to 3 become DELETE.
  const BezierArray one = fit(rig->yellow, rig->yellow_curves, odd);
  EXPECT_EQ((std::vector<double>{ 10.0 }), anchorYs(one));
  EXPECT_EQ((std::vector<uint8_t>{ ADD, DEL, DEL, DEL }), actions(markersOf(rig->yellow_markers, odd.header)));
}

TEST(LaneFitNode, PoorlyFittedYellowSetIsRefusedAndItsMarkerKeepsItsPoints)
{
  // Sets 0 to 3 by size: 200, 100, 60 and 45 points, 10 m apart.
  const sensor_msgs::PointCloud good = cloudOf(
      join({ line(45, 5.0, 15.0), line(200, 5.0, -15.0), line(60, 5.0, 5.0), line(100, 5.0, -5.0) }));
  // Anchors come out in size order: 200, 100, 60, then 45 points.
  EXPECT_EQ((std::vector<double>{ -15.0, -5.0, 5.0, 15.0 }), anchorYs(fit(rig->yellow, rig->yellow_curves, good)));
  const MarkerArray before = markersOf(rig->yellow_markers, good.header);
  EXPECT_EQ((std::vector<uint8_t>{ ADD, ADD, ADD, ADD }), actions(before));

  // Set 1 zigzags 0.8 m to either side (still one cluster): no cubic comes within 0.2 m^2 of it.
  const sensor_msgs::PointCloud poor = cloudOf(
      join({ line(45, 6.0, 15.0), line(200, 6.0, -15.0), line(60, 6.0, 5.0), zigzag(100, 6.0, -5.0, 0.8) }));
  const BezierArray curves = fit(rig->yellow, rig->yellow_curves, poor);
  // The refused set 1 drops out of the array. The curves keep their order, and the remaining
  // markers keep their slots.
  EXPECT_EQ((std::vector<double>{ -15.0, 5.0, 15.0 }), anchorYs(curves));
  const MarkerArray after = markersOf(rig->yellow_markers, poor.header);
  EXPECT_EQ((std::vector<uint8_t>{ ADD, DEL, ADD, ADD }), actions(after));
  ASSERT_EQ(4u, after.markers.size());
  EXPECT_EQ(before.markers[1].points, after.markers[1].points);
  // Marker 0 shows the new cloud, which starts at x=6, not the old one at x=5.
  ASSERT_EQ(50u, after.markers[0].points.size());
  EXPECT_NEAR(6.0, after.markers[0].points[0].x, 1e-6);  // the others show their new curves
}

TEST(LaneFitNode, NonFiniteYellowPointsAreDroppedAndTheNodeCarriesOn)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The line at y=-5 has 25 points and continues below with 20 more from x=6.25, which makes one
  // 45-point set. The line at y=5 has 40 points, so it ranks second.
  Points points = join({ line(25, 5.0, -5.0), line(40, 6.0, 5.0) });  // the first of 45 points in all
  Points bad = { point(nan, 0), point(0, nan), point(inf, 1), point(-inf, -inf), point(3, 3) };
  bad[4].z = nan;
  for (std::size_t i = 0; i < bad.size(); ++i)
    points.insert(points.begin() + static_cast<long>(10 * i + 3), bad[i]);
  // The count is 5 inserted points plus 30 appended, which is 35 dropped. point(3, 3) counts
  // because its z is NaN.
  points.insert(points.end(), 30, point(nan, nan));

  const sensor_msgs::PointCloud cloud = cloudOf(join({ points, line(20, 6.25, -5.0) }));
  const BezierArray curves = fit(rig->yellow, rig->yellow_curves, cloud);
  EXPECT_EQ((std::vector<double>{ -5.0, 5.0 }), anchorYs(curves));
  const std::string warning = "Dropped 35 non-finite points of the yellow cloud";
  EXPECT_TRUE(spinUntil([&] { return rig->rosout.count(warning, rosgraph_msgs::Log::WARN) >= 1; }));

  // Still working: a clean cloud is fitted as before.
  const sensor_msgs::PointCloud clean = cloudOf(line(50, 4.0, -2.0));
  EXPECT_EQ(1u, fit(rig->yellow, rig->yellow_curves, clean).curves.size());
}

TEST(LaneFitNode, EmptyCloudsGiveEmptyArraysAndDeleteMarkers)
{
  // An empty cloud still gets an array with its header, and all four markers become DELETE.
  const sensor_msgs::PointCloud empty_white = cloudOf({});
  const BezierArray white = fit(rig->white, rig->white_curves, empty_white);
  EXPECT_TRUE(white.curves.empty());
  EXPECT_TRUE(hasHeader(white, empty_white.header));
  const sensor_msgs::PointCloud empty_yellow = cloudOf({});
  const BezierArray yellow = fit(rig->yellow, rig->yellow_curves, empty_yellow);
  EXPECT_TRUE(yellow.curves.empty());
  EXPECT_TRUE(hasHeader(yellow, empty_yellow.header));
  EXPECT_EQ((std::vector<uint8_t>{ DEL, DEL, DEL, DEL }),
            actions(markersOf(rig->yellow_markers, empty_yellow.header)));
  EXPECT_EQ((std::vector<uint8_t>{ DEL, DEL, DEL, DEL }), actions(markersOf(rig->white_markers, empty_white.header)));
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "lane_fit_ros_test");
  // ros::init has already run, so the rig's handles can now be created.
  rig.reset(new Rig);
  // The node's publishers must reach the recorders before the first cloud goes out.
  spinUntil([] {
    return rig->white_curves.publishers() > 0 && rig->yellow_curves.publishers() > 0 &&
           rig->white_markers.publishers() > 0 && rig->yellow_markers.publishers() > 0;
  });
  const int result = RUN_ALL_TESTS();
  rig.reset();
  return result;
}
