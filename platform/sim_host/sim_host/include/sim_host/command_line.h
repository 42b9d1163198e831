// Command line of the sim_host program: sim_host [--rate HZ] FILE.sdf
#pragma once

#include <string>
#include <vector>

namespace sim_host
{
struct CommandLine
{
  double rate_hz = 100.0;  // kinematic integration rate
  std::string file;        // world or model file
  bool help = false;
};

extern const char* const kUsage;

// Fills `command_line` from the arguments left after ROS took its own (program name excluded).
// Returns false with a message on a bad or missing argument.
bool parseCommandLine(const std::vector<std::string>& arguments, CommandLine& command_line, std::string& error);

}  // namespace sim_host
