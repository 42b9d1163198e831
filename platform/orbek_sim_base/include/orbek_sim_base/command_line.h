// Command line of the sim_base program.
#pragma once

#include <orbek_sim_base/sim_base.h>

#include <string>
#include <vector>

namespace orbek_sim_base
{
// The usage text printed by --help and after a bad argument.
extern const char* const kUsage;

struct CommandLine
{
  SimBaseConfig config;
  bool help = false;
};

// Fills `command_line` from the arguments (program name excluded). Arguments of the form NAME:=VALUE,
// which roslaunch adds, are ignored. Returns false with a message on a bad argument.
bool parseCommandLine(const std::vector<std::string>& arguments, CommandLine& command_line, std::string& error);

}  // namespace orbek_sim_base
