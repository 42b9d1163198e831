// Kinematic integration of a planar twist and the rigid motion of a model's links.
#include <sim_host/kinematics.h>
#include <sim_host/physics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sim_host
{
namespace
{
constexpr double kPi = 3.141592653589793;

double yawOf(const ignition::math::Pose3d& pose)
{
  return pose.Rot().Euler().Z();
}

TEST(Integrate, StraightLineInTheModelFrame)
{
  const ignition::math::Pose3d start(1.0, 2.0, 0.5, 0.0, 0.0, kPi / 2);
  const ignition::math::Pose3d end = integrate(start, PlanarTwist{ 2.0, 1.0, 0.0 }, 1.5);
  // Forward is world +y, left is world -x.
  EXPECT_NEAR(1.0 - 1.5, end.Pos().X(), 1e-12);
  EXPECT_NEAR(2.0 + 3.0, end.Pos().Y(), 1e-12);
  EXPECT_DOUBLE_EQ(0.5, end.Pos().Z());
  EXPECT_NEAR(kPi / 2, yawOf(end), 1e-12);
  const ignition::math::Vector3d v = worldLinearVelocity(end, PlanarTwist{ 2.0, 1.0, 0.0 });
  EXPECT_NEAR(-1.0, v.X(), 1e-12);
  EXPECT_NEAR(2.0, v.Y(), 1e-12);
}

TEST(Integrate, CircleClosesWhateverTheStep)
{
  // 1 m/s at 0.5 rad/s: a circle of radius 2 m, once round in 4 pi seconds.
  const PlanarTwist twist{ 1.0, 0.0, 0.5 };
  for (const int steps : { 3, 7, 100, 1000 })
  {
    ignition::math::Pose3d pose(0.0, 0.0, 0.0, 0.1, -0.05, 0.0);
    const double dt = 4.0 * kPi / steps;
    double farthest = 0.0;
    for (int i = 0; i < steps; ++i)
    {
      pose = integrate(pose, twist, dt);
      farthest = std::max(farthest, pose.Pos().Length());
    }
    EXPECT_NEAR(0.0, pose.Pos().Length(), 1e-9) << steps << " steps";
    EXPECT_NEAR(0.0, std::remainder(yawOf(pose), 2.0 * kPi), 1e-9);
    EXPECT_NEAR(0.1, pose.Rot().Euler().X(), 1e-9);  // roll and pitch kept
    EXPECT_NEAR(-0.05, pose.Rot().Euler().Y(), 1e-9);
    if (steps >= 100)
    {
      EXPECT_NEAR(4.0, farthest, 0.05);  // the diameter
    }
  }
}

TEST(Integrate, ZeroTwistStaysPut)
{
  const ignition::math::Pose3d start(3.0, -1.0, 0.2, 0.0, 0.0, 2.0);
  const ignition::math::Pose3d end = integrate(start, PlanarTwist{}, 10.0);
  EXPECT_EQ(start.Pos(), end.Pos());
  EXPECT_NEAR(2.0, yawOf(end), 1e-12);
}

TEST(PlanarTwistOf, TakesTheFinitePlanarComponents)
{
  PlanarTwist twist;
  ASSERT_TRUE(planarTwistOf(ignition::math::Vector3d(1.5, -0.5, 7.0), ignition::math::Vector3d(8.0, 9.0, 0.25), twist));
  EXPECT_EQ(1.5, twist.vx);
  EXPECT_EQ(-0.5, twist.vy);
  EXPECT_EQ(0.25, twist.wz);
}

TEST(PlanarTwistOf, RejectsANonFiniteComponentAndKeepsTheTwist)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (int component = 0; component < 6; ++component)
    for (const double bad : { nan, inf, -inf })
    {
      double values[6] = { 1.0, 2.0, 3.0, 4.0, 5.0, 6.0 };
      values[component] = bad;
      PlanarTwist twist{ 0.5, 0.25, -0.125 };
      EXPECT_FALSE(planarTwistOf(ignition::math::Vector3d(values[0], values[1], values[2]),
                                 ignition::math::Vector3d(values[3], values[4], values[5]), twist))
          << "component " << component << " = " << bad;
      EXPECT_EQ(0.5, twist.vx);
      EXPECT_EQ(0.25, twist.vy);
      EXPECT_EQ(-0.125, twist.wz);
    }
}

TEST(ModelMotion, LinksFollowRigidlyWithTheirLeverArmVelocity)
{
  auto front = std::make_shared<gazebo::physics::Link>("front", ignition::math::Pose3d(2.0, 0.0, 0.3, 0.0, 0.0, 0.5));
  gazebo::physics::Model model("car", ignition::math::Pose3d(10.0, 5.0, 0.0, 0.0, 0.0, kPi / 2), { front });
  EXPECT_EQ(front, model.GetLink("front"));
  EXPECT_EQ(nullptr, model.GetLink("base_footprint"));

  // Placed: the link 2 m ahead of the model, which faces world +y.
  EXPECT_NEAR(10.0, front->WorldPose().Pos().X(), 1e-12);
  EXPECT_NEAR(7.0, front->WorldPose().Pos().Y(), 1e-12);
  EXPECT_NEAR(0.3, front->WorldPose().Pos().Z(), 1e-12);
  EXPECT_NEAR(kPi / 2 + 0.5, yawOf(front->WorldPose()), 1e-12);

  // Turning on the spot at 1 rad/s: the link 2 m ahead moves sideways at 2 m/s.
  model.SetWorldState(model.WorldPose(), ignition::math::Vector3d::Zero, ignition::math::Vector3d(0, 0, 1.0));
  EXPECT_NEAR(-2.0, front->WorldLinearVel().X(), 1e-12);
  EXPECT_NEAR(0.0, front->WorldLinearVel().Y(), 1e-12);
  // A point 1 m ahead of the link along its own x axis (turned by 0.5 rad more).
  const ignition::math::Vector3d v = front->WorldLinearVel(ignition::math::Vector3d(1.0, 0.0, 0.0));
  EXPECT_NEAR(-2.0 - std::cos(0.5), v.X(), 1e-12);
  EXPECT_NEAR(-std::sin(0.5), v.Y(), 1e-12);
  EXPECT_EQ(ignition::math::Vector3d(0, 0, 1.0), front->WorldAngularVel());
}

}  // namespace
}  // namespace sim_host
