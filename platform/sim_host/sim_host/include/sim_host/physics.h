// Models and links as the host keeps them and plug-ins read them. The host moves a model rigidly;
// each link follows at its fixed pose in the model. Getters may be called from any thread.
#pragma once

#include <ignition/math/Pose3.hh>
#include <ignition/math/Vector3.hh>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gazebo
{
namespace physics
{
class Base
{
public:
  explicit Base(std::string name) : name_(std::move(name))
  {
  }
  virtual ~Base() = default;

  std::string GetName() const
  {
    return name_;
  }

private:
  std::string name_;
};

class Link : public Base
{
public:
  Link(std::string name, const ignition::math::Pose3d& pose_in_model);

  // Pose of the link frame in the world.
  ignition::math::Pose3d WorldPose() const;
  // Linear velocity in the world frame of the link origin.
  ignition::math::Vector3d WorldLinearVel() const;
  // Linear velocity in the world frame of the point `offset` (given in the link frame).
  ignition::math::Vector3d WorldLinearVel(const ignition::math::Vector3d& offset) const;
  ignition::math::Vector3d WorldAngularVel() const;
  // Fixed pose of the link in its model's frame.
  const ignition::math::Pose3d& RelativePose() const
  {
    return pose_in_model_;
  }

  // Host side: the link's state after its model moved.
  void SetWorldState(const ignition::math::Pose3d& pose, const ignition::math::Vector3d& linear,
                     const ignition::math::Vector3d& angular);

private:
  const ignition::math::Pose3d pose_in_model_;
  mutable std::mutex mutex_;
  ignition::math::Pose3d pose_;
  ignition::math::Vector3d linear_;
  ignition::math::Vector3d angular_;
};
using LinkPtr = std::shared_ptr<Link>;

class Model : public Base
{
public:
  Model(std::string name, const ignition::math::Pose3d& pose, std::vector<LinkPtr> links);

  // The link of that name, or null.
  LinkPtr GetLink(const std::string& name) const;
  const std::vector<LinkPtr>& GetLinks() const
  {
    return links_;
  }
  ignition::math::Pose3d WorldPose() const;
  ignition::math::Vector3d WorldLinearVel() const;
  ignition::math::Vector3d WorldAngularVel() const;

  // Host side: places the model and moves every link with it.
  void SetWorldState(const ignition::math::Pose3d& pose, const ignition::math::Vector3d& linear,
                     const ignition::math::Vector3d& angular);

private:
  const std::vector<LinkPtr> links_;
  mutable std::mutex mutex_;
  ignition::math::Pose3d pose_;
  ignition::math::Vector3d linear_;
  ignition::math::Vector3d angular_;
};
using ModelPtr = std::shared_ptr<Model>;

}  // namespace physics
}  // namespace gazebo
