// Wiring shared by the car's simulator plug-ins.
#pragma once

#include <sim_host/physics.h>

#include <ros/ros.h>
#include <sdf/Element.hh>

#include <memory>
#include <string>

namespace sim_car
{

// Text of the plug-in's child element `name`, empty when absent.
inline std::string elementText(const sdf::ElementPtr& sdf, const std::string& name)
{
  if (!sdf->HasElement(name))
    return "";
  const sdf::ParamPtr param = sdf->GetElement(name)->GetValue();
  return param ? param->GetAsString() : "";
}

// A node handle in the model's namespace, or null with an ERROR when the model name is no valid ROS
// name (the node handle would throw out of Load and take the host down).
inline std::unique_ptr<ros::NodeHandle> modelNodeHandle(const gazebo::physics::Model& model, const char* plugin)
{
  try
  {
    return std::make_unique<ros::NodeHandle>(model.GetName(), ros::M_string());
  }
  catch (const ros::InvalidNameException& e)
  {
    ROS_ERROR("%s of model [%s]: the model name is not a valid ROS namespace (%s); the plug-in stays idle", plugin,
              model.GetName().c_str(), e.what());
    return nullptr;
  }
}

// World pose of the car's ground frame: its "base_footprint" link, else the model itself.
inline ignition::math::Pose3d basePose(const gazebo::physics::Model& model, const gazebo::physics::LinkPtr& base)
{
  return base ? base->WorldPose() : model.WorldPose();
}

}  // namespace sim_car
