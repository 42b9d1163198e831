// Robot pose from the QR codes of one camera image.
//
// Each code names a workcell cell (qr_text.h); with the workcell's surveyed pose, spacing and
// code width (workcell_db.h), the code's apparent size and in-image angle give one estimate
// of the camera position and of the robot heading in the workcells' parent frame. The
// estimates are averaged, their spread becomes the covariance. Everything here is free of ROS
// I/O apart from log lines, so the node only looks up the camera transform and publishes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <geometry_msgs/PoseStamped.h>
#include <image_geometry/pinhole_camera_model.h>
#include <nav_msgs/Odometry.h>
#include <ros/time.h>
#include <tf/transform_datatypes.h>

#include "pexilo/qr_text.h"
#include "pexilo/workcell_db.h"

namespace pexilo
{

// First record with exactly this id, const or not as the database is; null when there is none.
template <class Database>
auto lookupGrid(Database& database, const std::string& id) -> decltype(&database.front())
{
  for (auto& entry : database)
    if (entry.id == id)
      return &entry;
  return nullptr;
}

// No component is NaN or infinite.
bool isFinite(const tf::Vector3& v);
bool isFinite(const tf::Quaternion& q);

// Geometry of the code's cell: its offset in the grid frame, the grid frame in the parent frame,
// and the printed code width. False (outputs untouched) when the workcell is unknown.
bool lookUpGrid(const std::vector<GridEntry>& database, const GridInfo& info, tf::Vector3* cellOffset,
                tf::Transform* workcellTransform, double* qrWidth);

// atan2(2(wz + xy), 1 - 2(y^2 + z^2)).
double quaternionYaw(const tf::Quaternion& q);
// Circular mean of the headings (mean of the turned unit x axes); 0 for an empty list.
double averageQuaternion2d(const std::vector<tf::Quaternion>& orientations);
// Angle into (-pi, pi].
double wrapAngle(double angle);

// False when the projection's fx, fy, cx and cy are all 0 (no calibration).
bool cameraModelValid(const image_geometry::PinholeCameraModel& camera);

// One detected code, in pixels of the rectified image.
struct CodeObservation
{
  const std::string& data;
  double centerX;
  double centerY;
  double angle;            // in-image rotation, radians
  const int32_t* cornersX; // four corners, in order around the code
  const int32_t* cornersY;
};

enum class CodeOutcome
{
  Accepted,
  UnsupportedText,  // no text form matches
  UnknownWorkcell,  // workcell not in the database
  NotFinite,        // degenerate corners or camera model: no usable estimate
};

// Camera position and robot orientation in the parent frame from one code. `cameraToRobot`
// turns camera axes into robot axes. Logs the warning of a rejected code.
CodeOutcome estimateCode(const image_geometry::PinholeCameraModel& camera, const tf::Matrix3x3& cameraToRobot,
                         const std::vector<GridEntry>& database, const CodeObservation& code,
                         tf::Vector3* cameraPosition, tf::Quaternion* robotOrientation);

struct PoseEstimate
{
  tf::Vector3 position;       // robot position in the parent frame
  tf::Quaternion orientation; // robot orientation, rotation about z only
  double yaw = 0.0;           // heading of `orientation`
  double varX = 0.0;          // population variances of the per-code estimates
  double varY = 0.0;
  double varYaw = 0.0;
  std::size_t codes = 0;      // codes that contributed
};

// Averages the per-code estimates; `cameraOffset` is the camera's position in the robot frame.
// False when the lists are empty or the result is not finite.
bool combineEstimates(const std::vector<tf::Vector3>& cameraPositions, const std::vector<tf::Quaternion>& orientations,
                      const tf::Vector3& cameraOffset, PoseEstimate* out);

// Whole estimation for a list of codes: any container whose elements have the fields of
// qrcode_msgs/QRCode (data, center_x, center_y, angle, corners_x[4], corners_y[4]).
// `cameraToRobot` maps camera-frame points into the robot frame. False: nothing to publish.
// `outcomes`, when given, receives one entry per code.
template <class Codes>
bool estimatePose(const image_geometry::PinholeCameraModel& camera, const tf::Transform& cameraToRobot,
                  const std::vector<GridEntry>& database, const Codes& codes, PoseEstimate* out,
                  std::vector<CodeOutcome>* outcomes = nullptr)
{
  std::vector<tf::Vector3> positions;
  std::vector<tf::Quaternion> orientations;
  positions.reserve(codes.size());
  orientations.reserve(codes.size());
  const tf::Matrix3x3& rotation = cameraToRobot.getBasis();
  for (const auto& code : codes)
  {
    const CodeObservation observation{ code.data, code.center_x, code.center_y, code.angle,
                                       code.corners_x.data(), code.corners_y.data() };
    tf::Vector3 position;
    tf::Quaternion orientation;
    const CodeOutcome outcome = estimateCode(camera, rotation, database, observation, &position, &orientation);
    if (outcomes)
      outcomes->push_back(outcome);
    if (outcome == CodeOutcome::Accepted)
    {
      positions.push_back(position);
      orientations.push_back(orientation);
    }
  }
  if (positions.empty())
    return false;
  return combineEstimates(positions, orientations, cameraToRobot.getOrigin(), out);
}

// Plain detected code for callers without the message type (tests, tools).
struct CodeDetection
{
  std::string data;
  float center_x = 0.0f;
  float center_y = 0.0f;
  float angle = 0.0f;
  std::array<int32_t, 4> corners_x{};
  std::array<int32_t, 4> corners_y{};
};

// Pose covariance of "odom" (6x6 row-major; x, y, z, rot x, rot y, rot z).
std::array<double, 36> poseCovariance(const PoseEstimate& estimate);

geometry_msgs::PoseStamped toPoseStamped(const PoseEstimate& estimate, const ros::Time& stamp,
                                         const std::string& parent);
nav_msgs::Odometry toOdometry(const PoseEstimate& estimate, const ros::Time& stamp, const std::string& parent,
                              const std::string& frameId);
// The estimate as the transform from `parent` to the robot frame `frameId`.
tf::StampedTransform toTargetTransform(const PoseEstimate& estimate, const ros::Time& stamp,
                                       const std::string& parent, const std::string& frameId);

}  // namespace pexilo
