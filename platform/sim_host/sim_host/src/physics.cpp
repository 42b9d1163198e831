/*
 * Holds the world state of models and links, each object behind its own mutex, so plug-in threads
 * can read it while the host writes. The host writes only through Model::SetWorldState. It stores
 * the model's state and derives each link's state from that link's fixed pose in the model, as for
 * a rigid body.
 */
#include <sim_host/physics.h>

namespace gazebo
{
namespace physics
{
// A link starts at its model-frame pose until Model's constructor places it in the world.
Link::Link(std::string name, const ignition::math::Pose3d& pose_in_model)
  : Base(std::move(name)), pose_in_model_(pose_in_model), pose_(pose_in_model)
{
}

ignition::math::Pose3d Link::WorldPose() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return pose_;
}

ignition::math::Vector3d Link::WorldLinearVel() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return linear_;
}

ignition::math::Vector3d Link::WorldLinearVel(const ignition::math::Vector3d& offset) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Rigid-body velocity of a point: v + w x r, with the offset rotated into the world. Example: w
  // = (0,0,1) and an offset that lies along (1,0,0) in the world add (0,1,0).
  return linear_ + angular_.Cross(pose_.Rot().RotateVector(offset));
}

ignition::math::Vector3d Link::WorldAngularVel() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return angular_;
}

void Link::SetWorldState(const ignition::math::Pose3d& pose, const ignition::math::Vector3d& linear,
                         const ignition::math::Vector3d& angular)
{
  std::lock_guard<std::mutex> lock(mutex_);
  pose_ = pose;
  linear_ = linear;
  angular_ = angular;
}

Model::Model(std::string name, const ignition::math::Pose3d& pose, std::vector<LinkPtr> links)
  : Base(std::move(name)), links_(std::move(links))
{
  // Gives every link its world pose at once, at rest.
  SetWorldState(pose, ignition::math::Vector3d::Zero, ignition::math::Vector3d::Zero);
}

LinkPtr Model::GetLink(const std::string& name) const
{
  // Linear search; with duplicate names the first link wins.
  for (const LinkPtr& link : links_)
    if (link->GetName() == name)
      return link;
  return nullptr;
}

ignition::math::Pose3d Model::WorldPose() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return pose_;
}

ignition::math::Vector3d Model::WorldLinearVel() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return linear_;
}

ignition::math::Vector3d Model::WorldAngularVel() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return angular_;
}

void Model::SetWorldState(const ignition::math::Pose3d& pose, const ignition::math::Vector3d& linear,
                          const ignition::math::Vector3d& angular)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pose_ = pose;
    linear_ = linear;
    angular_ = angular;
  }
  // The model's lock is released before the links are written, so a reader can briefly see the new
  // model state with old link states.
  for (const LinkPtr& link : links_)
  {
    const ignition::math::Pose3d& relative = link->RelativePose();
    const ignition::math::Vector3d lever = pose.Rot().RotateVector(relative.Pos());
    const ignition::math::Pose3d world(pose.Pos() + lever, pose.Rot() * relative.Rot());
    // Example: a model yawed 90 degrees with a link at (1,0,0) in the model gives lever (0,1,0);
    // turning at 1 rad/s adds (-1,0,0) to that link's velocity.
    link->SetWorldState(world, linear + angular.Cross(lever), angular);
  }
}

}  // namespace physics
}  // namespace gazebo
