// Shared test fixtures: workcell records and a workcell file, a camera and its mounting,
// detection arrays with a known answer, and the waiting helpers the node-level tests use.
#pragma once

#include <cmath>
#include <fstream>
#include <functional>
#include <string>

#include <geometry_msgs/TransformStamped.h>
#include <qrcode_msgs/QRCodeArray.h>
#include <ros/ros.h>

#include <pexilo/workcell_db.h>
#include <test_support/wait.h>

namespace pexilo_test
{

inline GridEntry workcellRecord(const std::string& id, double x, double y, double yaw, double width, double spacing,
                                uint32_t xcells, uint32_t ycells)
{
  GridEntry e;
  e.id = id;
  e.x = x;
  e.y = y;
  e.yaw = yaw;
  e.qrWidth = width;
  e.gridSpacing = spacing;
  e.xcells = xcells;
  e.ycells = ycells;
  return e;
}

// Two workcells: AB (2 x 1 cells) and CD (3 x 2 cells).
inline const char* workcellFile()
{
  return "- gridSpacing: 40\n"
         "  qrWidth: 30\n"
         "  x: 1.5\n"
         "  y: -2\n"
         "  yaw: 0.5\n"
         "  id: AB\n"
         "  xcells: 2\n"
         "  ycells: 1\n"
         "- gridSpacing: 50\n"
         "  qrWidth: 40\n"
         "  x: -1\n"
         "  y: 3\n"
         "  yaw: -1\n"
         "  id: CD\n"
         "  xcells: 3\n"
         "  ycells: 2\n";
}

inline void writeFile(const std::string& path, const std::string& content)
{
  std::ofstream out(path, std::ios::trunc);
  out << content;
}

inline std::string readFile(const std::string& path)
{
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lengths as the workcell file reader keeps them: millimetres parsed and divided in single precision.
inline double millimetres(float mm)
{
  return static_cast<double>(mm / 1000.0f);
}

// The node-level tests spin the global queue on their own thread while they wait.
using test_support::spinFor;
using test_support::spinUntil;

inline std::string stripSlash(const std::string& frame)
{
  return !frame.empty() && frame[0] == '/' ? frame.substr(1) : frame;
}

// Camera: 640 x 480, focal length 500 px, principal point (320, 240), frame "camera".
constexpr double kFocal = 500.0;
constexpr double kCx = 320.0;
constexpr double kCy = 240.0;

inline sensor_msgs::CameraInfo cameraInfo(double f = kFocal, double cx = kCx, double cy = kCy)
{
  sensor_msgs::CameraInfo info;
  info.header.frame_id = "camera";
  info.width = 640;
  info.height = 480;
  info.distortion_model = "plumb_bob";
  info.D = { 0, 0, 0, 0, 0 };
  info.K = { f, 0, cx, 0, f, cy, 0, 0, 1 };
  info.R = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
  info.P = { f, 0, cx, 0, 0, f, cy, 0, 0, 0, 1, 0 };
  return info;
}

// A code centred on the principal point, seen as a square of 100 px: its perimeter on the
// normalised image plane is 0.8, so it lies at 4 * qrWidth / 0.8 in front of the camera.
inline qrcode_msgs::QRCode centredCode(const std::string& text, float angle)
{
  qrcode_msgs::QRCode code;
  code.data = text;
  code.center_x = static_cast<float>(kCx);
  code.center_y = static_cast<float>(kCy);
  code.angle = angle;
  code.corners_x = { 270, 370, 370, 270 };
  code.corners_y = { 190, 190, 290, 290 };
  return code;
}

inline qrcode_msgs::QRCodeArray codeArray(const ros::Time& stamp)
{
  qrcode_msgs::QRCodeArray array;
  array.header.stamp = stamp;
  array.header.frame_id = "camera";
  array.camera_info = cameraInfo();
  array.camera_info.header.stamp = stamp;
  return array;
}

// Mounting of the camera on the robot used by the tests: no rotation, this offset.
constexpr double kMountX = 0.2;
constexpr double kMountY = 0.1;
constexpr double kMountZ = 0.3;

inline geometry_msgs::TransformStamped cameraMount()
{
  geometry_msgs::TransformStamped camera;
  camera.header.stamp = ros::Time::now();
  camera.header.frame_id = "base_footprint";
  camera.child_frame_id = "camera";
  camera.transform.translation.x = kMountX;
  camera.transform.translation.y = kMountY;
  camera.transform.translation.z = kMountZ;
  camera.transform.rotation.w = 1.0;
  return camera;
}

// Two codes of workcell AB, cells (0, 0) and (1, 0), detected at angles +0.1 and -0.1 rad.
inline qrcode_msgs::QRCodeArray twoCodeArray(const ros::Time& stamp)
{
  qrcode_msgs::QRCodeArray array = codeArray(stamp);
  array.qrcodes.push_back(centredCode("AB000000", 0.1f));
  array.qrcodes.push_back(centredCode("qAB-001-000-", -0.1f));
  return array;
}

// What the localisation must make of twoCodeArray.
struct Expected
{
  double x, y, z, yaw;
  double varX, varY, varYaw;
};

inline Expected twoCodeExpected()
{
  const double spacing = millimetres(40), width = millimetres(30);
  const double gridYaw = 0.5, angle = static_cast<double>(0.1f);
  // Camera positions: the workcell origin plus the turned cell offset, the code 5 * width below.
  const double x0 = 1.5, y0 = -2.0;
  const double x1 = 1.5 + spacing * std::cos(gridYaw), y1 = -2.0 + spacing * std::sin(gridYaw);
  const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2, mz = -5 * width;
  Expected e;
  e.yaw = gridYaw;  // the two headings gridYaw - angle and gridYaw + angle average to gridYaw
  e.x = mx - (std::cos(e.yaw) * kMountX - std::sin(e.yaw) * kMountY);
  e.y = my - (std::sin(e.yaw) * kMountX + std::cos(e.yaw) * kMountY);
  e.z = mz - kMountZ;
  e.varX = std::pow((x1 - x0) / 2, 2);
  e.varY = std::pow((y1 - y0) / 2, 2);
  e.varYaw = angle * angle;
  return e;
}

}  // namespace pexilo_test
