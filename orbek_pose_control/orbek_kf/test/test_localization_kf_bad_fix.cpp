// A pose fix that the filter drops for being non-finite must leave the node as if it never came:
// nothing published, publication not restarted, later odometry unchanged. The node is checked
// against a StateHistory fed the same messages without the bad fixes.
#include <cmath>
#include <string>

#include <geometry_msgs/PoseStamped.h>
#include <geometry_msgs/TwistStamped.h>
#include <gtest/gtest.h>
#include <nav_msgs/Odometry.h>
#include <ros/ros.h>
#include <tf2_msgs/TFMessage.h>

#include <test_support/log_recorder.h>
#include <test_support/topic_recorder.h>
#include <test_support/wait.h>
#include <test_support/rostest_main.h>

#include "orbek_kf/state_history.h"

namespace
{
using test_support::sleepFor;
using test_support::waitFor;

const char* const kDropped = "gives a non-finite state, dropping it";
const double kTolerance = 0.1;  // the launch file's dead_reckoning_tolerance
const double kPeriod = 0.02;    // twists at 50 Hz

class BadFix : public testing::Test
{
protected:
  void SetUp() override
  {
    twist_pub_ = test_support::connectedPublisher<geometry_msgs::TwistStamped>(nh_, "twist", 10);
    pose_pub_ = test_support::connectedPublisher<geometry_msgs::PoseStamped>(nh_, "pose", 10);
    ASSERT_TRUE(waitFor([this] {
      return twist_pub_.getNumSubscribers() > 0 && pose_pub_.getNumSubscribers() > 0 && odom_.publishers() > 0 &&
             tf_.publishers() > 0 && rosout_.publishers() >= 2;
    }));
    // Far enough after the node's initial state that the first step carries it over whole
    // (stale-stamp rule): the reference does not need to know when the node started.
    t0_ = ros::Time::now() + ros::Duration(30.0);
    reference_.seed(t0_ - ros::Duration(20.0));
  }

  ros::Time stampOf(int k) const { return t0_ + ros::Duration(kPeriod * k); }

  /// Sends twist k to the node and the reference, paced so that the node's queue of one keeps up also
  /// on a loaded machine: a dropped twist would make the two differ.
  void twist(int k, double vx)
  {
    geometry_msgs::TwistStamped t;
    t.header.stamp = stampOf(k);
    t.header.frame_id = "base_link";
    t.twist.linear.x = vx;
    t.twist.angular.z = 0.2;
    twist_pub_.publish(t);
    reference_.recordVelocity(t, kTolerance);
    sleepFor(0.1);
  }

  static geometry_msgs::PoseStamped fix(const ros::Time& stamp, double x, double y, double w = 1.0, double z = 0.0)
  {
    geometry_msgs::PoseStamped p;
    p.header.stamp = stamp;
    p.header.frame_id = "map";
    p.pose.position.x = x;
    p.pose.position.y = y;
    p.pose.orientation.w = w;
    p.pose.orientation.z = z;
    return p;
  }

  /// Sends a fix the node must drop and waits until it has (the WARN line), then a little longer
  /// for anything it might wrongly publish.
  void sendBadFix(const geometry_msgs::PoseStamped& bad)
  {
    const int before = rosout_.count("Measurement at (");
    pose_pub_.publish(bad);
    ASSERT_TRUE(waitFor([&] { return rosout_.count("Measurement at (") > before; }));
    const std::vector<std::string> warns = rosout_.at(rosgraph_msgs::Log::WARN);
    EXPECT_NE(warns.back().find(kDropped), std::string::npos) << warns.back();
    sleepFor(0.5);
  }

  /// Sends a good fix to both and checks the node's odometry against the reference's.
  void sendGoodFixAndCompare(const geometry_msgs::PoseStamped& good)
  {
    const std::size_t before = odom_.size();
    pose_pub_.publish(good);
    ASSERT_TRUE(reference_.applyFix(good));
    ASSERT_TRUE(odom_.waitForCount(before + 1));
    const nav_msgs::Odometry got = odom_.last();
    const nav_msgs::Odometry& want = reference_.newest();
    EXPECT_EQ(got.header.stamp, want.header.stamp);
    EXPECT_EQ(got.header.frame_id, "map");
    EXPECT_EQ(got.child_frame_id, "base_link");
    EXPECT_NEAR(got.pose.pose.position.x, want.pose.pose.position.x, 1e-12);
    EXPECT_NEAR(got.pose.pose.position.y, want.pose.pose.position.y, 1e-12);
    EXPECT_NEAR(got.pose.pose.orientation.w, want.pose.pose.orientation.w, 1e-12);
    EXPECT_NEAR(got.pose.pose.orientation.z, want.pose.pose.orientation.z, 1e-12);
    EXPECT_NEAR(got.twist.twist.linear.x, want.twist.twist.linear.x, 1e-12);
    EXPECT_NEAR(got.twist.twist.linear.y, want.twist.twist.linear.y, 1e-12);
    EXPECT_NEAR(got.twist.twist.angular.z, want.twist.twist.angular.z, 1e-12);
  }

  ros::NodeHandle nh_;
  test_support::TopicRecorder<nav_msgs::Odometry> odom_{ nh_, "odom" };
  test_support::TopicRecorder<tf2_msgs::TFMessage> tf_{ nh_, "/tf" };
  test_support::RosoutRecorder rosout_{ nh_ };
  ros::Publisher twist_pub_, pose_pub_;
  ros::Time t0_;
  orbek_kf::StateHistory reference_;
};

TEST_F(BadFix, IsDroppedWithoutATraceBeforeAndAfterTheFirstGoodFix)
{
  int k = 0;
  for (; k < 40; ++k)
    twist(k, 0.5);

  // Before any good fix: a matched NaN fix, and one with an infinite heading part, publish nothing.
  sendBadFix(fix(stampOf(20), std::nan(""), 1.0));
  sendBadFix(fix(stampOf(25), 1.0, 1.0, 1.0, INFINITY));
  EXPECT_EQ(odom_.size(), 0u);
  EXPECT_EQ(tf_.size(), 0u);

  sendGoodFixAndCompare(fix(stampOf(30), 1.0, 2.0));
  ASSERT_TRUE(tf_.waitForCount(1));

  // Drive on until the node stops publishing: past the tolerance on velocities alone.
  for (int n = 0; n < 100; ++n, ++k)
  {
    twist(k, 1.0);
    if (reference_.dead_reckoning_distance >= kTolerance)
      break;
  }
  ASSERT_GE(reference_.dead_reckoning_distance, kTolerance);
  for (int n = 0; n < 10; ++n, ++k)
    twist(k, 1.0);
  sleepFor(0.5);
  const std::size_t published = odom_.size();
  const std::size_t transforms = tf_.size();

  // A bad fix on a recent state neither publishes nor restarts publication on the next twists.
  sendBadFix(fix(stampOf(k - 3), std::nan(""), std::nan("")));
  for (int n = 0; n < 5; ++n, ++k)
    twist(k, 1.0);
  sleepFor(0.5);
  EXPECT_EQ(odom_.size(), published);
  EXPECT_EQ(tf_.size(), transforms);

  // The next good fix gives what a run without the bad fixes gives.
  sendGoodFixAndCompare(fix(stampOf(k - 8), 1.5, 2.5, std::cos(0.2), std::sin(0.2)));
}

}  // namespace

int main(int argc, char** argv)
{
  return test_support::runRosTests(argc, argv, "test_localization_kf_bad_fix", 2);
}
