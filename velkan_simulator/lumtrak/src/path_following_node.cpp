/*
 * Runs the path-following stage as a standalone node until ROS shuts down.
 */
#include <ros/ros.h>

#include "lumtrak/path_following.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "path_following");
  ros::NodeHandle n;
  ros::NodeHandle pn("~");
  {
    lumtrak::PathFollowing node(n, pn);
    ros::spin();
  }
  return 0;
}
