/*
 * Plug-in helpers: the road from SDF texts, and the car's forward speed.
 */
#include "sim_car/plugin_support.h"

#include <cmath>
#include <stdexcept>

namespace sim_car
{

std::shared_ptr<const Road> roadFromText(const std::string& centerline, const std::string& lane_width)
{
  // Whitespace-only text counts as empty.
  const bool default_width = lane_width.find_first_not_of(" \t\r\n") == std::string::npos;
  const double width = default_width ? kDefaultLaneWidth : parseLaneWidth(lane_width);
  return std::make_shared<const Road>(parseCenterline(centerline), width);
}

double forwardSpeed(double vx, double vy, double yaw)
{
  // Dot product with the heading's unit vector.
  return vx * std::cos(yaw) + vy * std::sin(yaw);
}

}  // namespace sim_car
