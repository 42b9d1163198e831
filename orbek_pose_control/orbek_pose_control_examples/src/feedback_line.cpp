/*
 * Builds the feedback log line by flooring each value to the hundredth before two-decimal
 * formatting.
 */
#include "orbek_pose_control_examples/feedback_line.h"

#include <cmath>
#include <cstdio>

namespace orbek_pose_control_examples
{
double cutToHundredth(double value)
{
  // 0.129 gives 12.9, floored to 12, then 0.12.
  return std::floor(100.0 * value) * 0.01;
}

std::string feedbackLine(double dist_to_goal, double angle_to_goal)
{
  // 128 bytes; snprintf cuts any longer output.
  char line[128];
  std::snprintf(line, sizeof(line), "Dist to goal: %1.2f, angle to goal: %1.2f", cutToHundredth(dist_to_goal),
                cutToHundredth(angle_to_goal));
  return line;
}
}  // namespace orbek_pose_control_examples
