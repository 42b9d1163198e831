// sim_host: runs the models of a world file with their plug-ins, as the ROS node "gazebo".
//
// Usage: sim_host [--rate HZ] FILE.sdf     (ROS remapping arguments are passed to ROS)
// Exit status 1 on a bad argument (the usage on stderr) or a file that cannot be read (SDFormat's errors),
// 0 after SIGINT, SIGTERM or a shutdown requested through ROS.
#include <sim_host/command_line.h>
#include <sim_host/host.h>
#include <sim_host/world.h>

#include <ros/ros.h>
#include <ros/xmlrpc_manager.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace
{
std::atomic<bool> g_stop{ false };
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

void requestStop(int)
{
  g_stop = true;
}

// In place of roscpp's handler of the master's or rosnode's "shutdown" call, which shuts ROS down on
// its own thread while the plug-ins still hold their handles: stop as on SIGINT instead.
void requestStopThroughRos(XmlRpc::XmlRpcValue& params, XmlRpc::XmlRpcValue& result)
{
  std::string reason;
  if (params.getType() == XmlRpc::XmlRpcValue::TypeArray && params.size() > 1 &&
      params[1].getType() == XmlRpc::XmlRpcValue::TypeString)
    reason = static_cast<std::string>(params[1]);
  ROS_WARN("Shutdown requested through ROS: %s", reason.c_str());
  g_stop = true;
  result = ros::xmlrpc::responseInt(1, "", 0);
}
}  // namespace

int main(int argc, char** argv)
{
  std::vector<std::string> arguments;
  ros::removeROSArgs(argc, argv, arguments);
  sim_host::CommandLine command_line;
  std::string error;
  if (!sim_host::parseCommandLine(std::vector<std::string>(arguments.begin() + 1, arguments.end()), command_line,
                                  error))
  {
    std::fprintf(stderr, "sim_host: %s\n%s", error.c_str(), sim_host::kUsage);
    return 1;
  }
  if (command_line.help)
  {
    std::fputs(sim_host::kUsage, stdout);
    return 0;
  }

  std::vector<sim_host::ModelDescription> models;
  if (!sim_host::loadModels(command_line.file, models, error))
  {
    std::fprintf(stderr, "sim_host: cannot read %s:\n%s", command_line.file.c_str(), error.c_str());
    return 1;
  }

  // Our own stop handlers, for signals and for ROS's "shutdown" call (bound by ros::start), so that
  // the plug-ins are destroyed while ROS is still up.
  ros::init(argc, argv, "gazebo", ros::init_options::NoSigintHandler);
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
  ros::start();
  ros::XMLRPCManager::instance()->unbind("shutdown");
  ros::XMLRPCManager::instance()->bind("shutdown", requestStopThroughRos);
  {
    const std::size_t model_count = models.size();
    sim_host::Host host(std::move(models), command_line.rate_hz);
    ROS_INFO("World [%s] running: %zu models, %zu plug-ins", command_line.file.c_str(), model_count,
             host.pluginCount());
    host.run(g_stop);
    host.releasePlugins();
    ros::shutdown();
  }
  return 0;
}
