// The path follower's configuration: its one parameter's range, and how a foreign parameter is reported.
#include <string>

#include <dynamic_reconfigure/Config.h>
#include <gtest/gtest.h>
#include <ros/time.h>

#include "lumtrak/PathFollowingConfig.h"

namespace lumtrak
{
namespace
{
// Initialises ROS time during static initialisation, before any test runs; the comma operator
// gives the bool something to hold.
const bool kTimeReady = (ros::Time::init(), true);

TEST(PathFollowingConfig, TargetSpeedRangeAndClamping)
{
  // Default and max are both 15 and min is 0, so the default sits at the top of the range.
  EXPECT_EQ(15.0, PathFollowingConfig::__getDefault__().target_speed);
  EXPECT_EQ(0.0, PathFollowingConfig::__getMin__().target_speed);
  EXPECT_EQ(15.0, PathFollowingConfig::__getMax__().target_speed);
  const auto& params = PathFollowingConfig::__getParamDescriptions__();
  ASSERT_EQ(1u, params.size());
  EXPECT_EQ("target_speed", params[0]->name);
  EXPECT_EQ("double", params[0]->type);
  EXPECT_EQ(0u, params[0]->level);
  EXPECT_EQ("Constant speed to follow lane center", params[0]->description);

  PathFollowingConfig config = PathFollowingConfig::__getDefault__();
  EXPECT_EQ("Default", config.groups.name);
  // 20 clamps down to the max of 15, -1 up to the min of 0, and 7.5 lies inside the range and is
  // kept.
  for (const auto& c : { std::make_pair(20.0, 15.0), std::make_pair(-1.0, 0.0), std::make_pair(7.5, 7.5) })
  {
    config.target_speed = c.first;
    config.__clamp__();
    EXPECT_EQ(c.second, config.target_speed) << c.first;
  }
}

TEST(PathFollowingConfig, UnexpectedParameterIsReported)
{
  PathFollowingConfig config = PathFollowingConfig::__getDefault__();
  dynamic_reconfigure::Config msg;
  // Starts from a message holding every known parameter, so the added double is the only unknown
  // one.
  config.__toMessage__(msg);
  dynamic_reconfigure::DoubleParameter foreign;
  foreign.name = "max_speed";
  foreign.value = 3.0;
  msg.doubles.push_back(foreign);

  testing::internal::CaptureStderr();
  // The unknown name makes __fromMessage__ return false and write an error to stderr, with the
  // name indented by two spaces.
  EXPECT_FALSE(config.__fromMessage__(msg));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("PathFollowingConfig::__fromMessage__ called with an unexpected parameter."));
  EXPECT_NE(std::string::npos, log.find("  max_speed"));
}

}  // namespace
}  // namespace lumtrak
