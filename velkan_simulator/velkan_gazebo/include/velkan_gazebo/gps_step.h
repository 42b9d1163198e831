// One GPS output step without ROS: the antenna's UTM position, fix, heading and velocity from the
// pose and velocity of a link, with the reference moved to the antenna's zone when it leaves it.
#pragma once

#include <ignition/math/Pose3.hh>
#include <ignition/math/Vector3.hh>

#include <string>

namespace velkan_gazebo
{
// Ties the world to the UTM grid: the world point (origin_x, origin_y) lies at the reference.
struct GpsReference
{
  double easting = 0.0;
  double northing = 0.0;
  std::string zone;
  double origin_x = 0.0;
  double origin_y = 0.0;
};

struct AntennaOffset
{
  double x = 0.0;  // forward, m
  double y = 0.0;  // left, m
  double z = 0.0;  // up, m
};

struct GpsOutput
{
  double latitude = 0.0;   // degrees
  double longitude = 0.0;  // degrees
  ignition::math::Vector3d utm;       // easting, northing, up: in the zone the step started in
  double heading = 0.0;               // degrees clockwise from grid north, [0, 360) for a level link
  ignition::math::Vector3d velocity;  // world velocity turned by minus the convergence angle
  bool rezoned = false;               // the reference moved to a new zone in this step
  // False when the pose is not finite or its position maps to no latitude in [-90, 90] and normalisable
  // longitude: nothing else is set and the reference is left as it was.
  bool valid = true;
};

// Runs one step for a link at `pose` moving at `velocity` (world frame, link origin) and updates
// `reference` on re-zoning.
GpsOutput gpsStep(GpsReference& reference, const AntennaOffset& antenna, const ignition::math::Pose3d& pose,
                  const ignition::math::Vector3d& velocity);

// Grid convergence angle in radians at a position, against the central meridian of the plain
// six-degree zone of the longitude.
double convergenceAngle(double latitude, double longitude);

// Whether `rate` (Hz) gives a timer period a ROS duration can hold: finite, above zero, and its period
// neither beyond the duration's range nor below its nanosecond resolution.
bool usableUpdateRate(double rate);

}  // namespace velkan_gazebo
