// The GPS plug-in as the sim_host program loads it: one host process per world file, its log read
// from its output, its topics from the master.
#include <test_support/child_process.h>
#include <test_support/topic_recorder.h>
#include <test_support/wait.h>
#include <test_support/console_log_file.h>
#include <test_support/rostest_main.h>

#include <geometry_msgs/Twist.h>
#include <geometry_msgs/Vector3Stamped.h>
#include <ros/ros.h>
#include <sensor_msgs/NavSatFix.h>
#include <std_msgs/Float64.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using test_support::TopicRecorder;
using test_support::waitFor;

using test_support::ConsoleLine;
using test_support::severityName;

// A plug-in element with the given children.
std::string plugin(const std::string& children, const std::string& filename = "libsorvin.so",
                   const std::string& name = "gps")
{
  // The default filename is the plug-in library that every test's GPS element loads. The last test
  // also passes other filenames, to provoke load errors.
  return "<plugin name=\"" + name + "\" filename=\"" + filename + "\">" + children + "</plugin>";
}

std::string model(const std::string& name, const std::string& pose, const std::string& body)
{
  // The pose text is "x y z roll pitch yaw" in metres and radians.
  return "<model name=\"" + name + "\"><pose>" + pose + "</pose>" + body + "</model>";
}

std::string world(const std::string& models)
{
  return "<?xml version=\"1.0\"?><sdf version=\"1.6\"><world name=\"test\">" + models + "</world></sdf>";
}

// The link name the plug-in looks up; without it the plug-in publishes nothing.
const std::string kFootprint = "<link name=\"base_footprint\"/>";

// One run of the host program on a world written to a temporary file.
class HostRun
{
public:
  // The process id and tag in the file names keep runs of different test processes, and the
  // several hosts of one test, from sharing files.
  explicit HostRun(const std::string& tag) : tag_(tag)
  {
    const std::string stem = "/tmp/gps_plugin_host_" + std::to_string(::getpid()) + "_" + tag;
    world_path_ = stem + ".world";
    log_path_ = stem + ".log";
  }
  ~HostRun()
  {
    // Removing a file that was never written fails without effect.
    std::remove(world_path_.c_str());
    std::remove(log_path_.c_str());
  }

  // Starts the host on `world_text` (or on `path` when given) and, unless told not to, waits for its
  // line saying that the world runs.
  void start(const std::string& world_text, const std::map<std::string, std::string>& env = {},
             const std::string& path = "")
  {
    // When a path is given, no world is written and that file is used as it is.
    if (path.empty())
      std::ofstream(world_path_) << world_text;
    // The console format gives lines of the form "[SEVERITY] [logger]: message", the form
    // ConsoleLogFile splits. Line buffering lets the log grow while the host runs.
    std::map<std::string, std::string> set = { { "ROSCONSOLE_FORMAT", "[${severity}] [${logger}]: ${message}" },
                                               { "ROSCONSOLE_STDOUT_LINE_BUFFERED", "1" } };
    // insert leaves existing keys alone, so `env` can add variables but cannot replace the two set
    // above.
    set.insert(env.begin(), env.end());
    const std::string file = path.empty() ? world_path_ : path;
    // A failed start ends only this helper, not the test, so the callers' waitUntilRunning check
    // is what stops the test.
    ASSERT_TRUE(process_.start({ SIM_HOST_PROGRAM, "--rate", "100", file, "__name:=gazebo" }, log_path_, set,
                               { "GAZEBO_PLUGIN_PATH" }));
  }

  bool waitUntilRunning()
  {
    // Polls for up to 60 s for an INFO line from ros.sim_host beginning "World [", or for the
    // process to exit. It succeeds only if the line appeared and the host is still running.
    return waitFor([&] { return count("INFO", "ros.sim_host", "World [") > 0 || process_.exited(); }, 60.0) &&
           !process_.exited();
  }

  // Stops the host with SIGINT and returns its exit status (-1 if it did not exit in time).
  int stop() { return process_.stop(30.0); }

  int waitExit(double timeout_s = 30.0) { return process_.waitExit(timeout_s); }

  // Reads the whole log file anew on every call, so it sees lines written after start.
  std::string output() const { return test_support::ConsoleLogFile(log_path_).text(); }

  std::vector<ConsoleLine> lines() const { return test_support::ConsoleLogFile(log_path_).lines(); }

  // Messages of one logger, in order, as "SEVERITY message".
  std::vector<std::string> logOf(const std::string& logger) const
  {
    // For example, a line "[WARN] [ros.velkan_gazebo]: base_footprint doesn't exist!" becomes
    // "WARN base_footprint doesn't exist!".
    std::vector<std::string> out;
    for (const ConsoleLine& l : lines())
      if (l.logger == logger)
        out.push_back(severityName(l.level) + " " + l.msg);
    return out;
  }

  int count(const std::string& severity, const std::string& logger, const std::string& prefix) const
  {
    // Matches by prefix, so an empty prefix counts every line with that severity and logger.
    int n = 0;
    for (const ConsoleLine& l : lines())
      if (severityName(l.level) == severity && l.logger == logger && l.msg.compare(0, prefix.size(), prefix) == 0)
        ++n;
    return n;
  }

private:
  std::string tag_;
  std::string world_path_;
  std::string log_path_;
  test_support::ChildProcess process_;
};

// The logger that the plug-in's messages come under in this log.
const std::string kGps = "ros.velkan_gazebo";
const std::string kInfoLine = "INFO Simulating GPS for model [";
// The exact text Load logs when either reference element is missing.
const std::string kRefError = "ERROR [ref_lat] and [ref_lon] SDF elements not defined! GPS simulation won't work...";

// Published topics and their types, from the master.
std::map<std::string, std::string> publishedTopics()
{
  // The master lists topics from every node, so callers filter by a model's own prefix.
  ros::master::V_TopicInfo topics;
  ros::master::getTopics(topics);
  std::map<std::string, std::string> out;
  for (const ros::master::TopicInfo& t : topics)
    out[t.name] = t.datatype;
  return out;
}

std::vector<std::string> topicsUnder(const std::string& prefix)
{
  std::vector<std::string> out;
  for (const auto& t : publishedTopics())
    if (t.first.compare(0, prefix.size(), prefix) == 0)
      out.push_back(t.first);
  return out;
}

void expectGpsTopics(const std::string& ns)
{
  const auto topics = publishedTopics();
  const std::map<std::string, std::string> expected = { { ns + "/fix", "sensor_msgs/NavSatFix" },
                                                        { ns + "/vel", "geometry_msgs/Vector3Stamped" },
                                                        { ns + "/heading", "std_msgs/Float64" },
                                                        { ns + "/utm", "geometry_msgs/Vector3Stamped" } };
  for (const auto& e : expected)
  {
    const auto found = topics.find(e.first);
    ASSERT_NE(topics.end(), found) << e.first << " not advertised";
    EXPECT_EQ(e.second, found->second) << e.first;
  }
  // Exactly four topics under the namespace: nothing besides the plug-in's own topics is
  // advertised there.
  EXPECT_EQ(4u, topicsUnder(ns + "/").size());
}

// Median spacing of the stamps of the recorded messages: one late timer call on a loaded machine
// does not move it.
template <typename M>
double medianPeriod(const std::vector<M>& messages)
{
  // n messages give n - 1 gaps, and fewer than two messages give 0. For example, stamps 0, 1, 2.9,
  // 3.9 give gaps 1, 1.9, 1 and a median of 1.
  std::vector<double> periods;
  for (std::size_t i = 1; i < messages.size(); ++i)
    periods.push_back((messages[i].header.stamp - messages[i - 1].header.stamp).toSec());
  if (periods.empty())
    return 0.0;
  // With an even count, this takes the upper of the two middle gaps.
  std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
  return periods[periods.size() / 2];
}

double angleApart(double a, double b)
{
  // The remainder brings the difference into [-180, 180], so 359.9999 and 0 come out 0.0001 apart;
  // a heading of 0 can arrive just under 360.
  return std::abs(std::remainder(a - b, 360.0));
}

// 45 N 9 E lies on zone 32's central meridian, so a model at the world origin with no antenna
// offset gets an easting of exactly 500000 m.
const std::string kRef = "<ref_lat>45.0</ref_lat><ref_lon>9.0</ref_lon>";
// Every element Load reads, so a host using it logs none of the default warnings.
const std::string kAllElements = kRef +
                                 "<update_rate>10</update_rate><link_name>gps</link_name>"
                                 "<ant_offset_x>0</ant_offset_x><ant_offset_y>0</ant_offset_y><ant_offset_z>0</ant_offset_z>";

class GpsPluginHost : public ::testing::Test
{
protected:
  // Used by the test's recorders and publishers to reach the host's topics through the master.
  ros::NodeHandle nh_;
};

TEST_F(GpsPluginHost, RefLatWithoutRefLonLogsAndAdvertisesNothing)
{
  HostRun host("lonely");
  host.start(world(model("lonely", "0 0 0 0 0 0",
                         kFootprint + plugin("<ref_lat>45.0</ref_lat><update_rate>10</update_rate>"))));
  ASSERT_TRUE(host.waitUntilRunning()) << host.output();
  const std::vector<std::string> log = host.logOf(kGps);
  // Only the INFO line and the reference error appear: Load returned before any other element was
  // read.
  ASSERT_EQ(2u, log.size()) << host.output();
  EXPECT_EQ(kInfoLine + "lonely]", log[0]);
  EXPECT_EQ(kRefError, log[1]);
  EXPECT_TRUE(topicsUnder("/lonely/").empty());
  EXPECT_EQ(0, host.stop()) << host.output();
}

TEST_F(GpsPluginHost, NoBaseFootprintAdvertisesWarnsOnceAndPublishesNothing)
{
  HostRun host("footless");
  // The only link is "chassis", so the base_footprint lookup fails while the other elements are
  // valid.
  host.start(world(model("footless", "0 0 0 0 0 0", "<link name=\"chassis\"/>" + plugin(kAllElements))));
  ASSERT_TRUE(host.waitUntilRunning()) << host.output();
  expectGpsTopics("/footless/gps");
  TopicRecorder<sensor_msgs::NavSatFix> fix(nh_, "/footless/gps/fix");
  TopicRecorder<geometry_msgs::Vector3Stamped> utm(nh_, "/footless/gps/utm");
  // Waiting for publishers first means the recorders are connected, so an empty count later shows
  // that nothing was sent, not that nothing arrived yet.
  ASSERT_TRUE(waitFor([&] { return fix.publishers() > 0 && utm.publishers() > 0; }));
  test_support::sleepFor(1.5);  // fifteen periods at 10 Hz
  EXPECT_EQ(0u, fix.size());
  EXPECT_EQ(0u, utm.size());
  const std::vector<std::string> log = host.logOf(kGps);
  ASSERT_EQ(2u, log.size()) << host.output();
  EXPECT_EQ(kInfoLine + "footless]", log[0]);
  EXPECT_EQ("WARN base_footprint doesn't exist!", log[1]);
  EXPECT_EQ(0, host.stop()) << host.output();
}

TEST_F(GpsPluginHost, DefaultsWarnInOrderAndPublishOncePerSecondUnderGps)
{
  HostRun host("plain");
  // Only the reference is given, so each of the five defaults warns, in the order Load reads the
  // elements.
  host.start(world(model("plain", "0 0 0 0 0 0", kFootprint + plugin(kRef))));
  ASSERT_TRUE(host.waitUntilRunning()) << host.output();
  const std::vector<std::string> expected_log = {
    kInfoLine + "plain]",
    "WARN [update_rate] SDF element not defined! Defaulting to 1.0 sec",
    "WARN [link_name] SDF element not defined! Defaulting to 'gps'",
    "WARN [ant_offset_x] SDF element not defined! Defaulting to 0.0 meters",
    "WARN [ant_offset_y] SDF element not defined! Defaulting to 0.0 meters",
    "WARN [ant_offset_z] SDF element not defined! Defaulting to 0.0 meters",
  };
  EXPECT_EQ(expected_log, host.logOf(kGps)) << host.output();
  expectGpsTopics("/plain/gps");

  TopicRecorder<sensor_msgs::NavSatFix> fix(nh_, "/plain/gps/fix");
  TopicRecorder<geometry_msgs::Vector3Stamped> utm(nh_, "/plain/gps/utm");
  // Four fixes give three gaps for the median. At 1 Hz this takes about four seconds.
  ASSERT_TRUE(fix.waitForCount(4, 30.0));
  const auto fixes = fix.messages();
  EXPECT_NEAR(1.0, medianPeriod(fixes), 0.2);
  const sensor_msgs::NavSatFix& f = fixes.back();
  // The model sits at the world origin, which is the reference point, and has no offset, so the
  // fix is the reference itself.
  EXPECT_NEAR(45.0, f.latitude, 1e-7);
  EXPECT_NEAR(9.0, f.longitude, 1e-7);
  EXPECT_EQ(0.0, f.altitude);
  EXPECT_EQ(sensor_msgs::NavSatStatus::STATUS_FIX, f.status.status);
  EXPECT_EQ(0, f.status.service);
  EXPECT_EQ(sensor_msgs::NavSatFix::COVARIANCE_TYPE_UNKNOWN, f.position_covariance_type);
  // The plug-in never sets a frame id.
  EXPECT_EQ("", f.header.frame_id);
  ASSERT_TRUE(utm.waitForCount(1, 30.0));
  EXPECT_NEAR(500000.0, utm.last().vector.x, 1e-6);  // on the central meridian
  EXPECT_EQ(0, host.stop()) << host.output();
}

TEST_F(GpsPluginHost, ModelsPublishUnderTheirOwnNamesWithTheirHeadings)
{
  // On the central meridian of zone 32, so the convergence angle is 0; the library found on
  // GAZEBO_PLUGIN_PATH this time.
  struct Car
  {
    const char* name;
    const char* yaw;
    double heading;
  };
  // With zero convergence, the heading is 90 minus yaw in degrees, wrapped into [0, 360): pi/2
  // gives 0, 0 gives 90, and pi gives 270.
  const Car cars[] = { { "north_car", "1.5707963267948966", 0.0 },
                       { "east_car", "0", 90.0 },
                       { "south_car", "3.141592653589793", 270.0 } };
  std::string models;
  for (const Car& car : cars)
    models += model(car.name, std::string("0 0 0 0 0 ") + car.yaw, kFootprint + plugin(kAllElements));
  HostRun host("headings");
  host.start(world(models), { { "GAZEBO_PLUGIN_PATH", SORVIN_LIBRARY_DIR } });
  ASSERT_TRUE(host.waitUntilRunning()) << host.output();
  std::vector<std::unique_ptr<TopicRecorder<std_msgs::Float64>>> headings;
  std::vector<std::unique_ptr<TopicRecorder<geometry_msgs::Vector3Stamped>>> utms;
  for (const Car& car : cars)
  {
    expectGpsTopics(std::string("/") + car.name + "/gps");
    headings.push_back(std::make_unique<TopicRecorder<std_msgs::Float64>>(nh_, std::string("/") + car.name + "/gps/heading"));
    utms.push_back(
        std::make_unique<TopicRecorder<geometry_msgs::Vector3Stamped>>(nh_, std::string("/") + car.name + "/gps/utm"));
  }
  for (std::size_t i = 0; i < 3; ++i)
  {
    // Eleven UTM messages give ten gaps for the median at 10 Hz.
    ASSERT_TRUE(utms[i]->waitForCount(11, 30.0)) << cars[i].name;
    ASSERT_TRUE(headings[i]->waitForCount(1, 30.0)) << cars[i].name;
    // angleApart accepts a north heading that arrives as 0 or as just under 360.
    EXPECT_LT(angleApart(cars[i].heading, headings[i]->last().data), 1e-6)
        << cars[i].name << " heading " << headings[i]->last().data;
    EXPECT_NEAR(0.1, medianPeriod(utms[i]->messages()), 0.03) << cars[i].name;  // update_rate 10
  }
  EXPECT_EQ(0, host.stop()) << host.output();
}

TEST_F(GpsPluginHost, DrivenNorthAcross48NorthRezonesWithoutAJump)
{
  // 5.5 m south of 48 N, facing north; antenna ahead, to the left and up, the link 3 m up.
  const std::string elements =
      "<ref_lat>47.99995</ref_lat><ref_lon>9.0</ref_lon><update_rate>20</update_rate><link_name>antenna</link_name>"
      "<ant_offset_x>1.0</ant_offset_x><ant_offset_y>0.5</ant_offset_y><ant_offset_z>2.5</ant_offset_z>";
  HostRun host("runner");
  // The model stands 3 m up and faces north (yaw pi/2), so the antenna is 1 m north and 0.5 m west
  // of the link.
  host.start(world(model("runner", "0 0 3 0 0 1.5707963267948966", kFootprint + plugin(elements))));
  ASSERT_TRUE(host.waitUntilRunning()) << host.output();
  TopicRecorder<sensor_msgs::NavSatFix> fix(nh_, "/runner/antenna/fix");
  TopicRecorder<geometry_msgs::Vector3Stamped> utm(nh_, "/runner/antenna/utm");
  TopicRecorder<geometry_msgs::Vector3Stamped> vel(nh_, "/runner/antenna/vel");
  // The start northing is read only after at least two outputs have arrived.
  ASSERT_TRUE(utm.waitForCount(2, 30.0));
  const double start_northing = utm.last().vector.y;

  // The test relies on the host driving the model forward along its heading from this latched
  // Twist; the velocity check below expects 4 m/s north.
  ros::Publisher cmd_vel = test_support::connectedPublisher<geometry_msgs::Twist>(nh_, "/runner/cmd_vel", 1, true);
  geometry_msgs::Twist drive;
  drive.linear.x = 4.0;
  cmd_vel.publish(drive);
  ASSERT_TRUE(waitFor([&] { return host.count("INFO", kGps, "[GPS Simulation] Vehicle moved to UTM zone") > 0; }, 30.0))
      << host.output();
  // Keeps driving until the fix is about 2 m past 48 N, well into band U, so the outputs cover
  // both sides of the rezoning.
  ASSERT_TRUE(fix.waitForMatch([](const sensor_msgs::NavSatFix& f) { return f.latitude > 48.00002; }, 30.0));
  // A zero Twist stops the model. Twenty more outputs then record it standing still.
  cmd_vel.publish(geometry_msgs::Twist());
  const std::size_t stopped_at = utm.size();
  ASSERT_TRUE(utm.waitForCount(stopped_at + 20, 30.0));

  // 47.99995 N lies in band T and 48 N starts band U in the same zone number, so crossing changes
  // only the letter: "32T" becomes "32U", exactly once.
  EXPECT_EQ(1, host.count("INFO", kGps, "[GPS Simulation] Vehicle moved to UTM zone")) << host.output();
  EXPECT_EQ(1, host.count("INFO", kGps, "[GPS Simulation] Vehicle moved to UTM zone 32U")) << host.output();

  // Northing grows by at most the distance driven between two outputs (with 0.1 s of slack for a late
  // step), well short of the 1 m antenna offset a botched re-zoning would add: no jump.
  const auto utms = utm.messages();
  for (std::size_t i = 1; i < utms.size(); ++i)
  {
    const double dt = (utms[i].header.stamp - utms[i - 1].header.stamp).toSec();
    const double step = utms[i].vector.y - utms[i - 1].vector.y;
    EXPECT_GE(step, -1e-3) << "output " << i;
    // At 4 m/s, one step may advance by at most 4 * dt, plus 0.4 m for a late step.
    EXPECT_LE(step, 4.0 * (dt + 0.1)) << "output " << i;
    EXPECT_NEAR(utms[0].vector.x, utms[i].vector.x, 1e-3) << "output " << i;  // straight north
    // The z is the 2.5 m antenna offset; the link's 3 m height does not enter it.
    EXPECT_DOUBLE_EQ(2.5, utms[i].vector.z);
  }
  // The fix check above ended the run past 48.00002 N, more than 5.5 m north of the start.
  EXPECT_GT(utms.back().vector.y - start_northing, 5.5);
  // Standing still after the stop: the same antenna position in every later output.
  EXPECT_NEAR(utms[utms.size() - 5].vector.y, utms.back().vector.y, 1e-6);
  // The velocity while driving: north at 4 m/s.
  EXPECT_TRUE(vel.anyMatch([](const geometry_msgs::Vector3Stamped& v) {
    return std::abs(v.vector.y - 4.0) < 1e-3 && std::abs(v.vector.x) < 1e-3;
  }));
  EXPECT_EQ(0, host.stop()) << host.output();
}

TEST_F(GpsPluginHost, InvalidRosNamesLeaveThePluginIdleAndTheHostRunning)
{
  // A hyphen in "bad-name" and the leading digit and space in "9 gps" make invalid ROS names. The
  // "fine" model shows that the host and the other plug-ins go on.
  const std::string models = model("bad-name", "0 0 0 0 0 0", kFootprint + plugin(kAllElements)) +
                             model("bad_link", "0 0 0 0 0 0",
                                   kFootprint + plugin(kRef + "<update_rate>10</update_rate><link_name>9 gps</link_name>"
                                                             "<ant_offset_x>0</ant_offset_x><ant_offset_y>0</ant_offset_y>"
                                                             "<ant_offset_z>0</ant_offset_z>")) +
                             model("fine", "0 0 0 0 0 0", kFootprint + plugin(kAllElements));
  HostRun host("names");
  host.start(world(models));
  ASSERT_TRUE(host.waitUntilRunning()) << host.output();
  EXPECT_EQ(1, host.count("ERROR", kGps, "Model name [bad-name] and link_name [gps] do not form a valid ROS namespace"))
      << host.output();
  EXPECT_EQ(1, host.count("ERROR", kGps, "Model name [bad_link] and link_name [9 gps] do not form a valid ROS namespace"))
      << host.output();
  EXPECT_TRUE(topicsUnder("/bad_link/").empty());
  TopicRecorder<sensor_msgs::NavSatFix> fix(nh_, "/fine/gps/fix");
  // A working model next to the failed ones still publishes.
  EXPECT_TRUE(fix.waitForCount(2, 30.0));
  EXPECT_EQ(0, host.stop()) << host.output();
}

TEST_F(GpsPluginHost, ReferenceOffTheGlobeIsAnErrorAndLeavesThePluginIdle)
{
  struct Reference
  {
    const char* model;
    const char* lat;
    const char* lon;
    const char* logged;  // the pair as the error prints it
  };
  // 90.5 lies above 90, and NaN fails both latitude comparisons. inf fails the finiteness test,
  // and 1e16 + 180 exceeds 2^53, so both longitudes fail normalisableLongitude. The logged text
  // follows %g, which prints 1e16 as "1e+16".
  const Reference references[] = {
    { "lat_high", "90.5", "9", "[ref_lat] 90.5 and [ref_lon] 9" },
    { "lat_nan", "nan", "9", "[ref_lat] nan and [ref_lon] 9" },
    { "lon_inf", "45", "inf", "[ref_lat] 45 and [ref_lon] inf" },
    { "lon_far", "45", "1e16", "[ref_lat] 45 and [ref_lon] 1e+16" },
  };
  const std::string rest = "<update_rate>10</update_rate><link_name>gps</link_name><ant_offset_x>0</ant_offset_x>"
                           "<ant_offset_y>0</ant_offset_y><ant_offset_z>0</ant_offset_z>";
  std::string models = model("fine", "0 0 0 0 0 0", kFootprint + plugin(kAllElements));
  for (const Reference& r : references)
    models += model(r.model, "0 0 0 0 0 0",
                    kFootprint + plugin(std::string("<ref_lat>") + r.lat + "</ref_lat><ref_lon>" + r.lon +
                                        "</ref_lon>" + rest));
  HostRun host("references");
  host.start(world(models));
  ASSERT_TRUE(host.waitUntilRunning()) << host.output();
  TopicRecorder<sensor_msgs::NavSatFix> fix(nh_, "/fine/gps/fix");
  // Waiting for the fine model's fixes gives the failed ones time to have logged.
  EXPECT_TRUE(fix.waitForCount(2, 30.0));
  for (const Reference& r : references)
  {
    EXPECT_TRUE(topicsUnder(std::string("/") + r.model + "/").empty()) << r.model;
    EXPECT_EQ(1, host.count("ERROR", kGps, r.logged)) << r.logged << "\n" << host.output();
  }
  // The empty prefix counts every ERROR line from the plug-in: four in total, so the fine model
  // logs none.
  EXPECT_EQ(4, host.count("ERROR", kGps, "")) << host.output();
  EXPECT_EQ(0, host.stop()) << host.output();
}

TEST_F(GpsPluginHost, PoseOffTheGridPublishesNothingAndWarnsAtMostOnceASecondPerModel)
{
  const ros::WallTime started = ros::WallTime::now();
  const std::string elements = kRef + "<update_rate>50</update_rate>";
  HostRun host("off_grid");
  // Both far poses are finite, so they pass the first check in gpsStep and then fail the fix range
  // checks, reaching the throttled warning on every tick.
  host.start(world(model("far", "1e300 0 0 0 0 0", kFootprint + plugin(elements)) +
                   model("far_too", "0 -1e300 0 0 0 0", kFootprint + plugin(elements)) +
                   model("near", "0 0 0 0 0 0", kFootprint + plugin(elements))));
  ASSERT_TRUE(host.waitUntilRunning()) << host.output();
  TopicRecorder<sensor_msgs::NavSatFix> far(nh_, "/far/gps/fix");
  TopicRecorder<sensor_msgs::NavSatFix> far_too(nh_, "/far_too/gps/fix");
  TopicRecorder<sensor_msgs::NavSatFix> near(nh_, "/near/gps/fix");
  const auto warnings = [&](const std::string& name) {
    return host.count("WARN", kGps, "[GPS Simulation] Pose of /" + name + "/gps is not finite or lies off the UTM grid");
  };
  // Each model warns on its own, not only whichever comes first in a shared second.
  ASSERT_TRUE(waitFor([&] { return warnings("far") >= 2 && warnings("far_too") >= 2; }, 30.0)) << host.output();
  ASSERT_TRUE(near.waitForCount(10, 30.0));
  EXPECT_EQ(0u, far.size());
  EXPECT_EQ(0u, far_too.size());
  // At 50 steps a second, a warning per step would be fifty times this bound.
  const double seconds = (ros::WallTime::now() - started).toSec();
  // One warning per second, plus the first, fits in the elapsed time plus one.
  EXPECT_LE(warnings("far"), seconds + 1.0) << host.output();
  EXPECT_LE(warnings("far_too"), seconds + 1.0) << host.output();
  EXPECT_EQ(0, host.stop()) << host.output();
}

TEST_F(GpsPluginHost, UnusableUpdateRateWarnsAndFallsBackToOnePerSecond)
{
  const std::string elements = "<link_name>gps</link_name><ant_offset_x>0</ant_offset_x><ant_offset_y>0</ant_offset_y>"
                               "<ant_offset_z>0</ant_offset_z>";
  HostRun host("rates");
  // %g prints these values as "0" and "-2", which the two expected warnings match.
  host.start(world(model("zero_rate", "0 0 0 0 0 0", kFootprint + plugin(kRef + "<update_rate>0</update_rate>" + elements)) +
                   model("negative_rate", "0 0 0 0 0 0",
                         kFootprint + plugin(kRef + "<update_rate>-2</update_rate>" + elements))));
  ASSERT_TRUE(host.waitUntilRunning()) << host.output();
  EXPECT_EQ(1, host.count("WARN", kGps, "[update_rate] SDF element value 0 is not a usable rate! Defaulting to 1.0 sec"))
      << host.output();
  EXPECT_EQ(1, host.count("WARN", kGps, "[update_rate] SDF element value -2 is not a usable rate! Defaulting to 1.0 sec"))
      << host.output();
  TopicRecorder<sensor_msgs::NavSatFix> zero(nh_, "/zero_rate/gps/fix");
  TopicRecorder<sensor_msgs::NavSatFix> negative(nh_, "/negative_rate/gps/fix");
  // Four fixes give three gaps, enough for the median to show the 1 s fallback period.
  ASSERT_TRUE(zero.waitForCount(4, 30.0));
  ASSERT_TRUE(negative.waitForCount(4, 30.0));
  EXPECT_NEAR(1.0, medianPeriod(zero.messages()), 0.2);
  EXPECT_NEAR(1.0, medianPeriod(negative.messages()), 0.2);
  EXPECT_EQ(0, host.stop()) << host.output();
}

TEST_F(GpsPluginHost, MissingPluginLibraryIsLoggedAndTheModelGoesOn)
{
  HostRun host("carrier");
  host.start(world(model("carrier", "0 0 0 0 0 0",
                         kFootprint + plugin("", "libno_such_plugin.so", "ghost") + plugin("", "libm.so.6", "no_entry") +
                             plugin(kAllElements))));
  ASSERT_TRUE(host.waitUntilRunning()) << host.output();
  bool missing = false;
  bool no_entry = false;
  for (const ConsoleLine& l : host.lines())
    if (l.level == rosgraph_msgs::Log::ERROR && l.logger == "ros.sim_host")
    {
      missing |= l.msg.find("libno_such_plugin.so") != std::string::npos;
      // The error for a library without an entry point has to name both the file and the symbol it
      // lacked.
      no_entry |= l.msg.find("libm.so.6") != std::string::npos && l.msg.find("RegisterPlugin") != std::string::npos;
    }
  EXPECT_TRUE(missing) << host.output();
  EXPECT_TRUE(no_entry) << host.output();
  TopicRecorder<sensor_msgs::NavSatFix> fix(nh_, "/carrier/gps/fix");
  EXPECT_TRUE(fix.waitForCount(2, 30.0));
  EXPECT_EQ(0, host.stop()) << host.output();
}

TEST_F(GpsPluginHost, UnreadableWorldFileExitsNonZeroWithSdformatsError)
{
  HostRun missing("missing");
  // The path is given, so no world file is written. The host must exit non-zero and name the path
  // in its output.
  missing.start("", {}, "/nonexistent/folder/no.world");
  EXPECT_NE(0, missing.waitExit());
  EXPECT_NE(std::string::npos, missing.output().find("/nonexistent/folder/no.world")) << missing.output();

  HostRun broken("broken");
  // The world text is cut off after an opening model tag. A status other than -1 shows that the
  // host exited on its own within the timeout.
  broken.start("<?xml version=\"1.0\"?><sdf version=\"1.6\"><world name=\"w\"><model name=\"m\">");
  const int status = broken.waitExit();
  EXPECT_NE(0, status);
  EXPECT_NE(-1, status);
  EXPECT_NE(std::string::npos, broken.output().find("Unable to read file")) << broken.output();
}

}  // namespace

int main(int argc, char** argv)
{
  return test_support::runRosTests(argc, argv, "gps_plugin_host_test", 2);
}
