// The running simulation: models moved from their cmd_vel topics, their plug-ins, and the loop that
// integrates the motion and services the global callback queue on one thread.
#pragma once

#include <sim_host/kinematics.h>
#include <sim_host/model_plugin.h>
#include <sim_host/plugin_library.h>
#include <sim_host/world.h>

#include <geometry_msgs/Twist.h>
#include <ros/ros.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim_host
{
class Host
{
public:
  // ROS must be initialised. Per model: subscribes "/<model>/cmd_vel", then loads its plug-ins in
  // file order (Load, then Init). A plug-in whose library cannot be opened is logged and skipped; one
  // that throws from RegisterPlugin, Load or Init is logged and deleted, and the others still run.
  Host(std::vector<ModelDescription> models, double rate_hz);
  // Destroys the plug-ins (last loaded first), then unloads their libraries.
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Steps the models at the integration rate and services the global queue until ROS shuts down or
  // `stop` becomes true (set from a signal handler or another thread).
  void run(const std::atomic<bool>& stop);

  // Destroys every plug-in and the cmd_vel subscriptions; the libraries stay loaded.
  void releasePlugins();

  std::size_t pluginCount() const
  {
    return plugins_.size();
  }

private:
  struct MovingModel
  {
    ModelDescription description;
    ros::Subscriber cmd_vel;
    std::mutex mutex;
    PlanarTwist twist;
    ros::SteadyTime last_rejection_warning;  // zero until the first; touched by the callback only
  };

  void subscribe(MovingModel& model);
  void loadPlugin(const gazebo::physics::ModelPtr& model, const sdf::ElementPtr& element);
  void step(double dt);

  double rate_hz_;
  std::vector<std::unique_ptr<MovingModel>> models_;
  std::vector<std::unique_ptr<gazebo::ModelPlugin>> plugins_;
  // Every library that made a plug-in, dropped ones included; unloaded only after every plug-in is gone.
  std::vector<std::shared_ptr<PluginLibrary>> libraries_;
};

}  // namespace sim_host
