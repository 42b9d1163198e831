// Steering report of the simulated car: "<model>/steering_report" at 50 Hz with the car's forward
// speed, the one field its reader uses.
#include "plugin_common.h"

#include <sim_car/front_camera.h>
#include <sim_car/plugin_support.h>
#include <sim_host/model_plugin.h>

#include <velkan_msgs/SteeringReport.h>

namespace gazebo
{
namespace
{
constexpr double kReportRate = 50.0;
}  // namespace

class SteeringReportPlugin : public ModelPlugin
{
public:
  // Stops the timer before the node, so no report runs during teardown; node_ is null when Load
  // returned early.
  ~SteeringReportPlugin() override
  {
    timer_.stop();
    if (node_)
      node_->shutdown();
  }

  void Load(physics::ModelPtr model, sdf::ElementPtr /*sdf*/) override
  {
    node_ = sim_car::modelNodeHandle(*model, "Steering report");
    if (!node_)
      return;
    model_ = model;
    // Null when the model has no such link; the model's own pose then gives the heading.
    base_ = model->GetLink("base_footprint");
    report_pub_ = node_->advertise<velkan_msgs::SteeringReport>("steering_report", 1);
    // A period of 1 / 50 = 0.02 s.
    timer_ = node_->createTimer(ros::Duration(1.0 / kReportRate), &SteeringReportPlugin::report, this);
  }

private:
  void report(const ros::TimerEvent& event)
  {
    const ignition::math::Vector3d velocity = model_->WorldLinearVel();
    velkan_msgs::SteeringReport report;
    // Stamped with the timer event's real time.
    report.header.stamp = event.current_real;
    report.header.frame_id = sim_car::kBaseFrame;
    // Projecting the model's world velocity on the ground frame's heading leaves sideways slip out
    // of the speed.
    report.speed = sim_car::forwardSpeed(velocity.X(), velocity.Y(), sim_car::basePose(*model_, base_).Rot().Yaw());
    report_pub_.publish(report);
  }

  std::unique_ptr<ros::NodeHandle> node_;
  physics::ModelPtr model_;
  physics::LinkPtr base_;
  ros::Publisher report_pub_;
  ros::Timer timer_;
};

}  // namespace gazebo

extern "C" gazebo::ModelPlugin* RegisterPlugin()
{
  return new gazebo::SteeringReportPlugin();
}
