// A model plug-in for the host's own tests. Publishes its link's world x, y and linear velocity x
// every 20 ms on "/<model>/<plug-in name>". On destruction it appends whether ROS was still up to
// <marker_file> and, while ROS is up, calls the service "/<model>/<plug-in name>/destroyed"
// (roscpp/Empty) that the test offers: a call the test receives shows that ROS still ran.
// <throw_in>Load</throw_in> or <throw_in>Init</throw_in> makes that call throw; built with
// PROBE_THROWS_IN_REGISTER_PLUGIN, the library's RegisterPlugin throws.
#include <sim_host/model_plugin.h>

#include <geometry_msgs/Vector3.h>
#include <ros/ros.h>
#include <roscpp/Empty.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace
{
class ProbePlugin : public gazebo::ModelPlugin
{
public:
  ~ProbePlugin() override
  {
    timer_.stop();
    const bool ros_ok = ros::ok();
    if (!marker_file_.empty())
      std::ofstream(marker_file_, std::ios::app) << "destroyed ros_ok=" << ros_ok << " inited=" << inited_ << "\n";
    // Only while ROS is up: a node handle made after a shutdown would start ROS again.
    roscpp::Empty call;
    if (ros_ok && destroyed_)
      destroyed_.call(call);
  }

  void Load(gazebo::physics::ModelPtr model, sdf::ElementPtr sdf) override
  {
    marker_file_ = sdf->GetElement("marker_file")->GetValue()->GetAsString();
    if (sdf->HasElement("throw_in"))
      throw_in_ = sdf->GetElement("throw_in")->GetValue()->GetAsString();
    if (throw_in_ == "Load")
      throw std::runtime_error("probe thrown in Load");
    const std::string name = sdf->GetAttribute("name")->GetAsString();
    link_ = model->GetLink(sdf->GetElement("link")->GetValue()->GetAsString());
    ros::NodeHandle node(model->GetName());
    destroyed_ = node.serviceClient<roscpp::Empty>(name + "/destroyed");
    pub_ = node.advertise<geometry_msgs::Vector3>(name, 10);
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
    if (throw_in_ == "Init")
      throw std::runtime_error("probe thrown in Init");
    inited_ = true;
  }

private:
  gazebo::physics::LinkPtr link_;
  std::string marker_file_;
  std::string throw_in_;
  ros::ServiceClient destroyed_;
  ros::Publisher pub_;
  ros::Timer timer_;
  bool inited_ = false;
};
}  // namespace

extern "C" gazebo::ModelPlugin* RegisterPlugin()
{
#ifdef PROBE_THROWS_IN_REGISTER_PLUGIN
  throw std::runtime_error("probe thrown in RegisterPlugin");
#else
  return new ProbePlugin();
#endif
}
