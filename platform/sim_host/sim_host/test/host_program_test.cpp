// The host program end to end against this master, with the probe plug-in: its timer served, its link
// moved from cmd_vel and commands that are not finite ignored, plug-ins that throw dropped, and the
// plug-ins destroyed while ROS is still up however the host is stopped.
#include <test_support/child_process.h>
#include <test_support/console_log_file.h>
#include <test_support/rostest_main.h>
#include <test_support/topic_recorder.h>
#include <test_support/wait.h>

#include <geometry_msgs/Twist.h>
#include <geometry_msgs/Vector3.h>
#include <ros/ros.h>
#include <roscpp/Empty.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using test_support::ConsoleLogFile;
using test_support::TopicRecorder;
using test_support::waitFor;

const uint8_t kWarn = rosgraph_msgs::Log::WARN;
const uint8_t kError = rosgraph_msgs::Log::ERROR;

// One run of the host program, its console output in a file the test reads.
class HostRun
{
public:
  explicit HostRun(const std::string& tag)
    : stem_("/tmp/sim_host_program_" + std::to_string(::getpid()) + "_" + tag), log_(stem_ + ".log")
  {
  }
  ~HostRun()
  {
    for (const std::string& path : files_)
      std::remove(path.c_str());
  }

  // Where the probe plug-in `name` writes its marker line.
  std::string markerPath(const std::string& name)
  {
    return file(name + ".marker");
  }
  std::string marker(const std::string& name)
  {
    std::ifstream in(markerPath(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  const ConsoleLogFile& log() const
  {
    return log_;
  }

  void start(const std::string& world_text, const std::string& rate = "200")
  {
    const std::string world_path = file("world");
    std::ofstream(world_path) << world_text;
    file("log");
    ASSERT_TRUE(process_.start({ SIM_HOST_PROGRAM, "--rate", rate, world_path }, log_.path(),
                               { { "ROSCONSOLE_FORMAT", "[${severity}] [${logger}]: ${message}" },
                                 { "ROSCONSOLE_STDOUT_LINE_BUFFERED", "1" } }));
  }

  // The exit status, 128 + the signal when killed by one, or -1 while still running after the time-out.
  int waitExit()
  {
    return process_.waitExit();
  }

  int stop()
  {
    return process_.stop();
  }

private:
  // A file of this run, removed with it.
  std::string file(const std::string& suffix)
  {
    return *files_.insert(stem_ + "." + suffix).first;
  }

  std::string stem_;
  ConsoleLogFile log_;
  std::set<std::string> files_;
  test_support::ChildProcess process_;
};

// A world with one model "1 m along x, with a mast link 0.5 m ahead", holding `plugins`.
std::string world(const std::string& model, const std::string& plugins)
{
  return R"(<?xml version="1.0"?><sdf version="1.6"><world name="w"><model name=")" + model +
         R"("><pose>1 0 0 0 0 0</pose>
      <link name="base_footprint"/><link name="mast"><pose>0.5 0 1 0 0 0</pose></link>)" +
         plugins + "</model></world></sdf>";
}

// A probe plug-in on the mast; `extra` adds elements such as <throw_in>.
std::string probe(const std::string& name, const std::string& marker,
                  const std::string& library = "libsim_host_probe_plugin.so", const std::string& extra = "")
{
  return "<plugin name=\"" + name + "\" filename=\"" + library + "\"><link>mast</link><marker_file>" + marker +
         "</marker_file>" + extra + "</plugin>";
}

// The service a probe's destructor calls while ROS is up; counts the calls.
class DestroyedService
{
public:
  DestroyedService(ros::NodeHandle& nh, const std::string& name)
    : server_(nh.advertiseService(name, &DestroyedService::call, this))
  {
  }
  int calls() const
  {
    return calls_;
  }

private:
  bool call(roscpp::Empty::Request&, roscpp::Empty::Response&)
  {
    ++calls_;
    return true;
  }

  std::atomic<int> calls_{ 0 };
  ros::ServiceServer server_;
};

TEST(SimHostProgram, DrivesTheModelServesPluginTimersAndReleasesPluginsOnSigintWhileRosRuns)
{
  ros::NodeHandle nh;
  HostRun host("sigint");
  DestroyedService destroyed(nh, "/rover/probe/destroyed");
  TopicRecorder<geometry_msgs::Vector3> probed(nh, "/rover/probe");
  host.start(world("rover", probe("probe", host.markerPath("probe"))));
  ASSERT_TRUE(probed.waitForCount(5, 60.0)) << host.log().text();
  EXPECT_NEAR(1.5, probed.last().x, 1e-9);  // the mast link, 0.5 m ahead of the model
  EXPECT_EQ(0.0, probed.last().z);

  ros::Publisher cmd_vel = test_support::connectedPublisher<geometry_msgs::Twist>(nh, "/rover/cmd_vel", 1, true);
  geometry_msgs::Twist drive;
  drive.linear.x = 2.0;
  cmd_vel.publish(drive);
  EXPECT_TRUE(probed.waitForMatch([](const geometry_msgs::Vector3& v) { return v.x > 2.5 && v.z == 2.0; }, 30.0));
  EXPECT_TRUE(probed.anyMatch([](const geometry_msgs::Vector3& v) { return std::abs(v.y) < 1e-9; }));

  EXPECT_EQ(0, host.stop()) << host.log().text();
  EXPECT_EQ("destroyed ros_ok=1 inited=1\n", host.marker("probe"));
  EXPECT_EQ(1, destroyed.calls());
}

TEST(SimHostProgram, ReleasesPluginsWhileRosRunsWhenRosRequestsTheShutdown)
{
  ros::NodeHandle nh;
  for (const bool by_rosnode : { true, false })
  {
    SCOPED_TRACE(by_rosnode ? "rosnode kill" : "another node named gazebo");
    HostRun host("ros_shutdown");
    DestroyedService destroyed(nh, "/rover/probe/destroyed");
    TopicRecorder<geometry_msgs::Vector3> probed(nh, "/rover/probe");
    host.start(world("rover", probe("probe", host.markerPath("probe"))));
    ASSERT_TRUE(probed.waitForCount(1, 60.0)) << host.log().text();

    HostRun other("other_gazebo");
    if (by_rosnode)
    {
      EXPECT_EQ(0, std::system("rosnode kill /gazebo > /dev/null"));
    }
    else
    {
      other.start(world("bystander", ""));
    }
    EXPECT_EQ(0, host.waitExit()) << host.log().text();
    EXPECT_EQ("destroyed ros_ok=1 inited=1\n", host.marker("probe"));
    EXPECT_EQ(1, destroyed.calls());
    EXPECT_GE(host.log().count("Shutdown requested through ROS", kWarn), 1) << host.log().text();
    if (!by_rosnode)
    {
      EXPECT_EQ(0, other.stop()) << other.log().text();
    }
  }
}

TEST(SimHostProgram, IgnoresCommandsThatAreNotFiniteWithAWarningAtMostOnceASecond)
{
  ros::NodeHandle nh;
  HostRun host("not_finite");
  TopicRecorder<geometry_msgs::Vector3> probed(nh, "/rover/probe");
  host.start(world("rover", probe("probe", host.markerPath("probe"))));
  ASSERT_TRUE(probed.waitForCount(1, 60.0)) << host.log().text();
  ros::Publisher cmd_vel = test_support::connectedPublisher<geometry_msgs::Twist>(nh, "/rover/cmd_vel", 100);
  geometry_msgs::Twist drive;
  drive.linear.x = 2.0;
  cmd_vel.publish(drive);
  ASSERT_TRUE(probed.waitForMatch([](const geometry_msgs::Vector3& v) { return v.z == 2.0; }, 30.0));
  probed.clear();

  // Every component in turn NaN, infinite or minus infinite, spread out so that an unthrottled host
  // would warn about many of them.
  const auto start = std::chrono::steady_clock::now();
  const double bad_values[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity() };
  for (const double bad_value : bad_values)
    for (int component = 0; component < 6; ++component)
    {
      geometry_msgs::Twist bad = drive;
      double* const fields[] = { &bad.linear.x,  &bad.linear.y,  &bad.linear.z,
                                 &bad.angular.x, &bad.angular.y, &bad.angular.z };
      *fields[component] = bad_value;
      cmd_vel.publish(bad);
      test_support::sleepFor(0.02);
    }
  // Taken after the bad ones, which were handled (or dropped) before it.
  geometry_msgs::Twist faster;
  faster.linear.x = 3.0;
  cmd_vel.publish(faster);
  ASSERT_TRUE(probed.waitForMatch([](const geometry_msgs::Vector3& v) { return v.z == 3.0; }, 30.0));
  const double elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The model kept its last finite command throughout.
  for (const geometry_msgs::Vector3& v : probed.messages())
  {
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << v.x << " " << v.y;
    EXPECT_TRUE(v.z == 2.0 || v.z == 3.0) << v.z;
  }
  const int warnings = host.log().count("Ignoring a command on /rover/cmd_vel ", kWarn);
  EXPECT_GE(warnings, 1) << host.log().text();
  EXPECT_LE(warnings, 1 + elapsed_s) << host.log().text();
  EXPECT_EQ(0, host.stop()) << host.log().text();
}

TEST(SimHostProgram, APluginThatThrowsIsLoggedAndDeletedAndTheOthersRun)
{
  struct Case
  {
    std::string stage;
    std::string library;
    std::string extra;
    std::string marker;   // what the thrower's destructor wrote, once, as soon as it threw
    int destroyed_calls;  // its service client exists from the middle of Load on
  };
  const std::vector<Case> cases = {
    { "RegisterPlugin", "libsim_host_throwing_probe_plugin.so", "", "", 0 },
    { "Load", "libsim_host_probe_plugin.so", "<throw_in>Load</throw_in>", "destroyed ros_ok=1 inited=0\n", 0 },
    { "Init", "libsim_host_probe_plugin.so", "<throw_in>Init</throw_in>", "destroyed ros_ok=1 inited=0\n", 1 },
  };
  ros::NodeHandle nh;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.stage);
    HostRun host("throw_in_" + c.stage);
    DestroyedService thrower_destroyed(nh, "/wreck/thrower/destroyed");
    TopicRecorder<geometry_msgs::Vector3> working(nh, "/wreck/probe");
    host.start(world("wreck", probe("thrower", host.markerPath("thrower"), c.library, c.extra) +
                                  probe("probe", host.markerPath("probe"))));
    ASSERT_TRUE(working.waitForCount(3, 60.0)) << host.log().text();

    const test_support::ConsoleLine error = host.log().find("Plug-in [thrower] of model [wreck] from library [");
    EXPECT_EQ(kError, error.level) << host.log().text();
    EXPECT_NE(std::string::npos, error.msg.find(c.library)) << error.msg;
    EXPECT_NE(std::string::npos, error.msg.find("probe thrown in " + c.stage)) << error.msg;
    EXPECT_EQ(c.marker, host.marker("thrower"));
    EXPECT_EQ(c.destroyed_calls, thrower_destroyed.calls());

    EXPECT_EQ(0, host.stop()) << host.log().text();
    EXPECT_EQ("destroyed ros_ok=1 inited=1\n", host.marker("probe"));
    EXPECT_EQ(c.marker, host.marker("thrower"));
  }
}

TEST(SimHostProgram, ARateWhosePeriodNoRosDurationHoldsIsRefusedAsABadArgument)
{
  HostRun host("rate");
  host.start(world("rover", ""), "1e-12");
  EXPECT_EQ(1, host.waitExit()) << host.log().text();
  EXPECT_NE(std::string::npos, host.log().text().find("sim_host: --rate")) << host.log().text();
  EXPECT_NE(std::string::npos, host.log().text().find("usage: sim_host")) << host.log().text();
}
}  // namespace

int main(int argc, char** argv)
{
  return test_support::runRosTests(argc, argv, "sim_host_program_test");
}
