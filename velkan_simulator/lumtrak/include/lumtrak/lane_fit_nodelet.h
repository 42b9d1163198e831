#ifndef LUMTRAK_LANE_FIT_NODELET_H
#define LUMTRAK_LANE_FIT_NODELET_H

#include <boost/shared_ptr.hpp>
#include <nodelet/nodelet.h>

#include <lumtrak/lane_fit.h>

namespace lumtrak
{

// Runs the lane fit stage inside a nodelet manager, on the nodelet's single-threaded queue.
class LaneFitNodelet : public nodelet::Nodelet
{
public:
  void onInit() override;

private:
  boost::shared_ptr<LaneFit> lane_fit;
};

}  // namespace lumtrak

#endif  // LUMTRAK_LANE_FIT_NODELET_H
