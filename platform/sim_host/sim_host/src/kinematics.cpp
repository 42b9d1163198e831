/*
 * Plain functions that turn a body-frame planar twist into world motion, all from the yaw of the
 * pose. They check incoming commands, integrate the pose along its exact arc, and give the
 * matching world velocities.
 */
#include <sim_host/kinematics.h>

#include <cmath>

namespace sim_host
{
bool planarTwistOf(const ignition::math::Vector3d& linear, const ignition::math::Vector3d& angular, PlanarTwist& twist)
{
  for (const double value : { linear.X(), linear.Y(), linear.Z(), angular.X(), angular.Y(), angular.Z() })
    if (!std::isfinite(value))
      return false;
  twist = PlanarTwist{ linear.X(), linear.Y(), angular.Z() };
  return true;
}

ignition::math::Pose3d integrate(const ignition::math::Pose3d& pose, const PlanarTwist& twist, double dt)
{
  const ignition::math::Vector3d euler = pose.Rot().Euler();
  const double yaw0 = euler.Z();
  const double yaw1 = yaw0 + twist.wz * dt;
  // Integral of the heading's rotation over the step: (c, s) such that the displacement is
  // (vx*c - vy*s, vx*s + vy*c).
  double c = 0.0;
  double s = 0.0;
  // For a near-zero turn the arc formulas would divide by a tiny wz, so the straight line along
  // yaw0 is used.
  if (std::abs(twist.wz * dt) < 1e-9)
  {
    c = std::cos(yaw0) * dt;
    s = std::sin(yaw0) * dt;
  }
  else
  {
    // Integrals of the heading's cosine and sine over the step. Example: yaw0 = 0, vx = 1, wz =
    // pi/2, dt = 1 gives c = s = 2/pi, about 0.64, a quarter circle of radius 2/pi.
    c = (std::sin(yaw1) - std::sin(yaw0)) / twist.wz;
    s = (std::cos(yaw0) - std::cos(yaw1)) / twist.wz;
  }
  const ignition::math::Vector3d position(pose.Pos().X() + twist.vx * c - twist.vy * s,
                                          pose.Pos().Y() + twist.vx * s + twist.vy * c, pose.Pos().Z());
  // Yaw is not wrapped; the quaternion absorbs any multiple of 2*pi.
  return ignition::math::Pose3d(position, ignition::math::Quaterniond(euler.X(), euler.Y(), yaw1));
}

ignition::math::Vector3d worldLinearVelocity(const ignition::math::Pose3d& pose, const PlanarTwist& twist)
{
  const double yaw = pose.Rot().Euler().Z();
  // Only yaw rotates the body velocity, so the vertical component is always zero.
  return ignition::math::Vector3d(twist.vx * std::cos(yaw) - twist.vy * std::sin(yaw),
                                  twist.vx * std::sin(yaw) + twist.vy * std::cos(yaw), 0.0);
}

ignition::math::Vector3d worldAngularVelocity(const PlanarTwist& twist)
{
  return ignition::math::Vector3d(0.0, 0.0, twist.wz);
}

}  // namespace sim_host
