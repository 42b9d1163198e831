// Runs the QR-code localisation as a standalone node.
#include <ros/ros.h>

#include <pexilo/pexilo.h>

int main(int argc, char** argv)
{
  ros::init(argc, argv, "pexilo");
  ros::NodeHandle node;
  ros::NodeHandle priv("~");
  pexilo::Pexilo localisation(node, priv);
  ros::spin();
  return 0;
}
