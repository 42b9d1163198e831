// Colour masks at their thresholds, the clipped region of interest and mask outlines.
#include <lumtrak/lane_masks.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace
{
const lumtrak::LaneColourThresholds THRESHOLDS{ 20, 10, 111, 70 };

// A BGR colour whose 8-bit HSV form is exactly (h, s, v), any hue when h < 0, found among all 2^24
// colours.
bool bgrFor(int h, int s, int v, cv::Vec3b& out)
{
  static cv::Mat bgr, hsv;
  if (bgr.empty())
  {
    bgr.create(4096, 4096, CV_8UC3);
    for (int i = 0; i < (1 << 24); ++i)
      bgr.at<cv::Vec3b>(i >> 12, i & 4095) = cv::Vec3b(i & 255, (i >> 8) & 255, i >> 16);
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
  }
  for (int i = 0; i < (1 << 24); ++i)
  {
    const cv::Vec3b& p = hsv.at<cv::Vec3b>(i >> 12, i & 4095);
    if ((h < 0 || p[0] == h) && p[1] == s && p[2] == v)
    {
      out = bgr.at<cv::Vec3b>(i >> 12, i & 4095);
      return true;
    }
  }
  return false;
}

struct ColourCase
{
  int h, s, v;
  bool white, yellow;
};

TEST(LaneMasks, ColoursAtTheirThresholds)
{
  const ColourCase cases[] = {
    // Hue band of yellow: 10 < hue <= 30, with saturation above 180.
    { 10, 200, 200, false, false },
    { 11, 200, 200, false, true },
    { 30, 200, 200, false, true },
    { 31, 200, 200, false, false },
    { 20, 180, 200, false, false },
    { 20, 181, 200, false, true },
    { 20, 255, 40, false, true },  // whatever the value
    { 20, 255, 255, false, true },
    // White: value > 70 and saturation <= 111, any hue (-1: the first colour found).
    { -1, 111, 71, true, false },
    { 20, 111, 200, true, false },
    { 100, 60, 255, true, false },
    { 0, 0, 255, true, false },
    // Saturation 112 does not occur at value 71, nor 111 at value 70 (8-bit rounding).
    { -1, 112, 255, false, false },
    { -1, 115, 71, false, false },
    { 0, 0, 70, false, false },
    { -1, 109, 70, false, false },
    { 0, 0, 0, false, false },
  };
  for (const ColourCase& c : cases)
  {
    const std::string label = "h " + std::to_string(c.h) + " s " + std::to_string(c.s) + " v " + std::to_string(c.v);
    cv::Vec3b bgr;
    ASSERT_TRUE(bgrFor(c.h, c.s, c.v, bgr)) << label;
    // A 3 x 3 patch, so a view with a row step of its own is exercised too.
    cv::Mat image(5, 5, CV_8UC3, cv::Scalar(0, 0, 0));
    image(cv::Rect(1, 1, 3, 3)).setTo(cv::Scalar(bgr[0], bgr[1], bgr[2]));
    cv::Mat white, yellow;
    lumtrak::laneMasks(image(cv::Rect(1, 1, 3, 3)), THRESHOLDS, white, yellow);
    ASSERT_EQ(white.size(), cv::Size(3, 3));
    ASSERT_EQ(white.type(), CV_8UC1);
    ASSERT_EQ(yellow.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero(white == (c.white ? 255 : 0)), 9) << label;
    EXPECT_EQ(cv::countNonZero(yellow == (c.yellow ? 255 : 0)), 9) << label;
  }
}

TEST(LaneMasks, RegionOfInterestIsClippedToTheImage)
{
  const cv::Rect roi(133, 95, 538, 133);
  const struct
  {
    cv::Size image;
    cv::Rect expected;
  } cases[] = {
    { { 640, 480 }, { 133, 95, 507, 133 } },  { { 671, 228 }, { 133, 95, 538, 133 } },
    { { 1920, 1080 }, { 133, 95, 538, 133 } }, { { 670, 227 }, { 133, 95, 537, 132 } },
    { { 134, 96 }, { 133, 95, 1, 1 } },       { { 133, 480 }, {} },
    { { 640, 95 }, {} },                       { { 100, 50 }, {} },
    { { 0, 0 }, {} },
  };
  for (const auto& c : cases)
  {
    const cv::Rect clipped = lumtrak::clippedRoi(c.image, roi);
    EXPECT_EQ(clipped, c.expected) << c.image;
    if (!c.expected.empty())
    {
      EXPECT_EQ(clipped & cv::Rect(cv::Point(), c.image), clipped) << c.image;
    }
  }
}

TEST(LaneMasks, FilledRegionGivesOnlyItsOutline)
{
  cv::Mat image(60, 80, CV_8UC3, cv::Scalar(60, 60, 60));
  const cv::Rect patch(20, 15, 40, 30);
  image(patch).setTo(cv::Scalar(255, 255, 255));
  cv::Mat white, yellow, edges;
  lumtrak::laneMasks(image, THRESHOLDS, white, yellow);
  ASSERT_EQ(cv::countNonZero(white), patch.area());
  lumtrak::maskEdges(white, 2, edges);
  ASSERT_EQ(edges.type(), CV_8UC1);

  // Every edge pixel lies within one pixel of the patch border; each side of the border has edges.
  const cv::Rect outer(patch.x - 1, patch.y - 1, patch.width + 2, patch.height + 2);
  const cv::Rect inner(patch.x + 1, patch.y + 1, patch.width - 2, patch.height - 2);
  cv::Mat allowed(edges.size(), CV_8UC1, cv::Scalar(0));
  allowed(outer).setTo(255);
  allowed(inner).setTo(0);
  EXPECT_EQ(cv::countNonZero(edges & ~allowed), 0);
  EXPECT_GT(cv::countNonZero(edges(cv::Rect(outer.x, outer.y, outer.width, 3))), patch.width / 2);
  EXPECT_GT(cv::countNonZero(edges(cv::Rect(outer.x, outer.br().y - 3, outer.width, 3))), patch.width / 2);
  EXPECT_GT(cv::countNonZero(edges(cv::Rect(outer.x, outer.y, 3, outer.height))), patch.height / 2);
  EXPECT_GT(cv::countNonZero(edges(cv::Rect(outer.br().x - 3, outer.y, 3, outer.height))), patch.height / 2);
  EXPECT_EQ(cv::countNonZero(edges(inner)), 0);

  // An empty mask has no edges.
  lumtrak::maskEdges(yellow, 2, edges);
  EXPECT_EQ(cv::countNonZero(edges), 0);
}

}  // namespace
