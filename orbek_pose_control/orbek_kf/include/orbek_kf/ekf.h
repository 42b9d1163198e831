#ifndef ORBEK_KF_EKF_H
#define ORBEK_KF_EKF_H

#include <Eigen/Core>
#include <geometry_msgs/PoseStamped.h>
#include <geometry_msgs/TwistStamped.h>
#include <nav_msgs/Odometry.h>
#include <ros/time.h>

namespace orbek_kf
{
/// Planar state: px, py, vx, vy (odometry frame), qw, qz (heading quaternion), wz (yaw rate).
using StateVector = Eigen::Matrix<double, 7, 1>;
/// Covariance of a StateVector, or Jacobian of the motion model.
using StateMatrix = Eigen::Matrix<double, 7, 7>;

/// Process and measurement noise; each value enters the filter as it stands, never squared.
struct NoiseParameters
{
  double q_acc = 1000.0;
  double q_yaw = 0.1;
  double r_pos = 5.0;
  double r_angle = 1.0;
  double r_vel = 1.0;
  double r_yaw = 1.0;
};

/// Signed difference a - b in seconds, whole seconds plus nanoseconds, for any pair of stamps
/// (ros::Duration would throw beyond its 32-bit range).
double stampDifference(const ros::Time& a, const ros::Time& b);

/// Extended Kalman filter over the planar state with a constant velocity, constant yaw rate model.
/// Filter states travel as nav_msgs/Odometry, so stored and published states are the same objects;
/// the covariance travels beside them. No ROS I/O: it can be built and stepped without a node.
class Ekf
{
public:
  /// Largest |dt| between a measurement and the state it applies to before it is dropped.
  static constexpr double kStaleStampLimit = 10.0;

  NoiseParameters noise;

  /// Motion model over dt: x_pred and its Jacobian F.
  void propagateState(double dt, const StateVector& x, StateVector& x_pred, StateMatrix& F) const;

  /// P becomes F P F' + Q(dt); Q is linear in the signed dt, so a backward step removes noise.
  void propagateCov(double dt, const StateMatrix& F, StateMatrix& P) const;

  /// Reads x from the state's fields, then predicts x_pred and P_pred by dt.
  void statePrediction(const nav_msgs::Odometry& state, const StateMatrix& P, double dt, StateVector& x,
                       StateVector& x_pred, StateMatrix& P_pred) const;

  /// Prediction to the fix's stamp and correction by the absolute pose. out and P_out may be prev
  /// and P_prev themselves. Returns false when the fix gives a non-finite state: it is dropped and
  /// out is prev unchanged, stamp included.
  bool stepEkf(const geometry_msgs::PoseStamped& meas, const nav_msgs::Odometry& prev, const StateMatrix& P_prev,
               nav_msgs::Odometry& out, StateMatrix& P_out) const;

  /// Prediction to the measurement's stamp and correction by the velocity measured in the base
  /// frame. out and P_out may be prev and P_prev themselves.
  void stepEkf(const geometry_msgs::TwistStamped& meas, const nav_msgs::Odometry& prev, const StateMatrix& P_prev,
               nav_msgs::Odometry& out, StateMatrix& P_out) const;
};

/// Writes the seven state fields into an odometry message with the heading pair normalised. A pair
/// too small to normalise keeps the fallback heading (fallback_qw, fallback_qz) instead.
void writeState(const StateVector& x, double fallback_qw, double fallback_qz, nav_msgs::Odometry& out);

/// Reads the seven state fields of an odometry message.
StateVector readState(const nav_msgs::Odometry& state);

}  // namespace orbek_kf

#endif  // ORBEK_KF_EKF_H
