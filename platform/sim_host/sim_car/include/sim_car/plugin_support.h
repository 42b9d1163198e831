// What the car's simulator plug-ins compute apart from their ROS wiring.
#pragma once

#include <memory>
#include <string>

#include "sim_car/road.h"

namespace sim_car
{

// The road of a plug-in's <centerline> and <lane_width> texts; an empty lane width text means the
// default width. Throws std::invalid_argument naming the fault.
std::shared_ptr<const Road> roadFromText(const std::string& centerline, const std::string& lane_width);

// The car's forward speed: its world velocity (vx, vy) along its heading `yaw`; negative when
// reversing.
double forwardSpeed(double vx, double vy, double yaw);

}  // namespace sim_car
