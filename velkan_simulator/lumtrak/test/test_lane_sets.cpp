// Point sets into curves and markers: which sets give a curve, and what a refused set leaves behind.
#include <lumtrak/bezier.h>
#include <lumtrak/lane_sets.h>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

using lumtrak::BezierArray;
using lumtrak::lane_sets::Cloud;
using visualization_msgs::Marker;
using visualization_msgs::MarkerArray;

namespace
{
// n points along x from 3 m, 0.25 m apart, at lateral offset y.
Cloud::Ptr line(int n, float y)
{
  Cloud::Ptr cloud(new Cloud);
  for (int i = 0; i < n; ++i)
    cloud->push_back(pcl::PointXYZ(3.0f + 0.25f * static_cast<float>(i), y, 0.0f));
  return cloud;
}

// As line, but alternately `amplitude` to the left and to the right of y.
Cloud::Ptr zigzag(int n, float y, float amplitude)
{
  Cloud::Ptr cloud = line(n, y);
  for (std::size_t i = 0; i < cloud->size(); ++i)
    (*cloud)[i].y += i % 2 ? -amplitude : amplitude;
  return cloud;
}

// Twelve points, all 5 m from the origin: no distance to parameterise them by.
Cloud::Ptr ring()
{
  Cloud::Ptr cloud(new Cloud);
  for (float sx : { -1.0f, 1.0f })
    for (float sy : { -1.0f, 1.0f })
    {
      cloud->push_back(pcl::PointXYZ(3 * sx, 4 * sy, 0));
      cloud->push_back(pcl::PointXYZ(4 * sx, 3 * sy, 0));
    }
  for (float s : { -5.0f, 5.0f })
  {
    cloud->push_back(pcl::PointXYZ(s, 0, 0));
    cloud->push_back(pcl::PointXYZ(0, s, 0));
  }
  return cloud;
}

double errorOf(const Cloud::Ptr& set)
{
  lumtrak::BezierCurve curve;
  return lumtrak::Bezier::fitPoints(set, curve, 3);
}

std::vector<uint8_t> actions(const MarkerArray& markers)
{
  std::vector<uint8_t> out;
  for (const Marker& m : markers.markers)
    out.push_back(static_cast<uint8_t>(m.action));
  return out;
}

std::vector<double> anchorYs(const BezierArray& array)
{
  std::vector<double> ys;
  for (const lumtrak::BezierCurve& c : array.curves)
    ys.push_back(c.points.at(0).y);
  return ys;
}

const uint8_t ADD = Marker::ADD;
const uint8_t DEL = Marker::DELETE;
}  // namespace

TEST(LaneSetsFit, SetBetweenAcceptedOnesIsRefusedUnlessItsErrorIsBelowTheLimit)
{
  const Cloud::Ptr noisy = zigzag(12, 2, 0.1f);
  const double noisy_error = errorOf(noisy);
  ASSERT_GT(noisy_error, 0.0);
  const Cloud::Ptr poor = zigzag(12, 2, 0.8f);
  ASSERT_GE(errorOf(poor), 0.2);
  ASSERT_TRUE(std::isnan(errorOf(ring())));

  struct Case
  {
    const char* name;
    Cloud::Ptr set1;
    double max_error;
    bool accepted;
  };
  const Case cases[] = {
    { "poor fit", poor, 0.2, false },
    { "NaN error", ring(), 0.2, false },
    { "9 points", line(9, 2), 0.2, false },
    { "error equal to the limit", noisy, noisy_error, false },
    { "error just below the limit", noisy, std::nextafter(noisy_error, 1.0), true },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    MarkerArray markers;
    lumtrak::lane_sets::initMarkers(markers);
    BezierArray curves;
    lumtrak::lane_sets::fit({ line(10, -6), line(10, -2), line(10, 2), line(10, 6) }, curves, markers, 3, 0.2, true);
    ASSERT_EQ((std::vector<uint8_t>{ ADD, ADD, ADD, ADD }), actions(markers));
    const MarkerArray before = markers;

    lumtrak::lane_sets::fit({ line(10, -5), c.set1, line(10, 3), line(10, 7) }, curves, markers, 3, c.max_error,
                            true);
    if (c.accepted)
    {
      const double anchor = (*c.set1)[0].y;
      EXPECT_EQ((std::vector<double>{ -5, anchor, 3, 7 }), anchorYs(curves));
      EXPECT_EQ((std::vector<uint8_t>{ ADD, ADD, ADD, ADD }), actions(markers));
      ASSERT_EQ(50u, markers.markers[1].points.size());
      EXPECT_EQ(anchor, markers.markers[1].points[0].y);
    }
    else
    {
      // The curves of the other sets close up, in set order; the marker keeps what it showed.
      EXPECT_EQ((std::vector<double>{ -5, 3, 7 }), anchorYs(curves));
      EXPECT_EQ((std::vector<uint8_t>{ ADD, DEL, ADD, ADD }), actions(markers));
      EXPECT_EQ(before.markers[1].points, markers.markers[1].points);
    }
    // The markers of accepted sets show their new curves.
    ASSERT_EQ(50u, markers.markers[2].points.size());
    EXPECT_EQ(3.0, markers.markers[2].points[0].y);
  }
}
