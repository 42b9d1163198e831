// True pose of the simulated car: the transform "world" -> "vehicle/base_footprint" on "/tf" at
// 50 Hz, straight from the host's model state.
#include "plugin_common.h"

#include <sim_car/front_camera.h>
#include <sim_host/model_plugin.h>

#include <geometry_msgs/TransformStamped.h>
#include <tf2_ros/transform_broadcaster.h>

namespace gazebo
{
namespace
{
constexpr double kPoseRate = 50.0;
}  // namespace

class TruePosePlugin : public ModelPlugin
{
public:
  // Stops the timer before the node shuts down; node_ is null when Load returned early.
  ~TruePosePlugin() override
  {
    timer_.stop();
    if (node_)
      node_->shutdown();
  }

  void Load(physics::ModelPtr model, sdf::ElementPtr /*sdf*/) override
  {
    node_ = sim_car::modelNodeHandle(*model, "True pose");
    if (!node_)
      return;
    model_ = model;
    // Null when the model lacks that link; basePose then falls back to the model pose.
    base_ = model->GetLink("base_footprint");
    // Unlike the camera's fixed mount, this transform changes on every tick, so it goes through
    // the ordinary, non-latched broadcaster.
    broadcaster_ = std::make_unique<tf2_ros::TransformBroadcaster>();
    timer_ = node_->createTimer(ros::Duration(1.0 / kPoseRate), &TruePosePlugin::broadcast, this);
  }

private:
  void broadcast(const ros::TimerEvent& event)
  {
    const ignition::math::Pose3d pose = sim_car::basePose(*model_, base_);
    geometry_msgs::TransformStamped transform;
    // Stamped with the timer event's real time, like the steering report.
    transform.header.stamp = event.current_real;
    transform.header.frame_id = "world";
    transform.child_frame_id = sim_car::kBaseFrame;
    // The full 3D pose, height and tilt included, is copied unchanged; only the camera reduces it
    // to x, y and yaw.
    transform.transform.translation.x = pose.Pos().X();
    transform.transform.translation.y = pose.Pos().Y();
    transform.transform.translation.z = pose.Pos().Z();
    transform.transform.rotation.x = pose.Rot().X();
    transform.transform.rotation.y = pose.Rot().Y();
    transform.transform.rotation.z = pose.Rot().Z();
    transform.transform.rotation.w = pose.Rot().W();
    broadcaster_->sendTransform(transform);
  }

  std::unique_ptr<ros::NodeHandle> node_;
  physics::ModelPtr model_;
  physics::LinkPtr base_;
  std::unique_ptr<tf2_ros::TransformBroadcaster> broadcaster_;
  ros::Timer timer_;
};

}  // namespace gazebo

extern "C" gazebo::ModelPlugin* RegisterPlugin()
{
  return new gazebo::TruePosePlugin();
}
