// Filter steps against hand-worked numbers and against an independent reference: a plain EKF with
// finite-difference Jacobians and a Gauss-Jordan inverse, sharing no code with the filter.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ros/time.h>

#include "orbek_kf/ekf.h"

namespace orbek_kf
{
namespace
{
// Runs ros::Time::init at static initialisation, before any test, by initialising an otherwise
// unused constant.
const bool kTimeReady = (ros::Time::init(), true);

// ---- independent reference -------------------------------------------------------------------
using Vec = std::vector<double>;
using Mat = std::vector<Vec>;

Mat zeros(size_t r, size_t c) { return Mat(r, Vec(c, 0.0)); }
Mat eye(size_t n)
{
  Mat m = zeros(n, n);
  for (size_t i = 0; i < n; ++i)
    m[i][i] = 1.0;
  return m;
}
// Plain triple loop: the column count of a must equal the row count of b, and b must have at least
// one row.
Mat mul(const Mat& a, const Mat& b)
{
  Mat m = zeros(a.size(), b[0].size());
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b[0].size(); ++j)
      for (size_t k = 0; k < b.size(); ++k)
        m[i][j] += a[i][k] * b[k][j];
  return m;
}
Mat transpose(const Mat& a)
{
  Mat m = zeros(a[0].size(), a.size());
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a[0].size(); ++j)
      m[j][i] = a[i][j];
  return m;
}
// Gauss-Jordan elimination with partial pivoting. For each column, the row with the largest
// magnitude becomes the pivot, that row is scaled to a unit pivot, and the column is cleared in
// every other row. The same row operations applied to an identity leave the inverse in inv. The
// input must be square and nonsingular.
Mat inverse(Mat a)
{
  const size_t n = a.size();
  Mat inv = eye(n);
  for (size_t c = 0; c < n; ++c)
  {
    size_t pivot = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
        pivot = r;
    // The rows of a and inv are swapped together, so inv records exactly the operations applied to
    // a.
    std::swap(a[c], a[pivot]);
    std::swap(inv[c], inv[pivot]);
    const double d = a[c][c];
    for (size_t j = 0; j < n; ++j)
    {
      a[c][j] /= d;
      inv[c][j] /= d;
    }
    for (size_t r = 0; r < n; ++r)
      if (r != c)
      {
        const double f = a[r][c];
        for (size_t j = 0; j < n; ++j)
        {
          a[r][j] -= f * a[c][j];
          inv[r][j] -= f * inv[c][j];
        }
      }
  }
  return inv;
}
// Central differences with step 1e-6: column j is (f(x + h e_j) - f(x - h e_j)) / 2h. For example,
// d px'/d vx in motion with dt 0.05 comes out as 0.05. The error is of order h squared.
Mat jacobian(const std::function<Vec(const Vec&)>& f, const Vec& x)
{
  const size_t m = f(x).size();
  Mat J = zeros(m, x.size());
  for (size_t j = 0; j < x.size(); ++j)
  {
    const double h = 1e-6;
    Vec hi = x, lo = x;
    hi[j] += h;
    lo[j] -= h;
    const Vec fh = f(hi), fl = f(lo);
    for (size_t i = 0; i < m; ++i)
      J[i][j] = (fh[i] - fl[i]) / (2 * h);
  }
  return J;
}

// State order: px py vx vy qw qz wz.
Vec motion(const Vec& x, double dt)
{
  // Constant velocity in the map frame. The heading quaternion (qw, qz) turns by wz * dt through a
  // first-order half-angle update, which does not keep it at unit length, so referenceStep
  // normalises it at the end.
  const double half = dt / 2;
  return {x[0] + x[2] * dt, x[1] + x[3] * dt, x[2], x[3], x[4] - half * x[5] * x[6], x[5] + half * x[4] * x[6],
          x[6]};
}
// Measures position and heading as the cosine and sine of the full angle. For qw = cos(a/2) and qz
// = sin(a/2), qw^2 - qz^2 = cos a and 2 qw qz = sin a. So a fix quaternion of (cos 0.3, sin 0.3)
// reads as (cos 0.6, sin 0.6).
Vec poseOf(const Vec& x) { return {x[0], x[1], x[4] * x[4] - x[5] * x[5], 2 * x[4] * x[5]}; }
// Rotates the map-frame velocity by minus the heading into the base frame. At a quarter turn, c =
// 0 and s = 1, so the result is (vy, -vx, wz).
Vec baseVelocityOf(const Vec& x)
{
  const double c = x[4] * x[4] - x[5] * x[5], s = 2 * x[4] * x[5];
  return {c * x[2] + s * x[3], c * x[3] - s * x[2], x[6]};
}

struct Reference
{
  Vec x;
  Mat P;
};

// One full EKF step: predict with motion, linearise with numeric Jacobians at the prior and at the
// prediction, and add dt times the diagonal process noise. Then compute the gain K = Pp H^T S^-1
// and the update P = (I - K H) Pp. Because dt is signed, a negative step subtracts process noise.
Reference referenceStep(const Vec& x0, const Mat& P0, double dt, const NoiseParameters& n,
                        const std::function<Vec(const Vec&)>& h, const Vec& z, const Vec& r)
{
  const Vec xp = motion(x0, dt);
  const Mat F = jacobian([dt](const Vec& x) { return motion(x, dt); }, x0);
  Mat Pp = mul(mul(F, P0), transpose(F));
  // Positions and quaternion parts get a tenth of the noise rate that the velocities and wz get.
  const Vec q{0.1 * n.q_acc, 0.1 * n.q_acc, n.q_acc, n.q_acc, 0.1 * n.q_yaw, 0.1 * n.q_yaw, n.q_yaw};
  for (size_t i = 0; i < 7; ++i)
    Pp[i][i] += dt * q[i];
  const Mat H = jacobian(h, xp);
  Mat S = mul(mul(H, Pp), transpose(H));
  for (size_t i = 0; i < r.size(); ++i)
    S[i][i] += r[i];
  const Mat K = mul(mul(Pp, transpose(H)), inverse(S));
  const Vec hx = h(xp);
  Reference out{xp, zeros(7, 7)};
  for (size_t i = 0; i < 7; ++i)
    for (size_t k = 0; k < z.size(); ++k)
      out.x[i] += K[i][k] * (z[k] - hx[k]);
  Mat IKH = mul(K, H);
  for (size_t i = 0; i < 7; ++i)
    for (size_t j = 0; j < 7; ++j)
      IKH[i][j] = (i == j ? 1.0 : 0.0) - IKH[i][j];
  out.P = mul(IKH, Pp);
  const double norm = std::hypot(out.x[4], out.x[5]);
  out.x[4] /= norm;
  out.x[5] /= norm;
  return out;
}

// ---- helpers -----------------------------------------------------------------------------------
nav_msgs::Odometry makeState(const Vec& x, const ros::Time& stamp, const std::string& frame = "map")
{
  nav_msgs::Odometry s;
  s.header.stamp = stamp;
  s.header.frame_id = frame;
  s.child_frame_id = "/base_footprint";
  s.pose.pose.position.x = x[0];
  s.pose.pose.position.y = x[1];
  s.twist.twist.linear.x = x[2];
  s.twist.twist.linear.y = x[3];
  s.pose.pose.orientation.w = x[4];
  s.pose.pose.orientation.z = x[5];
  s.twist.twist.angular.z = x[6];
  return s;
}
Vec stateOf(const nav_msgs::Odometry& s)
{
  const StateVector v = readState(s);
  // Reads in the same order as the reference vectors, which the element-wise comparisons rely on.
  return Vec(v.data(), v.data() + 7);
}
Mat toMat(const StateMatrix& m)
{
  Mat r = zeros(7, 7);
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j)
      r[i][j] = m(i, j);
  return r;
}
/// A symmetric positive definite covariance with cross terms, scaled by s.
StateMatrix coupledCovariance(double s)
{
  StateMatrix A;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j)
      A(i, j) = std::sin(1.0 + i * 7 + j);
  return s * (A * A.transpose() / 7.0 + 0.05 * StateMatrix::Identity());
}
geometry_msgs::PoseStamped makeFix(const ros::Time& stamp, double x, double y, double w, double z)
{
  geometry_msgs::PoseStamped p;
  p.header.stamp = stamp;
  // A distinctive seq lets the output test check that a pose step copies the fix's header.
  p.header.seq = 42;
  p.header.frame_id = "map";
  p.pose.position.x = x;
  p.pose.position.y = y;
  p.pose.orientation.w = w;
  p.pose.orientation.z = z;
  return p;
}
geometry_msgs::TwistStamped makeTwist(const ros::Time& stamp, double vx, double vy, double wz)
{
  geometry_msgs::TwistStamped t;
  t.header.stamp = stamp;
  // This seq differs from the output's, which a velocity step must leave as it was.
  t.header.seq = 7;
  t.header.frame_id = "/base_footprint";
  t.twist.linear.x = vx;
  t.twist.linear.y = vy;
  t.twist.angular.z = wz;
  return t;
}
void expectNear(const Vec& a, const Vec& b, double tol)
{
  // ASSERT_EQ in a void helper returns from the helper only; the calling test carries on.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}
void expectNear(const StateMatrix& a, const Mat& b, double tol)
{
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j)
      EXPECT_NEAR(a(i, j), b[i][j], tol) << "entry " << i << "," << j;
}

const ros::Time kT0(1000, 0);

// ---- agreement with the reference --------------------------------------------------------------
struct ReferenceCase
{
  const char* name;
  Vec x;
  double p_scale;
  double dt;
  NoiseParameters noise;
};

// The cases cover a stationary state with default noise, a moving and turning state with other
// noise, a negative dt, and a dt of zero with very large and very small noise values.
const std::vector<ReferenceCase> kReferenceCases = {
    {"at rest, defaults", {0, 0, 0, 0, 1, 0, 0}, 0.1, 0.02, {}},
    {"moving and turning", {1.5, -2.0, 0.4, -0.3, std::cos(0.35), std::sin(0.35), 0.25}, 1.0, 0.05,
     {10.0, 0.5, 2.0, 0.3, 0.7, 0.2}},
    {"backwards in time", {3.0, 1.0, -0.8, 0.6, std::cos(-1.2), std::sin(-1.2), -0.4}, 0.5, -0.05,
     {0.01, 0.01, 5.0, 1.0, 1.0, 1.0}},
    {"no time passes", {-4.0, 2.5, 0.2, 0.1, std::cos(2.8), std::sin(2.8), 0.1}, 2.0, 0.0,
     {1000.0, 200.0, 0.001, 0.001, 200.0, 0.001}},
};

TEST(EkfReference, PoseAndVelocityStepsAgreeWithIndependentFilter)
{
  for (const ReferenceCase& c : kReferenceCases)
  {
    SCOPED_TRACE(c.name);
    Ekf ekf;
    ekf.noise = c.noise;
    // Both steps start from the same prior and covariance, so each one checks a single predict and
    // update against referenceStep.
    const StateMatrix P = coupledCovariance(c.p_scale);
    const nav_msgs::Odometry prev = makeState(c.x, kT0);
    const ros::Time stamp = kT0 + ros::Duration(c.dt);

    // The fix quaternion has half angle 0.3, so its heading is 0.6 rad; this is why z_pose carries
    // cos 0.6 and sin 0.6.
    const geometry_msgs::PoseStamped fix = makeFix(stamp, c.x[0] + 0.7, c.x[1] - 0.4, std::cos(0.3), std::sin(0.3));
    nav_msgs::Odometry out;
    StateMatrix P_out;
    ekf.stepEkf(fix, prev, P, out, P_out);
    const Vec z_pose{0.7 + c.x[0], c.x[1] - 0.4, std::cos(0.6), std::sin(0.6)};
    Reference ref = referenceStep(c.x, toMat(P), c.dt, c.noise, poseOf, z_pose,
                                  {c.noise.r_pos, c.noise.r_pos, c.noise.r_angle, c.noise.r_angle});
    expectNear(stateOf(out), ref.x, 1e-6);
    expectNear(P_out, ref.P, 1e-6);

    const geometry_msgs::TwistStamped twist = makeTwist(stamp, 0.5, -0.2, 0.3);
    ekf.stepEkf(twist, prev, P, out, P_out);
    // The velocity measurement is in the base frame, so baseVelocityOf is the model, with r_vel on
    // both linear parts and r_yaw on wz.
    ref = referenceStep(c.x, toMat(P), c.dt, c.noise, baseVelocityOf, {0.5, -0.2, 0.3},
                        {c.noise.r_vel, c.noise.r_vel, c.noise.r_yaw});
    expectNear(stateOf(out), ref.x, 1e-6);
    expectNear(P_out, ref.P, 1e-6);
  }
}

// ---- numbers worked by hand --------------------------------------------------------------------
TEST(EkfNumbers, PoseFixPullsFromSmallCovarianceByItsShare)
{
  Ekf ekf;  // r_pos 5.0
  const nav_msgs::Odometry prev = makeState({0, 0, 0, 0, 1, 0, 0}, kT0);
  nav_msgs::Odometry out;
  StateMatrix P_out;
  // The fix has the prior's stamp, so dt is 0 and no process noise is added. The gain on px is 0.1
  // / (0.1 + 5.0), so px moves from 0 to about 0.0196 toward the fix at 1.0.
  ekf.stepEkf(makeFix(kT0, 1.0, 0.0, 1.0, 0.0), prev, 0.1 * StateMatrix::Identity(), out, P_out);
  EXPECT_NEAR(out.pose.pose.position.x, 0.1 / 5.1, 1e-12);
  EXPECT_NEAR(out.pose.pose.position.x, 0.0196, 1e-4);
  // The posterior variance is (1 - K) * 0.1, that is 0.1 - 0.01 / 5.1, about 0.09804.
  EXPECT_NEAR(P_out(0, 0), 0.1 - 0.1 * 0.1 / 5.1, 1e-12);
}

TEST(EkfNumbers, ZeroTimeStepIsAPureCorrection)
{
  Ekf ekf;
  const StateVector x = (StateVector() << 1, 2, 3, 4, 0.6, 0.8, 0.5).finished();
  StateVector x_pred;
  StateMatrix F;
  // With dt 0 the motion is the identity, so the prediction equals the input exactly and F is the
  // identity.
  ekf.propagateState(0.0, x, x_pred, F);
  EXPECT_EQ(x_pred, x);
  EXPECT_EQ(F, StateMatrix::Identity());
  StateMatrix P = coupledCovariance(1.0);
  const StateMatrix before = P;
  ekf.propagateCov(0.0, F, P);
  // F P F^T with F = I, plus zero-length process noise, leaves P equal up to rounding.
  EXPECT_TRUE(P.isApprox(before, 1e-15));
}

TEST(EkfNumbers, BackwardStepPredictsBackAndSubtractsProcessNoise)
{
  Ekf ekf;
  ekf.noise.q_acc = 1000.0;
  ekf.noise.q_yaw = 0.1;
  const StateVector x = (StateVector() << 2.0, 1.0, 0.8, -0.4, 1.0, 0.0, 0.2).finished();
  StateVector x_pred;
  StateMatrix F;
  // A dt of -0.05 runs the motion backward: px = 2 - 0.05 * 0.8 = 1.96, py = 1 + 0.05 * 0.4 =
  // 1.02, and qz = 0 - 0.025 * 1 * 0.2 = -0.005.
  ekf.propagateState(-0.05, x, x_pred, F);
  EXPECT_DOUBLE_EQ(x_pred(0), 2.0 - 0.05 * 0.8);
  EXPECT_DOUBLE_EQ(x_pred(1), 1.0 + 0.05 * 0.4);
  EXPECT_DOUBLE_EQ(x_pred(5), -0.025 * 0.2);
  EXPECT_DOUBLE_EQ(F(0, 2), -0.05);

  StateMatrix P = StateMatrix::Zero();
  // Starting from zero covariance, only dt times the process noise remains, and it is negative
  // here. Position gets 0.1 * 1000 * -0.05 = -5, velocity 1000 * -0.05 = -50, quaternion 0.1 * 0.1
  // * -0.05 = -0.0005, and wz 0.1 * -0.05 = -0.005.
  ekf.propagateCov(-0.05, F, P);
  EXPECT_DOUBLE_EQ(P(0, 0), -0.005 * 1000.0);
  EXPECT_DOUBLE_EQ(P(2, 2), -0.05 * 1000.0);
  EXPECT_DOUBLE_EQ(P(4, 4), -0.005 * 0.1);
  EXPECT_DOUBLE_EQ(P(6, 6), -0.05 * 0.1);
}

TEST(EkfNumbers, VelocityStepAtQuarterTurnMovesVelocityAlongY)
{
  Ekf ekf;
  const double h = std::sqrt(0.5);
  // qw = qz = sqrt(0.5) is a 90 degree heading, so the base x axis points along map y.
  const nav_msgs::Odometry prev = makeState({0, 0, 0, 0, h, h, 0}, kT0);
  nav_msgs::Odometry out;
  StateMatrix P_out;
  // A forward base velocity of 1 is therefore explained by map vy rather than vx.
  ekf.stepEkf(makeTwist(kT0 + ros::Duration(0.02), 1.0, 0.0, 0.0), prev, 0.1 * StateMatrix::Identity(), out,
              P_out);
  EXPECT_GT(out.twist.twist.linear.y, 0.5);
  EXPECT_NEAR(out.twist.twist.linear.x, 0.0, 1e-9);
}

// ---- stale-stamp rule --------------------------------------------------------------------------
TEST(EkfStaleStamp, TenSecondsIsAStepAndBeyondOnlyMovesTheStamp)
{
  // The nanosecond offsets put stamps exactly 10 s from the prior and 1 ns beyond that, on both
  // sides.
  struct Case
  {
    int64_t offset_ns;
    bool stale;
  };
  const Case cases[] = {{10000000000LL, false}, {-10000000000LL, false}, {10000000001LL, true},
                        {-10000000001LL, true}};
  Ekf ekf;
  // The frame odom and seq 5 differ from the fix's values, so the whole-message comparison of a
  // stale step shows that only the stamp comes from the measurement.
  nav_msgs::Odometry prev = makeState({1, 2, 0.3, 0, 1, 0, 0}, ros::Time(2000, 0), "odom");
  prev.header.seq = 5;
  const StateMatrix P = 0.1 * StateMatrix::Identity();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.offset_ns);
    ros::Time stamp;
    stamp.fromNSec(prev.header.stamp.toNSec() + c.offset_ns);
    for (bool pose_step : {true, false})
    {
      nav_msgs::Odometry out;
      StateMatrix P_out = StateMatrix::Zero();
      testing::internal::CaptureStderr();
      if (pose_step)
        ekf.stepEkf(makeFix(stamp, 5, 5, 1, 0), prev, P, out, P_out);
      else
        ekf.stepEkf(makeTwist(stamp, 1, 1, 1), prev, P, out, P_out);
      const std::string log = testing::internal::GetCapturedStderr();

      const std::string warning = "Time stamp really old (" + std::to_string(prev.header.stamp.toSec()) +
                                  "), setting to (" + std::to_string(stamp.toSec()) + ")";
      EXPECT_EQ(out.header.stamp, stamp);
      if (c.stale)
      {
        // A stale step copies the prior whole, except for the stamp, and passes the covariance
        // through unchanged.
        nav_msgs::Odometry expected = prev;
        expected.header.stamp = stamp;
        EXPECT_EQ(out, expected);
        EXPECT_EQ(P_out, P);
        EXPECT_NE(log.find(warning), std::string::npos) << log;
        // Equal first and last positions mean the warning appears exactly once.
        EXPECT_EQ(log.find(warning), log.rfind(warning)) << "logged more than once: " << log;
      }
      else
      {
        EXPECT_NE(out.pose.pose.position.x, prev.pose.pose.position.x);
        EXPECT_NE(P_out, P);
        EXPECT_EQ(log.find("Time stamp really old"), std::string::npos) << log;
      }
    }
  }
}

// ---- output fields -----------------------------------------------------------------------------
TEST(EkfOutput, StepsWriteTheirHeaderFieldsNormaliseTheHeadingAndKeepTheRest)
{
  // A pose step takes seq, stamp and frame from the fix and keeps the output's child frame. A
  // velocity step keeps the output's seq, takes the twist's stamp and the prior's frame, and ends
  // with child frame /base_footprint.
  Ekf ekf;
  const nav_msgs::Odometry prev = makeState({0.5, -0.5, 0.2, 0.1, std::cos(0.2), std::sin(0.2), 0.1}, kT0, "odom");
  const StateMatrix P = coupledCovariance(0.5);

  // A fix whose quaternion has x and y parts and is not unit: only w and z are read.
  geometry_msgs::PoseStamped fix = makeFix(kT0 + ros::Duration(0.01), 1.0, 0.0, 0.9, 0.3);
  fix.header.frame_id = "world";
  // This copy is made before the x, y and z parts are set, so the two fixes differ only in fields
  // the step ignores.
  geometry_msgs::PoseStamped fix_wz_only = fix;
  fix.pose.orientation.x = 0.4;
  fix.pose.orientation.y = -0.2;
  fix.pose.position.z = 3.0;

  nav_msgs::Odometry pose_out;
  pose_out.child_frame_id = "kept_child";
  pose_out.pose.pose.position.z = 7.0;  // a field no step writes
  StateMatrix P_pose;
  ekf.stepEkf(fix, prev, P, pose_out, P_pose);
  EXPECT_EQ(pose_out.header.seq, fix.header.seq);
  EXPECT_EQ(pose_out.header.stamp, fix.header.stamp);
  EXPECT_EQ(pose_out.header.frame_id, "world");
  EXPECT_EQ(pose_out.child_frame_id, "kept_child");
  EXPECT_EQ(pose_out.pose.pose.position.z, 7.0);
  EXPECT_EQ(pose_out.pose.pose.orientation.x, 0.0);

  nav_msgs::Odometry wz_only_out;
  StateMatrix P_wz_only;
  ekf.stepEkf(fix_wz_only, prev, P, wz_only_out, P_wz_only);
  // Exact equality: the ignored quaternion parts and position z have no effect on state or
  // covariance.
  EXPECT_EQ(readState(wz_only_out), readState(pose_out));
  EXPECT_EQ(P_wz_only, P_pose);

  nav_msgs::Odometry twist_out;
  twist_out.header.seq = 99;
  StateMatrix P_twist;
  const geometry_msgs::TwistStamped twist = makeTwist(kT0 + ros::Duration(0.02), 0.8, 0.3, -0.2);
  ekf.stepEkf(twist, prev, P, twist_out, P_twist);
  EXPECT_EQ(twist_out.header.seq, 99u);
  EXPECT_EQ(twist_out.header.stamp, twist.header.stamp);
  EXPECT_EQ(twist_out.header.frame_id, "odom");
  EXPECT_EQ(twist_out.child_frame_id, "/base_footprint");

  for (const nav_msgs::Odometry* out : {&wz_only_out, &twist_out})
  {
    EXPECT_NEAR(std::hypot(out->pose.pose.orientation.w, out->pose.pose.orientation.z), 1.0, 1e-15);
    for (double v : out->pose.covariance)
      EXPECT_EQ(v, 0.0);
    for (double v : out->twist.covariance)
      EXPECT_EQ(v, 0.0);
  }
}

TEST(EkfOutput, InPlaceStepEqualsStepIntoSeparateOutput)
{
  Ekf ekf;
  const nav_msgs::Odometry prev = makeState({0.5, -0.5, 0.2, 0.1, std::cos(0.2), std::sin(0.2), 0.1}, kT0);
  const StateMatrix P = coupledCovariance(0.5);
  // The fix lies 0.03 s before the prior, so the in-place comparison also covers a backward step.
  const geometry_msgs::PoseStamped fix = makeFix(kT0 - ros::Duration(0.03), 1.0, 0.2, 0.9, 0.3);
  const geometry_msgs::TwistStamped twist = makeTwist(kT0 + ros::Duration(0.02), 0.8, 0.3, -0.2);

  nav_msgs::Odometry separate;
  StateMatrix P_separate;
  nav_msgs::Odometry in_place = prev;
  StateMatrix P_in_place = P;
  ekf.stepEkf(fix, prev, P, separate, P_separate);
  // Here input and output alias, and the result must match the non-aliased step exactly.
  ekf.stepEkf(fix, in_place, P_in_place, in_place, P_in_place);
  EXPECT_EQ(readState(in_place), readState(separate));
  EXPECT_EQ(P_in_place, P_separate);

  // separate is stepped in place, while fresh gets the same twist from in_place into a new object,
  // so both aliasing directions are compared.
  ekf.stepEkf(twist, separate, P_separate, separate, P_separate);
  nav_msgs::Odometry fresh;
  StateMatrix P_fresh;
  ekf.stepEkf(twist, in_place, P_in_place, fresh, P_fresh);
  EXPECT_EQ(readState(fresh), readState(separate));
  EXPECT_EQ(fresh.header.frame_id, separate.header.frame_id);
  EXPECT_EQ(P_fresh, P_separate);
}

// ---- guards ------------------------------------------------------------------------------------
TEST(EkfGuards, VanishingHeadingKeepsThePreviousOne)
{
  // With this covariance and no heading noise, the fix drives qw and qz exactly to zero.
  Ekf ekf;
  // With zero heading noise, the fix has half angle pi/2 (qw 0, qz 1), a heading of pi, opposite
  // to the prior's.
  ekf.noise.r_angle = 0.0;
  const nav_msgs::Odometry prev = makeState({0, 0, 0, 0, 1, 0, 0}, kT0);
  nav_msgs::Odometry out;
  StateMatrix P_out;
  ekf.stepEkf(makeFix(kT0, 0.0, 0.0, 0.0, 1.0), prev, 0.5 * StateMatrix::Identity(), out, P_out);
  // The prior's quaternion is kept exactly, rather than normalising a zero vector.
  EXPECT_EQ(out.pose.pose.orientation.w, 1.0);
  EXPECT_EQ(out.pose.pose.orientation.z, 0.0);

  // A placeholder has no heading to keep either: fall back to heading 0.
  nav_msgs::Odometry written;
  writeState(StateVector::Zero(), 0.0, 0.0, written);
  EXPECT_EQ(written.pose.pose.orientation.w, 1.0);
  EXPECT_EQ(written.pose.pose.orientation.z, 0.0);
}

TEST(EkfGuards, NonFiniteMeasurementLeavesAFiniteState)
{
  Ekf ekf;
  const nav_msgs::Odometry prev = makeState({1, 2, 0.3, 0, 1, 0, 0}, kT0);
  const StateMatrix P = 0.1 * StateMatrix::Identity();
  const ros::Time stamp = kT0 + ros::Duration(0.05);
  nav_msgs::Odometry out;
  StateMatrix P_out;
  // A dropped fix leaves the state as it was, stamp included, in place or into another object.
  for (const geometry_msgs::PoseStamped& fix :
       { makeFix(stamp, std::nan(""), 0.0, 1.0, 0.0), makeFix(stamp, 0.5, 0.0, 1.0, INFINITY) })
  {
    testing::internal::CaptureStderr();
    // Each non-finite value is rejected: stepEkf returns false, logs the dropping warning with the
    // fix's stamp, and out and P_out come back equal to the prior and P.
    EXPECT_FALSE(ekf.stepEkf(fix, prev, P, out, P_out));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Measurement at (" + std::to_string(stamp.toSec()) + ") gives a non-finite state, dropping it"),
              std::string::npos)
        << log;
    EXPECT_EQ(out, prev);
    EXPECT_EQ(P_out, P);

    nav_msgs::Odometry in_place = prev;
    StateMatrix P_in_place = P;
    testing::internal::CaptureStderr();
    // Run aliased, a rejected step must not leave a partly written state behind.
    EXPECT_FALSE(ekf.stepEkf(fix, in_place, P_in_place, in_place, P_in_place));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(in_place, prev);
    EXPECT_EQ(P_in_place, P);
  }
  // The same stamp with finite values is accepted, so the rejection comes from the values, not the
  // stamp.
  EXPECT_TRUE(ekf.stepEkf(makeFix(stamp, 0.5, 0.0, 1.0, 0.0), prev, P, out, P_out));

  // A velocity step still fills its slot: the state carries over to the measurement's stamp.
  testing::internal::CaptureStderr();
  // The velocity step's return value is not checked; an infinite twist still yields the prior's
  // state and covariance at the twist's stamp.
  ekf.stepEkf(makeTwist(stamp, INFINITY, 0.0, 0.0), prev, P, out, P_out);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(readState(out), readState(prev));
  EXPECT_EQ(out.header.stamp, stamp);
  EXPECT_EQ(P_out, P);
}

TEST(EkfTime, StampDifferenceIsSignedAndCoversTheWholeStampRange)
{
  // Signed seconds: 5.25 - 3.5 = 1.75, and the reverse order gives -1.75.
  EXPECT_DOUBLE_EQ(stampDifference(ros::Time(5, 250000000), ros::Time(3, 500000000)), 1.75);
  EXPECT_DOUBLE_EQ(stampDifference(ros::Time(3, 500000000), ros::Time(5, 250000000)), -1.75);
  EXPECT_EQ(stampDifference(ros::Time(10, 0), ros::Time(0, 0)), 10.0);
  // 4e9 s lies beyond the signed 32-bit seconds range yet is valid for ros::Time, and the
  // difference stays positive.
  EXPECT_DOUBLE_EQ(stampDifference(ros::Time(4000000000u, 0), ros::Time(0, 0)), 4e9);
}

}  // namespace
}  // namespace orbek_kf
