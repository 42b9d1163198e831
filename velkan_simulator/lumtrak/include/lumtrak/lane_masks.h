#ifndef LUMTRAK_LANE_MASKS_H
#define LUMTRAK_LANE_MASKS_H

#include <opencv2/core.hpp>

namespace lumtrak
{

// Colour limits of the lane markings in OpenCV's 8-bit HSV (hue 0..179, saturation and value 0..255).
struct LaneColourThresholds
{
  int hue_center;
  int hue_tolerance;
  int sat_threshold;
  int val_threshold;
};

// The region of interest clipped to an image of `image` size: the origin stays, width and height
// shrink to what the image holds. Empty when the image ends at or before the origin.
cv::Rect clippedRoi(const cv::Size& image, const cv::Rect& roi);

// White mask: 255 where value > val_threshold and saturation <= sat_threshold.
// Yellow mask: 255 where hue_center - hue_tolerance < hue <= hue_center + hue_tolerance and
// saturation > 180, whatever the value. Both of the size of `bgr`, 0 elsewhere.
void laneMasks(const cv::Mat& bgr, const LaneColourThresholds& thresholds, cv::Mat& white, cv::Mat& yellow);

// Outline of a 0/255 mask: Canny with thresholds `canny_threshold` and twice that, aperture 3, L1 norm.
void maskEdges(const cv::Mat& mask, int canny_threshold, cv::Mat& edges);

}  // namespace lumtrak

#endif  // LUMTRAK_LANE_MASKS_H
