// A node's console output read back from the file its launch prefix (scripts/console_to_file.sh) or
// its parent process wrote it to, with rosconsole's format "[${severity}] [${logger}]: ${message}".
// Unlike "/rosout" this also holds the lines logged before any subscriber could connect.
#pragma once

#include <test_support/wait.h>

#include <rosgraph_msgs/Log.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace test_support
{
struct ConsoleLine
{
  uint8_t level = 0;  // rosgraph_msgs::Log levels
  std::string logger;
  std::string msg;
};

// "DEBUG", "INFO", "WARN", "ERROR", "FATAL", or "" for any other level.
inline std::string severityName(uint8_t level)
{
  switch (level)
  {
    case rosgraph_msgs::Log::DEBUG:
      return "DEBUG";
    case rosgraph_msgs::Log::INFO:
      return "INFO";
    case rosgraph_msgs::Log::WARN:
      return "WARN";
    case rosgraph_msgs::Log::ERROR:
      return "ERROR";
    case rosgraph_msgs::Log::FATAL:
      return "FATAL";
    default:
      return "";
  }
}

class ConsoleLogFile
{
public:
  explicit ConsoleLogFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // The whole file as written, colour escapes included.
  std::string text() const
  {
    std::ifstream file(path_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // The logged lines from index `from` on, colour escapes stripped. Text before the first logged
  // line is dropped; a later line that is not a logged one continues the message before it (a
  // message with line breaks of its own).
  std::vector<ConsoleLine> lines(std::size_t from = 0) const
  {
    static const std::vector<std::pair<std::string, uint8_t>> severities = {
      { "[DEBUG] [", rosgraph_msgs::Log::DEBUG }, { "[ INFO] [", rosgraph_msgs::Log::INFO },
      { "[ WARN] [", rosgraph_msgs::Log::WARN },  { "[ERROR] [", rosgraph_msgs::Log::ERROR },
      { "[FATAL] [", rosgraph_msgs::Log::FATAL },
    };
    std::vector<ConsoleLine> lines;
    std::ifstream file(path_);
    std::string text;
    while (std::getline(file, text))
    {
      for (std::size_t esc; (esc = text.find('\x1b')) != std::string::npos;)
      {
        const std::size_t end = text.find('m', esc);
        text.erase(esc, end == std::string::npos ? std::string::npos : end - esc + 1);
      }
      bool started = false;
      for (const auto& severity : severities)
      {
        const std::size_t logger_end = text.find("]: ");
        if (text.compare(0, severity.first.size(), severity.first) == 0 && logger_end != std::string::npos)
        {
          ConsoleLine line;
          line.level = severity.second;
          line.logger = text.substr(severity.first.size(), logger_end - severity.first.size());
          line.msg = text.substr(logger_end + 3);
          lines.push_back(line);
          started = true;
          break;
        }
      }
      if (!started && !lines.empty())
        lines.back().msg += "\n" + text;
    }
    if (from >= lines.size())
      return {};
    return std::vector<ConsoleLine>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
  }

  std::size_t size() const { return lines().size(); }

  // Lines from index `from` on whose text starts with the prefix; level 0 matches every level.
  int count(const std::string& prefix, uint8_t level = 0, std::size_t from = 0) const
  {
    int n = 0;
    for (const ConsoleLine& line : lines(from))
      if (startsWith(line.msg, prefix) && (level == 0 || line.level == level))
        ++n;
    return n;
  }

  bool waitForCount(const std::string& prefix, int n, uint8_t level = 0, double timeout_s = 15.0,
                    std::size_t from = 0) const
  {
    return waitFor([&] { return count(prefix, level, from) >= n; }, timeout_s);
  }

  std::vector<std::string> textsStartingWith(const std::string& prefix, std::size_t from = 0) const
  {
    std::vector<std::string> texts;
    for (const ConsoleLine& line : lines(from))
      if (startsWith(line.msg, prefix))
        texts.push_back(line.msg);
    return texts;
  }

  // The first line from index `from` on whose text starts with the prefix, or an empty line.
  ConsoleLine find(const std::string& prefix, std::size_t from = 0) const
  {
    for (const ConsoleLine& line : lines(from))
      if (startsWith(line.msg, prefix))
        return line;
    return ConsoleLine();
  }

private:
  static bool startsWith(const std::string& text, const std::string& prefix)
  {
    return text.compare(0, prefix.size(), prefix) == 0;
  }

  std::string path_;
};

}  // namespace test_support
