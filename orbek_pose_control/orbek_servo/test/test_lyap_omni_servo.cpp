// LyapOmniServo in-process: parameters, reconfiguration, the control step and its error reports.
#include <gtest/gtest.h>

#include <ros/console.h>
#include <ros/ros.h>
#include <tf/transform_datatypes.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include <test_support/rostest_main.h>

#include "orbek_servo/lyap_omni_servo.h"

namespace
{
using orbek_servo::LyapOmniServo;

// Collects the formatted text of every Error and Warn message logged while it exists, so a test
// can check exact messages and how many there are. Build it after any setup whose logs should not
// count, and before the calls under test.
class ErrorCapture : public ros::console::LogAppender
{
public:
  // Registering in the constructor and deregistering in the destructor ties capture to the
  // object's scope, so each loop pass in a test starts with empty lists.
  ErrorCapture() { ros::console::register_appender(this); }
  ~ErrorCapture() override { ros::console::deregister_appender(this); }
  // Other levels are dropped. Tests compare the stored strings for exact equality, so a change in
  // wording or number format breaks them.
  void log(ros::console::Level level, const char* str, const char*, const char*, int) override
  {
    if (level == ros::console::levels::Error)
      errors.emplace_back(str);
    if (level == ros::console::levels::Warn)
      warnings.emplace_back(str);
  }
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

// The stamp is now, so the message counts as fresh when updateControl runs right after it. Tests
// age it by moving header.stamp before handing it over.
nav_msgs::Odometry::Ptr odometry(double x, double y, double yaw, const std::string& frame = "odom")
{
  nav_msgs::Odometry::Ptr odom(new nav_msgs::Odometry);
  odom->header.stamp = ros::Time::now();
  odom->header.frame_id = frame;
  odom->pose.pose.position.x = x;
  odom->pose.pose.position.y = y;
  odom->pose.pose.orientation = tf::createQuaternionMsgFromYaw(yaw);
  return odom;
}

// Writes into the goal in place. The servo holds goal_ by pointer, so the next updateControl sees
// the change without the goal being passed again.
void placeGoal(geometry_msgs::PoseStamped& goal, double x, double y, double yaw, const std::string& frame = "world")
{
  goal.header.frame_id = frame;
  goal.pose.position.x = x;
  goal.pose.position.y = y;
  goal.pose.orientation = tf::createQuaternionMsgFromYaw(yaw);
}

class LyapOmniServoTest : public ::testing::Test
{
protected:
  // The odom frame placed at (0.5, -0.25) in the world frame, as the transform tree would.
  static void knowOdomInWorld(LyapOmniServo& servo)
  {
    // Fills the listener's buffer directly rather than through a /tf topic. A goal at world (1.5,
    // 1.85) is then (1.0, 2.1) in odom.
    servo.tf_listener.setTransform(tf::StampedTransform(
        tf::Transform(tf::Quaternion::getIdentity(), tf::Vector3(0.5, -0.25, 0.0)), ros::Time::now(), "world", "odom"));
  }

  // Removes parameters set by a test, such as control_rate or kx, so the next servo's constructor
  // reads defaults again.
  void TearDown() override { ros::NodeHandle("~").deleteParam("lyap_params"); }

  geometry_msgs::PoseStamped goal_;
};

TEST_F(LyapOmniServoTest, StartsWithTableDefaultsAndNominalRate)
{
  LyapOmniServo servo(ros::NodeHandle(), &goal_);
  EXPECT_EQ(50.0, servo.control_rate);
  EXPECT_EQ(1.5, servo.kx);
  EXPECT_EQ(1.5, servo.ky);
  EXPECT_EQ(1.5, servo.kpsi);
  EXPECT_EQ(0.02, servo.min_v);
  EXPECT_EQ(0.3, servo.max_v);
  EXPECT_EQ(0.5, servo.max_pdot);
  EXPECT_EQ(0.1, servo.lat_accel_limit);
  EXPECT_EQ(0.5, servo.rot_accel_limit);
  EXPECT_EQ(goal_.header.frame_id, servo.goal->header.frame_id);
  EXPECT_EQ(&goal_, servo.goal);
}

TEST_F(LyapOmniServoTest, UnusableControlRateIsReportedAndReplacedBy50Hz)
{
  // Zero, negative, infinite and NaN rates must each be replaced by 50 and give exactly one error
  // that names control_rate.
  const double rates[] = { 0.0, -5.0, std::numeric_limits<double>::infinity(), std::nan("") };
  for (double rate : rates)
  {
    SCOPED_TRACE(rate);
    ros::NodeHandle("~/lyap_params").setParam("control_rate", rate);
    ErrorCapture capture;
    LyapOmniServo servo(ros::NodeHandle(), &goal_);
    EXPECT_EQ(50.0, servo.control_rate);
    ASSERT_EQ(1u, capture.errors.size());
    EXPECT_NE(std::string::npos, capture.errors[0].find("control_rate")) << capture.errors[0];
  }

  // A finite positive rate is kept as given and logs nothing.
  ros::NodeHandle("~/lyap_params").setParam("control_rate", 20.0);
  ErrorCapture capture;
  LyapOmniServo servo(ros::NodeHandle(), &goal_);
  EXPECT_EQ(20.0, servo.control_rate);
  EXPECT_TRUE(capture.errors.empty());
}

TEST_F(LyapOmniServoTest, NonFiniteStartingValueKeepsTheTableDefault)
{
  // Only kx is poisoned: ky must keep its own default, and exactly one warning with this exact
  // text must appear.
  ros::NodeHandle("~/lyap_params").setParam("kx", std::nan(""));
  ErrorCapture capture;
  LyapOmniServo servo(ros::NodeHandle(), &goal_);
  EXPECT_EQ(1.5, servo.kx);
  EXPECT_EQ(1.5, servo.ky);
  ASSERT_EQ(1u, capture.warnings.size());
  EXPECT_EQ("Base servo: ignoring non-finite kx, keeping 1.500000", capture.warnings[0]);
}

TEST_F(LyapOmniServoTest, ReconfigureSetsGainsAndLimitsOnly)
{
  LyapOmniServo servo(ros::NodeHandle(), &goal_);
  servo.pos_tolerance = 0.03;
  servo.angle_tolerance = 0.04;
  servo.cmd.linear.x = 0.2;

  // Starting from the generated defaults keeps the fields this test leaves alone valid; the level
  // ~0u passes every bit set.
  orbek_servo::BaseServoConfig config = orbek_servo::BaseServoConfig::__getDefault__();
  config.kx = 2.0;
  config.ky = 3.0;
  config.kpsi = 4.0;
  config.min_v = 0.05;
  config.max_v = 0.6;
  config.max_pdot = 0.7;
  config.lat_accel_limit = 0.8;
  config.rot_accel_limit = 0.9;
  config.pos_tolerance = 0.0;
  config.angle_tolerance = 0.0;
  servo.reconfig(config, ~0u);

  EXPECT_EQ(2.0, servo.kx);
  EXPECT_EQ(3.0, servo.ky);
  EXPECT_EQ(4.0, servo.kpsi);
  EXPECT_EQ(0.05, servo.min_v);
  EXPECT_EQ(0.6, servo.max_v);
  EXPECT_EQ(0.7, servo.max_pdot);
  EXPECT_EQ(0.8, servo.lat_accel_limit);
  EXPECT_EQ(0.9, servo.rot_accel_limit);
  // Tolerances, control rate and the stored command must come through reconfig unchanged, even
  // though the config carries zero tolerances.
  EXPECT_EQ(0.03, servo.pos_tolerance);
  EXPECT_EQ(0.04, servo.angle_tolerance);
  EXPECT_EQ(50.0, servo.control_rate);
  EXPECT_EQ(0.2, servo.cmd.linear.x);
}

TEST_F(LyapOmniServoTest, ControlStepWorksInTheBaseFrameFromTheStoredCommand)
{
  LyapOmniServo servo(ros::NodeHandle(), &goal_);
  // Base facing +y; the goal 0.1 m ahead and 0.2 rad to the left.
  knowOdomInWorld(servo);
  servo.recvOdom(odometry(1.0, 2.0, M_PI / 2));
  // With the base at odom (1, 2) facing +y, this goal is odom (1.0, 2.1), 0.1 m straight ahead,
  // with a heading 0.2 rad to the left.
  placeGoal(goal_, 1.5, 1.85, M_PI / 2 + 0.2);

  ASSERT_TRUE(servo.updateControl());
  EXPECT_NEAR(0.1, servo.feedback.dist_to_goal, 1e-9);
  EXPECT_NEAR(0.2, servo.feedback.angle_to_goal, 1e-9);
  // From a zero command, one step at 50 Hz is lat_accel_limit/50 = 0.002 forward and
  // rot_accel_limit/50 = 0.01 in yaw.
  EXPECT_NEAR(0.002, servo.cmd.linear.x, 1e-9);
  EXPECT_NEAR(0.0, servo.cmd.linear.y, 1e-9);
  EXPECT_NEAR(0.01, servo.cmd.angular.z, 1e-9);

  // With 0.1 passed, the expected values build on the stored command: 0.002 + 0.1·0.1 = 0.012 and
  // 0.01 + 0.5·0.1 = 0.06.
  ASSERT_TRUE(servo.updateControl(0.1));
  EXPECT_NEAR(0.012, servo.cmd.linear.x, 1e-9);
  EXPECT_NEAR(0.06, servo.cmd.angular.z, 1e-9);
  EXPECT_EQ(0.0, servo.cmd.linear.z);
  EXPECT_EQ(0.0, servo.cmd.angular.x);
  EXPECT_EQ(0.0, servo.cmd.angular.y);
}

TEST_F(LyapOmniServoTest, StaleOdometryFailsAndZeroesTheCommand)
{
  LyapOmniServo servo(ros::NodeHandle(), &goal_);
  knowOdomInWorld(servo);
  placeGoal(goal_, 1.0, 0.0, 0.0);
  servo.cmd.linear.x = 0.1;
  servo.cmd.linear.y = 0.1;
  servo.cmd.angular.z = 0.1;

  ErrorCapture capture;
  // With no odometry yet, the step fails, zeroes the whole command and logs one error.
  EXPECT_FALSE(servo.updateControl());  // nothing received yet
  EXPECT_EQ(geometry_msgs::Twist(), servo.cmd);
  ASSERT_EQ(1u, capture.errors.size());
  EXPECT_EQ("Base servo: No valid QR code odometry", capture.errors[0]);

  auto old = odometry(0.0, 0.0, 0.0);
  // Odometry 0.6 s old is rejected; the same message moved to 0.1 s old is accepted.
  old->header.stamp -= ros::Duration(0.6);
  servo.recvOdom(old);
  EXPECT_FALSE(servo.updateControl());
  EXPECT_EQ(2u, capture.errors.size());

  old->header.stamp += ros::Duration(0.5);
  servo.recvOdom(old);
  EXPECT_TRUE(servo.updateControl());

  // Fresh but not finite: as good as none.
  servo.cmd.linear.x = 0.1;
  // A NaN position with a fresh stamp is rejected with the same message and zeroes the command
  // again.
  auto broken = odometry(std::nan(""), 0.0, 0.0);
  servo.recvOdom(broken);
  EXPECT_FALSE(servo.updateControl());
  EXPECT_EQ(geometry_msgs::Twist(), servo.cmd);
  ASSERT_EQ(3u, capture.errors.size());
  EXPECT_EQ("Base servo: No valid QR code odometry", capture.errors[2]);
}

TEST_F(LyapOmniServoTest, UnusableGoalFailsAndKeepsTheCommand)
{
  LyapOmniServo servo(ros::NodeHandle(), &goal_);
  knowOdomInWorld(servo);
  servo.recvOdom(odometry(0.0, 0.0, 0.0));
  placeGoal(goal_, 1.0, 0.0, 0.0, "nowhere");
  servo.cmd.linear.x = 0.1;
  servo.cmd.angular.z = -0.2;

  ErrorCapture capture;
  // Goal failures, unlike odometry failures, leave the previous command as it was.
  EXPECT_FALSE(servo.updateControl());
  EXPECT_EQ(0.1, servo.cmd.linear.x);
  EXPECT_EQ(-0.2, servo.cmd.angular.z);

  // An orientation left at the message default (all zero) cannot be transformed; a position that
  // is not finite can, but is no goal.
  placeGoal(goal_, 1.0, 0.0, 0.0);
  goal_.pose.orientation = geometry_msgs::Quaternion();
  EXPECT_FALSE(servo.updateControl());
  placeGoal(goal_, std::nan(""), 0.0, 0.0);
  EXPECT_FALSE(servo.updateControl());
  EXPECT_EQ(0.1, servo.cmd.linear.x);
  EXPECT_EQ(-0.2, servo.cmd.angular.z);
  // Each failing goal logs exactly one error, in call order.
  const std::vector<std::string> expected = { "Base servo target: Transform from odom to nowhere failed!",
                                              "Base servo target: Transform from odom to world failed!",
                                              "Base servo target: Goal pose in world is not a valid pose" };
  EXPECT_EQ(expected, capture.errors);
}
}  // namespace

int main(int argc, char** argv)
{
  return test_support::runRosTests(argc, argv, "base_servo", 0);
}
