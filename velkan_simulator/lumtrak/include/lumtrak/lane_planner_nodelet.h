#ifndef LUMTRAK_LANE_PLANNER_NODELET_H
#define LUMTRAK_LANE_PLANNER_NODELET_H

#include <boost/shared_ptr.hpp>
#include <nodelet/nodelet.h>

#include <lumtrak/lane_planner.h>

namespace lumtrak
{

// Runs the lane planner stage inside a nodelet manager, on the nodelet's single-threaded queue.
class LanePlannerNodelet : public nodelet::Nodelet
{
public:
  void onInit() override;

private:
  boost::shared_ptr<LanePlanner> lane_planner;
};

}  // namespace lumtrak

#endif  // LUMTRAK_LANE_PLANNER_NODELET_H
