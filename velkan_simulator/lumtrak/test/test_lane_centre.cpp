// Choice of the lane-centre curve, its length check and the short-curve guard.
#include <lumtrak/bezier.h>
#include <lumtrak/lane_centre.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using lumtrak::BezierArray;
using lumtrak::BezierCurve;
using lumtrak::LaneCentrePlan;
using lumtrak::planLaneCentre;

namespace
{
// Any comparison with a NaN anchor is false, which the NaN tests use to show which way each strict
// check falls.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A straight curve 20 m long, heading along x from its anchor, with four points.
BezierCurve line(double x, double y, double bend = 0.0)
{
  // Only points 0 to 2 are set and point 3 stays at the origin; bend moves point 2 sideways, so a
  // bent curve differs from a straight one with the same anchor.
  BezierCurve curve;
  curve.points.resize(4);
  curve.points[0].x = x;
  curve.points[0].y = y;
  curve.points[1].x = 20.0;
  curve.points[2].y = bend;
  return curve;
}

BezierCurve shifted(BezierCurve curve, double dy)
{
  // Only the anchor is moved, as the expected results below require of the planner's half-lane
  // shift.
  curve.points[0].y += dy;
  return curve;
}

BezierCurve midline(const BezierCurve& a, const BezierCurve& b)
{
  BezierCurve mid;
  mid.points.resize(a.points.size());
  // Averages point by point over a's points, so b must have at least as many.
  for (std::size_t j = 0; j < a.points.size(); ++j)
  {
    mid.points[j].x = 0.5 * (a.points[j].x + b.points[j].x);
    mid.points[j].y = 0.5 * (a.points[j].y + b.points[j].y);
  }
  return mid;
}

BezierArray arrayOf(const std::vector<BezierCurve>& curves, const std::string& frame, uint32_t seq)
{
  BezierArray array;
  array.header.frame_id = frame;
  array.header.seq = seq;
  array.header.stamp = ros::Time(100 + seq, 5);
  array.curves = curves;
  return array;
}

nav_msgs::Path pathOf(const BezierCurve& curve, const BezierArray& yellow)
{
  nav_msgs::Path path;
  // populatePath builds the poses, then the header is replaced with the yellow header, which every
  // planned path carries.
  lumtrak::Bezier::populatePath(curve, path);
  path.header = yellow.header;
  return path;
}
}  // namespace

TEST(LaneCentre, EveryRowOfTheTableWithItsStrictComparisons)
{
  const BezierCurve w = line(1, -1, 0.5);
  const BezierCurve w2 = line(2, 7);
  struct Case
  {
    const char* name;
    std::vector<BezierCurve> white, yellow;
    BezierCurve expected;
  };
  // From the table: white only takes white 0 shifted 2.5 m right (smaller y); one yellow takes it
  // shifted 2.5 m left; of two yellows, yellow 0 is taken only when strictly right of yellow 1,
  // and further yellows are ignored; with white and one yellow, a yellow strictly left of white 0
  // gives white 0 shifted right, otherwise their midline; with two yellows, the midline is with
  // yellow 1 only when white 0 is strictly left of it, else with yellow 0.
  const Case cases[] = {
    { "white only", { w, w2 }, {}, shifted(w, -2.5) },
    { "one yellow", {}, { line(1, 2) }, shifted(line(1, 2), 2.5) },
    { "two yellow, 0 right of 1", {}, { line(1, 2), line(1, 3), line(1, 1) }, shifted(line(1, 2), 2.5) },
    { "two yellow, level", {}, { line(1, 2, 1), line(1, 2) }, shifted(line(1, 2), 2.5) },
    { "two yellow, 0 left of 1", {}, { line(1, 3), line(1, 2) }, shifted(line(1, 2), 2.5) },
    { "yellow left of white", { w }, { line(1, -0.5) }, shifted(w, -2.5) },
    { "yellow level with white", { w }, { line(3, -1) }, midline(w, line(3, -1)) },
    { "yellow right of white", { w, w2 }, { line(3, -4) }, midline(w, line(3, -4)) },
    { "two yellow, white left of 1", { w }, { line(1, 4), line(1, -2) }, midline(w, line(1, -2)) },
    { "two yellow, white level with 1", { w }, { line(1, 4), line(1, -1) }, midline(w, line(1, 4)) },
    { "two yellow, white right of 1", { w }, { line(1, -4), line(1, 0), line(1, -9) }, midline(w, line(1, -4)) },
  };
  for (const Case& c : cases)
  {
    const BezierArray white = arrayOf(c.white, "white_frame", 1);
    const BezierArray yellow = arrayOf(c.yellow, "yellow_frame", 2);
    // Copies kept to show the planner leaves both inputs unchanged.
    const BezierArray white_before = white;
    const BezierArray yellow_before = yellow;
    nav_msgs::Path path;
    const LaneCentrePlan plan = planLaneCentre(white, yellow, 5.0, path);
    EXPECT_EQ(LaneCentrePlan::PATH, plan.outcome) << c.name;
    EXPECT_EQ(pathOf(c.expected, yellow), path) << c.name;
    // Each case expects 50 poses, whatever the chosen curve.
    EXPECT_EQ(50u, path.poses.size()) << c.name;
    EXPECT_EQ(white_before, white) << c.name;
    EXPECT_EQ(yellow_before, yellow) << c.name;
  }
}

TEST(LaneCentre, WhiteOnlyShiftsTheAnchorByHalfALaneAndTakesTheYellowHeader)
{
  const BezierArray white = arrayOf({ line(1, -1) }, "white_frame", 4);
  const BezierArray yellow = arrayOf({}, "yellow_frame", 9);
  nav_msgs::Path path;
  planLaneCentre(white, yellow, 5.0, path);
  ASSERT_EQ(50u, path.poses.size());
  // White 0's anchor (1, -1) moved 2.5 m right gives the first pose (1, -3.5).
  EXPECT_EQ(1.0, path.poses[0].pose.position.x);
  EXPECT_EQ(-3.5, path.poses[0].pose.position.y);
  EXPECT_EQ(yellow.header, path.header);
}

TEST(LaneCentre, LengthMustExceedTenMetres)
{
  struct Case
  {
    double reach;
    LaneCentrePlan::Outcome outcome;
  };
  const Case cases[] = { { 10.0, LaneCentrePlan::TOO_SHORT },
                         { std::nextafter(10.0, 11.0), LaneCentrePlan::PATH },
                         { 3.0, LaneCentrePlan::TOO_SHORT },
                         { kNaN, LaneCentrePlan::TOO_SHORT } };
  for (const Case& c : cases)
  {
    BezierCurve curve = line(1, 0);
    // The reach is set through point 1 alone: exactly 10 m is refused, the next double above 10
    // passes, and a NaN reach fails the strict comparison.
    curve.points[1].x = 0.0;
    curve.points[1].y = c.reach;  // end 10 m to the side of the anchor
    const BezierArray yellow = arrayOf({}, "yellow_frame", 3);
    nav_msgs::Path path;
    // Poses put in beforehand show that a refused curve leaves the path emptied rather than
    // untouched.
    path.poses.resize(2);
    const LaneCentrePlan plan = planLaneCentre(arrayOf({ curve }, "w", 1), yellow, 5.0, path);
    EXPECT_EQ(c.outcome, plan.outcome) << c.reach;
    EXPECT_EQ(yellow.header, path.header) << c.reach;
    EXPECT_EQ(c.outcome == LaneCentrePlan::PATH ? 50u : 0u, path.poses.size()) << c.reach;
  }
}

TEST(LaneCentre, NoCurvesGiveAnEmptyPathWithTheYellowHeader)
{
  const BezierArray yellow = arrayOf({}, "yellow_frame", 6);
  nav_msgs::Path path;
  path.poses.resize(3);
  const LaneCentrePlan plan = planLaneCentre(arrayOf({}, "w", 1), yellow, 5.0, path);
  EXPECT_EQ(LaneCentrePlan::NO_CURVES, plan.outcome);
  EXPECT_TRUE(path.poses.empty());
  EXPECT_EQ(yellow.header, path.header);
}

TEST(LaneCentre, ShortCurvesAreNotReadPastTheirPoints)
{
  BezierCurve none;
  BezierCurve two = line(1, -4);
  two.points.resize(2);
  const BezierCurve w = line(1, -1);
  struct Case
  {
    const char* name;
    std::vector<BezierCurve> white, yellow;
    std::string colour;
    std::size_t index, points, needed;
  };
  // needed is 1 for a curve with no anchor to read; for a midline partner it is white 0's point
  // count, 4 here, so a 2-point partner is refused. A yellow read only for a comparison is flagged
  // too. In the last row white 0 (y -1) is not left of yellow 1 (y 5), so yellow 0 becomes the
  // partner and its two points are too few.
  const Case cases[] = {
    { "white only, no points", { none }, {}, "white", 0, 0, 1 },
    { "one yellow, no points", {}, { none }, "yellow", 0, 0, 1 },
    { "two yellow, second without points", {}, { line(1, 2), none }, "yellow", 1, 0, 1 },
    { "white without points against yellow", { none }, { line(1, 2) }, "white", 0, 0, 1 },
    { "compared yellow without points", { w }, { w, none }, "yellow", 1, 0, 1 },
    { "midline partner shorter", { w }, { two }, "yellow", 0, 2, 4 },
    { "midline partner 0 shorter", { w }, { two, line(1, 5) }, "yellow", 0, 2, 4 },
  };
  for (const Case& c : cases)
  {
    const BezierArray yellow = arrayOf(c.yellow, "yellow_frame", 8);
    nav_msgs::Path path;
    path.poses.resize(2);
    const LaneCentrePlan plan = planLaneCentre(arrayOf(c.white, "w", 1), yellow, 5.0, path);
    EXPECT_EQ(LaneCentrePlan::SHORT_CURVE, plan.outcome) << c.name;
    EXPECT_EQ(c.colour, plan.colour) << c.name;
    EXPECT_EQ(c.index, plan.index) << c.name;
    EXPECT_EQ(c.points, plan.points) << c.name;
    EXPECT_EQ(c.needed, plan.needed) << c.name;
    EXPECT_TRUE(path.poses.empty()) << c.name;
    EXPECT_EQ(yellow.header, path.header) << c.name;
  }

  // A partner with more points than white curve 0 lends only as many as white curve 0 has.
  BezierCurve five = line(1, -3);
  five.points.resize(5);
  // A fifth point far off would change the path if it were read; equal paths show only white 0's
  // four are used.
  five.points[4].x = 1000.0;
  BezierCurve four = five;
  four.points.resize(4);
  nav_msgs::Path longer;
  nav_msgs::Path same;
  const BezierArray yellow_longer = arrayOf({ five }, "y", 1);
  const BezierArray yellow_same = arrayOf({ four }, "y", 1);
  EXPECT_EQ(LaneCentrePlan::PATH, planLaneCentre(arrayOf({ w }, "w", 1), yellow_longer, 5.0, longer).outcome);
  planLaneCentre(arrayOf({ w }, "w", 1), yellow_same, 5.0, same);
  EXPECT_EQ(same, longer);
}

TEST(LaneCentre, NaNAnchorsFailEveryComparison)
{
  const BezierCurve w = line(1, -1);
  struct Case
  {
    const char* name;
    std::vector<BezierCurve> white, yellow;
    LaneCentrePlan::Outcome outcome;
    BezierCurve expected;
  };
  // Yellow 0 with a NaN anchor is not right of yellow 1, so yellow 1 is taken; white is not left
  // of a NaN yellow 1, so yellow 0 is used; a NaN yellow is not left of white, so the midline is
  // built and its NaN anchor fails the length check.
  const Case cases[] = {
    { "two yellow, NaN first: the second", {}, { line(1, kNaN), line(1, 2) }, LaneCentrePlan::PATH,
      shifted(line(1, 2), 2.5) },
    { "white and NaN yellow 1: yellow 0", { w }, { line(1, -3), line(1, kNaN) }, LaneCentrePlan::PATH,
      midline(w, line(1, -3)) },
    { "NaN yellow against white: the NaN midline, too short", { w }, { line(1, kNaN) },
      LaneCentrePlan::TOO_SHORT, BezierCurve() },
  };
  for (const Case& c : cases)
  {
    const BezierArray yellow = arrayOf(c.yellow, "yellow_frame", 8);
    nav_msgs::Path path;
    const LaneCentrePlan plan = planLaneCentre(arrayOf(c.white, "w", 1), yellow, 5.0, path);
    EXPECT_EQ(c.outcome, plan.outcome) << c.name;
    // Refused plans are only checked for an empty path.
    if (c.outcome == LaneCentrePlan::PATH)
      EXPECT_EQ(pathOf(c.expected, yellow), path) << c.name;
    else
      EXPECT_TRUE(path.poses.empty()) << c.name;
  }
}
