// Arithmetic of the omni-base pose servo, free of ROS so that it can be tested on its own.
#ifndef ORBEK_SERVO_SERVO_LAW_H
#define ORBEK_SERVO_SERVO_LAW_H

namespace orbek_servo
{
// Planar pose: position and the z and w components of the orientation quaternion (only the yaw
// part of the quaternion is used).
struct PlanarPose
{
  double x = 0.0;
  double y = 0.0;
  double qz = 0.0;
  double qw = 1.0;
};

// Pose error as seen from the base: forward and sideways in the base frame, heading in (-pi, pi].
struct PoseError
{
  double forward = 0.0;
  double sideways = 0.0;
  double heading = 0.0;
};

// Planar velocity command in the base frame.
struct PlanarVelocity
{
  double vx = 0.0;
  double vy = 0.0;
  double wz = 0.0;
};

struct ServoGains
{
  double kx = 0.0;
  double ky = 0.0;
  double kpsi = 0.0;
};

constexpr double kMaxOdometryAge = 0.5;          // s
constexpr double kDefaultPosTolerance = 0.02;    // m
constexpr double kDefaultAngleTolerance = 0.017; // rad
constexpr double kToleranceFloor = 1e-6;         // a goal tolerance below this means the default
constexpr double kFallbackControlRate = 50.0;    // Hz

// Odometry exactly kMaxOdometryAge old is still good.
bool odometryFresh(double age_seconds);

// Yaw of a quaternion about the vertical axis.
double yawOf(double qz, double qw);

// Wraps an angle into (-pi, pi].
double wrapAngle(double angle);

// Every component finite.
bool isFinitePose(const PlanarPose& pose);

// Error of the goal relative to the base, both poses in one frame.
PoseError poseErrorInBase(const PlanarPose& base, const PlanarPose& goal);

double distanceToGoal(const PoseError& error);
double angleToGoal(const PoseError& error);

PlanarVelocity proportionalCommand(const PoseError& error, const ServoGains& gains);

// Caps the planar speed at max_v (keeping the direction) and the yaw rate at max_pdot.
PlanarVelocity limitSpeed(const PlanarVelocity& command, double max_v, double max_pdot);

// Steps from the previous command towards the wanted one, changing the planar part by at most
// lat_accel_limit*dt and the yaw rate by at most rot_accel_limit*dt.
PlanarVelocity limitAcceleration(const PlanarVelocity& previous, const PlanarVelocity& wanted, double dt,
                                 double lat_accel_limit, double rot_accel_limit);

// Lifts a non-zero planar part slower than min_v to min_v in its own direction; the yaw rate is kept.
PlanarVelocity applyMinimumSpeed(const PlanarVelocity& command, double min_v);

// Both errors strictly below their tolerances.
bool goalReached(double dist_to_goal, double angle_to_goal, double pos_tolerance, double angle_tolerance);

// A goal tolerance below kToleranceFloor (zero and negatives included) selects the default.
double toleranceOrDefault(double requested, double default_tolerance);

// The rate itself when positive and finite, else kFallbackControlRate.
double usableControlRate(double requested_rate);

// A reconfigured value that is not finite keeps the value in force.
double finiteOr(double value, double in_force);
}  // namespace orbek_servo

#endif  // ORBEK_SERVO_SERVO_LAW_H
