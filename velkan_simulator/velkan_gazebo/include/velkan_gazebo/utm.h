// WGS-84 latitude and longitude to UTM and back by the transverse Mercator series used for UTM,
// with the Norway and Svalbard zone exceptions. Zone texts are the zone number and band letter ("32U").
#pragma once

#include <string>

namespace velkan_gazebo
{
struct UtmPoint
{
  double easting = 0.0;   // m
  double northing = 0.0;  // m, with 10000000 m false northing in the southern bands
  std::string zone;
};

struct LatLon
{
  double latitude = 0.0;   // degrees
  double longitude = 0.0;  // degrees
};

// Band letter of a latitude in degrees: 'C' to 'X' from -80 to 84, 'Z' outside.
char utmZoneLetter(double latitude);

// Whether the zone formulas can bring `longitude` to within a turn: finite, and not so large that its
// remainder of 360 degrees is lost to rounding (beyond about 1e15).
bool normalisableLongitude(double longitude);

// UTM zone number of a position, exceptions included; the longitude is normalised first.
int utmZoneNumber(double latitude, double longitude);

// Central meridian of a zone number, degrees.
double utmCentralMeridian(int zone);

UtmPoint latLonToUtm(double latitude, double longitude);

// The zone's leading number and the letter after it; letters up to 'M' are southern, and so is 'Z' below
// 5000000 m northing.
LatLon utmToLatLon(double easting, double northing, const std::string& zone);

}  // namespace velkan_gazebo
