// Model plug-in that publishes simulated GPS output of a model's "base_footprint" link: a fix, the UTM
// position, the heading and the velocity, under "<model>/<link_name>/".
#pragma once

#include <velkan_gazebo/gps_step.h>

#include <sim_host/model_plugin.h>

#include <ros/ros.h>

#include <memory>
#include <string>

namespace gazebo
{
class GpsPlugin : public ModelPlugin
{
public:
  GpsPlugin() = default;
  ~GpsPlugin() override;

  void Load(physics::ModelPtr model, sdf::ElementPtr sdf) override;

  void update(const ros::TimerEvent& event);

private:
  std::unique_ptr<ros::NodeHandle> node_handle_;
  ros::Timer timer_;
  ros::Publisher fix_pub_;
  ros::Publisher vel_pub_;
  ros::Publisher heading_pub_;
  ros::Publisher utm_pub_;
  velkan_gazebo::GpsReference reference_;  // easting, northing, zone text, origin x and y
  physics::LinkPtr link_;
  double update_rate_ = 1.0;
  velkan_gazebo::AntennaOffset antenna_;
  ros::SteadyTime last_pose_warning_;  // zero until the first warning of a pose without a position
};

}  // namespace gazebo

extern "C" gazebo::ModelPlugin* RegisterPlugin();
