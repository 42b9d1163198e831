// The host program end to end: a plug-in loaded from the normal library path, its timer served, its
// link moved from cmd_vel, and the plug-in destroyed while ROS is still up before a clean exit.
#include <test_support/topic_recorder.h>
#include <test_support/wait.h>
#include <test_support/rostest_main.h>

#include <geometry_msgs/Twist.h>
#include <geometry_msgs/Vector3.h>
#include <ros/ros.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace
{
TEST(SimHostProgram, DrivesTheModelServesPluginTimersAndDestroysPluginsBeforeRosStops)
{
  const std::string stem = "/tmp/sim_host_program_" + std::to_string(::getpid());
  const std::string world_path = stem + ".world";
  const std::string marker_path = stem + ".marker";
  std::remove(marker_path.c_str());
  std::ofstream(world_path) << R"(<?xml version="1.0"?><sdf version="1.6"><world name="w">
    <model name="rover"><pose>1 0 0 0 0 0</pose>
      <link name="base_footprint"/><link name="mast"><pose>0.5 0 1 0 0 0</pose></link>
      <plugin name="probe" filename="libsim_host_probe_plugin.so">
        <link>mast</link><marker_file>)" + marker_path + R"(</marker_file></plugin>
    </model></world></sdf>)";

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0)
  {
    ::execl(SIM_HOST_PROGRAM, "sim_host", "--rate", "200", world_path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }

  ros::NodeHandle nh;
  test_support::TopicRecorder<geometry_msgs::Vector3> probe(nh, "/rover/probe");
  ASSERT_TRUE(probe.waitForCount(5, 60.0));
  EXPECT_NEAR(1.5, probe.last().x, 1e-9);  // the mast link, 0.5 m ahead of the model
  EXPECT_EQ(0.0, probe.last().z);

  ros::Publisher cmd_vel = test_support::connectedPublisher<geometry_msgs::Twist>(nh, "/rover/cmd_vel", 1, true);
  geometry_msgs::Twist drive;
  drive.linear.x = 2.0;
  cmd_vel.publish(drive);
  EXPECT_TRUE(probe.waitForMatch([](const geometry_msgs::Vector3& v) { return v.x > 2.5 && v.z == 2.0; }, 30.0));
  EXPECT_TRUE(probe.anyMatch([](const geometry_msgs::Vector3& v) { return std::abs(v.y) < 1e-9; }));

  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_TRUE(test_support::waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30.0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  std::ifstream marker(marker_path);
  std::stringstream text;
  text << marker.rdbuf();
  EXPECT_EQ("destroyed ros_ok=1 inited=1\n", text.str());
  std::remove(world_path.c_str());
  std::remove(marker_path.c_str());
}
}  // namespace

int main(int argc, char** argv)
{
  return test_support::runRosTests(argc, argv, "sim_host_program_test");
}
