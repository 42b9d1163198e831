// The GPS step: fix and UTM of the antenna, heading and velocity against the convergence angle, and
// re-zoning without a jump.
#include <velkan_gazebo/gps_step.h>
#include <velkan_gazebo/utm.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velkan_gazebo
{
namespace
{
constexpr double kPi = 3.141592653589793;

GpsReference referenceAt(double latitude, double longitude)
{
  const UtmPoint p = latLonToUtm(latitude, longitude);
  GpsReference reference;
  reference.easting = p.easting;
  reference.northing = p.northing;
  reference.zone = p.zone;
  return reference;
}

ignition::math::Pose3d poseAt(double x, double y, double z, double yaw)
{
  return ignition::math::Pose3d(x, y, z, 0.0, 0.0, yaw);
}

double angleApart(double a, double b)
{
  return std::abs(std::remainder(a - b, 360.0));
}

TEST(GpsStep, LinkAtTheOriginGivesTheReference)
{
  GpsReference reference = referenceAt(47.37, 8.54);
  const GpsReference before = reference;
  const GpsOutput out = gpsStep(reference, AntennaOffset{}, poseAt(0, 0, 0, 0), {});
  EXPECT_NEAR(47.37, out.latitude, 1e-8);
  EXPECT_NEAR(8.54, out.longitude, 1e-8);
  EXPECT_DOUBLE_EQ(before.easting, out.utm.X());
  EXPECT_DOUBLE_EQ(before.northing, out.utm.Y());
  EXPECT_FALSE(out.rezoned);
  EXPECT_EQ("32T", reference.zone);
}

TEST(GpsStep, HeadingOnACentralMeridian)
{
  struct Case
  {
    double yaw;
    double heading;
  };
  const Case cases[] = { { kPi / 2, 0.0 }, { 0.0, 90.0 }, { kPi, 270.0 }, { -kPi / 2, 180.0 }, { kPi / 4, 45.0 } };
  for (const Case& c : cases)
  {
    GpsReference reference = referenceAt(45.0, 9.0);
    const GpsOutput out = gpsStep(reference, AntennaOffset{}, poseAt(0, 0, 0, c.yaw), {});
    EXPECT_LT(angleApart(c.heading, out.heading), 1e-6) << "yaw " << c.yaw << " gave " << out.heading;
    EXPECT_GE(out.heading, 0.0);
  }
}

TEST(GpsStep, ConvergenceUsesThePlainZoneMeridian)
{
  // 60 N 5 E lies in zone 32V (meridian 9), but the convergence is taken against 3 E.
  const double gamma = std::atan(std::tan(2.0 * kPi / 180.0) * std::sin(60.0 * kPi / 180.0));
  GpsReference reference = referenceAt(60.0, 5.0);
  EXPECT_EQ("32V", reference.zone);
  const GpsOutput out = gpsStep(reference, AntennaOffset{}, poseAt(0, 0, 0, kPi / 2), { 2.0, 0.0, 0.5 });
  // The fix is the reference only to the round trip's accuracy, and so is the angle.
  EXPECT_NEAR(gamma, convergenceAngle(out.latitude, out.longitude), 1e-8);
  EXPECT_NEAR(gamma * 180.0 / kPi, out.heading, 1e-6);
  const double at_fix = convergenceAngle(out.latitude, out.longitude);
  EXPECT_NEAR(2.0 * std::cos(at_fix), out.velocity.X(), 1e-12);
  EXPECT_NEAR(-2.0 * std::sin(at_fix), out.velocity.Y(), 1e-12);
  EXPECT_DOUBLE_EQ(0.5, out.velocity.Z());
}

TEST(GpsStep, AntennaOffsetTurnsWithTheLinkAndUpIsTheOffset)
{
  GpsReference reference = referenceAt(45.0, 9.0);
  const AntennaOffset antenna{ 2.0, 1.0, 1.75 };
  const GpsOutput out = gpsStep(reference, antenna, poseAt(10.0, -4.0, 37.0, kPi / 2), {});
  EXPECT_NEAR(reference.easting + 10.0 - 1.0, out.utm.X(), 1e-9);
  EXPECT_NEAR(reference.northing - 4.0 + 2.0, out.utm.Y(), 1e-9);
  EXPECT_DOUBLE_EQ(1.75, out.utm.Z());  // not the link's height
}

// Drives a link along `path` (world positions) and checks the re-zoning step and the steps after it.
struct Crossing
{
  const char* name;
  double ref_lat, ref_lon;
  double x0, y0, x1, y1;  // before and after the boundary
  const char* old_zone;
  const char* new_zone;
};

TEST(GpsStep, RezoningKeepsTheOldZoneForThatStepAndDoesNotJump)
{
  const Crossing crossings[] = {
    { "north across 48 N", 47.9999, 9.0, 0, 0, 0, 30, "32T", "32U" },
    { "east across 12 E", 45.0, 11.9999, 0, 0, 30, 0, "32T", "33T" },
    { "south across the equator", 0.0001, 9.0, 0, 0, 0, -30, "32N", "32M" },
  };
  const AntennaOffset antenna{ 1.5, -0.75, 2.0 };
  const double yaw = 0.7;
  for (const Crossing& c : crossings)
  {
    SCOPED_TRACE(c.name);
    GpsReference reference = referenceAt(c.ref_lat, c.ref_lon);
    ASSERT_EQ(c.old_zone, reference.zone);
    const GpsReference old = reference;
    const GpsOutput before = gpsStep(reference, antenna, poseAt(c.x0, c.y0, 0, yaw), {});
    ASSERT_FALSE(before.rezoned);

    const GpsOutput crossing = gpsStep(reference, antenna, poseAt(c.x1, c.y1, 0, yaw), {});
    EXPECT_TRUE(crossing.rezoned);
    EXPECT_EQ(c.new_zone, reference.zone);
    EXPECT_DOUBLE_EQ(c.x1, reference.origin_x);
    EXPECT_DOUBLE_EQ(c.y1, reference.origin_y);
    // utm of the re-zoning step is still in the old zone.
    const double east_offset = 1.5 * std::cos(yaw) + 0.75 * std::sin(yaw);
    const double north_offset = 1.5 * std::sin(yaw) - 0.75 * std::cos(yaw);
    EXPECT_NEAR(old.easting + c.x1 + east_offset, crossing.utm.X(), 1e-6);
    EXPECT_NEAR(old.northing + c.y1 + north_offset, crossing.utm.Y(), 1e-6);

    // Standing still afterwards: the new zone's position of the same antenna point, no jump.
    const GpsOutput after = gpsStep(reference, antenna, poseAt(c.x1, c.y1, 0, yaw), {});
    EXPECT_FALSE(after.rezoned);
    // Equal to the round trip's accuracy (1e-7 degrees is about a centimetre), far below the offset.
    EXPECT_NEAR(crossing.latitude, after.latitude, 1e-7);
    EXPECT_NEAR(crossing.longitude, after.longitude, 1e-7);
    const UtmPoint expected = latLonToUtm(crossing.latitude, crossing.longitude);
    EXPECT_NEAR(expected.easting, after.utm.X(), 1e-3);
    EXPECT_NEAR(expected.northing, after.utm.Y(), 1e-3);

    // Moving on in the new zone: displacement adds as before.
    const GpsOutput moved = gpsStep(reference, antenna, poseAt(c.x1 + 3.0, c.y1 + 4.0, 0, yaw), {});
    EXPECT_NEAR(after.utm.X() + 3.0, moved.utm.X(), 1e-6);
    EXPECT_NEAR(after.utm.Y() + 4.0, moved.utm.Y(), 1e-6);
  }
}

TEST(GpsStep, SouthernReferenceCarriesTheFalseNorthing)
{
  GpsReference reference = referenceAt(0.0001, 9.0);
  gpsStep(reference, AntennaOffset{}, poseAt(0, -30, 0, 0), {});
  EXPECT_EQ("32M", reference.zone);
  EXPECT_GT(reference.northing, 9.99e6);
  const GpsOutput out = gpsStep(reference, AntennaOffset{}, poseAt(0, -40, 0, 0), {});
  EXPECT_NEAR(0.0001 - 40.0 / 110574.0, out.latitude, 1e-6);
}

// A pose that is not finite, or one so far off that the series leaves its range, gives no output and
// leaves the reference alone.
TEST(GpsStep, PoseWithoutAPositionOnTheGridIsRefused)
{
  using ignition::math::Pose3d;
  using ignition::math::Quaterniond;
  using ignition::math::Vector3d;
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const Pose3d cases[] = {
    Pose3d(Vector3d(nan, 0, 0), Quaterniond()),        Pose3d(Vector3d(0, inf, 0), Quaterniond()),
    Pose3d(Vector3d(0, 0, -inf), Quaterniond()),       Pose3d(Vector3d(), Quaterniond(nan, 0, 0, 1)),
    Pose3d(Vector3d(1e300, 0, 0), Quaterniond()),      Pose3d(Vector3d(-1e300, 1e300, 0), Quaterniond()),
    Pose3d(Vector3d(0, -1e300, 0), Quaterniond()),     Pose3d(Vector3d(0, 2e7, 0), Quaterniond()),  // past the pole
  };
  for (const Pose3d& pose : cases)
  {
    GpsReference reference = referenceAt(47.37, 8.54);
    const GpsReference before = reference;
    const GpsOutput out = gpsStep(reference, AntennaOffset{ 1.0, 0.5, 0.2 }, pose, { 1.0, 0.0, 0.0 });
    EXPECT_FALSE(out.valid) << pose;
    EXPECT_FALSE(out.rezoned) << pose;
    EXPECT_EQ(before.zone, reference.zone) << pose;
    EXPECT_EQ(before.easting, reference.easting) << pose;
    EXPECT_EQ(before.northing, reference.northing) << pose;
    EXPECT_EQ(before.origin_x, reference.origin_x) << pose;
  }
  GpsReference reference = referenceAt(47.37, 8.54);
  EXPECT_TRUE(gpsStep(reference, AntennaOffset{}, poseAt(1e4, -2e4, 0, 1.0), {}).valid);
}

TEST(UpdateRate, UsableRates)
{
  const double inf = std::numeric_limits<double>::infinity();
  struct Case
  {
    double rate;
    bool usable;
  };
  const Case cases[] = {
    { 1.0, true },    { 10.0, true },  { 1e-9, true },  { 1e9, true },  { 0.0, false },   { -0.0, false },
    { -1.0, false },  { inf, false },  { -inf, false }, { std::nan(""), false },
    { 1e-10, false },  // a period of 1e10 s is beyond a ROS duration
    { 2e9, false },    // half a nanosecond rounds to no period at all
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.usable, usableUpdateRate(c.rate)) << c.rate;
}

}  // namespace
}  // namespace velkan_gazebo
