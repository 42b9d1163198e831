/*
 * Tests the QR-code pose estimator. Each detection's text names a workcell and a cell, which are
 * looked up in a workcell list. The code's pixel perimeter, image offset and angle give the
 * camera's place relative to the code, and this is composed with the cell offset, the workcell
 * pose and the camera mount. The per-code results are then averaged into one estimate. Small
 * helpers build a pinhole camera, a workcell record and a square detection with known corners, so
 * every expected value can be worked out by hand. Further cases cover heading averaging, angle
 * wrapping, rejection outcomes, camera validity, grid lookup and message conversion.
 */
#include "pexilo/pose_estimation.h"

#include <cmath>

#include <gtest/gtest.h>
#include <qrcode_msgs/QRCodeArray.h>

#include <test_support/log_recorder.h>
#include "pexilo_test_support.h"

namespace pexilo
{
namespace
{

// Every expected depth and offset below is worked out with this focal length in pixels, and kCx,
// kCy are the principal point that "centred" detections sit on.
constexpr double kFocal = 500.0;
constexpr int kCx = 320;
constexpr int kCy = 240;
constexpr double kDeg = M_PI / 180.0;

// Builds a pinhole model from a test CameraInfo with the given focal length and principal point;
// passing f = 0 gives a model that must yield no pose.
image_geometry::PinholeCameraModel camera(double f = kFocal, double cx = kCx, double cy = kCy)
{
  image_geometry::PinholeCameraModel model;
  model.fromCameraInfo(pexilo_test::cameraInfo(f, cx, cy));
  return model;
}

// Takes spacing before width, but the record helper takes width first, so the two are swapped
// here; the cell counts are fixed at 100 by 100.
GridEntry workcell(const std::string& id, double x, double y, double yaw, double spacing, double width)
{
  return pexilo_test::workcellRecord(id, x, y, yaw, width, spacing, 100, 100);
}

// An axis-aligned code of `side` pixels centred at (u, v).
CodeDetection code(const std::string& text, int u, int v, int side, float angle = 0.0f)
{
  CodeDetection c;
  c.data = text;
  c.center_x = static_cast<float>(u);
  c.center_y = static_cast<float>(v);
  c.angle = angle;
  // Integer halving: an even side such as 50 at (320, 240) gives x 295..345 and y 215..265, a 200
  // px perimeter; an odd side loses one pixel.
  const int h = side / 2;
  // Corners run top-left, top-right, bottom-right, bottom-left in image coordinates, where y grows
  // downward.
  c.corners_x = { u - h, u + h, u + h, u - h };
  c.corners_y = { v - h, v - h, v + h, v + h };
  return c;
}

// With an identity mount, the camera pose is the robot pose.
const tf::Transform kIdentity = tf::Transform::getIdentity();

// With the code on the principal point, the camera sits straight above the cell: "AB012034" is
// cell (12, 34), so x = 12 * 0.04 and y = 34 * 0.04. The depth comes only from the perimeter.
TEST(PoseEstimation, SingleCodeOnPrincipalPointGivesCellPositionAndCameraHeight)
{
  const double spacing = 0.04;
  const double width = 0.03;
  const std::vector<GridEntry> db = { workcell("AB", 0, 0, 0, spacing, width) };
  const std::vector<CodeDetection> codes = { code("AB012034", kCx, kCy, 50) };

  // Debug is raised so the two debug lines are captured, and it is set back to Info afterwards so
  // later tests see the default level.
  ros::console::set_logger_level(ROSCONSOLE_DEFAULT_NAME, ros::console::levels::Debug);
  ros::console::notifyLoggerLevelsChanged();
  test_support::ConsoleCapture log;
  PoseEstimate estimate;
  ASSERT_TRUE(estimatePose(camera(), kIdentity, db, codes, &estimate));
  // The debug lines give centimetres: 0.48 m, 1.36 m and -0.3 m print as 48, 136 and -30. With one
  // code, each standard deviation is 0.
  const std::vector<std::string> debug = {
    "x: 48.00000, y: 136.00000, z: -30.00000, angle: 0.000000",
    "stddev(x,y,yaw): (0.0000mm,0.0000mm,0.0000rad), x: 48.00000cm, y: 136.00000cm, z: -30.00000cm, angle: 0.000000rad",
  };
  EXPECT_EQ(debug, log.at(ros::console::levels::Debug));
  ros::console::set_logger_level(ROSCONSOLE_DEFAULT_NAME, ros::console::levels::Info);
  ros::console::notifyLoggerLevelsChanged();

  // L = 4 * 50 / 500 on the normalised plane, so the camera is 4 w / L = 0.3 m from the code.
  const double perimeter = 4.0 * 50.0 / kFocal;
  EXPECT_DOUBLE_EQ(12 * spacing, estimate.position.x());
  EXPECT_DOUBLE_EQ(34 * spacing, estimate.position.y());
  EXPECT_NEAR(-4.0 * width / perimeter, estimate.position.z(), 1e-15);
  EXPECT_DOUBLE_EQ(0.0, estimate.yaw);
  EXPECT_EQ(1u, estimate.codes);
  // A single accepted code leaves no spread, so every covariance entry is exactly zero.
  for (double c : poseCovariance(estimate))
    EXPECT_EQ(0.0, c);
}

// Checks that the cell offset, the workcell yaw and position, the in-image code angle and the
// camera mount all compose in the right order.
TEST(PoseEstimation, WorkcellPoseCodeAngleAndCameraMountCompose)
{
  // Grid at (1, 2) turned by 90 degrees; code seen turned by 30 degrees, 100 px right of centre;
  // camera mounted 0.1, 0.2, 0.3 m off the robot origin, axes parallel to the robot's.
  const double spacing = 0.05;
  const double width = 0.04;
  const std::vector<GridEntry> db = { workcell("CD", 1.0, 2.0, 90 * kDeg, spacing, width) };
  const std::vector<CodeDetection> codes = { code("qCD-003-004-", kCx + 100, kCy, 40, static_cast<float>(30 * kDeg)) };
  const tf::Vector3 mount(0.1, 0.2, 0.3);
  const tf::Transform cameraToRobot(tf::Quaternion::getIdentity(), mount);

  PoseEstimate estimate;
  ASSERT_TRUE(estimatePose(camera(), cameraToRobot, db, codes, &estimate));

  // The angle goes through float first because CodeDetection stores it as float; using the
  // unrounded value would miss the 1e-12 tolerance.
  const double theta = static_cast<float>(30 * kDeg);
  // Worked numbers: the perimeter is 160 px, which is 0.32 on the normalised plane, so depth =
  // 0.16 / 0.32 = 0.5 m and right = 0.5 * 100 / 500 = 0.1 m.
  const double depth = 4.0 * width / (4.0 * 40.0 / kFocal);  // along the optical axis
  const double right = depth * 100.0 / kFocal;                 // code right of the axis
  // Camera relative to the code in code axes: turn (-right, 0) by -theta.
  const double cx = -right * std::cos(-theta);
  const double cy = -right * std::sin(-theta);
  // Into the grid (cell offset) and then the parent frame (turn by 90 degrees, move to (1, 2)).
  const double gx = cx + 3 * spacing;
  const double gy = cy + 4 * spacing;
  // The heading is 90 - 30 = 60 degrees. The grid's 90-degree turn maps a grid point (gx, gy) to
  // (1 - gy, 2 + gx), and the mount offset, turned by the heading, is then taken off to get from
  // the camera back to the robot origin.
  const double heading = 90 * kDeg - theta;
  const double px = 1.0 - gy - (std::cos(heading) * mount.x() - std::sin(heading) * mount.y());
  const double py = 2.0 + gx - (std::sin(heading) * mount.x() + std::cos(heading) * mount.y());

  EXPECT_NEAR(px, estimate.position.x(), 1e-12);
  EXPECT_NEAR(py, estimate.position.y(), 1e-12);
  // The height is -0.5 - 0.3 = -0.8, since the mount has no rotation that could mix z with x or y.
  EXPECT_NEAR(-depth - mount.z(), estimate.position.z(), 1e-12);
  EXPECT_NEAR(heading, estimate.yaw, 1e-12);
  // The orientation quaternion must carry the same yaw as the scalar field.
  EXPECT_NEAR(heading, quaternionYaw(estimate.orientation), 1e-12);
}

// Headings of +179 and -179 degrees must average to +-pi, not 0, so the mean is taken on the
// circle rather than over the raw numbers.
TEST(PoseEstimation, HeadingAverageAcrossTheSeam)
{
  const std::vector<tf::Vector3> positions = { tf::Vector3(0, 0, 0), tf::Vector3(2, 4, 0) };
  const std::vector<tf::Quaternion> headings = { tf::createQuaternionFromYaw(179 * kDeg),
                                                 tf::createQuaternionFromYaw(-179 * kDeg) };
  PoseEstimate estimate;
  ASSERT_TRUE(combineEstimates(positions, headings, tf::Vector3(0, 0, 0), &estimate));
  // Either sign of pi is accepted, since both are the same heading.
  EXPECT_NEAR(M_PI, std::fabs(estimate.yaw), 1e-9);
  // Each heading lies 1 degree from the mean, so the yaw variance is (1 degree)^2 in rad^2. The
  // second check pins the same value as a number.
  EXPECT_NEAR(1 * kDeg * 1 * kDeg, estimate.varYaw, 1e-12);
  EXPECT_NEAR(3.0462e-4, estimate.varYaw, 1e-8);
  // The variances divide by the count, not by count - 1: x deviates by +-1 and y by +-2 about the
  // mean (1, 2), giving 1 and 4.
  EXPECT_DOUBLE_EQ(1.0, estimate.varX);
  EXPECT_DOUBLE_EQ(4.0, estimate.varY);
  EXPECT_DOUBLE_EQ(1.0, estimate.position.x());
  EXPECT_DOUBLE_EQ(2.0, estimate.position.y());
  EXPECT_EQ(2u, estimate.codes);

  // An empty list of quaternions averages to a heading of 0.
  EXPECT_EQ(0.0, averageQuaternion2d({}));
}

// The expected results show the interval (-pi, pi]: -pi and 3 pi map to +pi, 2 pi maps to 0, and
// +-7 each shift by one full turn.
TEST(PoseEstimation, WrapAngleLandsInHalfOpenInterval)
{
  const std::pair<double, double> cases[] = {
    { 0.0, 0.0 },        { M_PI, M_PI },   { -M_PI, M_PI },          { 3 * M_PI, M_PI },
    { 2 * M_PI, 0.0 },   { -0.5, -0.5 },   { 7.0, 7.0 - 2 * M_PI },  { -7.0, -7.0 + 2 * M_PI },
  };
  for (const auto& c : cases)
    EXPECT_NEAR(c.second, wrapAngle(c.first), 1e-12) << c.first;
}

// Each detection gets one outcome, in input order: the id is in lower case, the workcell is
// unknown, the perimeter is zero, the text is empty, and only the last is accepted. Its cell (2,
// 3) gives (0.08, 0.12).
TEST(PoseEstimation, RejectedCodesAreLeftOutAndOthersStillCount)
{
  const std::vector<GridEntry> db = { workcell("AB", 0, 0, 0, 0.04, 0.03) };
  CodeDetection degenerate = code("AB001001", kCx, kCy, 50);
  // All four corners on one pixel give a zero perimeter, so the depth division yields no finite
  // pose.
  degenerate.corners_x.fill(kCx);  // all corners on one pixel: zero perimeter
  degenerate.corners_y.fill(kCy);
  const std::vector<CodeDetection> codes = {
    code("ab012034", kCx, kCy, 50), code("ZZ012034", kCx, kCy, 50), degenerate, code("", kCx, kCy, 50),
    code("AB00020003", kCx, kCy, 50),
  };
  std::vector<CodeOutcome> outcomes;
  PoseEstimate estimate;
  test_support::ConsoleCapture log;
  ASSERT_TRUE(estimatePose(camera(), kIdentity, db, codes, &estimate, &outcomes));
  const std::vector<std::string> warnings = {
    "QR Code string not supported: 'ab012034'",
    "Workcell 'ZZ' not found in the database",
    "QR Code 'AB001001' gives no finite pose, ignored",
    "QR Code string not supported: ''",
  };
  EXPECT_EQ(warnings, log.at(ros::console::levels::Warn));
  const std::vector<CodeOutcome> expected = { CodeOutcome::UnsupportedText, CodeOutcome::UnknownWorkcell,
                                              CodeOutcome::NotFinite, CodeOutcome::UnsupportedText,
                                              CodeOutcome::Accepted };
  EXPECT_EQ(expected, outcomes);
  EXPECT_EQ(1u, estimate.codes);
  EXPECT_DOUBLE_EQ(2 * 0.04, estimate.position.x());
  EXPECT_DOUBLE_EQ(3 * 0.04, estimate.position.y());

  // When no detection is accepted, or there are none, estimatePose returns false.
  const std::vector<CodeDetection> none = { codes[0], codes[1], codes[2] };
  EXPECT_FALSE(estimatePose(camera(), kIdentity, db, none, &estimate));
  EXPECT_FALSE(estimatePose(camera(), kIdentity, db, std::vector<CodeDetection>{}, &estimate));
}

// A default (all-zero) CameraInfo is invalid, while a principal point at (0, 0) with a real focal
// length is valid, so the principal point alone does not decide validity.
TEST(PoseEstimation, UncalibratedCameraNeverGivesAPose)
{
  sensor_msgs::CameraInfo zero;
  image_geometry::PinholeCameraModel model;
  model.fromCameraInfo(zero);
  EXPECT_FALSE(cameraModelValid(model));
  EXPECT_TRUE(cameraModelValid(camera()));
  EXPECT_TRUE(cameraModelValid(camera(kFocal, 0, 0)));

  // Even when processed, zero focal lengths give no finite estimate, so nothing to publish.
  const std::vector<GridEntry> db = { workcell("AB", 0, 0, 0, 0.04, 0.03) };
  const std::vector<CodeDetection> codes = { code("AB012034", kCx, kCy, 50) };
  PoseEstimate estimate;
  EXPECT_FALSE(estimatePose(model, kIdentity, db, codes, &estimate));
  // Even without the validity check, a zero focal length gives no finite estimate, so estimatePose
  // returns false.
  EXPECT_FALSE(estimatePose(camera(0.0), kIdentity, db, codes, &estimate));
}

// A NaN in the mount translation spreads into the pose, and the estimate is refused.
TEST(PoseEstimation, NonFiniteMountIsDropped)
{
  const std::vector<GridEntry> db = { workcell("AB", 0, 0, 0, 0.04, 0.03) };
  const std::vector<CodeDetection> codes = { code("AB012034", kCx, kCy, 50) };
  const tf::Transform broken(tf::Quaternion::getIdentity(), tf::Vector3(std::nan(""), 0, 0));
  PoseEstimate estimate;
  EXPECT_FALSE(estimatePose(camera(), broken, db, codes, &estimate));
}

// lookupGrid compares ids exactly and returns the first match: the duplicate "AB" at index 1 is
// never reached, "A" matches nothing as a prefix, and "ABC" is not shadowed by "AB".
TEST(WorkcellLookup, FirstRecordWithTheExactIdWins)
{
  std::vector<GridEntry> db = { workcell("AB", 1, 2, 0.5, 0.04, 0.03), workcell("AB", 9, 9, 0, 1, 1),
                                workcell("ABC", 0, 0, 0, 1, 1) };
  EXPECT_EQ(&db[0], lookupGrid(db, "AB"));
  EXPECT_EQ(&db[2], lookupGrid(db, "ABC"));
  EXPECT_EQ(nullptr, lookupGrid(db, "A"));
  const std::vector<GridEntry> none;
  EXPECT_EQ(nullptr, lookupGrid(none, "AB"));

  GridInfo info;
  info.grid = "AB";
  info.x = 3;
  info.y = 5;
  tf::Vector3 offset;
  tf::Transform grid;
  double width = 0;
  // lookUpGrid returns the cell offset (cell index times spacing), the workcell pose built from
  // its x, y and yaw, and the code width.
  ASSERT_TRUE(lookUpGrid(db, info, &offset, &grid, &width));
  EXPECT_DOUBLE_EQ(0.03, width);
  EXPECT_DOUBLE_EQ(3 * 0.04, offset.x());
  EXPECT_DOUBLE_EQ(5 * 0.04, offset.y());
  EXPECT_DOUBLE_EQ(1.0, grid.getOrigin().x());
  EXPECT_DOUBLE_EQ(2.0, grid.getOrigin().y());
  EXPECT_NEAR(0.5, quaternionYaw(grid.getRotation()), 1e-12);

  info.grid = "XY";
  // On a miss, the outputs are left untouched, which the -1 sentinel shows.
  width = -1;
  EXPECT_FALSE(lookUpGrid(db, info, &offset, &grid, &width));
  EXPECT_EQ(-1, width);
}

// The covariance is a row-major 6x6 grid over x, y, z, roll, pitch, yaw. Index 0 is varX, 7 is
// varY and 35 is varYaw. The x-yaw pair (5, 30) holds varX * sin(yaw) and the y-yaw pair (11, 31)
// holds varY * cos(yaw), and everything else is zero.
TEST(PoseMessages, CovarianceLayoutAndHeaders)
{
  PoseEstimate estimate;
  estimate.position = tf::Vector3(1, 2, 3);
  estimate.yaw = 0.5;
  estimate.orientation = tf::createQuaternionFromYaw(0.5);
  estimate.varX = 2;
  estimate.varY = 3;
  estimate.varYaw = 4;
  const ros::Time stamp(12, 34);

  const nav_msgs::Odometry odom = toOdometry(estimate, stamp, "/map", "/base_footprint");
  EXPECT_EQ(stamp, odom.header.stamp);
  EXPECT_EQ("/map", odom.header.frame_id);
  EXPECT_EQ("/base_footprint", odom.child_frame_id);
  EXPECT_EQ(3.0, odom.pose.pose.position.z);
  // A yaw-only quaternion has z = sin(yaw / 2), here sin(0.25).
  EXPECT_NEAR(std::sin(0.25), odom.pose.pose.orientation.z, 1e-12);
  for (std::size_t i = 0; i < 36; ++i)
  {
    double expected = 0;
    switch (i)
    {
      case 0: expected = 2; break;
      case 7: expected = 3; break;
      case 35: expected = 4; break;
      case 5: case 30: expected = 2 * std::sin(0.5); break;
      case 11: case 31: expected = 3 * std::cos(0.5); break;
    }
    EXPECT_DOUBLE_EQ(expected, odom.pose.covariance[i]) << i;
    // No velocity is estimated, so the twist and its covariance stay zero.
    EXPECT_EQ(0.0, odom.twist.covariance[i]);
  }
  EXPECT_EQ(0.0, odom.twist.twist.linear.x);

  const geometry_msgs::PoseStamped pose = toPoseStamped(estimate, stamp, "/map");
  EXPECT_EQ(stamp, pose.header.stamp);
  EXPECT_EQ("/map", pose.header.frame_id);
  // The PoseStamped carries the same pose as the Odometry message, with only the header differing.
  EXPECT_EQ(odom.pose.pose, pose.pose);

  const tf::StampedTransform target = toTargetTransform(estimate, stamp, "/map", "/base_footprint");
  EXPECT_EQ("/map", target.frame_id_);
  EXPECT_EQ("/base_footprint", target.child_frame_id_);
  EXPECT_EQ(stamp, target.stamp_);
  EXPECT_DOUBLE_EQ(2.0, target.getOrigin().y());
}

// Checks that estimatePose takes detector messages as they arrive. The message's angle is left at
// its default, so the code reads as unrotated.
TEST(PoseEstimation, AcceptsDetectorMessagesDirectly)
{
  const std::vector<GridEntry> db = { workcell("AB", 0, 0, 0, 0.04, 0.03) };
  qrcode_msgs::QRCodeArray array;
  qrcode_msgs::QRCode one;
  const CodeDetection plain = code("AB00070008", kCx, kCy, 50);
  one.data = plain.data;
  one.center_x = plain.center_x;
  one.center_y = plain.center_y;
  // The corners are copied element by element into the message's corner fields.
  std::copy(plain.corners_x.begin(), plain.corners_x.end(), one.corners_x.begin());
  std::copy(plain.corners_y.begin(), plain.corners_y.end(), one.corners_y.begin());
  array.qrcodes.push_back(one);
  PoseEstimate estimate;
  ASSERT_TRUE(estimatePose(camera(), kIdentity, db, array.qrcodes, &estimate));
  EXPECT_DOUBLE_EQ(7 * 0.04, estimate.position.x());
  EXPECT_DOUBLE_EQ(8 * 0.04, estimate.position.y());
}

}  // namespace
}  // namespace pexilo
