/*
 * Runs the localization_kf node: builds LocalizationKf from public and private handles, then
 * spins.
 */
#include <ros/ros.h>

#include "orbek_kf/localization_kf.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "localization_kf");
  ros::NodeHandle nh;
  ros::NodeHandle private_nh("~");
  {
    orbek_kf::LocalizationKf node(nh, private_nh);
    ros::spin();
  }
  return 0;
}
