#ifndef LUMTRAK_LANE_DETECTION_NODELET_H
#define LUMTRAK_LANE_DETECTION_NODELET_H

#include <boost/shared_ptr.hpp>
#include <nodelet/nodelet.h>

#include <lumtrak/lane_detection.h>

namespace lumtrak
{

// Runs the lane detection stage inside a nodelet manager, on the nodelet's single-threaded queue.
class LaneDetectionNodelet : public nodelet::Nodelet
{
public:
  void onInit() override;

private:
  boost::shared_ptr<LaneDetection> lane_detection;
};

}  // namespace lumtrak

#endif  // LUMTRAK_LANE_DETECTION_NODELET_H
