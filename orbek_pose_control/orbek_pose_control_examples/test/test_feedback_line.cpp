/*
 * Checks that feedbackLine prints distance and angle with two decimals after each is cut to the
 * hundredth towards negative infinity, and that cutToHundredth passes NaN and infinity through
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "orbek_pose_control_examples/feedback_line.h"

namespace orbek_pose_control_examples
{
namespace
{
TEST(FeedbackLine, CutsBothValuesDownToTheHundredth)
{
  struct Case
  {
    double dist, angle;
    const char* line;
  };
  // Each row gives inputs and the exact expected line; 0.129 becomes 0.12 rather than the 0.13
  // that plain rounding gives, and -0.001 becomes -0.01.
  const Case cases[] = {
    { 0.129, -0.001, "Dist to goal: 0.12, angle to goal: -0.01" },
    { 0.0, 0.0, "Dist to goal: 0.00, angle to goal: 0.00" },
    // Printing alone would round these up to the next hundredth.
    { 0.999, 0.0159, "Dist to goal: 0.99, angle to goal: 0.01" },
    { 12.3456, 3.14159, "Dist to goal: 12.34, angle to goal: 3.14" },
    // Negative values go further from zero, not towards it.
    { -0.129, -1.5, "Dist to goal: -0.13, angle to goal: -1.50" },
    { 2.5, 0.25, "Dist to goal: 2.50, angle to goal: 0.25" },
  };
  // Streaming the inputs names the failing row in the failure message.
  for (const Case& c : cases)
    EXPECT_EQ(c.line, feedbackLine(c.dist, c.angle)) << c.dist << ", " << c.angle;
}

TEST(FeedbackLine, CutValues)
{
  EXPECT_NEAR(0.12, cutToHundredth(0.129), 1e-12);
  EXPECT_NEAR(-0.01, cutToHundredth(-0.001), 1e-12);
  EXPECT_NEAR(1.0, cutToHundredth(1.0), 1e-12);
  EXPECT_TRUE(std::isnan(cutToHundredth(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(std::numeric_limits<double>::infinity(), cutToHundredth(std::numeric_limits<double>::infinity()));
}

TEST(FeedbackLine, NonFiniteValuesArePrinted)
{
  // Only the prefix and the presence of nan are checked, since the exact text printed for a NaN
  // can differ between standard libraries.
  const std::string line =
      feedbackLine(std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(0u, line.find("Dist to goal: inf, angle to goal: ")) << line;
  EXPECT_NE(std::string::npos, line.find("nan")) << line;
}
}  // namespace
}  // namespace orbek_pose_control_examples
