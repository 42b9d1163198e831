// Finding and opening plug-in libraries.
#include <sim_host/plugin_library.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace sim_host
{
namespace
{
TEST(ResolvePluginLibrary, SearchPathFirstThenTheLoader)
{
  char folder[] = "/tmp/sim_host_plugins_XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(folder));
  const std::string file = std::string(folder) + "/libthere.so";
  std::ofstream(file) << "x";
  // The colon-separated path starts with entries that hold no such file, yet the copy in the
  // temporary folder is still found and returned as a full path.
  EXPECT_EQ(file, resolvePluginLibrary("libthere.so", "/nonexistent::" + std::string(folder)));
  // A name not found on the search path comes back unchanged, left for the dynamic loader.
  EXPECT_EQ("libelsewhere.so", resolvePluginLibrary("libelsewhere.so", folder));
  // A name with a slash is returned as given, even though the folder holds a libthere.so.
  EXPECT_EQ("./libthere.so", resolvePluginLibrary("./libthere.so", folder));
  std::remove(file.c_str());
  ::rmdir(folder);
}

TEST(PluginLibrary, MissingLibraryOrEntryPoint)
{
  std::string error;
  EXPECT_EQ(nullptr, PluginLibrary::open("libno_such_plugin_anywhere.so", "", error));
  EXPECT_NE(std::string::npos, error.find("libno_such_plugin_anywhere.so")) << error;
  error.clear();
  // A real library without the entry point.
  EXPECT_EQ(nullptr, PluginLibrary::open("libm.so.6", "", error));
  // The error names the missing entry point.
  EXPECT_NE(std::string::npos, error.find("RegisterPlugin")) << error;
}

}  // namespace
}  // namespace sim_host
