/*
 * Turns each front-camera image into two ground point clouds, one for white lane paint and one for
 * yellow, and publishes them. Each image is converted to bgr8 and cropped to a fixed region of
 * interest. The crop is split into colour masks and reduced to edges, and each edge pixel is
 * projected to the ground. The projection uses the latest calibration and the camera-to-frame
 * transform at the image's stamp. The latest image and calibration are kept as members. An image
 * is dropped when conversion or cropping fails, or while no calibration has arrived.
 */
#include <lumtrak/lane_detection.h>

#include <lumtrak/ground_projection.h>
#include <lumtrak/lane_masks.h>

#include <opencv2/core/utility.hpp>

#include <string>

namespace lumtrak
{

namespace
{
const char* const DEFAULT_FRAME_ID = "vehicle/base_footprint";

// cv_bridge wraps the message's buffer as it is; one shorter than its rows claim would be read past
// its end.
bool holdsItsRows(const sensor_msgs::Image& image)
{
  return image.data.size() >= static_cast<std::size_t>(image.step) * image.height;
}
}  // namespace

LaneDetection::LaneDetection(ros::NodeHandle node, ros::NodeHandle priv)
  : listener(ros::Duration(tf::Transformer::DEFAULT_CACHE_TIME))
{
  if (!priv.getParam("frame_id", frame_id))
    frame_id = DEFAULT_FRAME_ID;

  // The kernels run on a small region twenty times a second: OpenCV's worker pool gains nothing there
  // and its threads spin between frames, which doubled the stage's CPU share. Run them on this thread.
  cv::setNumThreads(0);

  // Hue is on OpenCV's 0 to 179 scale for 8-bit images, so these settings make the yellow band
  // hues above 10 up to 30. The region covers columns 133 to 670 and rows 95 to 227, clipped to
  // the image.
  hue_center = 20;
  hue_tolerance = 10;
  sat_threshold = 111;
  val_threshold = 70;
  roi_x = 133;
  roi_y = 95;
  roi_width = 538;
  roi_height = 133;
  canny_threshold = 2;
  max_range = 40.0;

  image_sub = node.subscribe("front_camera/image_rect_color", 1, &LaneDetection::recvImage, this);
  camera_info_sub = node.subscribe("front_camera/camera_info", 1, &LaneDetection::recvCameraInfo, this);
  white_pub = node.advertise<sensor_msgs::PointCloud>("white_points", 1);
  yellow_pub = node.advertise<sensor_msgs::PointCloud>("yellow_points", 1);
}

void LaneDetection::recvCameraInfo(const sensor_msgs::CameraInfo::ConstPtr& msg)
{
  last_camera_info = msg;
}

void LaneDetection::recvImage(const sensor_msgs::Image::ConstPtr& msg)
{
  // Stored before any check because projectCloud reads this image's frame and stamp.
  last_image = msg;

  cv_bridge::CvImageConstPtr image;
  std::string conversion_error;
  try
  {
    // Checked before toCvShare, so a short buffer is rejected instead of wrapped.
    if (holdsItsRows(*msg))
      image = cv_bridge::toCvShare(msg, "bgr8");
    else
      conversion_error = "image data shorter than its rows";
  }
  catch (const cv_bridge::Exception& ex)
  {
    conversion_error = ex.what();
  }
  catch (const cv::Exception& ex)
  {
    conversion_error = ex.what();
  }
  // Conversion threw or the buffer was too short; conversion_error says which.
  if (!image)
  {
    ROS_WARN_THROTTLE(1.0, "Dropping image that cannot be converted to bgr8: %s", conversion_error.c_str());
    return;
  }

  // Clipping leaves an empty region when the image is no wider than roi_x or no taller than roi_y.
  if (clippedRoi(image->image.size(), cv::Rect(roi_x, roi_y, roi_width, roi_height)).empty())
  {
    ROS_WARN_THROTTLE(1.0, "Dropping %dx%d image: lane detection needs more than %d columns and %d rows",
                      image->image.cols, image->image.rows, roi_x, roi_y);
    return;
  }
  if (!last_camera_info)
  {
    ROS_WARN_THROTTLE(1.0, "Dropping image: no camera calibration received yet");
    return;
  }

  cv::Mat white, yellow;
  detectLines(image, white, yellow);
  cv::Mat white_edges, yellow_edges;
  maskEdges(white, canny_threshold, white_edges);
  maskEdges(yellow, canny_threshold, yellow_edges);

  sensor_msgs::PointCloud white_cloud, yellow_cloud;
  // Each call looks up the transform and builds the camera model again. On failure it returns
  // early, and the cloud is still published, empty and with a default header.
  projectCloud(white_edges, white_cloud);
  projectCloud(yellow_edges, yellow_cloud);
  white_pub.publish(white_cloud);
  yellow_pub.publish(yellow_cloud);
}

void LaneDetection::detectLines(const cv_bridge::CvImageConstPtr& image, cv::Mat& white, cv::Mat& yellow)
{
  // The same clipping as recvImage's check, so the crop stays inside the image.
  const cv::Rect roi = clippedRoi(image->image.size(), cv::Rect(roi_x, roi_y, roi_width, roi_height));
  laneMasks(image->image(roi), LaneColourThresholds{ hue_center, hue_tolerance, sat_threshold, val_threshold },
            white, yellow);
}

void LaneDetection::projectCloud(const cv::Mat& edges, sensor_msgs::PointCloud& cloud)
{
  tf::StampedTransform camera_to_target;
  try
  {
    // Transform from the image's own frame to frame_id at the image's stamp; it throws when tf
    // cannot supply it.
    listener.lookupTransform(frame_id, last_image->header.frame_id, last_image->header.stamp, camera_to_target);
  }
  catch (const tf2::TransformException& ex)
  {
    ROS_WARN_THROTTLE(1.0, "%s", ex.what());
    return;
  }

  image_geometry::PinholeCameraModel camera;
  try
  {
    camera.fromCameraInfo(last_camera_info);
  }
  catch (const image_geometry::Exception& ex)
  {
    ROS_WARN_THROTTLE(1.0, "Cannot use the camera calibration: %s", ex.what());
    return;
  }

  // The offset is the unclipped ROI origin, which clipping never moves, so crop pixels map back to
  // full-image coordinates for the calibration.
  projectEdgePixels(edges, cv::Point(roi_x, roi_y), camera, camera_to_target, max_range, cloud.points);
  cloud.header.stamp = camera_to_target.stamp_;
  cloud.header.frame_id = camera_to_target.frame_id_;
}

}  // namespace lumtrak
