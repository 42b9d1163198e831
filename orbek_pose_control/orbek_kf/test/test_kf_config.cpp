/*
 * Checks the generated KfConfig type: its defaults, its minimum and maximum values, clamping into
 * range, and reading a dynamic_reconfigure Config message. When a message carries a name that
 * KfConfig does not know, reading it returns false and logs the parameters grouped by type, yet
 * the known values in it are still applied.
 */
#include <string>

#include <dynamic_reconfigure/Config.h>
#include <gtest/gtest.h>
#include <ros/time.h>

#include "orbek_kf/KfConfig.h"

namespace orbek_kf
{
namespace
{
// Runs ros::Time::init at static initialisation, before any test, by initialising an otherwise
// unused constant.
const bool kTimeReady = (ros::Time::init(), true);

dynamic_reconfigure::DoubleParameter doubleParameter(const std::string& name, double value)
{
  dynamic_reconfigure::DoubleParameter p;
  p.name = name;
  p.value = value;
  return p;
}

TEST(KfConfig, DefaultsAndRanges)
{
  const KfConfig& dflt = KfConfig::__getDefault__();
  EXPECT_TRUE(dflt.pub_tf);
  EXPECT_EQ(dflt.dead_reckoning_tolerance, 3.0);
  EXPECT_EQ(dflt.q_acc, 1000.0);
  EXPECT_EQ(dflt.q_yaw, 0.1);
  EXPECT_EQ(dflt.r_pos, 5.0);
  EXPECT_EQ(dflt.r_angle, 1.0);
  EXPECT_EQ(dflt.r_vel, 1.0);
  EXPECT_EQ(dflt.r_yaw, 1.0);
  EXPECT_EQ(KfConfig::__getMin__().dead_reckoning_tolerance, 0.1);
  EXPECT_EQ(KfConfig::__getMax__().dead_reckoning_tolerance, 10.0);
  EXPECT_EQ(KfConfig::__getMax__().q_yaw, 200.0);

  KfConfig config = dflt;
  config.r_pos = 1e6;
  config.q_acc = 0.0;
  // Clamping moves each field into its range: r_pos 1e6 falls to the maximum of 200, and q_acc 0
  // rises to the minimum of 0.001.
  config.__clamp__();
  EXPECT_EQ(config.r_pos, 200.0);
  EXPECT_EQ(config.q_acc, 0.001);
}

TEST(KfConfig, UnexpectedParameterIsReportedAndTheKnownOnesApplied)
{
  KfConfig config = KfConfig::__getDefault__();
  dynamic_reconfigure::Config msg;
  // Fills msg with every known parameter at its current value, so only r_pos differs from the
  // config.
  config.__toMessage__(msg);
  for (auto& p : msg.doubles)
    if (p.name == "r_pos")
      p.value = 42.0;

  testing::internal::CaptureStderr();
  EXPECT_TRUE(config.__fromMessage__(msg));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(config.r_pos, 42.0);

  msg.doubles.push_back(doubleParameter("r_unknown", 1.0));
  for (auto& p : msg.doubles)
    if (p.name == "r_pos")
      p.value = 7.0;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(config.__fromMessage__(msg));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("KfConfig::__fromMessage__ called with an unexpected parameter."), std::string::npos);
  for (const char* line : {"Booleans:", "  pub_tf", "Integers:", "Doubles:", "  r_unknown", "Strings:"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(config.r_pos, 7.0);
}

}  // namespace
}  // namespace orbek_kf
