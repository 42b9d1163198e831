/*
 * Turns the arguments that ROS left into a CommandLine with Boost.Program_options, then checks
 * them. The file may be given as a bare argument. Help skips every later check. The rate must be
 * finite, positive and high enough that its period fits a ROS duration.
 */
#include <sim_host/command_line.h>

#include <boost/program_options.hpp>

#include <cmath>

namespace sim_host
{
const char* const kUsage =
    "usage: sim_host [--rate HZ] FILE.sdf   (ROS remapping arguments are passed to ROS)\n"
    "  --rate HZ   kinematic integration steps per second (default 100)\n"
    "  --help      this text\n"
    "Reads the models of a world file or a single model file, moves each from /<model>/cmd_vel and\n"
    "loads its plug-ins. Runs as the ROS node \"gazebo\" until SIGINT, SIGTERM or a shutdown requested\n"
    "through ROS (rosnode kill, another node named \"gazebo\"), then exits 0.\n";

bool parseCommandLine(const std::vector<std::string>& arguments, CommandLine& command_line, std::string& error)
{
  namespace po = boost::program_options;
  po::options_description options;
  options.add_options()("help,h", "")("rate", po::value<double>(&command_line.rate_hz), "")(
      "file", po::value<std::string>(&command_line.file), "");
  po::positional_options_description positional;
  // A single bare argument becomes the file; a second one makes the parser throw, and that is
  // reported through error.
  positional.add("file", 1);
  try
  {
    po::variables_map values;
    po::store(po::command_line_parser(arguments).options(options).positional(positional).run(), values);
    // notify writes the parsed values into command_line through the bound pointers; a rate that is
    // not a number has already thrown in store.
    po::notify(values);
    command_line.help = values.count("help") > 0;
  }
  catch (const po::error& e)
  {
    error = e.what();
    return false;
  }
  // Help wins even over a bad rate or a missing file.
  if (command_line.help)
    return true;
  if (!std::isfinite(command_line.rate_hz) || command_line.rate_hz <= 0.0)
  {
    error = "--rate must be a positive number of steps per second";
    return false;
  }
  // The step period becomes a ROS duration, whose whole seconds are an int32.
  if (!(1.0 / command_line.rate_hz < 2147483648.0))
  {
    // Example: 1e-10 steps per second gives a period of 1e10 s, past the limit; 0.001 gives 1000 s
    // and passes.
    error = "--rate is too low: the step period must be shorter than 2^31 seconds";
    return false;
  }
  // Checked last, so a bad rate is reported before a missing file.
  if (command_line.file.empty())
  {
    error = "no world file given";
    return false;
  }
  return true;
}

}  // namespace sim_host
