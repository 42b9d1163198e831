/*
 * Runs lane detection as a nodelet; onInit creates the LaneDetection object, which the nodelet
 * holds.
 */
#include <lumtrak/lane_detection_nodelet.h>

#include <pluginlib/class_list_macros.hpp>

namespace lumtrak
{

void LaneDetectionNodelet::onInit()
{
  lane_detection.reset(new LaneDetection(getNodeHandle(), getPrivateNodeHandle()));
}

}  // namespace lumtrak

PLUGINLIB_EXPORT_CLASS(lumtrak::LaneDetectionNodelet, nodelet::Nodelet)
