// Loads liblumtrak as a plug-in library, the way a nodelet manager does: it registers exactly the three
// lane nodelets and prints nothing while doing so. This program must not link the library itself, so
// that the registration happens inside the class loader.
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <class_loader/class_loader.hpp>
#include <console_bridge/console.h>
#include <gtest/gtest.h>
#include <nodelet/nodelet.h>
#include <ros/console.h>

#include <test_support/log_recorder.h>

namespace
{
// Everything written to standard output and standard error while `action` runs.
template <class F>
std::string outputOf(F action)
{
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  action();
  const std::string out = testing::internal::GetCapturedStdout();
  return out + testing::internal::GetCapturedStderr();
}

TEST(NodeletLibrary, RegistersTheThreeLaneNodeletsSilently)
{
  // Informational messages would show, such as a registration message.
  console_bridge::setLogLevel(console_bridge::CONSOLE_BRIDGE_LOG_INFO);
  test_support::ConsoleCapture ros_log;
  std::unique_ptr<class_loader::ClassLoader> loader;
  const std::string printed = outputOf([&] { loader.reset(new class_loader::ClassLoader(LUMTRAK_LIBRARY)); });
  ASSERT_TRUE(loader->isLibraryLoaded());
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(ros_log.lines().empty());

  // Every factory the library brought, under any base class.
  std::set<std::pair<std::string, std::string>> registered;
  {
    std::lock_guard<std::recursive_mutex> lock(class_loader::impl::getPluginBaseToFactoryMapMapMutex());
    for (const auto& base : class_loader::impl::getGlobalPluginBaseToFactoryMapMap())
      for (const auto& factory : base.second)
        if (factory.second->isOwnedBy(loader.get()))
          registered.emplace(factory.second->className(), factory.second->baseClassName());
  }
  const std::set<std::pair<std::string, std::string>> expected = {
    { "lumtrak::LaneDetectionNodelet", "nodelet::Nodelet" },
    { "lumtrak::LaneFitNodelet", "nodelet::Nodelet" },
    { "lumtrak::LanePlannerNodelet", "nodelet::Nodelet" },
  };
  EXPECT_EQ(registered, expected);
  EXPECT_EQ(loader->getAvailableClasses<nodelet::Nodelet>().size(), 3u);
  for (const auto& entry : expected)
  {
    std::shared_ptr<nodelet::Nodelet> nodelet;
    EXPECT_NO_THROW(nodelet = loader->createInstance<nodelet::Nodelet>(entry.first)) << entry.first;
    EXPECT_TRUE(nodelet) << entry.first;
  }
}

}  // namespace
