#include <ros/ros.h>

#include "orbek_pose_control_examples/base_servo_example.h"

// The program's one client; it lives until the process ends.
orbek_pose_control_examples::BaseServoExample* node = nullptr;

int main(int argc, char** argv)
{
  ros::init(argc, argv, "base_servo_example");
  ros::NodeHandle node_handle;
  ros::NodeHandle private_node_handle("~");
  node = new orbek_pose_control_examples::BaseServoExample(node_handle, private_node_handle);
  ros::spin();
  return 0;
}
