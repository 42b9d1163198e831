/*
 * Tests roadFromText, which builds a road from centre-line and lane-width text or throws
 * invalid_argument, and forwardSpeed, which projects a planar velocity onto a heading.
 */
#include "sim_car/plugin_support.h"

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

namespace sim_car
{
namespace
{

TEST(RoadFromText, DefaultWidthUnlessGiven)
{
  const auto road = roadFromText("0 0 100 0 100 50 0 0", "");
  EXPECT_TRUE(road->closed());
  EXPECT_DOUBLE_EQ(road->laneWidth(), kDefaultLaneWidth);
  // Blank width text means the default width; spaces around a number are accepted.
  EXPECT_DOUBLE_EQ(roadFromText("0 0 10 0", " \n ")->laneWidth(), kDefaultLaneWidth);
  EXPECT_DOUBLE_EQ(roadFromText("0 0 10 0", " 3.5 ")->laneWidth(), 3.5);
}

TEST(RoadFromText, RefusesBadTextWithItsReason)
{
  struct Case
  {
    const char* centerline;
    const char* lane_width;
  };
  for (const Case& c : { Case{ "", "" }, Case{ "0 0 1", "" }, Case{ "0 0 x 1", "" }, Case{ "0 0 0 0", "" },
                         Case{ "0 0 10 0", "0" }, Case{ "0 0 10 0", "wide" }, Case{ "0 0 10 0", "nan" } })
  {
    try
    {
      roadFromText(c.centerline, c.lane_width);
      ADD_FAILURE() << "accepted '" << c.centerline << "' width '" << c.lane_width << "'";
    }
    catch (const std::invalid_argument& e)
    {
      // Every refusal must say why.
      EXPECT_STRNE(e.what(), "");
    }
  }
}

TEST(ForwardSpeed, VelocityAlongTheHeading)
{
  EXPECT_NEAR(forwardSpeed(10.0, 0.0, 0.0), 10.0, 1e-12);
  EXPECT_NEAR(forwardSpeed(0.0, 10.0, M_PI / 2), 10.0, 1e-12);
  // Heading atan2(4, 3) points along (0.6, 0.8), so (-3, -4) gives -1.8 - 3.2 = -5: moving
  // backward is a negative speed.
  EXPECT_NEAR(forwardSpeed(-3.0, -4.0, std::atan2(4.0, 3.0)), -5.0, 1e-12);
  EXPECT_NEAR(forwardSpeed(0.0, 7.0, 0.0), 0.0, 1e-12);  // sliding sideways is no forward speed
}

}  // namespace
}  // namespace sim_car
