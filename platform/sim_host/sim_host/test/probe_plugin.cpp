// A model plug-in for the host's own tests: publishes its link's world x and linear velocity x every
// 20 ms on "/<model>/probe", and on destruction appends whether ROS was still up to <marker_file>.
#include <sim_host/model_plugin.h>

#include <geometry_msgs/Vector3.h>
#include <ros/ros.h>

#include <fstream>
#include <memory>

namespace
{
class ProbePlugin : public gazebo::ModelPlugin
{
public:
  ~ProbePlugin() override
  {
    timer_.stop();
    std::ofstream(marker_file_, std::ios::app) << "destroyed ros_ok=" << ros::ok() << " inited=" << inited_ << "\n";
  }

  void Load(gazebo::physics::ModelPtr model, sdf::ElementPtr sdf) override
  {
    link_ = model->GetLink(sdf->GetElement("link")->GetValue()->GetAsString());
    marker_file_ = sdf->GetElement("marker_file")->GetValue()->GetAsString();
    ros::NodeHandle node(model->GetName());
    pub_ = node.advertise<geometry_msgs::Vector3>("probe", 10);
    timer_ = node.createTimer(ros::Duration(0.02), [this](const ros::TimerEvent&) {
      geometry_msgs::Vector3 msg;
      msg.x = link_->WorldPose().Pos().X();
      msg.y = link_->WorldPose().Pos().Y();
      msg.z = link_->WorldLinearVel().X();
      pub_.publish(msg);
    });
  }

  void Init() override
  {
    inited_ = true;
  }

private:
  gazebo::physics::LinkPtr link_;
  std::string marker_file_;
  ros::Publisher pub_;
  ros::Timer timer_;
  bool inited_ = false;
};
}  // namespace

extern "C" gazebo::ModelPlugin* RegisterPlugin()
{
  return new ProbePlugin();
}
