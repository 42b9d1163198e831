// sim_host: runs the models of a world file with their plug-ins, as the ROS node "gazebo".
//
// Usage: sim_host [--rate HZ] FILE.sdf     (ROS remapping arguments are passed to ROS)
// Exit status 2 on a bad argument, 1 when the file cannot be read (SDFormat's errors on stderr),
// 0 after SIGINT or SIGTERM.
#include <sim_host/command_line.h>
#include <sim_host/host.h>
#include <sim_host/world.h>

#include <ros/ros.h>

#include <csignal>
#include <cstdio>

namespace
{
volatile std::sig_atomic_t g_stop = 0;

void requestStop(int)
{
  g_stop = 1;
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
    return 2;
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

  // Our own stop handler, so that the plug-ins are destroyed while ROS is still up.
  ros::init(argc, argv, "gazebo", ros::init_options::NoSigintHandler);
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
  ros::start();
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
