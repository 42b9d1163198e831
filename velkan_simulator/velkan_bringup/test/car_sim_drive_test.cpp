// The car's whole stack on a simulated road: the simulator host with the car's plug-ins, the lane
// stages and the path follower, through car_sim.launch. The car drives a minute at its default
// target speed; its true distance from the lane centre, the rates of the path and the commands, the
// commands' values and the GPS fix are checked over the whole run.
//
// Parameters (private): "world", the world file whose road the running launch uses; or
// "own_road: true", to write a loop of the test's own into a temporary folder and start
// car_sim.launch on it here.
#include <sim_car/road.h>
#include <sim_car/road_shapes.h>
#include <test_support/wait.h>
#include <test_support/rostest_main.h>

#include <geometry_msgs/Twist.h>
#include <nav_msgs/Path.h>
#include <ros/ros.h>
#include <sensor_msgs/NavSatFix.h>
#include <tf2_msgs/TFMessage.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr double kRunSeconds = 60.0;
constexpr double kMaxLateral = 1.5;  // m from the lane centre
constexpr double kPathRate = 20.0;
constexpr double kCommandRate = 50.0;
constexpr double kPoseRate = 50.0;
// A stage running below half or above one and a half times its rate over the whole run is broken
// or cannot keep up; either is a failure.
constexpr double kRateLow = 0.5;
constexpr double kRateHigh = 1.5;

// The GPS plug-in's settings in the car worlds: reference at the world origin, antenna ahead.
constexpr double kRefLat = 45.0;
constexpr double kRefLon = 9.0;
constexpr double kAntennaForward = 1.2;
constexpr double kMaxFixError = 1.0;  // m between the fix's and the antenna's displacements
constexpr double kPoseWindow = 0.25;  // s around a fix's stamp in which its true pose may lie

std::string readFile(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The road of a car world: the text of its (first) <centerline> element.
sim_car::Road roadOfWorld(const std::string& world)
{
  const std::string text = readFile(world);
  const std::size_t begin = text.find("<centerline>");
  const std::size_t end = text.find("</centerline>");
  if (begin == std::string::npos || end == std::string::npos || end < begin)
    throw std::runtime_error("no <centerline> in " + world);
  const std::size_t first = begin + std::string("<centerline>").size();
  return sim_car::Road(sim_car::parseCenterline(text.substr(first, end - first)));
}

// A loop of radii and turns that neither the default road nor the sim_car test loop has: an S bend
// of 70 m, left curves of 48, 65, 85 and 52 m radius; the straights close it.
std::vector<Eigen::Vector2d> ownLoop()
{
  const double s_radius = 70.0, s_angle = M_PI / 6.0;
  const double r1 = 48.0, r2 = 65.0, r3 = 85.0, r4 = 52.0, lead = 60.0, north = 60.0, west = 150.0;
  const double s_advance = 2.0 * s_radius * std::sin(s_angle);
  const double s_shift = -2.0 * s_radius * (1.0 - std::cos(s_angle));
  const double east = west + r2 + r3 - r1 - r4 - lead - s_advance;
  const double south = s_shift + r1 + north + r2 - r3 - r4;
  sim_car::CentreLineBuilder builder(Eigen::Vector2d::Zero(), 0.0);
  builder.straight(lead).arc(s_radius, -s_angle).arc(s_radius, s_angle).straight(east);
  builder.arc(r1, M_PI / 2).straight(north).arc(r2, M_PI / 2).straight(west).arc(r3, M_PI / 2).straight(south);
  builder.arc(r4, M_PI / 2);
  return builder.close().points();
}

std::string carWorld(const std::vector<Eigen::Vector2d>& centre_line)
{
  std::ostringstream w;
  w << "<?xml version=\"1.0\"?>\n<sdf version=\"1.6\">\n  <world name=\"default\">\n    <model name=\"car\">\n"
    << "      <pose>0 0 0 0 0 0</pose>\n      <link name=\"base_footprint\"/>\n"
    << "      <plugin name=\"front_camera\" filename=\"libsim_car_front_camera.so\">\n"
    << "        <lane_width>5.0</lane_width>\n        <centerline>\n"
    << sim_car::formatCenterline(centre_line) << "        </centerline>\n      </plugin>\n"
    << "      <plugin name=\"steering_report\" filename=\"libsim_car_steering_report.so\"/>\n"
    << "      <plugin name=\"true_pose\" filename=\"libsim_car_true_pose.so\"/>\n"
    << "      <plugin name=\"gps\" filename=\"libsorvin.so\">\n"
    << "        <ref_lat>" << kRefLat << "</ref_lat>\n        <ref_lon>" << kRefLon << "</ref_lon>\n"
    << "        <update_rate>10.0</update_rate>\n        <link_name>gps</link_name>\n"
    << "        <ant_offset_x>" << kAntennaForward << "</ant_offset_x>\n"
    << "        <ant_offset_y>0.0</ant_offset_y>\n        <ant_offset_z>1.5</ant_offset_z>\n      </plugin>\n"
    << "    </model>\n  </world>\n</sdf>\n";
  return w.str();
}

// car_sim.launch on a world of the test's own, stopped (SIGINT, as on Ctrl-C) when done; the launch
// also dies with the test process.
class CarLaunch
{
public:
  explicit CarLaunch(const std::string& world)
  {
    pid_ = fork();
    if (pid_ == 0)
    {
      prctl(PR_SET_PDEATHSIG, SIGINT);
      const std::string world_arg = "world:=" + world;
      execlp("roslaunch", "roslaunch", "velkan_bringup", "car_sim.launch", world_arg.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~CarLaunch()
  {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

private:
  pid_t pid_ = -1;
};

// A world file in a temporary folder, removed with the folder.
class TemporaryWorld
{
public:
  explicit TemporaryWorld(const std::string& text)
  {
    char folder[] = "/tmp/car_sim_test_XXXXXX";
    if (mkdtemp(folder) == nullptr)
      throw std::runtime_error("cannot make a temporary folder");
    folder_ = folder;
    path_ = folder_ + "/own_loop.world";
    std::ofstream(path_) << text;
  }
  ~TemporaryWorld()
  {
    std::remove(path_.c_str());
    rmdir(folder_.c_str());
  }
  const std::string& path() const { return path_; }

private:
  std::string folder_, path_;
};

struct TruePose
{
  ros::Time stamp;
  double x, y, yaw;
};

// Everything the run is judged on, gathered from the topics as they arrive.
class RunRecord
{
public:
  RunRecord(ros::NodeHandle& node, const sim_car::Road& road) : road_(road)
  {
    tf_sub_ = node.subscribe("/tf", 1000, &RunRecord::onTf, this);
    path_sub_ = node.subscribe("/car/target_path", 1000, &RunRecord::onPath, this);
    cmd_sub_ = node.subscribe("/car/cmd_vel", 1000, &RunRecord::onCommand, this);
    fix_sub_ = node.subscribe("/car/gps/fix", 1000, &RunRecord::onFix, this);
  }

  // Starts the counts of the timed run; poses, lateral distance and commands stay checked from the
  // car's first move.
  void startRun()
  {
    paths_ = commands_ = 0;
    run_poses_.clear();
    fixes_.clear();
    running_ = true;
  }

  bool moving() const { return moving_; }
  std::size_t paths() const { return paths_; }
  std::size_t commands() const { return commands_; }
  std::size_t nonFiniteCommands() const { return non_finite_; }
  double maxLateral() const { return max_lateral_; }
  const std::vector<TruePose>& runPoses() const { return run_poses_; }
  const std::vector<sensor_msgs::NavSatFix>& fixes() const { return fixes_; }

  double distanceDriven() const
  {
    double distance = 0.0;
    for (std::size_t i = 1; i < run_poses_.size(); ++i)
      distance += std::hypot(run_poses_[i].x - run_poses_[i - 1].x, run_poses_[i].y - run_poses_[i - 1].y);
    return distance;
  }

private:
  void onTf(const tf2_msgs::TFMessage& msg)
  {
    for (const auto& t : msg.transforms)
    {
      if (t.header.frame_id != "world" || t.child_frame_id != "vehicle/base_footprint")
        continue;
      const auto& q = t.transform.rotation;
      const TruePose pose{ t.header.stamp, t.transform.translation.x, t.transform.translation.y,
                           std::atan2(2.0 * (q.w * q.z + q.x * q.y), 1.0 - 2.0 * (q.y * q.y + q.z * q.z)) };
      const double lateral = std::abs(road_.locate(Eigen::Vector2d(pose.x, pose.y)).lateral);
      if (lateral > max_lateral_)
        max_lateral_ = lateral;
      if (running_)
        run_poses_.push_back(pose);
    }
  }
  void onPath(const nav_msgs::Path&) { ++paths_; }
  void onCommand(const geometry_msgs::Twist& cmd)
  {
    ++commands_;
    for (double v : { cmd.linear.x, cmd.linear.y, cmd.linear.z, cmd.angular.x, cmd.angular.y, cmd.angular.z })
      if (!std::isfinite(v))
      {
        ++non_finite_;
        break;
      }
    if (cmd.linear.x > 0.0)
      moving_ = true;
  }
  void onFix(const sensor_msgs::NavSatFix& fix)
  {
    if (running_)
      fixes_.push_back(fix);
  }

  const sim_car::Road& road_;
  ros::Subscriber tf_sub_, path_sub_, cmd_sub_, fix_sub_;
  bool running_ = false;
  bool moving_ = false;
  std::size_t paths_ = 0, commands_ = 0, non_finite_ = 0;
  double max_lateral_ = 0.0;
  std::vector<TruePose> run_poses_;
  std::vector<sensor_msgs::NavSatFix> fixes_;
};

// The fix in world metres: the GPS plug-in's reference lies at the world origin on the zone's
// central meridian, where the grid's axes are east and north and its scale is the UTM k0. Good to a
// few centimetres within a few hundred metres of the origin.
Eigen::Vector2d fixInWorld(const sensor_msgs::NavSatFix& fix)
{
  const double a = 6378137.0, e2 = 0.00669438, k0 = 0.9996;
  const double lat = kRefLat * M_PI / 180.0;
  const double w = 1.0 - e2 * std::sin(lat) * std::sin(lat);
  const double meridian = a * (1.0 - e2) / std::pow(w, 1.5);
  const double normal = a / std::sqrt(w);
  return { k0 * normal * std::cos(lat) * (fix.longitude - kRefLon) * M_PI / 180.0,
           k0 * meridian * (fix.latitude - kRefLat) * M_PI / 180.0 };
}

// Distance from `place` to the antenna's true places around `stamp`. The host moves the car in
// steps that catch up with the clock, so under load a plug-in may read a pose up to a stalled step
// old; the window takes in poses that far apart.
double distanceToAntenna(const std::vector<TruePose>& poses, const ros::Time& stamp, const Eigen::Vector2d& place,
                         const Eigen::Vector2d& offset_origin)
{
  double best = INFINITY;
  for (const TruePose& pose : poses)
  {
    if (std::abs((pose.stamp - stamp).toSec()) > kPoseWindow)
      continue;
    const Eigen::Vector2d antenna(pose.x + kAntennaForward * std::cos(pose.yaw),
                                  pose.y + kAntennaForward * std::sin(pose.yaw));
    best = std::min(best, (place - (antenna - offset_origin)).norm());
  }
  return best;
}

TEST(CarSim, HoldsItsLaneForAMinute)
{
  ros::NodeHandle node;
  ros::NodeHandle priv("~");
  std::string world;
  std::unique_ptr<TemporaryWorld> own_world;
  const bool own_road = priv.param("own_road", false);
  if (own_road)
  {
    own_world = std::make_unique<TemporaryWorld>(carWorld(ownLoop()));
    world = own_world->path();
  }
  else
  {
    ASSERT_TRUE(priv.getParam("world", world));
  }
  const sim_car::Road road = roadOfWorld(world);
  RunRecord record(node, road);
  // stopped before its world goes
  std::unique_ptr<CarLaunch> launch;
  if (own_road)
    launch = std::make_unique<CarLaunch>(world);

  // The stack is up once the follower drives the car along a planned path.
  ASSERT_TRUE(test_support::spinUntil([&] { return record.moving() && record.paths() > 0; }, 180.0))
      << "the car never started: commands moving it " << record.moving() << ", paths " << record.paths();
  double target_speed = 15.0;
  node.param("/car/path_following/target_speed", target_speed, target_speed);

  record.startRun();
  const ros::WallTime start = ros::WallTime::now();
  test_support::spinFor(kRunSeconds);
  const double run = (ros::WallTime::now() - start).toSec();

  EXPECT_LT(record.maxLateral(), kMaxLateral);
  EXPECT_EQ(record.nonFiniteCommands(), 0u);
  EXPECT_GE(record.runPoses().size(), kRateLow * kPoseRate * run);
  EXPECT_GE(record.distanceDriven(), 0.8 * target_speed * run) << "the car did not keep its speed";
  EXPECT_GE(record.paths(), kRateLow * kPathRate * run);
  EXPECT_LE(record.paths(), kRateHigh * kPathRate * run);
  EXPECT_GE(record.commands(), kRateLow * kCommandRate * run);
  EXPECT_LE(record.commands(), kRateHigh * kCommandRate * run);

  // The fix moves as the antenna does: each fix's displacement from the first one against the
  // antenna's true displacement (the constant part of the conversion's error drops out).
  const auto& fixes = record.fixes();
  const auto& poses = record.runPoses();
  ASSERT_GE(fixes.size(), 10u);
  ASSERT_FALSE(poses.empty());
  const Eigen::Vector2d first_fix = fixInWorld(fixes.front());
  double first_error = INFINITY;
  Eigen::Vector2d first_antenna = Eigen::Vector2d::Zero();
  for (const TruePose& pose : poses)
  {
    // the antenna place that best matches the first fix anchors the displacements
    const Eigen::Vector2d antenna(pose.x + kAntennaForward * std::cos(pose.yaw),
                                  pose.y + kAntennaForward * std::sin(pose.yaw));
    if (std::abs((pose.stamp - fixes.front().header.stamp).toSec()) <= kPoseWindow &&
        (antenna - first_fix).norm() < first_error)
    {
      first_error = (antenna - first_fix).norm();
      first_antenna = antenna;
    }
  }
  ASSERT_TRUE(std::isfinite(first_error)) << "no true pose near the first fix";
  double worst = 0.0, farthest = 0.0;
  for (const auto& fix : fixes)
  {
    const Eigen::Vector2d moved = fixInWorld(fix) - first_fix;
    worst = std::max(worst, distanceToAntenna(poses, fix.header.stamp, moved, first_antenna));
    farthest = std::max(farthest, moved.norm());
  }
  EXPECT_LT(worst, kMaxFixError);
  EXPECT_GT(farthest, 100.0);

  std::printf("run %.1f s: max lateral %.2f m, %.0f m driven, %zu paths, %zu commands, %zu fixes (worst %.2f m)\n", run,
              record.maxLateral(), record.distanceDriven(), record.paths(), record.commands(), fixes.size(), worst);
}

}  // namespace

int main(int argc, char** argv)
{
  return test_support::runRosTests(argc, argv, "car_sim_drive_test", 0);
}
