/*
 * Runs lane planning as a nodelet; onInit creates the LanePlanner object, which the nodelet holds.
 */
#include <lumtrak/lane_planner_nodelet.h>

#include <pluginlib/class_list_macros.hpp>

namespace lumtrak
{

void LanePlannerNodelet::onInit()
{
  lane_planner.reset(new LanePlanner(getNodeHandle(), getPrivateNodeHandle()));
}

}  // namespace lumtrak

PLUGINLIB_EXPORT_CLASS(lumtrak::LanePlannerNodelet, nodelet::Nodelet)
