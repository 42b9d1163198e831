// Runs the lane fit stage as a standalone node.
#include <ros/ros.h>

#include <lumtrak/lane_fit.h>

int main(int argc, char** argv)
{
  ros::init(argc, argv, "lane_fit");
  ros::NodeHandle node;
  ros::NodeHandle priv("~");
  lumtrak::LaneFit lane_fit(node, priv);
  ros::spin();
  return 0;
}
