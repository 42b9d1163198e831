// Runs the lane planner stage as a standalone node.
#include <ros/ros.h>

#include <lumtrak/lane_planner.h>

int main(int argc, char** argv)
{
  ros::init(argc, argv, "lane_planner");
  ros::NodeHandle node;
  ros::NodeHandle priv("~");
  lumtrak::LanePlanner lane_planner(node, priv);
  ros::spin();
  return 0;
}
