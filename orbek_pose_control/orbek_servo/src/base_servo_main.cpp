/*
 * Runs the base servo node: initialises ROS, builds the node on default handles and spins until
 * shutdown.
 */
#include <ros/ros.h>

#include "orbek_servo/base_servo_node.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "base_servo");
  ros::NodeHandle node;
  ros::NodeHandle second;
  orbek_servo::BaseServoNode base_servo(node, second);
  ros::spin();
  return 0;
}
