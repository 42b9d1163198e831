/*
 * Runs lane fitting as a nodelet; onInit creates the LaneFit object, which the nodelet holds.
 */
#include <lumtrak/lane_fit_nodelet.h>

#include <pluginlib/class_list_macros.hpp>

namespace lumtrak
{

void LaneFitNodelet::onInit()
{
  lane_fit.reset(new LaneFit(getNodeHandle(), getPrivateNodeHandle()));
}

}  // namespace lumtrak

PLUGINLIB_EXPORT_CLASS(lumtrak::LaneFitNodelet, nodelet::Nodelet)
