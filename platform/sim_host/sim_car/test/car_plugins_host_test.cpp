// The car's plug-ins loaded by the real host program against a real master: what each publishes,
// and a plug-in with a bad road that logs its ERROR and stays idle while the host runs on.
#include <sim_car/front_camera.h>
#include <sim_car/road.h>
#include <test_support/child_process.h>
#include <test_support/console_log_file.h>
#include <test_support/topic_recorder.h>
#include <test_support/wait.h>
#include <test_support/rostest_main.h>

#include <geometry_msgs/Twist.h>
#include <ros/ros.h>
#include <sensor_msgs/CameraInfo.h>
#include <sensor_msgs/Image.h>
#include <tf2_msgs/TFMessage.h>
#include <velkan_msgs/SteeringReport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace
{
using test_support::ConsoleLogFile;
using test_support::TopicRecorder;
using test_support::waitFor;

// Severities counted in the host's console output.
const uint8_t kWarn = rosgraph_msgs::Log::WARN;
const uint8_t kError = rosgraph_msgs::Log::ERROR;

// The car's own centre line from kWorld, rendered here to predict its camera image.
const char* const kStraightRoad = "0 0 100 0 200 0";

// Five plug-ins on three models: the car has a road, blind has no centerline, and bad_road has an
// odd count of numbers, so each of the last two must log an error and stay idle.
const std::string kWorld = R"(<?xml version="1.0"?>
<sdf version="1.6"><world name="test">
  <model name="car"><pose>0 0 0 0 0 0</pose><link name="base_footprint"/>
    <plugin name="front_camera" filename="libsim_car_front_camera.so">
      <centerline>0 0 100 0 200 0</centerline>
    </plugin>
    <plugin name="steering_report" filename="libsim_car_steering_report.so"/>
    <plugin name="true_pose" filename="libsim_car_true_pose.so"/>
  </model>
  <model name="blind"><pose>0 50 0 0 0 0</pose><link name="base_footprint"/>
    <plugin name="front_camera" filename="libsim_car_front_camera.so"><lane_width>4.0</lane_width></plugin>
  </model>
  <model name="bad_road"><pose>0 90 0 0 0 0</pose><link name="base_footprint"/>
    <plugin name="front_camera" filename="libsim_car_front_camera.so">
      <centerline>0 0 10</centerline>
    </plugin>
  </model>
</world></sdf>
)";

// True only when the master lists the topic, which needs a publisher to have advertised it.
bool advertised(const std::string& topic)
{
  ros::master::V_TopicInfo topics;
  ros::master::getTopics(topics);
  for (const auto& t : topics)
    if (t.name == topic)
      return true;
  return false;
}

// The host program on kWorld, its output in a file.
class Host
{
public:
  // File names carry the process id so parallel runs do not collide; the temporary stream is
  // closed at the end of the statement, so the world is complete on disk before the host starts.
  Host() : world_(stem() + ".world"), log_(stem() + ".log")
  {
    std::ofstream(world_) << kWorld;
    // The console format and line buffering let the test read severities and messages from the log
    // file while the host runs; the plug-in path lets it load the libsim_car_*.so files.
    process_.start({ SIM_HOST_PROGRAM, world_, "__name:=gazebo" }, log_.path(),
                   { { "ROSCONSOLE_FORMAT", "[${severity}] [${logger}]: ${message}" },
                     { "ROSCONSOLE_STDOUT_LINE_BUFFERED", "1" },
                     { "GAZEBO_PLUGIN_PATH", SIM_CAR_PLUGIN_DIR } });
  }
  ~Host()
  {
    std::remove(world_.c_str());
    std::remove(log_.path().c_str());
  }
  const ConsoleLogFile& log() const { return log_; }
  // SIGINT, then the exit code (-1 when it did not exit in time).
  int stop() { return process_.stop(30.0); }

private:
  static std::string stem() { return "/tmp/car_plugins_host_" + std::to_string(::getpid()); }

  std::string world_;
  ConsoleLogFile log_;
  test_support::ChildProcess process_;
};

// Last transform parent -> child seen on a tf topic.
bool findTransform(const std::vector<tf2_msgs::TFMessage>& messages, const std::string& parent, const std::string& child,
                   geometry_msgs::TransformStamped& out)
{
  // Later matches overwrite earlier ones, so the last in arrival order wins.
  bool found = false;
  for (const auto& m : messages)
    for (const auto& t : m.transforms)
      if (t.header.frame_id == parent && t.child_frame_id == child)
      {
        out = t;
        found = true;
      }
  return found;
}

TEST(CarPluginsHost, PublishesTheCarAndLeavesBadRoadsIdle)
{
  // The recorders subscribe before the host starts, so its first messages are not missed.
  ros::NodeHandle node;
  TopicRecorder<sensor_msgs::CameraInfo> info(node, "/car/front_camera/camera_info");
  TopicRecorder<sensor_msgs::Image> image(node, "/car/front_camera/image_rect_color", 10);
  TopicRecorder<velkan_msgs::SteeringReport> report(node, "/car/steering_report");
  TopicRecorder<tf2_msgs::TFMessage> tf(node, "/tf");
  TopicRecorder<tf2_msgs::TFMessage> tf_static(node, "/tf_static");
  Host host;
  const ConsoleLogFile& log = host.log();
  // The startup line counting all three models and five plug-ins shows that the bad roads did not
  // stop the host.
  ASSERT_TRUE(waitFor([&] { return log.text().find("running: 3 models, 5 plug-ins") != std::string::npos; }, 60.0))
      << log.text();

  // Each bad road: one ERROR naming its model, and nothing advertised for it.
  EXPECT_EQ(log.count("", kError), 2) << log.text();
  // With two errors in all, these are the only ones; the bad_road message is checked only up to
  // its parse reason.
  EXPECT_EQ(log.count("Front camera of model [blind]: [centerline] SDF element not defined!", kError), 1) << log.text();
  EXPECT_EQ(log.count("Front camera of model [bad_road]: bad road in the SDF (", kError), 1) << log.text();
  EXPECT_EQ(log.count("", kWarn), 0) << log.text();
  for (const char* topic : { "/blind/front_camera/image_rect_color", "/blind/front_camera/camera_info",
                             "/bad_road/front_camera/image_rect_color", "/bad_road/front_camera/camera_info" })
    EXPECT_FALSE(advertised(topic)) << topic;

  // The car at rest at the road's start: the renderer's own view of that pose, with the mount's
  // calibration under the same stamp.
  ASSERT_TRUE(image.waitForCount(2, 30.0));
  ASSERT_TRUE(info.waitForCount(2, 30.0));
  const sim_car::CameraMount mount;
  // The car has not been commanded yet, so this frame is taken from its starting pose.
  const sensor_msgs::Image picture = image.last();
  EXPECT_EQ(picture.encoding, "bgr8");
  EXPECT_EQ(picture.header.frame_id, sim_car::kCameraOpticalFrame);
  ASSERT_EQ(picture.width, static_cast<unsigned>(mount.width));
  ASSERT_EQ(picture.height, static_cast<unsigned>(mount.height));
  // Rows hold 3 bytes per pixel with no padding, as the wrap below assumes.
  ASSERT_EQ(picture.step, 3u * mount.width);
  cv::Mat expected;
  sim_car::FrontCameraRenderer(std::make_shared<sim_car::Road>(sim_car::parseCenterline(kStraightRoad)))
      .render(sim_car::CarPose(), expected);
  // Wraps the message bytes without copying; the cast only satisfies cv::Mat's constructor, and
  // nothing is written.
  const cv::Mat got(mount.height, mount.width, CV_8UC3, const_cast<uint8_t*>(picture.data.data()), picture.step);
  // An infinity norm of zero means every channel of every pixel matches the local render.
  EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0);
  // Only one calibration message needs the image's stamp; all of them must carry the mount's K, P
  // and frame.
  bool stamp_matched = false;
  for (const auto& i : info.messages())
  {
    stamp_matched = stamp_matched || i.header.stamp == picture.header.stamp;
    EXPECT_EQ(i.header.frame_id, sim_car::kCameraOpticalFrame);
    EXPECT_EQ(i.K, mount.cameraInfo().K);
    EXPECT_EQ(i.P, mount.cameraInfo().P);
  }
  EXPECT_TRUE(stamp_matched);

  // The mount frame, latched once.
  geometry_msgs::TransformStamped optical;
  ASSERT_TRUE(waitFor([&] { return findTransform(tf_static.messages(), sim_car::kBaseFrame, sim_car::kCameraOpticalFrame, optical); }, 15.0));
  const Eigen::Isometry3d pose = mount.opticalInBase();
  const Eigen::Quaterniond q(pose.rotation());
  EXPECT_NEAR(optical.transform.translation.x, pose.translation().x(), 1e-9);
  EXPECT_NEAR(optical.transform.translation.z, pose.translation().z(), 1e-9);
  // An absolute quaternion dot product of 1 means the same rotation, since q and -q are equal
  // rotations.
  EXPECT_NEAR(std::abs(optical.transform.rotation.w * q.w() + optical.transform.rotation.x * q.x() +
                       optical.transform.rotation.y * q.y() + optical.transform.rotation.z * q.z()),
              1.0, 1e-9);

  // Driven forward while turning left: the report's speed is the forward speed, the true pose moves.
  ros::Publisher cmd_vel = test_support::connectedPublisher<geometry_msgs::Twist>(node, "/car/cmd_vel");
  geometry_msgs::Twist drive;
  drive.linear.x = 4.0;
  drive.angular.z = 0.5;
  // Republished on every poll so the command keeps arriving while the test waits for the report's
  // speed to reach 4 m/s.
  ASSERT_TRUE(waitFor([&] {
    cmd_vel.publish(drive);
    return report.size() > 0 && std::abs(report.last().speed - 4.0) < 1e-3;
  }, 30.0));
  EXPECT_EQ(report.last().header.frame_id, sim_car::kBaseFrame);
  geometry_msgs::TransformStamped car;
  ASSERT_TRUE(waitFor([&] {
    cmd_vel.publish(drive);
    // For a rotation about z alone, z = sin(yaw / 2), so z > 0.1 needs a left yaw above about 0.2
    // rad.
    return findTransform(tf.messages(), "world", sim_car::kBaseFrame, car) && car.transform.translation.x > 1.0 &&
           car.transform.rotation.z > 0.1;
  }, 30.0));

  // stop() sends SIGINT; an exit code of 0 shows the host shut down cleanly with the idle plug-ins
  // loaded.
  EXPECT_EQ(host.stop(), 0) << log.text();
}

}  // namespace

int main(int argc, char** argv)
{
  return test_support::runRosTests(argc, argv, "car_plugins_host_test", 2);
}
