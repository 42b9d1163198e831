// ROS node of the Orbek base: connects to it, keeps its clock, forwards commands and settings, and
// publishes what it streams back.
#pragma once

#include <orbek_driver/device_records.h>
#include <orbek_driver/orbek_interface.h>

#include <orbek_core_msgs/GetMaxSpeed.h>
#include <orbek_core_msgs/SetMaxSpeed.h>

#include <geometry_msgs/Twist.h>
#include <ros/ros.h>
#include <std_msgs/Bool.h>
#include <std_msgs/Empty.h>
#include <std_msgs/Time.h>
#include <std_srvs/Empty.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orbek_driver
{
class OrbekDriver
{
public:
  OrbekDriver(ros::NodeHandle nh, ros::NodeHandle private_nh);
  ~OrbekDriver();

  OrbekDriver(const OrbekDriver&) = delete;
  OrbekDriver& operator=(const OrbekDriver&) = delete;

private:
  // Connect step: opens the base if it is not open, syncs its clock and starts the stream.
  void serviceDevice();
  void timerCallback(const ros::WallTimerEvent& event);

  // Runs on the USB read thread, once per decoded packet.
  void streamCallback(const OrbekInterface::StreamCallbackData& data);
  void recordGyro(const XyzF64& gyro);

  void recvCmdVel(const geometry_msgs::Twist::ConstPtr& msg);
  void recvCmdVelRaw(const geometry_msgs::Twist::ConstPtr& msg);
  void recvCmdRelay(const std_msgs::Bool::ConstPtr& msg);
  void recvSuppressWireless(const std_msgs::Empty::ConstPtr& msg);
  void recvBindStart(const std_msgs::Empty::ConstPtr& msg);
  void recvBindStop(const std_msgs::Empty::ConstPtr& msg);
  void recvSetWakeTime(const std_msgs::Time::ConstPtr& msg);

  bool srvImuCalibrate(std_srvs::Empty::Request& req, std_srvs::Empty::Response& res);
  bool srvImuClearCal(std_srvs::Empty::Request& req, std_srvs::Empty::Response& res);
  bool srvGetMaxSpeed(orbek_core_msgs::GetMaxSpeed::Request& req, orbek_core_msgs::GetMaxSpeed::Response& res);
  bool srvSetMaxSpeed(orbek_core_msgs::SetMaxSpeed::Request& req, orbek_core_msgs::SetMaxSpeed::Response& res);

  void publishBindStatus(bool binding);
  void publishImuIsCalibrated(bool calibrated);
  void publishWakeTime(uint32_t unix_seconds);

  // Shared with the read thread, guarded by gyro_mutex together with device->gyro_bias.
  std::mutex gyro_mutex;
  std::vector<XyzF64> gyro_ring;
  uint32_t gyro_index = 0;
  bool gyro_ring_started = false;
  bool gyro_ring_full = false;

  ros::WallTimer timer;
  std::unique_ptr<OrbekInterface> device;

  ros::Subscriber cmd_vel_sub;
  ros::Subscriber cmd_vel_raw_sub;
  ros::Subscriber cmd_relay_sub;
  ros::Subscriber suppress_wireless_sub;
  ros::Subscriber bind_start_sub;
  ros::Subscriber bind_stop_sub;
  ros::Subscriber set_wake_time_sub;

  ros::Publisher imu_pub;
  ros::Publisher imu_is_calibrated_pub;
  ros::Publisher mag_pub;
  ros::Publisher twist_pub;
  ros::Publisher joystick_pub;
  ros::Publisher joystick_raw_pub;
  ros::Publisher wrench_pub;
  ros::Publisher joint_states_pub;
  ros::Publisher bumper_states_pub;
  ros::Publisher battery_pub;
  ros::Publisher mode_pub;
  ros::Publisher bind_status_pub;
  ros::Publisher wake_time_pub;

  ros::ServiceServer imu_calibrate_srv;
  ros::ServiceServer imu_clear_cal_srv;
  ros::ServiceServer get_max_speed_srv;
  ros::ServiceServer set_max_speed_srv;
};
}  // namespace orbek_driver
