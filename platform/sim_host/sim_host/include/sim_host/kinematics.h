// Kinematic motion of a model driven by a planar twist in its own frame (linear x and y, angular z).
// The motion stays in the world's horizontal plane: height, roll and pitch are kept.
#pragma once

#include <ignition/math/Pose3.hh>
#include <ignition/math/Vector3.hh>

namespace sim_host
{
struct PlanarTwist
{
  double vx = 0.0;  // m/s, forward
  double vy = 0.0;  // m/s, left
  double wz = 0.0;  // rad/s, about the vertical axis
};

// The planar part (linear x and y, angular z) of a velocity command. False, with `twist` left as it
// was, when any of the six components is not finite: one NaN in the pose would stay there for good.
bool planarTwistOf(const ignition::math::Vector3d& linear, const ignition::math::Vector3d& angular, PlanarTwist& twist);

// The pose after holding `twist` for `dt` seconds: the exact arc, not an Euler step, so turning at
// any rate and step size keeps the model on its circle.
ignition::math::Pose3d integrate(const ignition::math::Pose3d& pose, const PlanarTwist& twist, double dt);

// World linear velocity of the model origin at `pose` while it follows `twist`.
ignition::math::Vector3d worldLinearVelocity(const ignition::math::Pose3d& pose, const PlanarTwist& twist);

// World angular velocity while following `twist`.
ignition::math::Vector3d worldAngularVelocity(const PlanarTwist& twist);

}  // namespace sim_host
