/*
 * Computes one GPS output from a link pose in three stages. First it places the antenna in the
 * reference's zone, using the link position plus the yaw-rotated antenna offset. Next it converts
 * that point back to latitude and longitude. Finally it turns the heading and velocity by the grid
 * convergence at that fix. The caller's GpsReference is the only state kept between steps; it
 * changes only when the fix's zone text differs from it, and never on an invalid step. World x and
 * y are treated as east and north.
 */
#include <velkan_gazebo/gps_step.h>
#include <velkan_gazebo/utm.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace velkan_gazebo
{
namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kRadToDeg = 57.29577951308232;
}  // namespace

double convergenceAngle(double latitude, double longitude)
{
  // For example, at longitude 9: trunc(189 / 6) = 31 and 31 * 6 - 177 = 9, so the angle is 0 on
  // that meridian. Unlike utmZoneNumber, no Norway or Svalbard exception applies.
  const double plain_meridian = std::trunc((longitude + 180.0) / 6.0) * 6.0 - 177.0;
  // Both factors are positive east of the meridian in the northern hemisphere, so gamma is
  // positive there.
  return std::atan(std::tan((longitude - plain_meridian) * kPi / 180.0) * std::sin(latitude * kPi / 180.0));
}

GpsOutput gpsStep(GpsReference& reference, const AntennaOffset& antenna, const ignition::math::Pose3d& pose,
                  const ignition::math::Vector3d& velocity)
{
  GpsOutput out;
  const ignition::math::Vector3d& position = pose.Pos();
  const ignition::math::Quaterniond& q = pose.Rot();
  // Checked first, so no NaN or infinity reaches the projection or the reference.
  if (!position.IsFinite() || !std::isfinite(q.W()) || !std::isfinite(q.X()) || !std::isfinite(q.Y()) ||
      !std::isfinite(q.Z()))
  {
    out.valid = false;
    return out;
  }
  // Yaw about world z, in (-pi, pi]. A yaw of 0 faces +x, which is east.
  const double yaw = std::atan2(2.0 * (q.W() * q.Z() + q.X() * q.Y()), 1.0 - 2.0 * (q.Y() * q.Y() + q.Z() * q.Z()));
  // For example, yaw pi/2 with offset (1, 0.5) gives east -0.5 and north 1: one metre north and
  // half a metre west.
  const double east_offset = antenna.x * std::cos(yaw) - antenna.y * std::sin(yaw);
  const double north_offset = antenna.x * std::sin(yaw) + antenna.y * std::cos(yaw);

  // The z component is antenna.z alone; the link's own height is not added.
  out.utm.Set(east_offset + reference.easting + position.X() - reference.origin_x,
              north_offset + reference.northing + position.Y() - reference.origin_y, antenna.z);

  const LatLon fix = utmToLatLon(out.utm.X(), out.utm.Y(), reference.zone);
  // A finite but far-off position can still leave the globe, or the series' range.
  if (!(fix.latitude >= -90.0 && fix.latitude <= 90.0) || !normalisableLongitude(fix.longitude))
  {
    // Reset so that no partly filled utm leaves the step.
    out = GpsOutput();
    out.valid = false;
    return out;
  }
  out.latitude = fix.latitude;
  out.longitude = fix.longitude;

  const UtmPoint here = latLonToUtm(fix.latitude, fix.longitude);
  if (here.zone != reference.zone)
  {
    // The link point in the new zone: the next step adds this step's offset back without a jump.
    reference.easting = here.easting - east_offset;
    reference.northing = here.northing - north_offset;
    // The new origin is this link position. If the link has not moved by the next step, position
    // minus origin is 0 and that step outputs `here`.
    reference.origin_x = position.X();
    reference.origin_y = position.Y();
    reference.zone = here.zone;
    out.rezoned = true;
  }

  const double gamma = convergenceAngle(fix.latitude, fix.longitude);
  // With gamma 0: yaw 0 gives 90, yaw pi/2 gives 0, and yaw pi gives -90, which the next line
  // wraps to 270.
  out.heading = (kPi / 2.0 - (yaw - gamma)) * kRadToDeg;
  if (out.heading < 0.0)
    out.heading += 360.0;
  out.velocity.Set(velocity.X() * std::cos(gamma) + velocity.Y() * std::sin(gamma),
                   velocity.Y() * std::cos(gamma) - velocity.X() * std::sin(gamma), velocity.Z());
  return out;
}

bool usableUpdateRate(double rate)
{
  if (!std::isfinite(rate) || rate <= 0.0)
    return false;
  const double period = 1.0 / rate;
  // For example, 1e10 Hz gives a period of 1e-10 s, below a nanosecond, and 1e-10 Hz gives a
  // period beyond INT32_MAX seconds.
  return period <= static_cast<double>(std::numeric_limits<int32_t>::max()) && period >= 1e-9;
}

}  // namespace velkan_gazebo
