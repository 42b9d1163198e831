// Runs the lane detection stage as a standalone node.
#include <ros/ros.h>

#include <lumtrak/lane_detection.h>

int main(int argc, char** argv)
{
  ros::init(argc, argv, "lane_detection");
  ros::NodeHandle node;
  ros::NodeHandle priv("~");
  lumtrak::LaneDetection lane_detection(node, priv);
  ros::spin();
  return 0;
}
