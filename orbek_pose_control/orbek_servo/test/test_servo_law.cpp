/*
 * Unit tests that pin the numeric behaviour of the servo-law helpers: odometry age, heading wrap,
 * pose error in the base frame, the proportional law, speed and acceleration limits, minimum
 * speed, goal tolerance and the fallbacks for unusable parameters. Each test calls the free
 * functions directly with hand-built poses and velocities and checks worked values, so a change to
 * any boundary (inclusive versus strict comparison, wrap direction, threshold) fails here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orbek_servo/servo_law.h"

namespace
{
using namespace orbek_servo;

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;
// Tolerance for results that are exact up to a few roundings; results that pass through
// trigonometry use 1e-9 instead.
constexpr double kEps = 1e-12;

// Yaw-only quaternion, a rotation about z: qz = sin(yaw/2), qw = cos(yaw/2), so yaw = pi gives qz
// = 1 and qw close to 0.
PlanarPose poseAt(double x, double y, double yaw)
{
  PlanarPose pose;
  pose.x = x;
  pose.y = y;
  pose.qz = std::sin(yaw / 2.0);
  pose.qw = std::cos(yaw / 2.0);
  return pose;
}

// Magnitude of the translational part only; wz is left out because the limits below treat the yaw
// rate on its own.
double planarSpeed(const PlanarVelocity& v)
{
  return std::hypot(v.vx, v.vy);
}

TEST(ServoLaw, OdometryAgeBoundaryIsHalfASecond)
{
  // Age in seconds: everything up to and including 0.5 counts as fresh, negative ages included,
  // while 0.500000001 is already stale.
  EXPECT_TRUE(odometryFresh(0.0));
  EXPECT_TRUE(odometryFresh(-1.0));  // stamped slightly ahead of this clock
  EXPECT_TRUE(odometryFresh(0.5));
  EXPECT_FALSE(odometryFresh(0.500000001));
  // Never received: stamp zero against the present time.
  EXPECT_FALSE(odometryFresh(1.7e9));
}

TEST(ServoLaw, HeadingWrapsIntoHalfOpenRange)
{
  // The range is (-180, 180] degrees, so both 180 and -180 come out as 180, and whole turns are
  // removed, e.g. 725 - 720 = 5 and 540 - 360 = 180.
  struct Case
  {
    double in_deg, out_deg;
  } cases[] = { { 190, -170 }, { -190, 170 }, { 180, 180 }, { -180, 180 }, { 360, 0 },
                { 540, 180 },  { -10, -10 },  { 725, 5 },   { 0, 0 } };
  for (const auto& c : cases)
    EXPECT_NEAR(c.out_deg * kDeg, wrapAngle(c.in_deg * kDeg), 1e-9) << c.in_deg;
}

TEST(ServoLaw, ErrorIsExpressedInTheBaseFrame)
{
  struct Case
  {
    PlanarPose base, goal;
    double forward, sideways, heading;
  } cases[] = {
    // Base facing +x: the world offsets are the base offsets.
    { poseAt(0, 0, 0), poseAt(1, 2, 0), 1, 2, 0 },
    // Base at (1, 2) facing +y: a goal 0.1 further along +y is straight ahead.
    { poseAt(1, 2, kPi / 2), poseAt(1, 2.1, kPi / 2), 0.1, 0, 0 },
    // Base facing -x: a goal at world +y lies to its right.
    { poseAt(0, 0, kPi), poseAt(0, 1, kPi), 0, -1, 0 },
    // Heading error from +170 to -170 degrees goes the short way round.
    { poseAt(0, 0, 170 * kDeg), poseAt(0, 0, -170 * kDeg), 0, 0, 20 * kDeg },
    { poseAt(0, 0, -170 * kDeg), poseAt(0, 0, 170 * kDeg), 0, 0, -20 * kDeg },
  };
  for (const auto& c : cases)
  {
    // The world offset goal - base is turned by minus the base yaw: for base yaw pi and offset (0,
    // 1) this gives (0, -1), a negative sideways value to the right; heading is goal yaw minus
    // base yaw, wrapped.
    const PoseError e = poseErrorInBase(c.base, c.goal);
    EXPECT_NEAR(c.forward, e.forward, 1e-9);
    EXPECT_NEAR(c.sideways, e.sideways, 1e-9);
    EXPECT_NEAR(c.heading, e.heading, 1e-9);
  }

  // The offset (3, -4) has length 5, and the heading error of -100 degrees gives an angleToGoal of
  // 100 degrees, its magnitude.
  const PoseError e = poseErrorInBase(poseAt(0, 0, 0), poseAt(3, -4, -100 * kDeg));
  EXPECT_NEAR(5.0, distanceToGoal(e), kEps);
  EXPECT_NEAR(100 * kDeg, angleToGoal(e), 1e-9);
}

TEST(ServoLaw, HeadingErrorOfPlus190DegreesIsMinus170)
{
  // 95 - (-95) = 190 degrees, which wraps to -170; the reversed pair gives -190, which wraps to
  // +170.
  EXPECT_NEAR(-170 * kDeg, poseErrorInBase(poseAt(0, 0, -95 * kDeg), poseAt(0, 0, 95 * kDeg)).heading, 1e-9);
  EXPECT_NEAR(170 * kDeg, poseErrorInBase(poseAt(0, 0, 95 * kDeg), poseAt(0, 0, -95 * kDeg)).heading, 1e-9);
}

TEST(ServoLaw, PosesWithANonFiniteComponentAreNotUsable)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(isFinitePose(poseAt(1, -2, 3)));
  // The all-zero quaternion still passes, because only finiteness is tested here, not a unit norm.
  EXPECT_TRUE(isFinitePose(PlanarPose{ 0, 0, 0, 0 }));
  // One non-finite value in each of the four components in turn; any one of them makes the pose
  // unusable.
  const PlanarPose bad[] = { { nan, 0, 0, 1 }, { 0, std::numeric_limits<double>::infinity(), 0, 1 }, { 0, 0, nan, 1 },
                             { 0, 0, 0, nan } };
  for (const auto& pose : bad)
    EXPECT_FALSE(isFinitePose(pose));
}

TEST(ServoLaw, ProportionalLawUsesOneGainPerAxis)
{
  // Each axis is its error times its own gain: 0.2 * 1.5 = 0.3, -0.1 * 2.0 = -0.2, 0.4 * 0.5 =
  // 0.2.
  const PlanarVelocity v = proportionalCommand(PoseError{ 0.2, -0.1, 0.4 }, ServoGains{ 1.5, 2.0, 0.5 });
  EXPECT_NEAR(0.3, v.vx, kEps);
  EXPECT_NEAR(-0.2, v.vy, kEps);
  EXPECT_NEAR(0.2, v.wz, kEps);
}

TEST(ServoLaw, SpeedLimitsKeepTheDirection)
{
  // A large error with max_v 0.3: 0.3 m/s in the direction of the error.
  const PlanarVelocity fast = limitSpeed(PlanarVelocity{ 3.0, 4.0, 2.0 }, 0.3, 0.5);
  // (3, 4) has speed 5, so it is scaled by 0.3 / 5 to (0.18, 0.24), which keeps vy / vx = 4/3; wz
  // is clamped to plus or minus 0.5 on its own.
  EXPECT_NEAR(0.3, planarSpeed(fast), kEps);
  EXPECT_NEAR(4.0 / 3.0, fast.vy / fast.vx, 1e-9);
  EXPECT_DOUBLE_EQ(0.5, fast.wz);
  EXPECT_DOUBLE_EQ(-0.5, limitSpeed(PlanarVelocity{ 0, 0, -2.0 }, 0.3, 0.5).wz);

  // Below both limits nothing changes, and a yaw rate of exactly 0.5 is not clamped.
  const PlanarVelocity slow = limitSpeed(PlanarVelocity{ 0.1, -0.2, 0.5 }, 0.3, 0.5);
  EXPECT_DOUBLE_EQ(0.1, slow.vx);
  EXPECT_DOUBLE_EQ(-0.2, slow.vy);
  EXPECT_DOUBLE_EQ(0.5, slow.wz);
}

TEST(ServoLaw, PlanarAccelerationRampsFromZeroInLimitSteps)
{
  const double dt = 1.0 / 50.0;
  // wanted becomes (0.18, -0.24): speed 0.3 with vy / vx = -4/3.
  const PlanarVelocity wanted = limitSpeed(PlanarVelocity{ 30.0, -40.0, 0.0 }, 0.3, 0.5);
  PlanarVelocity cmd;
  // Each 1/50 s step may change the planar velocity by at most 0.1 * 0.02 = 0.002 m/s, along the
  // wanted direction, so after 20 steps the speed is 0.04.
  for (int step = 1; step <= 20; ++step)
  {
    const PlanarVelocity next = limitAcceleration(cmd, wanted, dt, 0.1, 0.5);
    EXPECT_NEAR(0.002, planarSpeed(PlanarVelocity{ next.vx - cmd.vx, next.vy - cmd.vy, 0 }), 1e-12);
    EXPECT_NEAR(-4.0 / 3.0, next.vy / next.vx, 1e-9);  // along the wanted direction
    cmd = next;
  }
  EXPECT_NEAR(0.04, planarSpeed(cmd), 1e-12);

  // Within reach of the limit: the wanted value is taken as it is.
  const PlanarVelocity close{ 0.3 * 0.6 - 0.001, -0.3 * 0.8, 0.0 };
  // close differs from wanted by only 0.001 in vx, less than one 0.002 step, so wanted comes back
  // exactly instead of being overshot.
  const PlanarVelocity reached = limitAcceleration(close, wanted, dt, 0.1, 0.5);
  EXPECT_DOUBLE_EQ(wanted.vx, reached.vx);
  EXPECT_DOUBLE_EQ(wanted.vy, reached.vy);
}

TEST(ServoLaw, YawAccelerationRampsInLimitSteps)
{
  const double dt = 1.0 / 50.0;
  // Yaw steps are 0.5 * 0.02 = 0.01 rad/s: from 0 toward 0.5 gives 0.01, from 0.3 toward -0.5
  // gives 0.29, and a wanted 0.005 lies within one step and is taken exactly.
  EXPECT_NEAR(0.01, limitAcceleration(PlanarVelocity{}, PlanarVelocity{ 0, 0, 0.5 }, dt, 0.1, 0.5).wz, kEps);
  EXPECT_NEAR(0.29, limitAcceleration(PlanarVelocity{ 0, 0, 0.3 }, PlanarVelocity{ 0, 0, -0.5 }, dt, 0.1, 0.5).wz,
              kEps);
  EXPECT_DOUBLE_EQ(0.005, limitAcceleration(PlanarVelocity{}, PlanarVelocity{ 0, 0, 0.005 }, dt, 0.1, 0.5).wz);
}

TEST(ServoLaw, AtExactlyTheLimitThePlanarPartIsTakenAndTheYawRateStepped)
{
  // From 0.1 to 0.305 in 0.02 s is exactly 10.25/s, and 0.1 + 10.25 * 0.02 rounds to another value than
  // 0.305, so the two outcomes can be told apart.
  const double dt = 0.02, limit = 10.25, stepped = 0.1 + limit * dt;
  ASSERT_EQ(limit, (0.305 - 0.1) / dt);
  ASSERT_NE(0.305, stepped);
  const PlanarVelocity next =
      limitAcceleration(PlanarVelocity{ 0.1, 0.0, 0.1 }, PlanarVelocity{ 0.305, 0.0, 0.305 }, dt, limit, limit);
  EXPECT_EQ(0.305, next.vx);  // a <= lat_accel_limit
  EXPECT_EQ(0.0, next.vy);
  EXPECT_EQ(stepped, next.wz);  // not |aw| < rot_accel_limit
}

TEST(ServoLaw, ZeroAccelerationLimitsFreezeTheCommandAndStayFinite)
{
  const double dt = 1.0 / 50.0;
  const PlanarVelocity previous{ 0.1, -0.05, 0.2 };
  // Zero limits allow no step on any axis, so the previous command comes back bit for bit.
  const PlanarVelocity moved = limitAcceleration(previous, PlanarVelocity{ 0.3, 0.1, -0.4 }, dt, 0.0, 0.0);
  EXPECT_EQ(previous.vx, moved.vx);
  EXPECT_EQ(previous.vy, moved.vy);
  EXPECT_EQ(previous.wz, moved.wz);

  // No change wanted at all: 0/0 must not appear.
  const PlanarVelocity same = limitAcceleration(previous, previous, dt, 0.0, 0.0);
  EXPECT_EQ(previous.vx, same.vx);
  EXPECT_EQ(previous.vy, same.vy);
  EXPECT_EQ(previous.wz, same.wz);
  const PlanarVelocity zero = limitAcceleration(PlanarVelocity{}, PlanarVelocity{}, dt, 0.0, 0.0);
  EXPECT_TRUE(std::isfinite(zero.vx) && std::isfinite(zero.vy) && std::isfinite(zero.wz));
  EXPECT_EQ(0.0, planarSpeed(zero));
}

TEST(ServoLaw, MinimumSpeedLiftsOnlyNonZeroPlanarCommands)
{
  struct Case
  {
    PlanarVelocity in, out;
  } cases[] = {
    { { 0.0, 0.01, 0.3 }, { 0.0, 0.02, 0.3 } },         // 0.01 along +y becomes 0.02 along +y
    { { 0.0, 0.0, 0.3 }, { 0.0, 0.0, 0.3 } },           // yaw only: planar part stays zero
    { { -0.006, 0.008, 0.0 }, { -0.012, 0.016, 0.0 } }, // direction kept
    { { 0.05, 0.0, -0.1 }, { 0.05, 0.0, -0.1 } },       // already fast enough
    { { 0.02, 0.0, 0.0 }, { 0.02, 0.0, 0.0 } },         // exactly the minimum
  };
  for (const auto& c : cases)
  {
    // Only a non-zero planar part slower than 0.02 is scaled up to exactly 0.02, with its
    // direction kept: (-0.006, 0.008) has speed 0.01 and is doubled. wz passes through untouched,
    // hence the exact comparison.
    const PlanarVelocity out = applyMinimumSpeed(c.in, 0.02);
    EXPECT_NEAR(c.out.vx, out.vx, kEps);
    EXPECT_NEAR(c.out.vy, out.vy, kEps);
    EXPECT_EQ(c.out.wz, out.wz);
  }
}

TEST(ServoLaw, GoalReachedNeedsBothErrorsStrictlyBelowTolerance)
{
  // The distance and the angle must each be strictly below their tolerance, so an error equal to
  // 0.02 or to 0.017 fails.
  EXPECT_TRUE(goalReached(0.019, 0.016, 0.02, 0.017));
  EXPECT_FALSE(goalReached(0.02, 0.0, 0.02, 0.017));
  EXPECT_FALSE(goalReached(0.0, 0.017, 0.02, 0.017));
  EXPECT_FALSE(goalReached(0.021, 0.0, 0.02, 0.017));
}

TEST(ServoLaw, SmallGoalTolerancesSelectTheDefault)
{
  // Zero, negative values and 1e-7 select the default, while 1e-6 is already kept as given.
  EXPECT_EQ(0.02, toleranceOrDefault(0.0, 0.02));
  EXPECT_EQ(0.02, toleranceOrDefault(-0.5, 0.02));
  EXPECT_EQ(0.02, toleranceOrDefault(1e-7, 0.02));
  EXPECT_EQ(1e-6, toleranceOrDefault(1e-6, 0.02));
  EXPECT_EQ(0.3, toleranceOrDefault(0.3, 0.02));
}

TEST(ServoLaw, UnusableControlRatesFallBackTo50Hz)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Zero, negative, NaN and infinite rates give 50 Hz; any positive finite rate, even 0.5, is
  // kept.
  EXPECT_EQ(50.0, usableControlRate(0.0));
  EXPECT_EQ(50.0, usableControlRate(-10.0));
  EXPECT_EQ(50.0, usableControlRate(nan));
  EXPECT_EQ(50.0, usableControlRate(inf));
  EXPECT_EQ(20.0, usableControlRate(20.0));
  EXPECT_EQ(0.5, usableControlRate(0.5));
}

TEST(ServoLaw, NonFiniteReconfiguredValuesKeepTheValueInForce)
{
  // Non-finite values of either sign fall back to the second argument, and finite values pass
  // through.
  EXPECT_EQ(1.5, finiteOr(std::numeric_limits<double>::quiet_NaN(), 1.5));
  EXPECT_EQ(1.5, finiteOr(-std::numeric_limits<double>::infinity(), 1.5));
  EXPECT_EQ(2.5, finiteOr(2.5, 1.5));
}
}  // namespace
