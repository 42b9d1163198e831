/*
 * Implements the filter arithmetic behind both measurement steps. Each step takes dt as the gap
 * between the measurement's stamp and the previous state's stamp; if that gap is stale, the state
 * is only restamped. Otherwise the step reads the seven fields from the odometry message, predicts
 * them with the constant velocity, constant yaw rate model, and runs one shared Kalman correction
 * with a pose- or velocity-specific measurement model. The corrected vector goes back through
 * writeState, which renormalises the heading pair, and a non-finite result is never written.
 * Beyond the noise parameters, nothing is kept between calls.
 */
#include "orbek_kf/ekf.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <Eigen/LU>
#include <ros/console.h>

namespace orbek_kf
{
namespace
{
/// Carries prev over unchanged but for the measurement's stamp; the measurement is dropped.
void carryOver(const ros::Time& meas_stamp, const nav_msgs::Odometry& prev, const StateMatrix& P_prev,
               nav_msgs::Odometry& out, StateMatrix& P_out)
{
  out = prev;
  out.header.stamp = meas_stamp;
  P_out = P_prev;
}

/// Stale-stamp rule: a measurement too far in time from its state only moves the state's stamp.
bool carriedOverStale(double dt, const ros::Time& meas_stamp, const nav_msgs::Odometry& prev,
                      const StateMatrix& P_prev, nav_msgs::Odometry& out, StateMatrix& P_out)
{
  // Example: a measurement stamped 12 s after the state gives |dt| = 12 > 10, so it only moves the
  // stamp. At exactly 10 s it is still predicted and corrected.
  if (!(std::abs(dt) > Ekf::kStaleStampLimit))
    return false;
  ROS_WARN("Time stamp really old (%f), setting to (%f)", prev.header.stamp.toSec(), meas_stamp.toSec());
  carryOver(meas_stamp, prev, P_prev, out, P_out);
  return true;
}

/// Kalman update with measurement Jacobian H, innovation y and diagonal measurement noise r.
template <int M>
void correct(const StateVector& x_pred, const StateMatrix& P_pred, const Eigen::Matrix<double, M, 7>& H,
             const Eigen::Matrix<double, M, 1>& y, const Eigen::Matrix<double, M, 1>& r, StateVector& x_new,
             StateMatrix& P_new)
{
  Eigen::Matrix<double, M, M> S = H * P_pred * H.transpose();
  // This forms S = H P H' + diag(r). The gain K = P H' S^-1 below weighs each innovation component
  // against its own noise.
  S.diagonal() += r;
  const Eigen::Matrix<double, M, M> S_inv = S.partialPivLu().inverse();
  const Eigen::Matrix<double, 7, M> K = P_pred * H.transpose() * S_inv;
  x_new = x_pred + K * y;
  P_new = (StateMatrix::Identity() - K * H) * P_pred;
}

/// A corrected state that is not finite would poison every later step and the published odometry.
bool nonFinite(const StateVector& x_new, const StateMatrix& P_new, const ros::Time& meas_stamp)
{
  if (x_new.allFinite() && P_new.allFinite())
    return false;
  ROS_WARN("Measurement at (%f) gives a non-finite state, dropping it", meas_stamp.toSec());
  return true;
}
}  // namespace

double stampDifference(const ros::Time& a, const ros::Time& b)
{
  constexpr int64_t kNanosecondsPerSecond = 1000000000;
  // toNSec is unsigned, so both stamps are cast to signed before subtracting; a backward gap then
  // comes out negative instead of wrapping.
  const int64_t ns = static_cast<int64_t>(a.toNSec()) - static_cast<int64_t>(b.toNSec());
  int64_t sec = ns / kNanosecondsPerSecond;
  int64_t nsec = ns % kNanosecondsPerSecond;
  // C++ division truncates toward zero, so a negative remainder borrows from the seconds. Example:
  // ns = -1.5e9 gives sec -1 and nsec -5e8, then sec -2 and nsec 5e8, returning -1.5.
  if (nsec < 0)
  {
    nsec += kNanosecondsPerSecond;
    --sec;
  }
  return static_cast<double>(sec) + static_cast<double>(nsec) * 1e-9;
}

StateVector readState(const nav_msgs::Odometry& state)
{
  StateVector x;
  x << state.pose.pose.position.x, state.pose.pose.position.y, state.twist.twist.linear.x,
      state.twist.twist.linear.y, state.pose.pose.orientation.w, state.pose.pose.orientation.z,
      state.twist.twist.angular.z;
  return x;
}

void writeState(const StateVector& x, double fallback_qw, double fallback_qz, nav_msgs::Odometry& out)
{
  double qw = x(4);
  double qz = x(5);
  double n = std::sqrt(qw * qw + qz * qz);
  // The test is negated so that a NaN norm also falls back. min() is the smallest normal double,
  // so a zero or subnormal pair counts as no heading.
  if (!(n >= std::numeric_limits<double>::min()))
  {
    // No heading left to normalise: keep the one the step started from.
    qw = fallback_qw;
    qz = fallback_qz;
    n = std::sqrt(qw * qw + qz * qz);
    if (!(n >= std::numeric_limits<double>::min()))
    {
      // Both pairs are degenerate, so the heading becomes the identity rotation (yaw 0).
      qw = 1.0;
      qz = 0.0;
      n = 1.0;
    }
  }
  out.pose.pose.position.x = x(0);
  out.pose.pose.position.y = x(1);
  out.twist.twist.linear.x = x(2);
  out.twist.twist.linear.y = x(3);
  out.pose.pose.orientation.w = qw / n;
  out.pose.pose.orientation.z = qz / n;
  out.twist.twist.angular.z = x(6);
}

void Ekf::propagateState(double dt, const StateVector& x, StateVector& x_pred, StateMatrix& F) const
{
  // a = dt/2 comes from the quaternion derivative 0.5 q (0,0,0,wz), integrated in one Euler step.
  // For a yaw-only quaternion this gives the qw and qz updates below.
  const double a = 0.5 * dt;
  const double px = x(0), py = x(1), vx = x(2), vy = x(3), qw = x(4), qz = x(5), wz = x(6);

  x_pred(0) = px + vx * dt;
  x_pred(1) = py + vy * dt;
  x_pred(2) = vx;
  x_pred(3) = vy;
  // The step grows |q| by the factor sqrt(1 + (a wz)^2) rather than keeping it at 1; writeState
  // renormalises after the correction.
  x_pred(4) = qw - a * qz * wz;
  x_pred(5) = qz + a * qw * wz;
  x_pred(6) = wz;

  F.setIdentity();
  F(0, 2) = dt;
  F(1, 3) = dt;
  // These four entries are the partial derivatives of the qw and qz updates with respect to qz,
  // wz, qw and wz respectively.
  F(4, 5) = -a * wz;
  F(4, 6) = -a * qz;
  F(5, 4) = a * wz;
  F(5, 6) = a * qw;
}

void Ekf::propagateCov(double dt, const StateMatrix& F, StateMatrix& P) const
{
  StateVector q;
  // Position and heading get a tenth of the acceleration and yaw noise, while velocity and yaw
  // rate get the full value. Example: q_acc = 1000 and dt = 0.02 add 2 to the px and py variances
  // and 20 to the vx and vy variances.
  q << 0.1 * noise.q_acc, 0.1 * noise.q_acc, noise.q_acc, noise.q_acc, 0.1 * noise.q_yaw, 0.1 * noise.q_yaw,
      noise.q_yaw;
  // F P is stored first because P is both input and output. Once FP holds its own copy, noalias
  // can write P directly.
  const StateMatrix FP = F * P;
  P.noalias() = FP * F.transpose();
  P.diagonal() += dt * q;
}

void Ekf::statePrediction(const nav_msgs::Odometry& state, const StateMatrix& P, double dt, StateVector& x,
                          StateVector& x_pred, StateMatrix& P_pred) const
{
  x = readState(state);
  // P_pred starts as a copy so that propagateCov can work on it in place while P stays untouched.
  P_pred = P;
  StateMatrix F;
  propagateState(dt, x, x_pred, F);
  propagateCov(dt, F, P_pred);
}

bool Ekf::stepEkf(const geometry_msgs::PoseStamped& meas, const nav_msgs::Odometry& prev, const StateMatrix& P_prev,
                  nav_msgs::Odometry& out, StateMatrix& P_out) const
{
  const double dt = stampDifference(meas.header.stamp, prev.header.stamp);
  if (carriedOverStale(dt, meas.header.stamp, prev, P_prev, out, P_out))
    return true;

  StateVector x, x_pred;
  StateMatrix P_pred;
  statePrediction(prev, P_prev, dt, x, x_pred, P_pred);

  // The heading is fused as the (cosine, sine) pair of the measured heading, so nothing wraps.
  const double mw = meas.pose.orientation.w;
  const double mz = meas.pose.orientation.z;
  const double qw = x_pred(4), qz = x_pred(5);
  // Only the w and z components of the fix are read, so any roll or pitch it carries has no
  // effect.
  const Eigen::Vector4d z(meas.pose.position.x, meas.pose.position.y, mw * mw - mz * mz, 2.0 * mw * mz);
  const Eigen::Vector4d h(x_pred(0), x_pred(1), qw * qw - qz * qz, 2.0 * qw * qz);

  Eigen::Matrix<double, 4, 7> H = Eigen::Matrix<double, 4, 7>::Zero();
  H(0, 0) = 1.0;
  H(1, 1) = 1.0;
  // Rows 2 and 3 hold the derivatives of qw^2 - qz^2 and 2 qw qz with respect to qw and qz.
  H(2, 4) = 2.0 * qw;
  H(2, 5) = -2.0 * qz;
  H(3, 4) = 2.0 * qz;
  H(3, 5) = 2.0 * qw;
  const Eigen::Vector4d r(noise.r_pos, noise.r_pos, noise.r_angle, noise.r_angle);

  StateVector x_new;
  StateMatrix P_new;
  correct<4>(x_pred, P_pred, H, z - h, r, x_new, P_new);
  if (nonFinite(x_new, P_new, meas.header.stamp))
  {
    // A dropped fix leaves the state as it was, stamp included: it is no evidence of anything.
    if (&out != &prev)
    {
      // When out is prev, it already holds the old state, so nothing is copied.
      out = prev;
      P_out = P_prev;
    }
    return false;
  }

  // The heading read before prediction is the fallback if the correction drives the pair to zero.
  const double prev_qw = x(4), prev_qz = x(5);
  // The pose step takes seq, stamp and frame from the fix itself; child_frame_id is left as prev
  // had it.
  out.header.seq = meas.header.seq;
  out.header.stamp = meas.header.stamp;
  out.header.frame_id = meas.header.frame_id;
  writeState(x_new, prev_qw, prev_qz, out);
  P_out = P_new;
  return true;
}

void Ekf::stepEkf(const geometry_msgs::TwistStamped& meas, const nav_msgs::Odometry& prev, const StateMatrix& P_prev,
                  nav_msgs::Odometry& out, StateMatrix& P_out) const
{
  const double dt = stampDifference(meas.header.stamp, prev.header.stamp);
  if (carriedOverStale(dt, meas.header.stamp, prev, P_prev, out, P_out))
    return;

  StateVector x, x_pred;
  StateMatrix P_pred;
  statePrediction(prev, P_prev, dt, x, x_pred, P_pred);

  // The predicted velocity of the odometry frame, turned into the base frame the base measures in.
  const double vx = x_pred(2), vy = x_pred(3), qw = x_pred(4), qz = x_pred(5);
  // For a unit pair, c and s are the cosine and sine of yaw. h rotates the odometry-frame velocity
  // by minus the yaw.
  const double c = qw * qw - qz * qz;
  const double s = 2.0 * qw * qz;
  const Eigen::Vector3d z(meas.twist.linear.x, meas.twist.linear.y, meas.twist.angular.z);
  const Eigen::Vector3d h(c * vx + s * vy, c * vy - s * vx, x_pred(6));

  Eigen::Matrix<double, 3, 7> H = Eigen::Matrix<double, 3, 7>::Zero();
  H(0, 2) = c;
  H(0, 3) = s;
  // These derivatives go through c and s: dc/dqw = 2qw, dc/dqz = -2qz, ds/dqw = 2qz and ds/dqz =
  // 2qw.
  H(0, 4) = 2.0 * qw * vx + 2.0 * qz * vy;
  H(0, 5) = 2.0 * qw * vy - 2.0 * qz * vx;
  H(1, 2) = -s;
  H(1, 3) = c;
  H(1, 4) = 2.0 * qw * vy - 2.0 * qz * vx;
  H(1, 5) = -2.0 * qw * vx - 2.0 * qz * vy;
  H(2, 6) = 1.0;
  const Eigen::Vector3d r(noise.r_vel, noise.r_vel, noise.r_yaw);

  StateVector x_new;
  StateMatrix P_new;
  correct<3>(x_pred, P_pred, H, z - h, r, x_new, P_new);
  if (nonFinite(x_new, P_new, meas.header.stamp))
  {
    // The step still fills its slot of the history, so the state carries over to the new stamp.
    carryOver(meas.header.stamp, prev, P_prev, out, P_out);
    return;
  }

  const double prev_qw = x(4), prev_qz = x(5);
  out.header.stamp = meas.header.stamp;
  // The parent frame stays that of the previous state. The child frame is taken from the twist's
  // frame, the base the velocity was measured in.
  if (&out != &prev)
    out.header.frame_id = prev.header.frame_id;
  out.child_frame_id = meas.header.frame_id;
  writeState(x_new, prev_qw, prev_qz, out);
  P_out = P_new;
}

}  // namespace orbek_kf
