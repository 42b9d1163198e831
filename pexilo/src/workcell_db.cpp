#include "pexilo/workcell_db.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ros/console.h>

namespace
{

const char* plural(std::size_t count)
{
  return count == 1 ? "" : "s";
}

// Millimetres in the file, metres in memory; the file keeps single precision.
double readMillimetres(const YAML::Node& node)
{
  return static_cast<double>(node.as<float>() / 1000.0f);
}

double readSingle(const YAML::Node& node)
{
  return static_cast<double>(node.as<float>());
}

// A double as the file has always carried it: 16 significant digits, trailing zeros dropped.
// Non-finite values use YAML's spellings so that the reader takes them back.
std::string yamlDouble(double value)
{
  if (std::isnan(value))
    return ".nan";
  if (std::isinf(value))
    return value > 0 ? ".inf" : "-.inf";
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.precision(16);
  out << value;
  return out.str();
}

bool writeAll(int fd, const std::string& content)
{
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0)
  {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0)
    {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces the file's content as a whole: write a sibling temporary file, flush it to disk,
// then rename it over the target. A symbolic link is followed, so the link itself stays.
bool replaceFile(const std::string& path, const std::string& content)
{
  std::string target = path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (resolved)
    target = resolved.get();

  struct stat old;
  const bool hadFile = ::stat(target.c_str(), &old) == 0;
  // A file we may not write stays as it is, as it would when written in place.
  if (hadFile && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return false;

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
  {
    temp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST)
      return false;
  }
  if (fd < 0)
    return false;

  // Keep the old file's mode, so that a private file does not come back readable to all; a file
  // whose mode cannot be kept is not replaced.
  bool kept = true;
  if (hadFile)
  {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
    {
      // Only root may hand the owner back; for anyone else the file becomes theirs.
    }
    kept = ::fchmod(fd, old.st_mode & 07777) == 0;
  }
  const bool written = kept && writeAll(fd, content) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0)
  {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

std::string homeDirectory()
{
  if (const char* home = std::getenv("HOME"))
    return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0)
    size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return std::string();
}

}  // namespace

GridEntry GridEntry::read(YAML::Node node)
{
  const YAML::Node& in = node;  // const access never adds keys
  GridEntry entry;
  try
  {
    entry.gridSpacing = readMillimetres(in["gridSpacing"]);
    entry.qrWidth = readMillimetres(in["qrWidth"]);
    entry.x = readSingle(in["x"]);
    entry.y = readSingle(in["y"]);
    entry.yaw = readSingle(in["yaw"]);
    // yaml-cpp turns a null node into the text "null"; an id must be a scalar in the file.
    const YAML::Node id = in["id"];
    if (!id.IsScalar())
      throw YAML::TypedBadConversion<std::string>(id.Mark());
    entry.id = id.as<std::string>();
  }
  catch (const std::exception&)
  {
    ROS_ERROR("error reading workcell, unexpected format");
  }
  try
  {
    entry.xcells = static_cast<uint32_t>(in["xcells"].as<int>());
    entry.ycells = static_cast<uint32_t>(in["ycells"].as<int>());
  }
  catch (const std::exception&)
  {
    ROS_WARN("no dimensions for the workcell found, displays will show 100x100 grid");
    entry.xcells = 100;
    entry.ycells = 100;
  }
  return entry;
}

void GridEntry::write(YAML::Node& node) const
{
  try
  {
    node["gridSpacing"] = yamlDouble(1000.0 * gridSpacing);
    node["qrWidth"] = yamlDouble(1000.0 * qrWidth);
    node["x"] = yamlDouble(x);
    node["y"] = yamlDouble(y);
    node["yaw"] = yamlDouble(yaw);
    node["id"] = id;
    node["xcells"] = xcells;
    node["ycells"] = ycells;
  }
  catch (const std::exception&)
  {
    ROS_ERROR("error writing workcell, weird");
  }
}

namespace pexilo
{

std::string defaultWorkcellDbPath()
{
  return homeDirectory() + "/.ros/workcell_db.yaml";
}

bool loadDatabase(const std::string& path, std::vector<GridEntry>* database)
{
  try
  {
    const YAML::Node root = YAML::LoadFile(path);
    // Only a sequence holds workcells; an empty file, a scalar or a map loads none.
    std::vector<GridEntry> loaded;
    if (root.IsSequence())
    {
      loaded.reserve(root.size());
      for (std::size_t i = 0; i < root.size(); ++i)
        loaded.push_back(GridEntry::read(root[i]));
    }
    database->swap(loaded);
    ROS_INFO("Loaded %d workcell%s from %s", static_cast<int>(database->size()), plural(database->size()),
             path.c_str());
    return true;
  }
  catch (const std::exception&)
  {
    ROS_ERROR("Failed to load workcell database from %s", path.c_str());
    return false;
  }
}

bool saveDatabase(const std::string& path, const std::vector<GridEntry>& database)
{
  try
  {
    YAML::Node root;
    for (const GridEntry& entry : database)
    {
      YAML::Node node;
      entry.write(node);
      root.push_back(node);
    }
    std::ostringstream text;
    text << root;
    if (replaceFile(path, text.str()))
    {
      ROS_INFO("saved %d workcell%s to %s", static_cast<int>(root.size()), plural(root.size()), path.c_str());
      return true;
    }
  }
  catch (const std::exception&)
  {
  }
  ROS_ERROR("Failed to save workcell database tt %s", path.c_str());
  return false;
}

}  // namespace pexilo
