// Collects the lines logged through rosconsole while it is alive.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <ros/console.h>

namespace pexilo
{
namespace test
{

class LogCapture : public ros::console::LogAppender
{
public:
  LogCapture()
  {
    ros::console::register_appender(this);
  }
  ~LogCapture() override
  {
    ros::console::deregister_appender(this);
  }

  void log(ros::console::Level level, const char* str, const char*, const char*, int) override
  {
    lines.emplace_back(level, str);
  }

  // Lines of the given level, in order.
  std::vector<std::string> at(ros::console::Level level) const
  {
    std::vector<std::string> out;
    for (const auto& line : lines)
    {
      if (line.first == level)
        out.push_back(line.second);
    }
    return out;
  }

  std::vector<std::pair<ros::console::Level, std::string>> lines;
};

}  // namespace test
}  // namespace pexilo
