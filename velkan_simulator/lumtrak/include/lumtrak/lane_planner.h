#ifndef LUMTRAK_LANE_PLANNER_H
#define LUMTRAK_LANE_PLANNER_H

#include <lumtrak/BezierArray.h>
#include <ros/ros.h>

namespace lumtrak
{
// Third lane stage: twenty times a second, derives the lane-centre curve from the latest white and
// yellow curve arrays and publishes it as "target_path" with the yellow array's header.
class LanePlanner
{
public:
  LanePlanner(ros::NodeHandle node, ros::NodeHandle priv);

  void recvWhiteLines(const BezierArray::ConstPtr& msg);
  void recvYellowLines(const BezierArray::ConstPtr& msg);

private:
  void timerCallback(const ros::TimerEvent& event);

  ros::Subscriber white_lines_sub;
  ros::Subscriber yellow_lines_sub;
  ros::Publisher path_pub;
  ros::Timer timer;
  BezierArray::ConstPtr last_white_lines;
  BezierArray::ConstPtr last_yellow_lines;
  double lane_width;  // metres; curves are shifted by half of it
};
}  // namespace lumtrak

#endif  // LUMTRAK_LANE_PLANNER_H
