// The filter node against a real master: velocity and pose fixes in, odometry and transforms out,
// reconfigured through the dynamic_reconfigure client.
#include <cmath>
#include <functional>
#include <vector>

#include <dynamic_reconfigure/client.h>
#include <geometry_msgs/PoseStamped.h>
#include <geometry_msgs/TwistStamped.h>
#include <gtest/gtest.h>
#include <nav_msgs/Odometry.h>
#include <ros/ros.h>
#include <tf2_msgs/TFMessage.h>

#include <test_support/topic_recorder.h>
#include <test_support/wait.h>
#include <test_support/rostest_main.h>

#include "orbek_kf/KfConfig.h"

namespace
{
using test_support::waitFor;

// Velocities and the odometry child use kBaseFrame; fixes and the odometry parent use kMapFrame.
const char* const kBaseFrame = "base_link";
const char* const kMapFrame = "map";

class LocalizationKfNode : public testing::Test
{
protected:
  void SetUp() override
  {
    twist_pub_ = nh_.advertise<geometry_msgs::TwistStamped>("twist", 10);
    pose_pub_ = nh_.advertise<geometry_msgs::PoseStamped>("pose", 10);
    // Waits until every topic has a peer on the other side, so no message a test publishes is lost
    // to a late connection.
    ASSERT_TRUE(waitFor([this] {
      return twist_pub_.getNumSubscribers() > 0 && pose_pub_.getNumSubscribers() > 0 && odoms_.publishers() > 0 &&
             tfs_.publishers() > 0;
    }));
    ASSERT_TRUE(ros::service::waitForService("/localization_kf/set_parameters", ros::Duration(10)));
    client_.reset(new dynamic_reconfigure::Client<orbek_kf::KfConfig>("/localization_kf"));
    // config_ starts from the node's current values, so reconfigure changes one field and sends
    // the rest unchanged.
    ASSERT_TRUE(client_->getCurrentConfiguration(config_, ros::Duration(10)));
  }

  std::size_t odomCount() { return odoms_.size(); }
  nav_msgs::Odometry lastOdom() { return odoms_.last(); }
  // Searches every recorded odometry, not just the newest, and returns the first one whose stamp
  // equals `stamp`.
  bool odomWithStamp(const ros::Time& stamp, nav_msgs::Odometry* found = nullptr)
  {
    for (const auto& o : odoms_.messages())
      if (o.header.stamp == stamp)
      {
        if (found)
          *found = o;
        return true;
      }
    return false;
  }
  // A TFMessage can carry several transforms; only those whose child is kBaseFrame count.
  bool transformWithStamp(const ros::Time& stamp, geometry_msgs::TransformStamped* found = nullptr)
  {
    for (const auto& tf : tfs_.messages())
      for (const auto& t : tf.transforms)
        if (t.header.stamp == stamp && t.child_frame_id == kBaseFrame)
        {
          if (found)
            *found = t;
          return true;
        }
    return false;
  }
  // Counts TFMessages, not the transforms inside them.
  std::size_t transformCount() { return tfs_.size(); }

  void sendTwist(const ros::Time& stamp, double vx = 0.0)
  {
    geometry_msgs::TwistStamped t;
    t.header.stamp = stamp;
    t.header.frame_id = kBaseFrame;
    t.twist.linear.x = vx;
    twist_pub_.publish(t);
  }
  void sendFix(const ros::Time& stamp, double x, double y)
  {
    geometry_msgs::PoseStamped p;
    p.header.stamp = stamp;
    p.header.frame_id = kMapFrame;
    p.pose.position.x = x;
    p.pose.position.y = y;
    p.pose.orientation.w = 1.0;
    pose_pub_.publish(p);
  }
  /// Sends a fix and waits for the odometry it causes.
  nav_msgs::Odometry fixAndWait(const ros::Time& stamp, double x, double y)
  {
    // The count is taken before publishing, so any later odometry ends the wait. The message
    // returned is simply the newest one recorded.
    const std::size_t before = odomCount();
    sendFix(stamp, x, y);
    EXPECT_TRUE(waitFor([&] { return odomCount() > before; }));
    return lastOdom();
  }
  /// Stores a state at the stamp and matches a fix to it; retried, since nothing confirms a
  /// velocity measurement before the first fix and the two topics are not ordered.
  nav_msgs::Odometry establishFix(const ros::Time& stamp, double x, double y)
  {
    // The second velocity lands exactly on the fix's stamp, so a state exists for the fix to
    // match.
    sendTwist(stamp - ros::Duration(0.05));
    ros::WallDuration(0.2).sleep();
    sendTwist(stamp);
    ros::WallDuration(0.2).sleep();
    // Retries for up to 20 s of wall time. Each round that brings no odometry within 2 s resends
    // the velocity at the stamp before the next fix.
    const ros::WallTime deadline = ros::WallTime::now() + ros::WallDuration(20.0);
    while (ros::ok() && ros::WallTime::now() < deadline)
    {
      const std::size_t before = odomCount();
      sendFix(stamp, x, y);
      if (waitFor([&] { return odomCount() > before; }, 2.0))
        break;
      sendTwist(stamp);
      ros::WallDuration(0.2).sleep();
    }
    nav_msgs::Odometry odom;
    // Success means an odometry carrying exactly the fix's stamp, not just any new odometry.
    EXPECT_TRUE(odomWithStamp(stamp, &odom)) << "no fix was matched";
    ros::WallDuration(0.5).sleep();  // let a retried fix settle before the caller goes on
    return lastOdom();
  }
  void reconfigure(const std::function<void(orbek_kf::KfConfig&)>& change)
  {
    // Edits the shared config_, so a setting from an earlier call in the same test stays in force.
    change(config_);
    ASSERT_TRUE(client_->setConfiguration(config_));
  }

  ros::NodeHandle nh_;
  test_support::TopicRecorder<nav_msgs::Odometry> odoms_{ nh_, "odom", 100 };
  test_support::TopicRecorder<tf2_msgs::TFMessage> tfs_{ nh_, "/tf", 100 };
  ros::Publisher twist_pub_, pose_pub_;
  std::unique_ptr<dynamic_reconfigure::Client<orbek_kf::KfConfig>> client_;
  orbek_kf::KfConfig config_;
};

// Runs first: the node has not seen a fix yet.
TEST_F(LocalizationKfNode, VelocityAloneIsSilentThenAFixPublishesOdomAndTransform)
{
  const ros::Time start = ros::Time::now();
  for (int k = 0; k < 5; ++k)
  {
    sendTwist(start + ros::Duration(0.02 * k), 0.2);
    ros::WallDuration(0.1).sleep();
  }
  ros::WallDuration(1.0).sleep();
  // Both counts are zero only if no earlier test fed the node, which is why this test must run
  // first.
  EXPECT_EQ(odomCount(), 0u);
  EXPECT_EQ(transformCount(), 0u);

  const ros::Time stamp = ros::Time::now();
  establishFix(stamp, 1.0, 2.0);
  nav_msgs::Odometry odom;
  ASSERT_TRUE(odomWithStamp(stamp, &odom));
  EXPECT_EQ(odom.header.frame_id, kMapFrame);
  EXPECT_EQ(odom.child_frame_id, kBaseFrame);
  // Only the signs are checked: the corrected position need not equal the fix (1, 2).
  EXPECT_GT(odom.pose.pose.position.x, 0.0);
  EXPECT_GT(odom.pose.pose.position.y, 0.0);
  for (double v : odom.pose.covariance)
    EXPECT_EQ(v, 0.0);

  geometry_msgs::TransformStamped tf;
  ASSERT_TRUE(waitFor([&] { return transformWithStamp(stamp, &tf); }));
  EXPECT_EQ(tf.header.frame_id, kMapFrame);
  // The transform must copy the odometry pose exactly, with z fixed at 0.
  EXPECT_DOUBLE_EQ(tf.transform.translation.x, odom.pose.pose.position.x);
  EXPECT_DOUBLE_EQ(tf.transform.translation.y, odom.pose.pose.position.y);
  EXPECT_EQ(tf.transform.translation.z, 0.0);
  EXPECT_NEAR(tf.transform.rotation.w, odom.pose.pose.orientation.w, 1e-9);
  EXPECT_NEAR(tf.transform.rotation.z, odom.pose.pose.orientation.z, 1e-9);
}

TEST_F(LocalizationKfNode, WithoutPubTfOdomGoesOnButNoTransform)
{
  const ros::Time stamp = ros::Time::now();
  establishFix(stamp, 0.0, 0.0);

  reconfigure([](orbek_kf::KfConfig& c) { c.pub_tf = false; });
  // Stamps are offsets from `stamp`, so they fall after the established state.
  const ros::Time silent = stamp + ros::Duration(0.5);
  sendTwist(silent);
  ASSERT_TRUE(waitFor([&] { return odomWithStamp(silent); }));
  // A fix at the silent stamp, sent while pub_tf is off.
  fixAndWait(silent, 0.0, 0.0);

  reconfigure([](orbek_kf::KfConfig& c) { c.pub_tf = true; });
  const ros::Time loud = stamp + ros::Duration(1.0);
  sendTwist(loud);
  // Waits until both the odometry and the transform at `loud` have arrived.
  ASSERT_TRUE(waitFor([&] { return odomWithStamp(loud) && transformWithStamp(loud); }));
  // Transforms arrive in the order they were sent: the later one came, the earlier ones never were.
  EXPECT_FALSE(transformWithStamp(silent));
}

TEST_F(LocalizationKfNode, ReconfiguredRposWeakensTheNextCorrection)
{
  // Set before establishFix, so the very first correction already uses r_pos 5.
  reconfigure([](orbek_kf::KfConfig& c) { c.r_pos = 5.0; });
  const ros::Time stamp = ros::Time::now();
  const double x0 = establishFix(stamp, 0.0, 0.0).pose.pose.position.x;

  // Each fix lies 1 m ahead of the current x at the same stamp, so the steps compare directly: x1
  // - x0 under r_pos 5, and x2 - x1 under r_pos 200.
  const double x1 = fixAndWait(stamp, x0 + 1.0, 0.0).pose.pose.position.x;
  reconfigure([](orbek_kf::KfConfig& c) { c.r_pos = 200.0; });
  const double x2 = fixAndWait(stamp, x1 + 1.0, 0.0).pose.pose.position.x;

  const double strong = x1 - x0, weak = x2 - x1;
  EXPECT_GT(strong, 0.2);
  EXPECT_GT(weak, 0.0);
  // For example, a strong step of 0.5 m requires a weak step between 0 and 0.1 m.
  EXPECT_LT(weak, strong / 5.0) << "r_pos 5: " << strong << " m, r_pos 200: " << weak << " m";
}

}  // namespace

int main(int argc, char** argv)
{
  return test_support::runRosTests(argc, argv, "test_localization_kf_node", 2);
}
