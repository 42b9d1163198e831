// A model plug-in library opened with dlopen, found on GAZEBO_PLUGIN_PATH first and then on the
// normal library path (LD_LIBRARY_PATH, which the catkin setup points at the devel and install lib
// folders).
#pragma once

#include <sim_host/model_plugin.h>

#include <memory>
#include <string>

namespace sim_host
{
// The file to open for `filename`: the first `search_path` folder (colon-separated) holding it, else
// `filename` itself for the dynamic loader to look up. A name with a slash is used as it is.
std::string resolvePluginLibrary(const std::string& filename, const std::string& search_path);

class PluginLibrary
{
public:
  // Opens the library and looks up its entry point; null with the loader's error text on failure.
  static std::unique_ptr<PluginLibrary> open(const std::string& filename, const std::string& search_path,
                                             std::string& error);
  // Unloads the library: every plug-in it made must be gone by then.
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // A new plug-in object from the library's entry point (null if the entry point returns none).
  std::unique_ptr<gazebo::ModelPlugin> create() const;
  const std::string& path() const
  {
    return path_;
  }

private:
  PluginLibrary(void* handle, RegisterPluginFunction entry, std::string path);

  void* handle_;
  RegisterPluginFunction entry_;
  std::string path_;
};

}  // namespace sim_host
