/*
 * Turns QR-code sightings from one image into a planar robot pose and the messages that carry it.
 * Each code's text names a grid cell, its apparent perimeter gives its distance, and the camera
 * position is carried through the cell offset and the workcell placement into the parent frame.
 * The per-code results are then averaged, their spread is measured and the camera mounting is
 * removed before the estimate is packaged. Functions with out-pointers write them only on success.
 */
#include "pexilo/pose_estimation.h"

#include <cmath>

#include <ros/console.h>
#include <tf/transform_datatypes.h>

namespace pexilo
{
namespace
{

// Unit quaternion turning angle radians about z; angle = π/2 gives (0, 0, 0.7071, 0.7071).
tf::Quaternion rotationAboutZ(double angle)
{
  return tf::Quaternion(0.0, 0.0, std::sin(angle / 2.0), std::cos(angle / 2.0));
}

// Point on the normalised image plane (z = 1) seen at the given pixel.
tf::Vector3 normalisedPoint(const image_geometry::PinholeCameraModel& camera, double u, double v)
{
  const cv::Point3d ray = camera.projectPixelTo3dRay(cv::Point2d(u, v));
  return tf::Vector3(ray.x / ray.z, ray.y / ray.z, 0.0);
}

}  // namespace

bool isFinite(const tf::Vector3& v)
{
  return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

bool isFinite(const tf::Quaternion& q)
{
  return std::isfinite(q.x()) && std::isfinite(q.y()) && std::isfinite(q.z()) && std::isfinite(q.w());
}

// On an unknown grid id returns false with the outputs untouched. Cell (3, 2) at 0.04 m spacing
// gives the offset (0.12, 0.08, 0).
bool lookUpGrid(const std::vector<GridEntry>& database, const GridInfo& info, tf::Vector3* cellOffset,
                tf::Transform* workcellTransform, double* qrWidth)
{
  const GridEntry* entry = lookupGrid(database, info.grid);
  if (!entry)
    return false;
  *qrWidth = entry->qrWidth;
  *cellOffset = tf::Vector3(static_cast<double>(info.x) * entry->gridSpacing,
                            static_cast<double>(info.y) * entry->gridSpacing, 0.0);
  *workcellTransform = tf::Transform(rotationAboutZ(entry->yaw), tf::Vector3(entry->x, entry->y, 0.0));
  return true;
}

double quaternionYaw(const tf::Quaternion& q)
{
  return std::atan2(2.0 * (q.w() * q.z() + q.x() * q.y()), 1.0 - 2.0 * (q.y() * q.y() + q.z() * q.z()));
}

// Sums the x axis as each orientation turns it, so the mean survives the ±π seam: yaws 3.1 and
// -3.1 sum to about (-2, 0), a mean of ±π rather than 0.
double averageQuaternion2d(const std::vector<tf::Quaternion>& orientations)
{
  double sumX = 0.0;
  double sumY = 0.0;
  const tf::Vector3 unitX(1.0, 0.0, 0.0);
  for (const tf::Quaternion& q : orientations)
  {
    const tf::Vector3 heading = tf::quatRotate(q, unitX);
    sumX += heading.x();
    sumY += heading.y();
  }
  return std::atan2(sumY, sumX);
}

// std::fmod keeps the dividend's sign, so a turn is added and the value reduced again; the result
// lies in (-π, π]. Example: -7 → -0.7168 → 5.5664 → -0.7168.
double wrapAngle(double angle)
{
  const double turn = 2.0 * M_PI;
  double wrapped = std::fmod(std::fmod(angle, turn) + turn, turn);
  if (wrapped > M_PI)
    wrapped -= turn;
  return wrapped;
}

// Invalid only when fx, fy, cx and cy are all exactly zero.
bool cameraModelValid(const image_geometry::PinholeCameraModel& camera)
{
  return !(camera.fx() == 0.0 && camera.fy() == 0.0 && camera.cx() == 0.0 && camera.cy() == 0.0);
}

CodeOutcome estimateCode(const image_geometry::PinholeCameraModel& camera, const tf::Matrix3x3& cameraToRobot,
                         const std::vector<GridEntry>& database, const CodeObservation& code,
                         tf::Vector3* cameraPosition, tf::Quaternion* robotOrientation)
{
  const cv::Point3d centreRay = camera.projectPixelTo3dRay(cv::Point2d(code.centerX, code.centerY));
  // Undoes the code's image angle; the same rotation is the robot's heading relative to the grid.
  const tf::Quaternion codeRotation = rotationAboutZ(-code.angle);

  GridInfo info;
  if (!extractInfo(code.data, &info))
  {
    ROS_WARN("QR Code string not supported: '%s'", code.data.c_str());
    return CodeOutcome::UnsupportedText;
  }
  tf::Vector3 cellOffset;
  tf::Transform workcell;
  double qrWidth = 0.0;
  if (!lookUpGrid(database, info, &cellOffset, &workcell, &qrWidth))
  {
    ROS_WARN("Workcell '%s' not found in the database", info.grid.c_str());
    return CodeOutcome::UnknownWorkcell;
  }

  // Perimeter of the code on the normalised image plane, corners in the given order.
  tf::Vector3 corners[4];
  for (int j = 0; j < 4; ++j)
    corners[j] = normalisedPoint(camera, code.cornersX[j], code.cornersY[j]);
  double perimeter = 0.0;
  for (int j = 0; j < 4; ++j)
    perimeter += (corners[j] - corners[(j + 1) % 4]).length();

  // The code's side is qrWidth, so its distance along the centre ray scales with 4 w / L.
  const double scale = 4.0 * qrWidth / perimeter / centreRay.z;
  const tf::Vector3 codeInCamera(scale * centreRay.x, scale * centreRay.y, scale * centreRay.z);
  const tf::Vector3 codeToCamera = -(cameraToRobot * codeInCamera);

  // The cell offset is in grid axes, so it is added after the code rotation and before the
  // workcell transform.
  const tf::Vector3 position = workcell * (tf::quatRotate(codeRotation, codeToCamera) + cellOffset);
  const tf::Quaternion orientation = workcell.getRotation() * codeRotation;
  if (!isFinite(position) || !isFinite(orientation))
  {
    ROS_WARN("QR Code '%s' gives no finite pose, ignored", code.data.c_str());
    return CodeOutcome::NotFinite;
  }
  ROS_DEBUG("x: %0.5f, y: %0.5f, z: %0.5f, angle: %f", 100.0 * position.x(), 100.0 * position.y(),
            100.0 * position.z(), quaternionYaw(orientation));
  *cameraPosition = position;
  *robotOrientation = orientation;
  return CodeOutcome::Accepted;
}

// Fails without writing out when there are no codes or the lengths differ. Variances divide by n:
// x values of 1.00 and 1.02 give varX = 1e-4.
bool combineEstimates(const std::vector<tf::Vector3>& cameraPositions, const std::vector<tf::Quaternion>& orientations,
                      const tf::Vector3& cameraOffset, PoseEstimate* out)
{
  const std::size_t n = cameraPositions.size();
  if (n == 0 || orientations.size() != n)
    return false;
  const double perCode = 1.0 / static_cast<double>(n);

  tf::Vector3 mean(0.0, 0.0, 0.0);
  for (const tf::Vector3& p : cameraPositions)
    mean += p;
  mean *= perCode;

  double varX = 0.0;
  double varY = 0.0;
  for (const tf::Vector3& p : cameraPositions)
  {
    varX += (mean.x() - p.x()) * (mean.x() - p.x());
    varY += (mean.y() - p.y()) * (mean.y() - p.y());
  }
  varX *= perCode;
  varY *= perCode;

  // A pure z rotation, so the output carries no roll or pitch.
  const tf::Quaternion heading = rotationAboutZ(averageQuaternion2d(orientations));
  const double yaw = quaternionYaw(heading);
  double varYaw = 0.0;
  for (const tf::Quaternion& q : orientations)
  {
    // Wrapped so codes on either side of ±π stay close: yaws 3.1 and -3.1 around a mean of π give
    // d ≈ ±0.042.
    const double d = wrapAngle(yaw - quaternionYaw(q));
    varYaw += d * d;
  }
  varYaw *= perCode;

  // The averaged camera position less the camera's mounting offset, turned into the parent frame.
  const tf::Vector3 position = mean + tf::quatRotate(heading, -cameraOffset);

  ROS_DEBUG("stddev(x,y,yaw): (%0.4fmm,%0.4fmm,%0.4frad), x: %0.5fcm, y: %0.5fcm, z: %0.5fcm, angle: %frad",
            1000.0 * std::sqrt(varX), 1000.0 * std::sqrt(varY), std::sqrt(varYaw), 100.0 * position.x(),
            100.0 * position.y(), 100.0 * position.z(), yaw);
  if (!isFinite(position) || !std::isfinite(varX) || !std::isfinite(varY) || !std::isfinite(varYaw))
  {
    ROS_WARN("QR-code pose estimate is not finite, dropped");
    return false;
  }

  out->position = position;
  out->orientation = heading;
  out->yaw = yaw;
  out->varX = varX;
  out->varY = varY;
  out->varYaw = varYaw;
  out->codes = n;
  return true;
}

// Row-major 6×6 over (x, y, z, roll, pitch, yaw): 0, 7 and 35 hold the x, y and yaw variances,
// 5/30 and 11/31 the symmetric x-yaw and y-yaw pairs, and every other entry stays 0.
std::array<double, 36> poseCovariance(const PoseEstimate& estimate)
{
  std::array<double, 36> covariance{};
  covariance[0] = estimate.varX;
  covariance[7] = estimate.varY;
  covariance[35] = estimate.varYaw;
  covariance[5] = covariance[30] = estimate.varX * std::sin(estimate.yaw);
  covariance[11] = covariance[31] = estimate.varY * std::cos(estimate.yaw);
  return covariance;
}

geometry_msgs::PoseStamped toPoseStamped(const PoseEstimate& estimate, const ros::Time& stamp,
                                         const std::string& parent)
{
  geometry_msgs::PoseStamped pose;
  pose.header.stamp = stamp;
  pose.header.frame_id = parent;
  tf::pointTFToMsg(estimate.position, pose.pose.position);
  tf::quaternionTFToMsg(estimate.orientation.normalized(), pose.pose.orientation);
  return pose;
}

nav_msgs::Odometry toOdometry(const PoseEstimate& estimate, const ros::Time& stamp, const std::string& parent,
                              const std::string& frameId)
{
  nav_msgs::Odometry odom;
  odom.header.stamp = stamp;
  odom.header.frame_id = parent;
  odom.child_frame_id = frameId;
  tf::pointTFToMsg(estimate.position, odom.pose.pose.position);
  tf::quaternionTFToMsg(estimate.orientation.normalized(), odom.pose.pose.orientation);
  const std::array<double, 36> covariance = poseCovariance(estimate);
  // The twist and its covariance keep their zero defaults.
  std::copy(covariance.begin(), covariance.end(), odom.pose.covariance.begin());
  return odom;
}

tf::StampedTransform toTargetTransform(const PoseEstimate& estimate, const ros::Time& stamp,
                                       const std::string& parent, const std::string& frameId)
{
  return tf::StampedTransform(tf::Transform(estimate.orientation, estimate.position), stamp, parent, frameId);
}

}  // namespace pexilo
