// The progress line the example client logs for each feedback of the base servo.
#pragma once

#include <string>

namespace orbek_pose_control_examples
{
// Cuts a value down (towards minus infinity) to the hundredth: 0.129 gives 0.12, -0.001 gives -0.01.
double cutToHundredth(double value);

// "Dist to goal: %1.2f, angle to goal: %1.2f" with both values cut down to the hundredth first, so
// the line never shows the base nearer to its goal than it is.
std::string feedbackLine(double dist_to_goal, double angle_to_goal);
}  // namespace orbek_pose_control_examples
