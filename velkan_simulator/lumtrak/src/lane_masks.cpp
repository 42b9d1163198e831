/*
 * Builds binary masks of white and yellow lane paint from a BGR image region, and the edges of a
 * mask. The image is converted to HSV. White is bright but not saturated, and yellow is strongly
 * saturated within a hue band around the given centre. clippedRoi trims a region to the image, or
 * returns an empty rectangle.
 */
#include <lumtrak/lane_masks.h>

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace lumtrak
{

cv::Rect clippedRoi(const cv::Size& image, const cv::Rect& roi)
{
  // E.g. a 640-wide image with x 133 and width 538 gives min(538, 507) = 507.
  const int width = std::min(roi.width, image.width - roi.x);
  const int height = std::min(roi.height, image.height - roi.y);
  if (width <= 0 || height <= 0)
    return cv::Rect();
  return cv::Rect(roi.x, roi.y, width, height);
}

void laneMasks(const cv::Mat& bgr, const LaneColourThresholds& thresholds, cv::Mat& white, cv::Mat& yellow)
{
  cv::Mat hsv;
  cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
  cv::Mat planes[3];
  cv::split(hsv, planes);
  const cv::Mat& hue = planes[0];
  const cv::Mat& sat = planes[1];
  const cv::Mat& val = planes[2];

  cv::Mat above_low, below_high, hue_band;
  // The first keeps hues strictly above the low bound and the inverse keeps hues at or below the
  // high one: centre 20 and tolerance 10 pass hues 11 to 30.
  cv::threshold(hue, above_low, thresholds.hue_center - thresholds.hue_tolerance, 255, cv::THRESH_BINARY);
  cv::threshold(hue, below_high, thresholds.hue_center + thresholds.hue_tolerance, 255, cv::THRESH_BINARY_INV);
  cv::bitwise_and(above_low, below_high, hue_band);

  // Bright but not saturated: bright xor (bright and saturated).
  cv::Mat bright, saturated, bright_saturated;
  cv::threshold(val, bright, thresholds.val_threshold, 255, cv::THRESH_BINARY);
  cv::threshold(sat, saturated, thresholds.sat_threshold, 255, cv::THRESH_BINARY);
  cv::bitwise_and(saturated, bright, bright_saturated);
  cv::bitwise_xor(bright, bright_saturated, white);

  cv::Mat strongly_saturated;
  // The yellow saturation cut is fixed at above 180, not taken from the thresholds.
  cv::threshold(sat, strongly_saturated, 180, 255, cv::THRESH_BINARY);
  cv::bitwise_and(strongly_saturated, hue_band, yellow);
}

void maskEdges(const cv::Mat& mask, int canny_threshold, cv::Mat& edges)
{
  // The high Canny threshold is twice the low one, with a 3 by 3 aperture and the L1 gradient
  // norm.
  cv::Canny(mask, edges, canny_threshold, 2 * canny_threshold, 3, false);
}

}  // namespace lumtrak
