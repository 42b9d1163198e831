/*
 * Projects each nonzero pixel of an 8-bit edge image onto the plane z = 0 of the target frame. It
 * casts the camera ray through the pixel and cuts it where it meets that plane. Pixels are first
 * shifted by the offset, so the image may be a region cropped from the full frame. Cuts within
 * max_range of the frame origin are appended to points, which is not cleared first.
 */
#include <lumtrak/ground_projection.h>

namespace lumtrak
{

void projectEdgePixels(const cv::Mat& edges, const cv::Point& offset, const image_geometry::PinholeCameraModel& camera,
                       const tf::Transform& camera_to_target, double max_range,
                       std::vector<geometry_msgs::Point32>& points)
{
  CV_Assert(edges.type() == CV_8UC1);
  // The camera origin in the target frame; each pixel's line runs from here through its
  // transformed ray point.
  const tf::Vector3 centre = camera_to_target * tf::Vector3(0, 0, 0);
  const double max_range_sq = max_range * max_range;
  for (int c = 0; c < edges.cols; ++c)
  {
    for (int r = 0; r < edges.rows; ++r)
    {
      if (edges.at<uchar>(r, c) == 0)
        continue;
      const cv::Point3d ray = camera.projectPixelTo3dRay(cv::Point2d(c + offset.x, r + offset.y));
      const tf::Vector3 p = camera_to_target * tf::Vector3(ray.x, ray.y, ray.z);
      // Line parameter where z reaches 0: e.g. centre z 1.5 and p z 1.0 give s = -1.5 / -0.5 = 3.
      const double s = -centre.z() / (p.z() - centre.z());
      const double x = centre.x() + s * (p.x() - centre.x());
      const double y = centre.y() + s * (p.y() - centre.y());
      // A NaN or infinite cut fails this comparison too.
      if (x * x + y * y < max_range_sq)
      {
        geometry_msgs::Point32 point;
        point.x = static_cast<float>(x);
        point.y = static_cast<float>(y);
        point.z = 0.0f;
        points.push_back(point);
      }
    }
  }
}

}  // namespace lumtrak
