/*
 * Holds the pure arithmetic of the servo. The goal's offset is rotated into the base frame using
 * the base yaw taken from the quaternion's z and w parts. The result is scaled by the gains,
 * capped in speed, and then approached from the previous command under the acceleration limits.
 * The minimum-speed lift is a separate last step, and the remaining functions check inputs and
 * pick fallbacks.
 */
#include "orbek_servo/servo_law.h"

#include <cmath>

namespace orbek_servo
{
namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

bool odometryFresh(double age_seconds)
{
  // Written as not-greater, so 0.5 s is fresh and 0.51 s is stale; a negative age also counts as
  // fresh.
  return !(age_seconds > kMaxOdometryAge);
}

double yawOf(double qz, double qw)
{
  // Assumes a rotation about z only; qz = qw = sqrt(0.5) gives atan2(1, 0) = pi/2.
  return std::atan2(2.0 * qw * qz, 1.0 - 2.0 * qz * qz);
}

double wrapAngle(double angle)
{
  // fmod keeps the sign of its input, so the second fmod after adding 2pi lands in [0, 2pi); 3pi/2
  // becomes -pi/2 and -pi becomes pi.
  double wrapped = std::fmod(std::fmod(angle, kTwoPi) + kTwoPi, kTwoPi);
  if (wrapped > kPi)
    wrapped -= kTwoPi;
  return wrapped;
}

bool isFinitePose(const PlanarPose& pose)
{
  return std::isfinite(pose.x) && std::isfinite(pose.y) && std::isfinite(pose.qz) && std::isfinite(pose.qw);
}

PoseError poseErrorInBase(const PlanarPose& base, const PlanarPose& goal)
{
  const double dx = goal.x - base.x;
  const double dy = goal.y - base.y;
  // Cosine and sine of the base heading, from the yaw part of its quaternion.
  const double ch = base.qw * base.qw - base.qz * base.qz;
  const double sh = 2.0 * base.qw * base.qz;

  PoseError error;
  // Rotates the offset by minus the base yaw: with the base at yaw pi/2 (ch 0, sh 1), a goal at dx
  // 0, dy 1 is 1 forward and 0 sideways.
  error.forward = dx * ch + dy * sh;
  error.sideways = dy * ch - dx * sh;
  error.heading = wrapAngle(yawOf(goal.qz, goal.qw) - yawOf(base.qz, base.qw));
  return error;
}

double distanceToGoal(const PoseError& error)
{
  return std::sqrt(error.forward * error.forward + error.sideways * error.sideways);
}

double angleToGoal(const PoseError& error)
{
  return std::fabs(error.heading);
}

PlanarVelocity proportionalCommand(const PoseError& error, const ServoGains& gains)
{
  return { gains.kx * error.forward, gains.ky * error.sideways, gains.kpsi * error.heading };
}

PlanarVelocity limitSpeed(const PlanarVelocity& command, double max_v, double max_pdot)
{
  PlanarVelocity limited = command;
  // vx 0.3, vy 0.4 has speed 0.5; with max_v 0.3 it becomes 0.18, 0.24.
  if (std::sqrt(command.vx * command.vx + command.vy * command.vy) > max_v)
  {
    const double direction = std::atan2(command.vy, command.vx);
    limited.vx = max_v * std::cos(direction);
    limited.vy = max_v * std::sin(direction);
  }
  if (std::fabs(command.wz) > max_pdot)
    limited.wz = command.wz > 0.0 ? max_pdot : -max_pdot;
  return limited;
}

PlanarVelocity limitAcceleration(const PlanarVelocity& previous, const PlanarVelocity& wanted, double dt,
                                 double lat_accel_limit, double rot_accel_limit)
{
  PlanarVelocity next = previous;

  const double ax = (wanted.vx - previous.vx) / dt;
  const double ay = (wanted.vy - previous.vy) / dt;
  const double a = std::sqrt(ax * ax + ay * ay);
  // From rest towards vx 0.3 with dt 0.02 and a limit of 0.1, a is 15, so vx moves by only 0.002
  // this step.
  if (a <= lat_accel_limit)
  {
    next.vx = wanted.vx;
    next.vy = wanted.vy;
  }
  else
  {
    // a > limit >= 0 here, so the direction (ax, ay)/a is well defined.
    next.vx += (ax / a) * lat_accel_limit * dt;
    next.vy += (ay / a) * lat_accel_limit * dt;
  }

  const double aw = (wanted.wz - previous.wz) / dt;
  if (std::fabs(aw) < rot_accel_limit)
    next.wz = wanted.wz;
  else
    next.wz += aw >= 0.0 ? rot_accel_limit * dt : -rot_accel_limit * dt;

  return next;
}

PlanarVelocity applyMinimumSpeed(const PlanarVelocity& command, double min_v)
{
  PlanarVelocity lifted = command;
  const double speed = std::sqrt(command.vx * command.vx + command.vy * command.vy);
  // A zero speed is left at zero so that a stop stays a stop; a speed of 0.01 with min_v 0.02
  // becomes 0.02.
  if (speed > 0.0 && speed < min_v)
  {
    const double direction = std::atan2(command.vy, command.vx);
    lifted.vx = min_v * std::cos(direction);
    lifted.vy = min_v * std::sin(direction);
  }
  return lifted;
}

bool goalReached(double dist_to_goal, double angle_to_goal, double pos_tolerance, double angle_tolerance)
{
  return pos_tolerance > dist_to_goal && angle_tolerance > angle_to_goal;
}

double toleranceOrDefault(double requested, double default_tolerance)
{
  return requested < kToleranceFloor ? default_tolerance : requested;
}

double usableControlRate(double requested_rate)
{
  return std::isfinite(requested_rate) && requested_rate > 0.0 ? requested_rate : kFallbackControlRate;
}

double finiteOr(double value, double in_force)
{
  return std::isfinite(value) ? value : in_force;
}
}  // namespace orbek_servo
