// The main of a rostest program: gtest and the ROS node set up, the tests run with callbacks served
// by an AsyncSpinner, then the node shut down.
#pragma once

#include <gtest/gtest.h>
#include <ros/ros.h>

#include <memory>
#include <string>

namespace test_support
{
// spinner_threads 0: no spinner, for tests that spin themselves. A node handle lives through all the
// tests so that the node stays up between tests that make and drop their own.
inline int runRosTests(int argc, char** argv, const std::string& node_name, int spinner_threads = 1)
{
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, node_name);
  ros::NodeHandle keep_alive;
  std::unique_ptr<ros::AsyncSpinner> spinner;
  if (spinner_threads > 0)
  {
    spinner.reset(new ros::AsyncSpinner(spinner_threads));
    spinner->start();
  }
  const int result = RUN_ALL_TESTS();
  if (spinner)
    spinner->stop();
  ros::shutdown();
  return result;
}

}  // namespace test_support
