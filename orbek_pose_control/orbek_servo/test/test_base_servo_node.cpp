// Drives a running base_servo_node through its action with a real action client, feeding it
// odometry and transforms the way the localisation and the transform tree would.
#include <gtest/gtest.h>

#include <actionlib/client/simple_action_client.h>
#include <dynamic_reconfigure/client.h>
#include <geometry_msgs/Twist.h>
#include <nav_msgs/Odometry.h>
#include <orbek_pose_control_msgs/BaseServoAction.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Log.h>
#include <tf/transform_broadcaster.h>
#include <tf2_msgs/TFMessage.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <test_support/log_recorder.h>
#include <test_support/topic_recorder.h>
#include <test_support/wait.h>
#include <test_support/rostest_main.h>

#include "orbek_servo/BaseServoConfig.h"

namespace
{
using orbek_pose_control_msgs::BaseServoAction;
using orbek_pose_control_msgs::BaseServoActionFeedback;
using orbek_pose_control_msgs::BaseServoGoal;
using ServoClient = actionlib::SimpleActionClient<BaseServoAction>;
using State = actionlib::SimpleClientGoalState;

constexpr double kTimeout = 20.0;  // s; generous, the suite runs under heavy load
constexpr double kTick = 1.0 / 50.0;
// The odom frame sits at (0.5, -0.25) in the world frame; goals are given in the world frame.
constexpr double kOdomInWorldX = 0.5;
constexpr double kOdomInWorldY = -0.25;

using test_support::waitFor;

bool isZero(const geometry_msgs::Twist& t)
{
  return t.linear.x == 0.0 && t.linear.y == 0.0 && t.linear.z == 0.0 && t.angular.x == 0.0 &&
         t.angular.y == 0.0 && t.angular.z == 0.0;
}

// Stands in for the localisation and the transform tree: publishes odometry of a base that stays
// where it is put, and the world to odom transform.
class FakeBase
{
public:
  void start()
  {
    if (thread_.joinable())
      return;
    running_ = true;
    thread_ = std::thread([this] { run(); });
  }

  void stop()
  {
    running_ = false;
    if (thread_.joinable())
      thread_.join();
  }

  ~FakeBase() { stop(); }

  // Pose in the odom frame.
  void place(double x, double y, double yaw)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    x_ = x;
    y_ = y;
    yaw_ = yaw;
  }

  void setAge(double seconds)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    age_ = seconds;
  }

  // Pose of the odom frame in the world frame.
  void placeOdom(double x, double y, double yaw)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    odom_in_world_ = tf::Transform(tf::createQuaternionFromYaw(yaw), tf::Vector3(x, y, 0.0));
  }

  // Waits until the node is connected and has had time to take in the present settings.
  void settle() const
  {
    waitFor([this] { return connected_.load(); });
    ros::WallDuration(0.5).sleep();
  }

private:
  void run()
  {
    ros::NodeHandle nh;
    ros::Publisher pub = nh.advertise<nav_msgs::Odometry>("/orbek/qrcode_odom", 10);
    tf::TransformBroadcaster broadcaster;
    // Shares the broadcaster's publication of "/tf"; only used to see the servo's listener connect.
    ros::Publisher tf_probe = nh.advertise<tf2_msgs::TFMessage>("/tf", 100);
    while (running_ && ros::ok())
    {
      const ros::Time now = ros::Time::now();
      nav_msgs::Odometry odom;
      tf::Transform odom_in_world;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        odom_in_world = odom_in_world_;
        odom.header.stamp = now - ros::Duration(age_);
        odom.pose.pose.position.x = x_;
        odom.pose.pose.position.y = y_;
        odom.pose.pose.orientation = tf::createQuaternionMsgFromYaw(yaw_);
      }
      odom.header.frame_id = "odom";
      odom.child_frame_id = "base_footprint";
      pub.publish(odom);
      broadcaster.sendTransform(tf::StampedTransform(odom_in_world, now, "world", "odom"));

      connected_ = pub.getNumSubscribers() > 0 && tf_probe.getNumSubscribers() > 0;
      ros::WallDuration(0.02).sleep();
    }
  }

  std::thread thread_;
  std::atomic<bool> running_{ false };
  std::atomic<bool> connected_{ false };
  std::mutex mutex_;
  double x_ = 0.0, y_ = 0.0, yaw_ = 0.0, age_ = 0.0;
  tf::Transform odom_in_world_{ tf::Quaternion::getIdentity(), tf::Vector3(kOdomInWorldX, kOdomInWorldY, 0.0) };
};

// Everything the node publishes, in arrival order per topic.
class Recorder
{
public:
  explicit Recorder(ros::NodeHandle& nh) : cmds_(nh, "/orbek/cmd_vel"), feedbacks_(nh, "/orbek/base_servo/feedback"), logs_(nh)
  {
  }

  std::vector<geometry_msgs::Twist> cmds() const { return cmds_.messages(); }
  geometry_msgs::Twist lastCmd() const { return cmds_.size() == 0 ? geometry_msgs::Twist() : cmds_.last(); }
  size_t cmdCount() const { return cmds_.size(); }
  std::vector<orbek_pose_control_msgs::BaseServoFeedback> feedbacks() const
  {
    std::vector<orbek_pose_control_msgs::BaseServoFeedback> out;
    for (const auto& m : feedbacks_.messages())
      out.push_back(m.feedback);
    return out;
  }
  size_t feedbackCount() const { return feedbacks_.size(); }
  bool logged(uint8_t level, const std::string& text) const
  {
    for (const auto& line : logs_.lines())
      if (line.level == level && line.msg == text && line.node == "/base_servo")
        return true;
    return false;
  }

  // True once neither commands nor feedback have arrived for a whole second.
  bool waitForSilence() const
  {
    size_t cmds = cmdCount(), feedbacks = feedbackCount();
    ros::WallTime quiet_since = ros::WallTime::now();
    return waitFor([&] {
      if (cmdCount() != cmds || feedbackCount() != feedbacks)
      {
        cmds = cmdCount();
        feedbacks = feedbackCount();
        quiet_since = ros::WallTime::now();
      }
      return (ros::WallTime::now() - quiet_since).toSec() >= 1.0;
    }, kTimeout);
  }

  // Checks that nothing more arrives during one second.
  bool staysSilent() const
  {
    const size_t cmds = cmdCount(), feedbacks = feedbackCount();
    ros::WallDuration(1.0).sleep();
    return cmdCount() == cmds && feedbackCount() == feedbacks;
  }

private:
  test_support::TopicRecorder<geometry_msgs::Twist> cmds_;
  test_support::TopicRecorder<BaseServoActionFeedback> feedbacks_;
  test_support::RosoutRecorder logs_;
};

BaseServoGoal goalInWorld(double x_odom, double y_odom, double yaw, double pos_tolerance = 0.0,
                          double angle_tolerance = 0.0, const std::string& frame = "world")
{
  BaseServoGoal goal;
  goal.target_pose.header.frame_id = frame;  // stamp 0: the latest transform
  goal.target_pose.pose.position.x = x_odom + kOdomInWorldX;
  goal.target_pose.pose.position.y = y_odom + kOdomInWorldY;
  goal.target_pose.pose.orientation = tf::createQuaternionMsgFromYaw(yaw);
  goal.pos_tolerance = pos_tolerance;
  goal.angle_tolerance = angle_tolerance;
  return goal;
}

class BaseServoNodeTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    nh_ = std::make_unique<ros::NodeHandle>();
    recorder_ = std::make_unique<Recorder>(*nh_);
    base_ = std::make_unique<FakeBase>();
    client_ = std::make_unique<ServoClient>("/orbek/base_servo", true);
    ASSERT_TRUE(client_->waitForServer(ros::Duration(60.0)));
  }

  static void TearDownTestSuite()
  {
    client_.reset();
    base_.reset();
    recorder_.reset();
    nh_.reset();
  }

  void SetUp() override
  {
    base_->setAge(0.0);
    ASSERT_TRUE(recorder_->waitForSilence());
  }

  static bool finishes(ServoClient& client, const State& state)
  {
    return client.waitForResult(ros::Duration(kTimeout)) && client.getState() == state && client.getResult() &&
           client.getResult()->success == (state == State::SUCCEEDED);
  }

  // Sends a goal that the node must abort at once, without any command.
  void expectAbortWithoutCommand(const BaseServoGoal& goal, const std::string& error_text)
  {
    const size_t cmds_before = recorder_->cmdCount();
    client_->sendGoal(goal);
    EXPECT_TRUE(finishes(*client_, State::ABORTED));
    EXPECT_TRUE(recorder_->staysSilent());
    EXPECT_EQ(cmds_before, recorder_->cmdCount());
    EXPECT_TRUE(waitFor([&] { return recorder_->logged(rosgraph_msgs::Log::ERROR, error_text); }));
  }

  static std::unique_ptr<ros::NodeHandle> nh_;
  static std::unique_ptr<Recorder> recorder_;
  static std::unique_ptr<FakeBase> base_;
  static std::unique_ptr<ServoClient> client_;
};

std::unique_ptr<ros::NodeHandle> BaseServoNodeTest::nh_;
std::unique_ptr<Recorder> BaseServoNodeTest::recorder_;
std::unique_ptr<FakeBase> BaseServoNodeTest::base_;
std::unique_ptr<ServoClient> BaseServoNodeTest::client_;

// Run first, in a node that has never received odometry.
TEST_F(BaseServoNodeTest, NoOdometryYetAbortsWithoutCommand)
{
  expectAbortWithoutCommand(goalInWorld(1.0, 0.0, 0.0), "Base servo: No valid QR code odometry");

  // The node falls back to 50 Hz for its unusable control_rate: the yaw rate ramps by
  // rot_accel_limit/50 per tick, and a yaw-only command keeps a zero planar part.
  base_->start();
  base_->place(0.0, 0.0, 0.0);
  base_->settle();
  const size_t first = recorder_->cmdCount();
  client_->sendGoal(goalInWorld(0.0, 0.0, 0.4));
  ASSERT_TRUE(waitFor([&] { return recorder_->cmdCount() > first; }));
  const geometry_msgs::Twist cmd = recorder_->cmds()[first];
  EXPECT_NEAR(0.5 * kTick, cmd.angular.z, 1e-9);
  EXPECT_EQ(0.0, cmd.linear.x);
  EXPECT_EQ(0.0, cmd.linear.y);
  client_->cancelGoal();
  EXPECT_TRUE(finishes(*client_, State::PREEMPTED));
}

TEST_F(BaseServoNodeTest, GoalIsReachedThenOneStopCommandThenSilence)
{
  base_->start();
  // Base at (1, 2) facing +y; the goal lies 0.1 m straight ahead and 0.2 rad to the left.
  const double heading = M_PI / 2;
  base_->place(1.0, 2.0, heading);
  base_->settle();

  const size_t cmds_before = recorder_->cmdCount();
  const size_t feedbacks_before = recorder_->feedbackCount();
  client_->sendGoal(goalInWorld(1.0, 2.1, heading + 0.2));

  ASSERT_TRUE(waitFor([&] { return recorder_->feedbackCount() >= feedbacks_before + 5; }));
  ASSERT_TRUE(waitFor([&] { return recorder_->cmdCount() >= cmds_before + 5; }));
  EXPECT_TRUE(client_->getState() == State::ACTIVE);
  const auto feedback = recorder_->feedbacks()[feedbacks_before];
  EXPECT_NEAR(0.1, feedback.dist_to_goal, 1e-6);
  EXPECT_NEAR(0.2, feedback.angle_to_goal, 1e-6);

  // First tick from a stopped command: one acceleration step forward in the base frame, lifted to
  // the minimum speed, and one yaw acceleration step.
  const auto first = recorder_->cmds()[cmds_before];
  EXPECT_NEAR(0.02, first.linear.x, 1e-6);
  EXPECT_NEAR(0.0, first.linear.y, 1e-6);
  EXPECT_NEAR(0.5 * kTick, first.angular.z, 1e-6);

  // Within the default tolerances (0.02 m, 0.017 rad).
  base_->place(1.0, 2.09, heading + 0.19);
  ASSERT_TRUE(finishes(*client_, State::SUCCEEDED));
  ASSERT_TRUE(waitFor([&] { return isZero(recorder_->lastCmd()); }));
  // The succeeding tick's feedback travels apart from its command and may still be on its way; after
  // that nothing more may come (checked below: the stop command stays last, one feedback per command).
  EXPECT_TRUE(recorder_->waitForSilence());

  const auto cmds = recorder_->cmds();
  EXPECT_TRUE(isZero(cmds.back()));
  for (size_t i = cmds_before; i + 1 < cmds.size(); ++i)
  {
    EXPECT_FALSE(isZero(cmds[i])) << i;
    EXPECT_GE(std::hypot(cmds[i].linear.x, cmds[i].linear.y), 0.02 - 1e-9);
    EXPECT_LE(std::hypot(cmds[i].linear.x, cmds[i].linear.y), 0.3 + 1e-9);
  }
  // One feedback per tick, the succeeding tick included.
  const auto feedbacks = recorder_->feedbacks();
  EXPECT_EQ(cmds.size() - cmds_before, feedbacks.size() - feedbacks_before);
  EXPECT_NEAR(0.01, feedbacks.back().dist_to_goal, 1e-6);
  EXPECT_NEAR(0.01, feedbacks.back().angle_to_goal, 1e-6);
}

TEST_F(BaseServoNodeTest, GoalInWorldFollowsARotatedAndOffsetOdomFrame)
{
  base_->start();
  // The odom frame turned by 90 degrees and moved to (2, 1) in the world; the base at (1, 0) of
  // odom, facing its x axis.
  const double turn = M_PI / 2;
  base_->placeOdom(2.0, 1.0, turn);
  base_->place(1.0, 0.0, 0.0);
  base_->settle();

  // The goal (1, 0.1) of odom, heading 0.2, given in the world: 0.1 m to the base's left.
  BaseServoGoal goal;
  goal.target_pose.header.frame_id = "world";
  goal.target_pose.pose.position.x = 2.0 - 0.1;
  goal.target_pose.pose.position.y = 1.0 + 1.0;
  goal.target_pose.pose.orientation = tf::createQuaternionMsgFromYaw(turn + 0.2);

  const size_t cmds_before = recorder_->cmdCount();
  const size_t feedbacks_before = recorder_->feedbackCount();
  client_->sendGoal(goal);
  ASSERT_TRUE(waitFor([&] { return recorder_->feedbackCount() > feedbacks_before; }));
  ASSERT_TRUE(waitFor([&] { return recorder_->cmdCount() > cmds_before; }));
  const auto feedback = recorder_->feedbacks()[feedbacks_before];
  EXPECT_NEAR(0.1, feedback.dist_to_goal, 1e-6);
  EXPECT_NEAR(0.2, feedback.angle_to_goal, 1e-6);
  // One acceleration step towards the goal, sideways in the base frame, and one yaw step.
  const auto first = recorder_->cmds()[cmds_before];
  EXPECT_NEAR(0.0, first.linear.x, 1e-6);
  EXPECT_NEAR(0.02, first.linear.y, 1e-6);
  EXPECT_NEAR(0.5 * kTick, first.angular.z, 1e-6);

  base_->place(1.0, 0.09, 0.19);
  EXPECT_TRUE(finishes(*client_, State::SUCCEEDED));
  EXPECT_TRUE(waitFor([&] { return isZero(recorder_->lastCmd()); }));
  EXPECT_TRUE(recorder_->waitForSilence());
  const auto cmds = recorder_->cmds();
  EXPECT_EQ(1, std::count_if(cmds.begin() + static_cast<long>(cmds_before), cmds.end(), isZero));
  EXPECT_TRUE(isZero(cmds.back()));

  base_->placeOdom(kOdomInWorldX, kOdomInWorldY, 0.0);
  base_->settle();
}

TEST_F(BaseServoNodeTest, TolerancesBelowOneMicroUseTheDefaults)
{
  base_->start();
  struct Case
  {
    double pos_tolerance, angle_tolerance, pos_error, angle_error;
    bool succeeds;
  } cases[] = {
    { 0.0, 0.0, 0.019, 0.016, true },      // defaults 0.02 m and 0.017 rad
    { 1e-7, -1.0, 0.019, 0.016, true },    // below 1e-6 and negative: defaults
    { 0.0, 0.0, 0.021, 0.0, false },
    { 0.0, 0.0, 0.0, 0.018, false },
    { 1e-6, 0.0, 0.019, 0.0, false },      // 1e-6 itself is taken as given
    { 0.05, 0.1, 0.045, 0.09, true },      // explicit tolerances above the defaults
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(::testing::Message() << c.pos_tolerance << " " << c.angle_tolerance << " " << c.pos_error << " "
                                      << c.angle_error);
    base_->place(0.0, 0.0, 0.0);
    base_->settle();
    const size_t feedbacks_before = recorder_->feedbackCount();
    client_->sendGoal(goalInWorld(c.pos_error, 0.0, c.angle_error, c.pos_tolerance, c.angle_tolerance));
    if (c.succeeds)
    {
      EXPECT_TRUE(finishes(*client_, State::SUCCEEDED));
    }
    else
    {
      EXPECT_TRUE(waitFor([&] { return recorder_->feedbackCount() >= feedbacks_before + 10; }));
      EXPECT_TRUE(client_->getState() == State::ACTIVE);
      client_->cancelGoal();
      EXPECT_TRUE(finishes(*client_, State::PREEMPTED));
    }
    EXPECT_TRUE(recorder_->waitForSilence());
  }
}

TEST_F(BaseServoNodeTest, StaleOdometryAbortsWithoutCommand)
{
  base_->start();
  base_->place(0.0, 0.0, 0.0);
  base_->setAge(0.7);
  base_->settle();
  expectAbortWithoutCommand(goalInWorld(1.0, 0.0, 0.0), "Base servo: No valid QR code odometry");
}

TEST_F(BaseServoNodeTest, UnusableGoalAbortsWithoutCommand)
{
  base_->start();
  base_->place(0.0, 0.0, 0.0);
  base_->settle();
  expectAbortWithoutCommand(goalInWorld(1.0, 0.0, 0.0, 0.0, 0.0, "nowhere"),
                            "Base servo target: Transform from odom to nowhere failed!");

  expectAbortWithoutCommand(goalInWorld(std::nan(""), 0.0, 0.0),
                            "Base servo target: Goal pose in world is not a valid pose");
}

TEST_F(BaseServoNodeTest, CancelPreemptsAndStopsCommands)
{
  base_->start();
  base_->place(0.0, 0.0, 0.0);
  base_->settle();
  const size_t cmds_before = recorder_->cmdCount();
  client_->sendGoal(goalInWorld(1.0, 0.0, 0.0));
  ASSERT_TRUE(waitFor([&] { return recorder_->cmdCount() >= cmds_before + 3; }));
  client_->cancelGoal();
  EXPECT_TRUE(finishes(*client_, State::PREEMPTED));
  EXPECT_TRUE(recorder_->waitForSilence());
  // The stop is not published: the last command still moves.
  EXPECT_FALSE(isZero(recorder_->lastCmd()));
}

TEST_F(BaseServoNodeTest, NewGoalPreemptsTheActiveOneAndRampsFromZero)
{
  base_->start();
  base_->place(0.0, 0.0, 0.0);
  base_->settle();
  ServoClient other("/orbek/base_servo", true);
  ASSERT_TRUE(other.waitForServer(ros::Duration(kTimeout)));

  // Straight ahead until the forward command is well above the minimum speed.
  client_->sendGoal(goalInWorld(1.0, 0.0, 0.0));
  ASSERT_TRUE(waitFor([&] { return recorder_->lastCmd().linear.x > 0.05; }));

  // Then straight to the left: the first sideways command must start from a stopped base.
  other.sendGoal(goalInWorld(0.0, 1.0, 0.0));
  EXPECT_TRUE(finishes(*client_, State::PREEMPTED));
  EXPECT_TRUE(waitFor([&] { return other.getState() == State::ACTIVE; }));

  auto firstSideways = [&](geometry_msgs::Twist& found) {
    for (const auto& cmd : recorder_->cmds())
      if (cmd.linear.y > 0.01)
      {
        found = cmd;
        return true;
      }
    return false;
  };
  geometry_msgs::Twist sideways;
  ASSERT_TRUE(waitFor([&] { return firstSideways(sideways); }));
  EXPECT_NEAR(0.0, sideways.linear.x, 1e-9);
  EXPECT_NEAR(0.02, sideways.linear.y, 1e-9);

  other.cancelGoal();
  EXPECT_TRUE(finishes(other, State::PREEMPTED));
}

TEST_F(BaseServoNodeTest, ReconfigureChangesGainsButNotRateOrTolerances)
{
  base_->start();
  base_->place(0.0, 0.0, 0.0);
  base_->settle();

  dynamic_reconfigure::Client<orbek_servo::BaseServoConfig> reconfigure("/base_servo/lyap_params");
  orbek_servo::BaseServoConfig config;
  ASSERT_TRUE(reconfigure.getCurrentConfiguration(config, ros::Duration(kTimeout)));
  EXPECT_EQ(1.5, config.kpsi);
  EXPECT_EQ(0.1, config.min_pdot);  // 7.0 on the parameter server, clamped at start
  double min_pdot = 0.0;
  EXPECT_TRUE(nh_->getParam("/base_servo/lyap_params/min_pdot", min_pdot));
  EXPECT_EQ(0.1, min_pdot);

  // Heading error only: the yaw rate settles at kpsi * 0.2.
  client_->sendGoal(goalInWorld(0.0, 0.0, 0.2, 0.05, 0.1));
  ASSERT_TRUE(waitFor([&] { return std::fabs(recorder_->lastCmd().angular.z - 0.3) < 1e-9; }));
  const size_t settled = recorder_->cmdCount();

  config.kpsi = 0.5;
  config.pos_tolerance = 0.0;
  config.angle_tolerance = 0.0;
  ASSERT_TRUE(reconfigure.setConfiguration(config));
  EXPECT_EQ(0.5, config.kpsi);
  ASSERT_TRUE(waitFor([&] { return std::fabs(recorder_->lastCmd().angular.z - 0.1) < 1e-9; }));

  // Still 50 Hz: the yaw rate comes down in steps of rot_accel_limit/50 (more if one was missed).
  const auto cmds = recorder_->cmds();
  bool saw_single_step = false;
  for (size_t i = settled; i < cmds.size(); ++i)
  {
    const double step = cmds[i - 1].angular.z - cmds[i].angular.z;
    const double ticks = step / (0.5 * kTick);
    EXPECT_NEAR(std::round(ticks), ticks, 1e-6) << i;
    saw_single_step = saw_single_step || std::fabs(ticks - 1.0) < 1e-6;
  }
  EXPECT_TRUE(saw_single_step);

  // A NaN passes the server's clamping; the servo keeps the gain in force.
  config.kpsi = std::nan("");
  ASSERT_TRUE(reconfigure.setConfiguration(config));
  const size_t after_nan = recorder_->cmdCount();
  ASSERT_TRUE(waitFor([&] { return recorder_->cmdCount() >= after_nan + 10; }));
  EXPECT_NEAR(0.1, recorder_->lastCmd().angular.z, 1e-9);
  EXPECT_TRUE(waitFor([&] {
    return recorder_->logged(rosgraph_msgs::Log::WARN, "Base servo: ignoring non-finite kpsi, keeping 0.500000");
  }));

  // The goal's own tolerances (0.05 m, 0.1 rad) still decide success.
  base_->place(0.04, 0.0, 0.12);
  EXPECT_TRUE(finishes(*client_, State::SUCCEEDED));

  config.kpsi = 1.5;
  ASSERT_TRUE(reconfigure.setConfiguration(config));
}
}  // namespace

int main(int argc, char** argv)
{
  return test_support::runRosTests(argc, argv, "test_base_servo_node", 2);
}
