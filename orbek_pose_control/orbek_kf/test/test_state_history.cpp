/*
 * Tests StateHistory with no ROS master: the three 1000-slot histories and the initial state, the
 * matching rules of findClosestTimeStamp, the replay applyFix runs from the matched state through
 * every newer one, when recordVelocity reports a state as publishable, and fixes that must leave
 * everything untouched. Velocities go in through recordVelocity with a distance tolerance as its
 * second argument. Fixes go in through applyFix, which matches a stored state by stamp, corrects
 * it and then steps the newer states again. The tests read the public histories,
 * dead_reckoning_distance and filter.noise directly.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <ros/time.h>

#include "orbek_kf/state_history.h"

namespace orbek_kf
{
namespace
{
// The comma expression calls ros::Time::init() during static initialisation, before any test, and
// only yields true so that it can initialise a constant.
const bool kTimeReady = (ros::Time::init(), true);

// Starting at 5000 s keeps the initial state far from the zero-stamped placeholders, so a fix near
// kStart never matches one of them.
const ros::Time kStart(5000, 0);

geometry_msgs::TwistStamped makeTwist(const ros::Time& stamp, double vx, double wz = 0.0)
{
  geometry_msgs::TwistStamped t;
  t.header.stamp = stamp;
  t.header.frame_id = "/base_footprint";
  t.twist.linear.x = vx;
  t.twist.angular.z = wz;
  return t;
}

geometry_msgs::PoseStamped makeFix(const ros::Time& stamp, double x, double y)
{
  geometry_msgs::PoseStamped p;
  p.header.stamp = stamp;
  p.header.frame_id = "map";
  p.pose.position.x = x;
  p.pose.position.y = y;
  // This is a half-angle quaternion about z, so every fix carries a yaw of 0.2 rad.
  p.pose.orientation.w = std::cos(0.1);
  p.pose.orientation.z = std::sin(0.1);
  return p;
}

ros::Time at(double seconds) { return kStart + ros::Duration(seconds); }

/// Runs n velocity steps 20 ms apart after the initial state, turning gently.
void drive(StateHistory& history, int first, int n)
{
  // Step k is stamped 0.02 * (k + 1) s, so drive(h, 0, 3) adds 0.02, 0.04 and 0.06 s. vx grows by
  // 0.001 per step, the yaw rate is 0.1, and the tolerance is 3.0.
  for (int k = first; k < first + n; ++k)
    history.recordVelocity(makeTwist(at(0.02 * (k + 1)), 0.5 + 0.001 * k, 0.1), 3.0);
}

TEST(StateHistoryStart, InitialStateAndPlaceholders)
{
  StateHistory history(kStart);
  ASSERT_EQ(history.state_history.size(), 1000u);
  ASSERT_EQ(history.covariance_history.size(), 1000u);
  ASSERT_EQ(history.twist_history.size(), 1000u);
  EXPECT_EQ(history.newest().header.stamp, kStart);
  EXPECT_EQ(history.newest().pose.pose.orientation.w, 1.0);
  EXPECT_TRUE(history.newest().header.frame_id.empty());
  // Only the newest slot holds a real state with covariance 0.1 * I; the slots behind it are
  // default messages and zero matrices.
  EXPECT_EQ(history.covariance_history.back(), 0.1 * StateMatrix::Identity());
  EXPECT_EQ(history.state_history[998], nav_msgs::Odometry());
  EXPECT_EQ(history.covariance_history[998], StateMatrix::Zero());
  EXPECT_EQ(history.twist_history.back(), geometry_msgs::TwistStamped());
  // 999 stands for no fix so far; a matched fix resets it to 0.
  EXPECT_EQ(history.dead_reckoning_distance, 999.0);
}

TEST(StateHistorySearch, NearestStampTiesToOlderAndToleranceIsInclusive)
{
  StateHistory history(kStart);
  drive(history, 0, 3);
  // This repeats the 0.06 s stamp, which sets up the duplicate-stamp case below.
  history.recordVelocity(makeTwist(at(0.06), 0.5), 3.0);
  // Indices now: 995 initial (0.0 s), 996 (0.02 s), 997 (0.04 s), 998 and 999 (both 0.06 s).
  struct Case
  {
    int64_t offset_ns;  // fix stamp relative to the initial state
    int expected;
  };
  // Offsets are in nanoseconds. For example, 160000000 is 0.16 s, which is 0.1 s after the newest
  // stamp of 0.06 s, so it sits exactly on the tolerance.
  const Case cases[] = {
      {0, 995},           // exact match with the initial state
      {30000000, 996},    // equally near 0.02 s and 0.04 s: the older wins
      {60000000, 998},    // two entries with the same stamp: the older wins
      {160000000, 998},   // exactly 0.1 s after the newest stamp is accepted
      {160000001, -1},    // just beyond is refused
      {-100000000, 995},  // exactly 0.1 s before the initial state
      {-100000100, -1},   // beyond, and far from the zero-stamped placeholders
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.offset_ns);
    ros::Time stamp;
    // Building the stamp from integer nanoseconds keeps the boundary cases exact, with no
    // floating-point rounding.
    stamp.fromNSec(kStart.toNSec() + c.offset_ns);
    EXPECT_EQ(history.findClosestTimeStamp(makeFix(stamp, 0, 0)), c.expected);
  }
}

TEST(StateHistorySearch, UnmatchedFixWarnsAndChangesNothing)
{
  StateHistory history(kStart);
  drive(history, 0, 5);
  ASSERT_TRUE(history.applyFix(makeFix(at(0.1), 1.0, 0.0)));
  drive(history, 5, 2);
  // A full copy, so that a refused fix can be shown to change nothing.
  const StateHistory before = history;

  testing::internal::CaptureStderr();
  // Seven steps make the newest stamp 0.14 s, and this fix comes 0.1000001 s after it, just past
  // the tolerance.
  EXPECT_FALSE(history.applyFix(makeFix(at(0.14 + 0.1000001), 9.0, 9.0)));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("No good time match found!"), std::string::npos) << log;

  EXPECT_EQ(history.dead_reckoning_distance, before.dead_reckoning_distance);
  EXPECT_TRUE(std::equal(history.state_history.begin(), history.state_history.end(), before.state_history.begin()));
  EXPECT_TRUE(std::equal(history.covariance_history.begin(), history.covariance_history.end(),
                         before.covariance_history.begin()));
}

TEST(StateHistoryReplay, FixInTheMiddleEqualsRunningAfreshWithTheFixInPlace)
{
  const int before_fix = 400, after_fix = 300;
  const geometry_msgs::PoseStamped fix = makeFix(at(0.02 * before_fix), 2.0, -1.0);

  StateHistory late(kStart);  // the fix arrives after all velocity measurements
  drive(late, 0, before_fix + after_fix);
  const int index = late.findClosestTimeStamp(fix);
  // The fix carries step 400's stamp of 8.0 s and 300 newer steps follow it, so it sits at 999 -
  // 300 = 699.
  ASSERT_EQ(index, 999 - after_fix);
  ASSERT_TRUE(late.applyFix(fix));

  StateHistory timely(kStart);  // the fix arrives right after the state it belongs to
  drive(timely, 0, before_fix);
  ASSERT_EQ(timely.findClosestTimeStamp(fix), 999);
  ASSERT_TRUE(timely.applyFix(fix));
  drive(timely, before_fix, after_fix);

  // Exact equality over all 1000 slots: replaying after a late fix must produce bit for bit the
  // states that live steps after a timely fix produce.
  for (std::size_t k = 0; k < 1000; ++k)
  {
    SCOPED_TRACE(k);
    ASSERT_EQ(late.state_history[k], timely.state_history[k]);
    ASSERT_EQ(late.covariance_history[k], timely.covariance_history[k]);
  }
  EXPECT_EQ(late.newest().header.stamp, at(0.02 * (before_fix + after_fix)));
  EXPECT_EQ(late.newest().header.frame_id, "map");
  EXPECT_EQ(late.newest().child_frame_id, "/base_footprint");
  // The frame stays empty before the fix, so the replay starts at the matched slot and never
  // earlier.
  EXPECT_EQ(late.state_history[index - 1].header.frame_id, "") << "states before the fix are left alone";

  // The replay moved every later state; without the fix they would have stayed near the origin.
  EXPECT_GT(late.newest().pose.pose.position.x, 1.0);
}

TEST(StateHistoryReplay, FixOnTheNewestStateReplaysNothing)
{
  StateHistory history(kStart);
  drive(history, 0, 10);
  const StateHistory before = history;
  // 0.05 s after the newest stamp of 0.2 s is within the 0.1 s tolerance, so the fix matches slot
  // 999.
  ASSERT_TRUE(history.applyFix(makeFix(at(0.2 + 0.05), 1.0, 1.0)));
  EXPECT_NE(history.newest(), before.newest());
  // Only slots 0 to 998 are compared; slot 999 is the corrected one.
  for (std::size_t k = 0; k < 999; ++k)
    ASSERT_EQ(history.state_history[k], before.state_history[k]);
}

TEST(StateHistoryPublication, NothingBeforeTheFirstMatchedFix)
{
  StateHistory history(kStart);
  // Every call returns false, whatever the tolerance, because no fix has been matched yet.
  for (int k = 0; k < 100; ++k)
    EXPECT_FALSE(history.recordVelocity(makeTwist(at(0.02 * (k + 1)), 0.0), 10.0));
  // The 100 oldest placeholders dropped out: the initial state moved down to index 899.
  EXPECT_EQ(history.state_history[899].header.stamp, kStart);
  // Each record shifts the ring by one: after 100 records, 100 placeholders have dropped out.
  EXPECT_EQ(history.state_history[898].header.stamp, ros::Time(0));

  // The newest stamp is 2.0 s, so a fix at 5.0 s is out of tolerance and finds no match. Without a
  // matched fix, the next velocity is still not publishable.
  EXPECT_FALSE(history.applyFix(makeFix(at(5.0), 0, 0)));
  EXPECT_FALSE(history.recordVelocity(makeTwist(at(2.02), 0.0), 10.0));
}

TEST(StateHistoryPublication, DeadReckoningStopsAtTheTolerance)
{
  // No process noise and no uncertainty: each step moves the state by exactly vx * dt.
  StateHistory history(kStart);
  // With no process noise and zero initial covariance, the fix and each step are fully
  // predictable.
  history.filter.noise.q_acc = 0.0;
  history.filter.noise.q_yaw = 0.0;
  history.state_history.back().twist.twist.linear.x = 1.0;
  history.covariance_history.back().setZero();

  // A fix on the initial state resets the distance to 0.
  ASSERT_TRUE(history.applyFix(makeFix(kStart, 0.0, 0.0)));
  EXPECT_EQ(history.dead_reckoning_distance, 0.0);
  // At 1 m/s with steps 1 s apart, the distance runs 1, 2, 3, 4. A state is publishable only while
  // the distance is below 3.0.
  const bool expected[] = {true, true, false, false};  // 1.0, 2.0 < 3.0; 3.0 and beyond are not
  for (int k = 0; k < 4; ++k)
  {
    SCOPED_TRACE(k);
    EXPECT_EQ(history.recordVelocity(makeTwist(at(k + 1.0), 1.0), 3.0), expected[k]);
    EXPECT_EQ(history.dead_reckoning_distance, k + 1.0);
  }
  // A fix matching the newest state at 4.0 s resets the distance, so the next step publishes
  // again.
  ASSERT_TRUE(history.applyFix(makeFix(at(4.0), 4.0, 0.0)));
  EXPECT_TRUE(history.recordVelocity(makeTwist(at(5.0), 1.0), 3.0));
}

TEST(StateHistoryPublication, FixOnTheInitialStateGivesTheFixFrameAndNoChild)
{
  StateHistory history(kStart);
  // The fix matches the initial state, whose child frame was never set; only the header frame
  // comes from the fix.
  ASSERT_TRUE(history.applyFix(makeFix(kStart + ros::Duration(0.05), 1.0, 0.0)));
  EXPECT_EQ(history.newest().header.frame_id, "map");
  EXPECT_EQ(history.newest().child_frame_id, "");
  EXPECT_EQ(history.dead_reckoning_distance, 0.0);
}

TEST(StateHistoryFix, ANonFiniteFixChangesNothing)
{
  StateHistory history(kStart);
  drive(history, 0, 50);
  ASSERT_TRUE(history.applyFix(makeFix(at(0.4), 1.0, 0.0)));
  drive(history, 50, 50);
  const double distance = history.dead_reckoning_distance;
  ASSERT_GT(distance, 0.0);
  const auto states = history.state_history;
  const auto covariances = history.covariance_history;

  // Two bad fixes: one with a NaN x, and one with an infinite orientation component.
  geometry_msgs::PoseStamped bad_heading = makeFix(at(1.5), 1.0, 0.0);
  bad_heading.pose.orientation.z = -INFINITY;
  for (const geometry_msgs::PoseStamped& bad : { makeFix(at(1.5), std::nan(""), 0.0), bad_heading })
  {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(history.applyFix(bad));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("gives a non-finite state, dropping it"), std::string::npos);
    EXPECT_EQ(history.dead_reckoning_distance, distance);
    // The whole histories are compared, not just the newest states.
    EXPECT_TRUE(history.state_history == states);
    EXPECT_TRUE(history.covariance_history == covariances);
  }
}

TEST(StateHistoryReplay, StalePlaceholdersAreCarriedOverOnASimulatedClock)
{
  // A clock near zero: a fix near stamp zero matches the oldest placeholder and replays all.
  StateHistory history(ros::Time(0, 0));
  for (int k = 0; k < 5; ++k)
    history.recordVelocity(makeTwist(ros::Time(20.0 + k), 0.5), 3.0);
  // At 0.05 s, the zero-stamped placeholders are all equally near and ties go to the older entry,
  // so the match is slot 0.
  ASSERT_EQ(history.findClosestTimeStamp(makeFix(ros::Time(0, 50000000), 0, 0)), 0);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(history.applyFix(makeFix(ros::Time(0, 50000000), 1.0, 0.0)));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Time stamp really old"), std::string::npos);
  // Replaying from slot 0 leaves the newest stamp at the last velocity's 24 s, and every state
  // must come out finite.
  EXPECT_EQ(history.newest().header.stamp, ros::Time(24.0));
  EXPECT_TRUE(readState(history.newest()).allFinite());
}

}  // namespace
}  // namespace orbek_kf
