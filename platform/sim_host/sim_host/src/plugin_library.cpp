/*
 * Finds a plug-in library file and opens it with dlopen. It keeps the handle with its
 * RegisterPlugin entry point and closes the handle when destroyed, so every plug-in made by create
 * must be deleted first.
 */
#include <sim_host/plugin_library.h>

#include <dlfcn.h>
#include <unistd.h>

#include <sstream>

namespace sim_host
{
std::string resolvePluginLibrary(const std::string& filename, const std::string& search_path)
{
  if (filename.find('/') != std::string::npos)
    return filename;
  std::istringstream folders(search_path);
  std::string folder;
  while (std::getline(folders, folder, ':'))
  {
    // Empty entries, from a leading, trailing or doubled colon, are skipped. Example: path
    // "/a::/b" and libx.so tries /a/libx.so, then /b/libx.so, else returns libx.so.
    if (folder.empty())
      continue;
    const std::string candidate = folder + "/" + filename;
    // Only existence is checked; a file that is found but cannot be loaded makes dlopen fail
    // instead of the search going on.
    if (::access(candidate.c_str(), F_OK) == 0)
      return candidate;
  }
  return filename;
}

std::unique_ptr<PluginLibrary> PluginLibrary::open(const std::string& filename, const std::string& search_path,
                                                   std::string& error)
{
  const std::string path = resolvePluginLibrary(filename, search_path);
  // RTLD_NOW makes undefined symbols fail here instead of at first call; RTLD_LOCAL keeps this
  // library's symbols from resolving those of libraries opened later.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle)
  {
    const char* text = ::dlerror();
    error = text ? text : "cannot open " + path;
    return nullptr;
  }
  ::dlerror();
  // The error state was cleared just before, so dlerror now reports only this lookup.
  void* symbol = ::dlsym(handle, SIM_HOST_PLUGIN_ENTRY_POINT);
  if (!symbol)
  {
    const char* text = ::dlerror();
    error = text ? text : "no " SIM_HOST_PLUGIN_ENTRY_POINT " in " + path;
    ::dlclose(handle);
    return nullptr;
  }
  return std::unique_ptr<PluginLibrary>(
      new PluginLibrary(handle, reinterpret_cast<RegisterPluginFunction>(symbol), path));
}

PluginLibrary::PluginLibrary(void* handle, RegisterPluginFunction entry, std::string path)
  : handle_(handle), entry_(entry), path_(std::move(path))
{
}

PluginLibrary::~PluginLibrary()
{
  ::dlclose(handle_);
}

std::unique_ptr<gazebo::ModelPlugin> PluginLibrary::create() const
{
  return std::unique_ptr<gazebo::ModelPlugin>(entry_());
}

}  // namespace sim_host
