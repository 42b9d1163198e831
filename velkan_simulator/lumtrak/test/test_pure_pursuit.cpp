// Look-ahead walk, turning radius and yaw rate of the path follower's control step.
#include "lumtrak/pure_pursuit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace lumtrak
{
namespace pure_pursuit
{
namespace
{
// The NaN and infinity feed the non-finite cases: as a speed, as a pose coordinate, and as a
// look-ahead distance given straight to lookAheadIndex.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
using Outcome = ControlStep::Outcome;

const std::vector<PlanarPoint> kWorkedPath = { { 1, 0 }, { 3, 0 }, { 4, 2 } };

// One control step's inputs and its expected look-ahead index and yaw rate.
struct StepCase
{
  std::string name;
  std::vector<PlanarPoint> path;
  double speed;
  std::size_t target;
  double yaw_rate;
};

// The cases use a look-ahead of 1.2 times the speed (2.5 → 3, 5 → 6). The yaw rate is speed /
// radius, where radius = (x² + y²) / (2y) of the target. For example, (2, 1) gives 5 / 2 = 2.5,
// and at 10 m/s that is a yaw rate of 4.
TEST(PurePursuitStep, LookAheadTargetAndYawRate)
{
  const std::vector<StepCase> cases = {
    // L = 3 is reached exactly at the second pose, which lies straight ahead.
    { "worked example at 2.5 m/s", kWorkedPath, 2.5, 1, 2.5 / 999999.0 },
    // L = 6 lies beyond the path's 5.236 m: the last pose, radius 5.
    { "worked example at 5 m/s", kWorkedPath, 5.0, 2, 1.0 },
    { "one pose, left", { { 2, 1 } }, 10.0, 0, 10.0 / 2.5 },
    { "one pose, right", { { 5, -2 } }, 10.0, 0, 10.0 / -7.25 },
    { "standing: L = 0", { { 5, -2 }, { 6, -2 } }, 0.0, 0, 0.0 },
    { "reversing: L < 0", { { 5, -2 }, { 6, -2 } }, -3.0, 0, -3.0 / -7.25 },
    { "L exactly the first distance", { { 6, 0 }, { 7, 1 } }, 5.0, 0, 5.0 / 999999.0 },
    { "L beyond the path", { { 1, 0 }, { 2, 1 } }, 10.0, 1, 10.0 / 2.5 },
    { "beside the car, left", { { 0, 2 } }, 3.0, 0, 3.0 / 1.0 },
    { "beside the car, right, x = -0", { { -0.0, -3 } }, 3.0, 0, 3.0 / -1.5 },
    { "a NaN pose past the target is not read", { { 2, 1 }, { kNaN, 0 } }, 1.0, 0, 1.0 / 2.5 },
  };
  for (const StepCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    const ControlStep step = controlStep(c.path, c.speed);
    EXPECT_EQ(Outcome::kSteer, step.outcome);
    EXPECT_EQ(c.target, step.target);
    // The tolerance is relative but at least 1e-12 absolute, so tiny straight-ahead rates such as
    // 2.5 / 999999 are still compared tightly.
    EXPECT_NEAR(c.yaw_rate, step.yaw_rate, 1e-12 * std::max(1.0, std::abs(c.yaw_rate)));
  }
}

// For these inputs only the outcome and the target index are checked, not the yaw rate.
TEST(PurePursuitStep, NothingToFollowAndNonFiniteInputs)
{
  // An empty path yields kNoPath rather than a step.
  EXPECT_EQ(Outcome::kNoPath, controlStep({}, 5.0).outcome);

  const std::vector<StepCase> cases = {
    { "NaN speed", kWorkedPath, kNaN, 0, 0 },
    { "infinite speed", kWorkedPath, kInf, 2, 0 },
    { "NaN target x", { { kNaN, 1 } }, 2.0, 0, 0 },
    { "NaN target y", { { 1, kNaN } }, 2.0, 0, 0 },
    // The radius of a point at infinity ahead is the straight-ahead one, but the path is garbage.
    { "infinite target", { { kInf, 0 } }, 2.0, 0, 0 },
    { "NaN segment ends the walk on the NaN pose", { { 1, 0 }, { kNaN, 0 }, { 3, 0 } }, 5.0, 1, 0 },
    { "x = 0 with a NaN y", { { 0, kNaN } }, 2.0, 0, 0 },
  };
  for (const StepCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    const ControlStep step = controlStep(c.path, c.speed);
    EXPECT_EQ(Outcome::kNonFinite, step.outcome);
    // An infinite speed walks to the last pose (index 2), while a NaN speed stops at index 0.
    EXPECT_EQ(c.target, step.target);
  }
}

TEST(PurePursuitRadius, SignedRadiusTowardsAPoint)
{
  struct Case
  {
    double x, y, radius;
  };
  const std::vector<Case> cases = {
    { 2, 1, 2.5 },
    { 5, -2, -7.25 },
    { 4, 2, 5.0 },
    { 3, 0, 999999.0 },
    { 3, -0.0, 999999.0 },
    // Points straight beside the car: the geometric radius y / 2, straight ahead at the origin.
    { 0, 2, 1.0 },
    { -0.0, 2, 1.0 },
    { 0, -3, -1.5 },
    { -0.0, -3, -1.5 },
    { 0, 0, 999999.0 },
    { -0.0, 0, 999999.0 },
    { 0, -0.0, 999999.0 },
    { -0.0, -0.0, 999999.0 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    // The expected values follow (x² + y²) / (2y); y = ±0 gives the capped straight-ahead 999999,
    // whatever the sign of any zero.
    EXPECT_NEAR(c.radius, radiusFromPoint(c.x, c.y), 1e-12 * std::abs(c.radius));
  }
  // A NaN coordinate comes back as a NaN radius, not as the cap.
  EXPECT_TRUE(std::isnan(radiusFromPoint(kNaN, 1.0)));
}

TEST(PurePursuitRadius, BicycleModelAndDistances)
{
  // tan of the angle is 2.85 / radius, so radius 5 gives atan(0.57). Radius ±0 gives ±π/2.
  EXPECT_NEAR(std::atan(0.57), steeringAngle(5.0), 1e-15);  // 0.5181 rad
  EXPECT_DOUBLE_EQ(M_PI / 2, steeringAngle(0.0));
  EXPECT_DOUBLE_EQ(-M_PI / 2, steeringAngle(-0.0));
  // yawRate undoes that angle to speed / radius: 5 / 5 = 1, −10 / 5 = −2.
  EXPECT_NEAR(1.0, yawRate(5.0, steeringAngle(5.0)), 1e-12);
  EXPECT_NEAR(-2.0, yawRate(-10.0, steeringAngle(5.0)), 1e-12);
  EXPECT_DOUBLE_EQ(5.0, planarDistance({ 1, 2 }, { 4, 6 }));
  EXPECT_EQ(2u, lookAheadIndex(kWorkedPath, kInf));
  EXPECT_EQ(0u, lookAheadIndex(kWorkedPath, kNaN));
}

}  // namespace
}  // namespace pure_pursuit
}  // namespace lumtrak
