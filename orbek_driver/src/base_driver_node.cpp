/*
 * Runs one OrbekDriver under ros::spin; the inner scope destroys it before main returns.
 */
#include <orbek_driver/orbek_driver.h>

#include <ros/ros.h>

int main(int argc, char** argv)
{
  ros::init(argc, argv, "orbek_driver");
  ros::NodeHandle nh;
  ros::NodeHandle private_nh("~");
  {
    orbek_driver::OrbekDriver driver(nh, private_nh);
    ros::spin();
  }
  return 0;
}
