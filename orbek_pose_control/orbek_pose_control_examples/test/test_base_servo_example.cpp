// Drives a running base_servo_example_node with poses on "/move_base_simple/goal" while a real
// base_servo_node serves the action, fed with odometry of a base standing at the origin of "odom".
// The client's console output is read from the file its launch prefix writes.
#include <gtest/gtest.h>

#include <actionlib_msgs/GoalID.h>
#include <geometry_msgs/PoseStamped.h>
#include <nav_msgs/Odometry.h>
#include <orbek_pose_control_msgs/BaseServoAction.h>
#include <ros/master.h>
#include <ros/network.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Log.h>
#include <test_support/topic_recorder.h>
#include <test_support/wait.h>
#include <test_support/console_log_file.h>
#include <test_support/rostest_main.h>
#include <xmlrpcpp/XmlRpcClient.h>

#include <tf2_msgs/TFMessage.h>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using orbek_pose_control_msgs::BaseServoActionGoal;
using test_support::waitFor;

constexpr double kTimeout = 30.0;  // s; generous, the suite runs under load
const std::string kLogger = "ros.orbek_pose_control_examples";
const std::string kCancelLine = "Action is currently underway... Canceling old action instead.";
const std::string kSendLine = "Sending goal to base servo action server";
const std::string kActiveLine = "Base starting to move!";

using LogLine = test_support::ConsoleLine;

// Odometry of a base that stands at the origin of "odom", fresh on every servo tick, and the
// transform tree the servo needs for goals: "odom" at the origin of "world".
class StandingBase
{
public:
  StandingBase()
  {
    thread_ = std::thread([this] {
      ros::NodeHandle nh;
      ros::Publisher pub = nh.advertise<nav_msgs::Odometry>("/orbek/qrcode_odom", 10);
      ros::Publisher tf_pub = nh.advertise<tf2_msgs::TFMessage>("/tf", 10);
      while (running_ && ros::ok())
      {
        nav_msgs::Odometry odom;
        odom.header.stamp = ros::Time::now();
        odom.header.frame_id = "odom";
        odom.child_frame_id = "base_footprint";
        odom.pose.pose.orientation.w = 1.0;
        pub.publish(odom);
        tf2_msgs::TFMessage tf;
        tf.transforms.resize(1);
        tf.transforms[0].header.stamp = odom.header.stamp;
        tf.transforms[0].header.frame_id = "world";
        tf.transforms[0].child_frame_id = "odom";
        tf.transforms[0].transform.rotation.w = 1.0;
        tf_pub.publish(tf);
        connected_ = pub.getNumSubscribers() > 0 && tf_pub.getNumSubscribers() > 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~StandingBase()
  {
    running_ = false;
    thread_.join();
  }
  bool connected() const { return connected_; }

private:
  std::atomic<bool> running_{ true };
  std::atomic<bool> connected_{ false };
  std::thread thread_;
};

geometry_msgs::PoseStamped pose(double x, double y, const std::string& frame = "world")
{
  geometry_msgs::PoseStamped p;
  p.header.frame_id = frame;
  p.header.stamp = ros::Time::now();
  p.pose.position.x = x;
  p.pose.position.y = y;
  p.pose.orientation.w = 1.0;
  return p;
}

// Process id of a node, from its own XML-RPC server.
int nodePid(const std::string& node)
{
  XmlRpc::XmlRpcValue args, result, payload;
  args[0] = ros::this_node::getName();
  args[1] = node;
  if (!ros::master::execute("lookupNode", args, result, payload, true))
    return -1;
  std::string host;
  uint32_t port = 0;
  if (!ros::network::splitURI(static_cast<std::string>(payload), host, port))
    return -1;
  XmlRpc::XmlRpcClient client(host.c_str(), static_cast<int>(port), "/");
  XmlRpc::XmlRpcValue params, reply;
  params[0] = ros::this_node::getName();
  if (!client.execute("getPid", params, reply) || reply.getType() != XmlRpc::XmlRpcValue::TypeArray ||
      reply.size() < 3)
    return -1;
  return static_cast<int>(reply[2]);
}

// Holds a process stopped while it lives.
class Stopped
{
public:
  explicit Stopped(int pid) : pid_(pid) { stopped_ = pid_ > 0 && kill(pid_, SIGSTOP) == 0; }
  ~Stopped()
  {
    if (stopped_)
      kill(pid_, SIGCONT);
  }
  bool stopped() const { return stopped_; }

private:
  int pid_;
  bool stopped_ = false;
};

class BaseServoExampleTest : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    nh_ = new ros::NodeHandle;
    std::string path;
    ros::NodeHandle("~").getParam("log", path);
    log_ = new test_support::ConsoleLogFile(path);
    base_ = new StandingBase;
    goals_ = new test_support::TopicRecorder<BaseServoActionGoal>(*nh_, "/orbek/base_servo/goal");
    cancels_ = new test_support::TopicRecorder<actionlib_msgs::GoalID>(*nh_, "/orbek/base_servo/cancel");
    // The client subscribes only once it has found the server.
    poses_ = new ros::Publisher(
        test_support::connectedPublisher<geometry_msgs::PoseStamped>(*nh_, "/move_base_simple/goal", 10, false, 60.0));
    waitFor([] { return base_->connected(); }, kTimeout);
    // Time for the servo's listener to take in the transform.
    test_support::sleepFor(1.0);
  }

  static void TearDownTestSuite()
  {
    delete poses_;
    delete cancels_;
    delete goals_;
    delete base_;
    delete log_;
    delete nh_;
  }

  void SetUp() override
  {
    ASSERT_TRUE(poses_->getNumSubscribers() > 0) << "the client never subscribed to the goal poses";
    ASSERT_TRUE(base_->connected()) << "the servo never subscribed to the odometry";
  }

  // Publishes a pose; roscpp numbers the headers of one topic's messages 0, 1, 2... so the pose
  // arrives with the header sequence number returned.
  static uint32_t send(const geometry_msgs::PoseStamped& p)
  {
    poses_->publish(p);
    return sent_++;
  }

  // Sends a pose and waits until the client has logged the line it answers with.
  static void publishAndWait(const geometry_msgs::PoseStamped& p, const std::string& answer)
  {
    const std::size_t mark = log_->size();
    send(p);
    EXPECT_TRUE(log_->waitForCount(answer, 1, 0, kTimeout, mark)) << "no \"" << answer << "\" after a pose";
  }

  // Ends whatever goal the client follows, by a cancel of all goals from the test itself, and waits
  // for the client's done callback.
  static void endGoal(std::size_t mark)
  {
    ros::Publisher cancel = test_support::connectedPublisher<actionlib_msgs::GoalID>(*nh_, "/orbek/base_servo/cancel");
    EXPECT_TRUE(waitFor(
        [&] {
          if (log_->count("Action succeeded!", 0, mark) + log_->count("Action failed!", 0, mark) > 0)
            return true;
          cancel.publish(actionlib_msgs::GoalID());
          test_support::sleepFor(0.5);
          return false;
        },
        kTimeout));
  }

  // The line after the first one with text `after`, from `mark` on, is the client's `msg` at `level`.
  static void expectLineAfter(std::size_t mark, const std::string& after, const std::string& msg, uint8_t level)
  {
    const std::vector<LogLine> lines = log_->lines(mark);
    LogLine next;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
      if (lines[i].msg == after)
      {
        next = lines[i + 1];
        break;
      }
    EXPECT_EQ(msg, next.msg) << "after \"" << after << "\"";
    EXPECT_EQ(level, next.level) << next.msg;
    EXPECT_EQ(kLogger, next.logger) << next.msg;
  }

  static ros::NodeHandle* nh_;
  static test_support::ConsoleLogFile* log_;
  static StandingBase* base_;
  static test_support::TopicRecorder<BaseServoActionGoal>* goals_;
  static test_support::TopicRecorder<actionlib_msgs::GoalID>* cancels_;
  static ros::Publisher* poses_;
  static uint32_t sent_;
};

ros::NodeHandle* BaseServoExampleTest::nh_ = nullptr;
test_support::ConsoleLogFile* BaseServoExampleTest::log_ = nullptr;
StandingBase* BaseServoExampleTest::base_ = nullptr;
test_support::TopicRecorder<BaseServoActionGoal>* BaseServoExampleTest::goals_ = nullptr;
test_support::TopicRecorder<actionlib_msgs::GoalID>* BaseServoExampleTest::cancels_ = nullptr;
ros::Publisher* BaseServoExampleTest::poses_ = nullptr;
uint32_t BaseServoExampleTest::sent_ = 0;

// Runs first: the client has just started and no goal was sent yet.
TEST_F(BaseServoExampleTest, FirstPoseIsSentWholeAndAPoseWhileActiveOnlyCancels)
{
  // The client's lines so far: its start-up, nothing else.
  std::vector<LogLine> start;
  for (const LogLine& line : log_->lines())
    if (line.logger.compare(0, kLogger.size(), kLogger) == 0)
      start.push_back(line);
  ASSERT_EQ(2u, start.size());
  EXPECT_EQ("Waiting for action server...", start[0].msg);
  EXPECT_EQ("Found action server!", start[1].msg);
  for (const LogLine& line : start)
  {
    EXPECT_EQ(kLogger, line.logger) << line.msg;
    EXPECT_EQ(rosgraph_msgs::Log::INFO, line.level) << line.msg;
  }
  EXPECT_EQ(0u, goals_->size());

  // Far enough that the standing base never reaches it; the feedback reports 0.129 m, 0 rad.
  std::size_t mark = log_->size();
  geometry_msgs::PoseStamped first = pose(0.129, 0.0);
  first.header.stamp = ros::Time(1234, 500000000);
  first.pose.orientation.z = 0.0;
  first.pose.orientation.w = 1.0;
  const uint32_t seq = send(first);
  ASSERT_TRUE(goals_->waitForCount(1, kTimeout));
  const BaseServoActionGoal sent = goals_->last();
  EXPECT_EQ(seq, sent.goal.target_pose.header.seq);
  EXPECT_EQ(first.header.stamp, sent.goal.target_pose.header.stamp);
  EXPECT_EQ("world", sent.goal.target_pose.header.frame_id);
  EXPECT_EQ(0.129, sent.goal.target_pose.pose.position.x);
  EXPECT_EQ(0.0, sent.goal.target_pose.pose.position.y);
  EXPECT_EQ(1.0, sent.goal.target_pose.pose.orientation.w);
  EXPECT_EQ(0.0, sent.goal.pos_tolerance);
  EXPECT_EQ(0.0, sent.goal.angle_tolerance);

  ASSERT_TRUE(log_->waitForCount(kActiveLine, 1, 0, kTimeout, mark));
  ASSERT_TRUE(log_->waitForCount("Dist to goal: 0.12, angle to goal: 0.00", 1, 0, kTimeout, mark));
  EXPECT_EQ(rosgraph_msgs::Log::DEBUG, log_->find("Dist to goal: 0.12, angle to goal: 0.00", mark).level);
  EXPECT_EQ(rosgraph_msgs::Log::INFO, log_->find(kSendLine, mark).level);
  EXPECT_EQ(kLogger, log_->find(kSendLine, mark).logger);
  EXPECT_EQ(rosgraph_msgs::Log::INFO, log_->find(kActiveLine, mark).level);
  EXPECT_EQ(kLogger, log_->find(kActiveLine, mark).logger);
  EXPECT_EQ(kLogger, log_->find("Dist to goal: 0.12, angle to goal: 0.00", mark).logger);

  // While active, a pose only cancels all goals and is dropped.
  mark = log_->size();
  send(pose(0.5, 0.5));
  ASSERT_TRUE(log_->waitForCount(kCancelLine, 1, 0, kTimeout, mark));
  EXPECT_EQ(rosgraph_msgs::Log::INFO, log_->find(kCancelLine, mark).level);
  EXPECT_EQ(kLogger, log_->find(kCancelLine, mark).logger);
  ASSERT_TRUE(cancels_->waitForCount(1, kTimeout));
  EXPECT_TRUE(cancels_->last().id.empty());
  EXPECT_TRUE(cancels_->last().stamp.isZero());
  ASSERT_TRUE(log_->waitForCount("Finished in state [PREEMPTED]", 1, 0, kTimeout, mark));
  EXPECT_EQ(rosgraph_msgs::Log::INFO, log_->find("Finished in state [PREEMPTED]", mark).level);
  EXPECT_EQ(kLogger, log_->find("Finished in state [PREEMPTED]", mark).logger);
  expectLineAfter(mark, "Finished in state [PREEMPTED]", "Action failed!", rosgraph_msgs::Log::WARN);
  test_support::sleepFor(1.0);
  EXPECT_EQ(1u, goals_->size()) << "the dropped pose was sent after all";
  EXPECT_EQ(0, log_->count(kSendLine, 0, mark));

  // The next pose after the done callback is sent; at the base's own pose it succeeds at once.
  mark = log_->size();
  publishAndWait(pose(0.0, 0.0), "Finished in state [SUCCEEDED]");
  ASSERT_EQ(2u, goals_->size());
  EXPECT_EQ(sent_ - 1, goals_->last().goal.target_pose.header.seq);
  EXPECT_EQ(0.0, goals_->last().goal.target_pose.pose.position.x);
  expectLineAfter(mark, "Finished in state [SUCCEEDED]", "Action succeeded!", rosgraph_msgs::Log::INFO);

  // And the next pose after a success is sent too.
  mark = log_->size();
  publishAndWait(pose(0.005, 0.0), "Action succeeded!");
  ASSERT_EQ(3u, goals_->size());
  EXPECT_EQ(sent_ - 1, goals_->last().goal.target_pose.header.seq);
  EXPECT_EQ(0.005, goals_->last().goal.target_pose.pose.position.x);
  EXPECT_EQ(1, log_->count(kSendLine, 0, mark));
  EXPECT_EQ(0, log_->count(kCancelLine, 0, mark));
}

TEST_F(BaseServoExampleTest, AbortedGoalIsReportedAsFailedAtWarn)
{
  // The servo cannot transform a goal from an unknown frame and aborts it.
  std::size_t mark = log_->size();
  const std::size_t goals = goals_->size();
  publishAndWait(pose(1.0, 0.0, "nowhere"), "Finished in state [ABORTED]");
  EXPECT_EQ(goals + 1, goals_->size());
  EXPECT_EQ(rosgraph_msgs::Log::INFO, log_->find("Finished in state [ABORTED]", mark).level);
  expectLineAfter(mark, "Finished in state [ABORTED]", "Action failed!", rosgraph_msgs::Log::WARN);

  // The next pose is sent as a new goal.
  mark = log_->size();
  publishAndWait(pose(0.0, 0.0), "Action succeeded!");
  EXPECT_EQ(goals + 2, goals_->size());
  EXPECT_EQ(0, log_->count(kCancelLine, 0, mark));
}

TEST_F(BaseServoExampleTest, PoseBeforeTheGoalWentActiveIsSentAsANewGoal)
{
  const int servo_pid = nodePid("/base_servo");
  ASSERT_GT(servo_pid, 0);
  const std::size_t mark = log_->size();
  const std::size_t goals = goals_->size();
  {
    // With the servo held, no goal can go active.
    Stopped hold(servo_pid);
    ASSERT_TRUE(hold.stopped());
    send(pose(1.0, 0.0));
    ASSERT_TRUE(goals_->waitForCount(goals + 1, kTimeout));
    send(pose(2.0, 0.0));
    ASSERT_TRUE(goals_->waitForCount(goals + 2, kTimeout));
    EXPECT_EQ(2.0, goals_->last().goal.target_pose.pose.position.x);
    EXPECT_EQ(2, log_->count(kSendLine, 0, mark));
    EXPECT_EQ(0, log_->count(kCancelLine, 0, mark));
    EXPECT_EQ(0, log_->count(kActiveLine, 0, mark));
  }
  // Released, the servo takes the first goal and replaces it with the second; the client follows only
  // the second, so it reports one goal going active and one ending.
  ASSERT_TRUE(log_->waitForCount(kActiveLine, 1, 0, kTimeout, mark));
  endGoal(mark);
  test_support::sleepFor(1.0);
  EXPECT_EQ(1, log_->count(kActiveLine, 0, mark));
  EXPECT_EQ(1, log_->count("Finished in state [PREEMPTED]", 0, mark) + log_->count("Finished in state [ABORTED]", 0, mark));
  EXPECT_EQ(goals + 2, goals_->size());
}
}  // namespace

int main(int argc, char** argv)
{
  return test_support::runRosTests(argc, argv, "test_base_servo_example", 2);
}
