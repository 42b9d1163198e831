/*
 * Bridges the Orbek base and ROS. It opens the device, syncs its clock and starts its stream, then
 * turns each decoded stream packet into messages on the advertised topics. Command topics and
 * services become stream packets or configuration requests. serviceDevice runs once from the
 * constructor and then from a half-second wall timer, and does nothing while the device is open,
 * so a device that is not open is tried again every tick. Gyro samples fill gyro_ring
 * continuously, and imu/calibrate turns a full ring into a new device->gyro_bias. The stream
 * callback reads the ring and bias under gyro_mutex, and the calibration services hold the mutex
 * while they change them.
 */
#include <orbek_driver/orbek_driver.h>

#include <orbek_driver/base_clock.h>
#include <orbek_driver/gyro_calibration.h>
#include <orbek_driver/orbek_usb.h>

#include <orbek_core_msgs/BatteryState.h>
#include <orbek_core_msgs/BumperState.h>
#include <orbek_core_msgs/JoystickRaw.h>
#include <orbek_core_msgs/Mode.h>

#include <geometry_msgs/TwistStamped.h>
#include <geometry_msgs/WrenchStamped.h>
#include <sensor_msgs/Imu.h>
#include <sensor_msgs/JointState.h>
#include <sensor_msgs/MagneticField.h>

#include <cmath>
#include <ctime>

namespace orbek_driver
{
namespace
{
const char* const kSoftwareVersion = "1.0.6";
// Frame of every header built in streamCallback, so all messages from the stream share it.
const char* const kFrameId = "/base_footprint";

// Maps a planar base vector onto a twist: x and y become linear velocity, z becomes the angular
// rate about the vertical axis, and every other component stays zero.
geometry_msgs::TwistStamped planarTwist(const std_msgs::Header& header, const XyzF64& v)
{
  geometry_msgs::TwistStamped msg;
  msg.header = header;
  msg.twist.linear.x = v.x;
  msg.twist.linear.y = v.y;
  msg.twist.angular.z = v.z;
  return msg;
}
}  // namespace

OrbekDriver::OrbekDriver(ros::NodeHandle nh, ros::NodeHandle /*private_nh*/) : device(new OrbekUsb())
{
  nh.setParam("software_version", std::string(kSoftwareVersion));
  ROS_INFO("Orbek SDK software version %s", kSoftwareVersion);

  // Publishers given a true latch flag (is_calibrated, bumper_states, battery, mode, bind_status,
  // wake_time) hand their last message to late subscribers, so rarely changing state is visible at
  // once.
  imu_pub = nh.advertise<sensor_msgs::Imu>("imu/data_raw", 10);
  mag_pub = nh.advertise<sensor_msgs::MagneticField>("imu/mag", 10);
  imu_is_calibrated_pub = nh.advertise<std_msgs::Bool>("imu/is_calibrated", 1, true);
  twist_pub = nh.advertise<geometry_msgs::TwistStamped>("twist", 10);
  wrench_pub = nh.advertise<geometry_msgs::WrenchStamped>("wrench", 10);
  joint_states_pub = nh.advertise<sensor_msgs::JointState>("joint_states", 10);
  joystick_pub = nh.advertise<geometry_msgs::TwistStamped>("joystick", 10);
  joystick_raw_pub = nh.advertise<orbek_core_msgs::JoystickRaw>("joystick_raw", 10);
  bumper_states_pub = nh.advertise<orbek_core_msgs::BumperState>("bumper_states", 10, true);
  battery_pub = nh.advertise<orbek_core_msgs::BatteryState>("battery", 1, true);
  mode_pub = nh.advertise<orbek_core_msgs::Mode>("mode", 1, true);
  bind_status_pub = nh.advertise<std_msgs::Bool>("bind_status", 1, true);
  wake_time_pub = nh.advertise<std_msgs::Time>("wake_time", 1, true);

  // TCP_NODELAY on the velocity, relay and wireless commands keeps small messages from being held
  // back for batching.
  const ros::TransportHints no_delay = ros::TransportHints().tcpNoDelay();
  cmd_vel_sub = nh.subscribe("cmd_vel", 1, &OrbekDriver::recvCmdVel, this, no_delay);
  cmd_vel_raw_sub = nh.subscribe("cmd_vel_raw", 1, &OrbekDriver::recvCmdVelRaw, this, no_delay);
  cmd_relay_sub = nh.subscribe("cmd_relay", 1, &OrbekDriver::recvCmdRelay, this, no_delay);
  suppress_wireless_sub = nh.subscribe("suppress_wireless", 1, &OrbekDriver::recvSuppressWireless, this, no_delay);
  bind_start_sub = nh.subscribe("bind_start", 1, &OrbekDriver::recvBindStart, this);
  bind_stop_sub = nh.subscribe("bind_stop", 1, &OrbekDriver::recvBindStop, this);
  set_wake_time_sub = nh.subscribe("set_wake_time", 1, &OrbekDriver::recvSetWakeTime, this);

  imu_calibrate_srv = nh.advertiseService("imu/calibrate", &OrbekDriver::srvImuCalibrate, this);
  imu_clear_cal_srv = nh.advertiseService("imu/clear_cal", &OrbekDriver::srvImuClearCal, this);
  get_max_speed_srv = nh.advertiseService("get_max_speed", &OrbekDriver::srvGetMaxSpeed, this);
  set_max_speed_srv = nh.advertiseService("set_max_speed", &OrbekDriver::srvSetMaxSpeed, this);

  // Tries the device at once instead of waiting for the first timer tick.
  serviceDevice();

  // Ticks every 0.5 s of wall time; serviceDevice returns at its first check while the device is
  // open, so a tick then costs little.
  timer = nh.createWallTimer(ros::WallDuration(0.5), &OrbekDriver::timerCallback, this);
}

OrbekDriver::~OrbekDriver()
{
  // Deleting the device stops the read thread before the publishers it uses go away. Until that
  // thread has ended its callback still reads device->gyro_bias, so the pointer must stay set
  // while the device is deleted (reset() would clear it first).
  device.get_deleter()(device.get());
  // Gives up ownership without a second delete, since the object was already destroyed on the line
  // above.
  device.release();
}

void OrbekDriver::timerCallback(const ros::WallTimerEvent& /*event*/)
{
  serviceDevice();
}

void OrbekDriver::serviceDevice()
{
  // Only an unopened device is set up; an open one is left streaming.
  if (device->isOpen())
    return;

  // open() itself closes a base that does not answer its version, parameter and gyro-bias
  // requests, so a false here leaves nothing half open.
  if (!device->open())
  {
    ROS_WARN("Orbek not found");
    return;
  }

  uint32_t base_time = 0;
  if (device->getTime(base_time))
  {
    ROS_INFO("Time: %s", formatBaseTime(base_time).c_str());
    const std::time_t host_time = std::time(nullptr);
    // The base clock is overwritten only after a successful read and only when it has drifted past
    // the tolerance; a failed read leaves it untouched.
    if (clockNeedsSetting(host_time, base_time))
    {
      ROS_INFO("Time difference greater than 10 seconds. Setting time.");
      device->setTime(static_cast<uint32_t>(host_time));
    }
  }

  uint32_t wake_time = 0;
  if (device->getWakeTime(wake_time))
  {
    // Zero is published too, so subscribers see a cleared wake time, but only a set time is
    // logged.
    publishWakeTime(wake_time);
    if (wake_time != 0)
      ROS_INFO("Wake: %s", formatBaseTime(wake_time).c_str());
  }

  bool calibrated = false;
  {
    std::lock_guard<std::mutex> lock(gyro_mutex);
    // A bias of exactly zero on all three axes counts as uncalibrated; srvImuClearCal stores that
    // same zero.
    calibrated = isNonZero(device->gyro_bias);
  }
  publishImuIsCalibrated(calibrated);

  const auto& mac = device->mac_address;
  ROS_INFO("Connected to Orbek serial %u, mac %02X:%02X:%02X:%02X:%02X:%02X, version %s", device->serial_number,
           mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], device->version().c_str());

  // The callback captures this and runs on the device's read thread, which is why the destructor
  // deletes the device before the publishers go away.
  device->startDataStream([this](const OrbekInterface::StreamCallbackData& data) { streamCallback(data); });
}

void OrbekDriver::streamCallback(const OrbekInterface::StreamCallbackData& data)
{
  // seq stays 0 and the stamp is host time at decoding, not a base timestamp; every message from
  // one packet gets this same header.
  std_msgs::Header header;
  header.seq = 0;
  header.stamp = ros::Time::now();
  header.frame_id = kFrameId;

  if (data.imu)
  {
    const ImuF64& imu = *data.imu;
    recordGyro(imu.gyro);

    // Publishes when either the gyro or the accelerometer x axis has a reading; an axis without a
    // reading arrives as NaN and is passed through as NaN.
    if (!std::isnan(imu.gyro.x) || !std::isnan(imu.accel.x))
    {
      XyzF64 bias;
      {
        std::lock_guard<std::mutex> lock(gyro_mutex);
        // Copied under the lock so a concurrent calibration cannot change it between axes.
        bias = device->gyro_bias;
      }
      sensor_msgs::Imu msg;
      msg.header = header;
      // An orientation covariance of -1 marks the orientation as not provided, per the sensor_msgs
      // convention.
      msg.orientation.w = 0.0;
      msg.orientation_covariance[0] = -1.0;
      // The stored bias is the negated mean of the collected samples, so adding it cancels the
      // offset: a mean x of 0.02 gives a bias of -0.02, and a raw 0.02 then publishes 0.0.
      msg.angular_velocity.x = imu.gyro.x + bias.x;
      msg.angular_velocity.y = imu.gyro.y + bias.y;
      msg.angular_velocity.z = imu.gyro.z + bias.z;
      msg.linear_acceleration.x = imu.accel.x;
      msg.linear_acceleration.y = imu.accel.y;
      msg.linear_acceleration.z = imu.accel.z;
      imu_pub.publish(msg);
    }

    // Magnetometer data is published only when all three axes have readings.
    if (!std::isnan(imu.mag.x) && !std::isnan(imu.mag.y) && !std::isnan(imu.mag.z))
    {
      sensor_msgs::MagneticField msg;
      msg.header = header;
      msg.magnetic_field.x = imu.mag.x;
      msg.magnetic_field.y = imu.mag.y;
      msg.magnetic_field.z = imu.mag.z;
      mag_pub.publish(msg);
    }
  }

  if (data.twist)
    twist_pub.publish(planarTwist(header, *data.twist));

  if (data.wrench)
  {
    geometry_msgs::WrenchStamped msg;
    msg.header = header;
    msg.wrench.force.x = data.wrench->x;
    msg.wrench.force.y = data.wrench->y;
    msg.wrench.torque.z = data.wrench->z;
    wrench_pub.publish(msg);
  }

  if (data.joystick)
    joystick_pub.publish(planarTwist(header, *data.joystick));

  if (data.bumpers)
  {
    orbek_core_msgs::BumperState msg;
    msg.header = header;
    // Bumper bytes 0 to 3 map to front-left, front-right, rear-left and rear-right.
    msg.front_left = data.bumpers[0];
    msg.front_right = data.bumpers[1];
    msg.rear_left = data.bumpers[2];
    msg.rear_right = data.bumpers[3];
    bumper_states_pub.publish(msg);
  }

  if (data.joystick_raw)
  {
    orbek_core_msgs::JoystickRaw msg;
    msg.header = header;
    // Copies one decoded raw value into each channel of the message.
    for (std::size_t i = 0; i < msg.channels.size(); ++i)
      msg.channels[i] = data.joystick_raw[i];
    joystick_raw_pub.publish(msg);
  }

  if (data.motors)
  {
    sensor_msgs::JointState msg;
    msg.header = header;
    // Four joints in the order of the decoded motor records; position and velocity are already
    // scaled by the wheel parameter, effort by the effort parameter.
    msg.name = { "wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr" };
    msg.position.resize(4);
    msg.velocity.resize(4);
    msg.effort.resize(4);
    for (std::size_t i = 0; i < 4; ++i)
    {
      msg.position[i] = data.motors[i].position;
      msg.velocity[i] = data.motors[i].velocity;
      msg.effort[i] = data.motors[i].effort;
    }
    joint_states_pub.publish(msg);
  }

  if (data.battery)
  {
    const BatteryF32& b = *data.battery;
    orbek_core_msgs::BatteryState msg;
    msg.header = header;
    msg.voltage = b.voltage;
    msg.rate = b.rate;
    msg.charge = b.charge;
    msg.capacity = b.capacity;
    msg.percent = b.percent;
    msg.state = b.state;
    battery_pub.publish(msg);

    // The log repeats for every packet that carries a battery block in one of these states.
    switch (b.state)
    {
      case orbek_core_msgs::BatteryState::BATTERY_WARN:
        ROS_INFO("Orbek battery low. Connect charger soon.");
        break;
      case orbek_core_msgs::BatteryState::BATTERY_LIMP_HOME:
        ROS_WARN("Orbek battery in limp-home state!");
        break;
      case orbek_core_msgs::BatteryState::BATTERY_CRITICAL:
        ROS_ERROR("Orbek battery in critically low state!");
        break;
      default:
        break;
    }
  }

  if (data.mode)
  {
    orbek_core_msgs::Mode msg;
    msg.header = header;
    msg.mode = *data.mode;
    mode_pub.publish(msg);
  }

  // Any nonzero bind byte reports binding in progress.
  if (data.bind)
    publishBindStatus(*data.bind != 0);
}

void OrbekDriver::recordGyro(const XyzF64& gyro)
{
  std::lock_guard<std::mutex> lock(gyro_mutex);
  // Runs for every IMU block before the NaN check, so NaN gyro samples enter the ring too; a NaN
  // mean is then refused as large_mean by judgeGyroRing.
  recordGyroSample(gyro_ring, gyro_index, gyro_ring_started, gyro_ring_full, gyro);
}

void OrbekDriver::recvCmdVel(const geometry_msgs::Twist::ConstPtr& msg)
{
  // Narrowed to float for the packet; suppress is false, so cmd_vel never sets the
  // suppress-wireless bit.
  device->sendDataStreamCmdVel(static_cast<float>(msg->linear.x), static_cast<float>(msg->linear.y),
                               static_cast<float>(msg->angular.z), false);
}

void OrbekDriver::recvCmdVelRaw(const geometry_msgs::Twist::ConstPtr& msg)
{
  // Same as cmd_vel but sent with the raw velocity mode byte.
  device->sendDataStreamCmdVelRaw(static_cast<float>(msg->linear.x), static_cast<float>(msg->linear.y),
                                  static_cast<float>(msg->angular.z), false);
}

void OrbekDriver::recvCmdRelay(const std_msgs::Bool::ConstPtr& msg)
{
  device->sendDataStreamCmdRelay(msg->data);
}

void OrbekDriver::recvSuppressWireless(const std_msgs::Empty::ConstPtr& /*msg*/)
{
  device->sendDataStreamSuppressWireless();
}

void OrbekDriver::recvBindStart(const std_msgs::Empty::ConstPtr& /*msg*/)
{
  // bind_status is published only when the packet was written; a write failure leaves the last
  // latched value in place.
  if (device->sendDataStreamBindStart())
    publishBindStatus(true);
}

void OrbekDriver::recvBindStop(const std_msgs::Empty::ConstPtr& /*msg*/)
{
  if (device->sendDataStreamBindStop())
    publishBindStatus(false);
}

void OrbekDriver::recvSetWakeTime(const std_msgs::Time::ConstPtr& msg)
{
  // Only whole seconds are used and the nanoseconds are dropped; zero means clear the wake time.
  const uint32_t wake_time = msg->data.sec;
  if (wake_time != 0)
  {
    // The base clock is set from the host first, so the absolute wake time is measured against a
    // matching clock; any failed request returns without publishing or logging.
    if (!device->setTime(static_cast<uint32_t>(std::time(nullptr))) || !device->setWakeTime(wake_time))
      return;
    publishWakeTime(wake_time);
    ROS_INFO("Wake: %s", formatBaseTime(wake_time).c_str());
  }
  else
  {
    if (!device->setWakeTime(0))
      return;
    publishWakeTime(0);
    ROS_INFO("Wake time cleared.");
  }
}

bool OrbekDriver::srvImuCalibrate(std_srvs::Empty::Request& /*req*/, std_srvs::Empty::Response& /*res*/)
{
  // Returning false makes the service call fail; once the device is open the call succeeds even
  // when calibration is refused, and the outcome goes out on imu/is_calibrated instead.
  if (!device->isOpen())
    return false;

  ROS_INFO("Calibrating IMU...");
  bool calibrated = false;
  {
    // Held across the bias request so the read thread never sees a half-written bias or ring.
    std::lock_guard<std::mutex> lock(gyro_mutex);
    // A ring that has not wrapped since it was last restarted holds too few samples.
    if (!gyro_ring_full)
    {
      ROS_ERROR("Not enough data points ready for gyro calibration.");
    }
    else
    {
      const GyroRingSummary summary = summarizeGyroRing(gyro_ring);
      // Negating the mean gives the offset to add to later readings.
      const XyzF64 bias{ -summary.mean.x, -summary.mean.y, -summary.mean.z };
      switch (judgeGyroRing(summary))
      {
        case GyroBiasVerdict::extreme_sample:
          ROS_ERROR("Discarded bias due to large value in calibration: x: % 2.6f, y: % 2.6f, x: % 2.6f",
                    summary.extreme.x, summary.extreme.y, summary.extreme.z);
          break;
        case GyroBiasVerdict::large_mean:
          ROS_ERROR("Discarded large bias: x: % 2.6f, y: % 2.6f, x: % 2.6f", bias.x, bias.y, bias.z);
          break;
        case GyroBiasVerdict::accepted:
        {
          const XyzF64& previous = device->gyro_bias;
          ROS_INFO("Previous gyro bias:  x: % 2.6f, y: % 2.6f, x: % 2.6f", previous.x, previous.y, previous.z);
          ROS_INFO("Recording gyro bias: x: % 2.6f, y: % 2.6f, x: % 2.6f", bias.x, bias.y, bias.z);
          if (device->setGyroBias(bias))
          {
            // Restarting the ring makes the next calibration wait for a full ring of samples taken
            // after this bias.
            gyro_ring_full = false;
            gyro_ring_started = false;
            ROS_INFO("IMU calibration success.");
            calibrated = true;
          }
          else
          {
            ROS_ERROR("Failed to save new gyro bias.");
          }
          break;
        }
      }
    }
  }
  // A refused or failed calibration publishes false even though an earlier bias may still be
  // stored on the device.
  publishImuIsCalibrated(calibrated);
  return true;
}

bool OrbekDriver::srvImuClearCal(std_srvs::Empty::Request& /*req*/, std_srvs::Empty::Response& /*res*/)
{
  if (!device->isOpen())
    return false;

  bool cleared = false;
  {
    std::lock_guard<std::mutex> lock(gyro_mutex);
    // Zero is the bias that serviceDevice treats as uncalibrated.
    cleared = device->setGyroBias(XyzF64{ 0.0, 0.0, 0.0 });
  }
  if (cleared)
  {
    ROS_INFO("IMU calibration cleared.");
    publishImuIsCalibrated(false);
  }
  else
  {
    ROS_ERROR("Failed to save new gyro bias.");
  }
  return true;
}

bool OrbekDriver::srvGetMaxSpeed(orbek_core_msgs::GetMaxSpeed::Request& /*req*/,
                                 orbek_core_msgs::GetMaxSpeed::Response& res)
{
  // A missing or malformed reply fails the service call.
  return device->getMaxSpeed(res.linear, res.angular);
}

bool OrbekDriver::srvSetMaxSpeed(orbek_core_msgs::SetMaxSpeed::Request& req,
                                 orbek_core_msgs::SetMaxSpeed::Response& /*res*/)
{
  return device->setMaxSpeed(req.linear, req.angular);
}

void OrbekDriver::publishBindStatus(bool binding)
{
  std_msgs::Bool msg;
  msg.data = binding;
  bind_status_pub.publish(msg);
}

void OrbekDriver::publishImuIsCalibrated(bool calibrated)
{
  std_msgs::Bool msg;
  msg.data = calibrated;
  imu_is_calibrated_pub.publish(msg);
}

void OrbekDriver::publishWakeTime(uint32_t unix_seconds)
{
  std_msgs::Time msg;
  // Whole Unix seconds with zero nanoseconds; 0 is published when no wake time is set.
  msg.data = ros::Time(unix_seconds, 0);
  wake_time_pub.publish(msg);
}
}  // namespace orbek_driver
