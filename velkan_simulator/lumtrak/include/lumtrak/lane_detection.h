#ifndef LUMTRAK_LANE_DETECTION_H
#define LUMTRAK_LANE_DETECTION_H

#include <string>

#include <cv_bridge/cv_bridge.h>
#include <opencv2/core.hpp>
#include <ros/ros.h>
#include <sensor_msgs/CameraInfo.h>
#include <sensor_msgs/Image.h>
#include <sensor_msgs/PointCloud.h>
#include <tf/transform_listener.h>

namespace lumtrak
{

// First lane stage: finds white and yellow lane markings in a fixed band of the front camera image,
// projects their outlines onto the ground plane of `frame_id` and publishes them as "white_points"
// and "yellow_points", both for every image. Built from a public and a private node handle; every
// callback runs on their callback queue.
class LaneDetection
{
public:
  LaneDetection(ros::NodeHandle node, ros::NodeHandle priv);

  void recvImage(const sensor_msgs::Image::ConstPtr& msg);
  void recvCameraInfo(const sensor_msgs::CameraInfo::ConstPtr& msg);

  // White and yellow masks of the clipped region of interest of `image`.
  void detectLines(const cv_bridge::CvImageConstPtr& image, cv::Mat& white, cv::Mat& yellow);
  // Appends the ground points of `edges` (a region-of-interest image) and sets the cloud's header from
  // the camera-to-ground transform at the time of the latest image. On a failed lookup the cloud is
  // left as it was.
  void projectCloud(const cv::Mat& edges, sensor_msgs::PointCloud& cloud);

private:
  ros::Subscriber image_sub;
  ros::Subscriber camera_info_sub;
  ros::Publisher white_pub;
  ros::Publisher yellow_pub;

  std::string frame_id;
  int hue_center;
  int hue_tolerance;
  int sat_threshold;
  int val_threshold;
  int roi_x;
  int roi_y;
  int roi_width;
  int roi_height;
  int canny_threshold;
  double max_range;

  tf::TransformListener listener;

  sensor_msgs::Image::ConstPtr last_image;
  sensor_msgs::CameraInfo::ConstPtr last_camera_info;
};

}  // namespace lumtrak

#endif  // LUMTRAK_LANE_DETECTION_H
