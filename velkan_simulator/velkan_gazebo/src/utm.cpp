/*
 * Converts between WGS-84 latitude and longitude and UTM with forward and inverse transverse
 * Mercator series, together with the zone number, band letter and central meridian helpers that
 * both directions share. latLonToUtm picks the zone from the position and projects against that
 * zone's central meridian. utmToLatLon reads the zone from its text and inverts against the same
 * meridian, so converting a point forward and then back stays in one zone. Longitudes are reduced
 * to about one turn before the zone arithmetic, and normalisableLongitude says whether that
 * reduction stays within a turn.
 */
#include <velkan_gazebo/utm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velkan_gazebo
{
namespace
{
constexpr double kA = 6378137.0;
constexpr double kEccSquared = 0.006694379983166804;  // from e = 0.0818191908
constexpr double kEccPrimeSquared = kEccSquared / (1.0 - kEccSquared);
constexpr double kK0 = 0.9996;
constexpr double kFalseEasting = 500000.0;
constexpr double kFalseNorthing = 10000000.0;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

double normalisedLongitude(double longitude)
{
  // This is a truncating remainder. For example, 190 gives -170 and 180 gives -180. The result
  // keeps the sign of longitude + 180.
  return (longitude + 180.0) - std::trunc((longitude + 180.0) / 360.0) * 360.0 - 180.0;
}
}  // namespace

bool normalisableLongitude(double longitude)
{
  // Below 2^53 the remainder is exact once the quotient is; a quotient rounded to the wrong whole number
  // leaves a remainder outside the divisor's range on the dividend's side. NaN and infinity fail the first test.
  const double shifted = longitude + 180.0;
  // The bound is 2^53. For example, 1e16 fails here.
  if (!(std::fabs(shifted) < 9007199254740992.0))
    return false;
  const double remainder = shifted - std::trunc(shifted / 360.0) * 360.0;
  // For example, 190 gives shifted 370 and remainder 10, which lies in [0, 360).
  return shifted >= 0.0 ? remainder >= 0.0 && remainder < 360.0 : remainder > -360.0 && remainder <= 0.0;
}

char utmZoneLetter(double latitude)
{
  // Band X spans 12 degrees, 72 to 84 inclusive, so it is tested before the table of 8-degree
  // bands.
  if (latitude >= 72.0 && latitude <= 84.0)
    return 'X';
  static const char kBands[] = "CDEFGHJKLMNPQRSTUVW";  // [-80, -72) up to [64, 72)
  // Index 18, the 'W': the literal's size counts its terminating zero.
  constexpr int kLastBand = sizeof kBands - 2;
  if (!(latitude >= -80.0 && latitude < 72.0))
    return 'Z';
  // latitude + 80 can round onto a band's lower bound from just below it: settle the index against the
  // bounds themselves, which are exact.
  int band = std::min(std::max(static_cast<int>(std::floor((latitude + 80.0) / 8.0)), 0), kLastBand);
  // For example, 48 gives (48 + 80) / 8 = 16, which is 'U', and 47.99 gives 15, which is 'T'.
  if (latitude < -80.0 + 8.0 * band)
    --band;
  else if (band < kLastBand && latitude >= -80.0 + 8.0 * (band + 1))
    ++band;
  return kBands[band];
}

int utmZoneNumber(double latitude, double longitude)
{
  const double lon = normalisedLongitude(longitude);
  // For example, 9 E gives trunc(189 / 6) + 1 = 32, and 180 normalises to -180, giving zone 1.
  int zone = static_cast<int>(std::trunc((lon + 180.0) / 6.0)) + 1;
  // Norway exception: from 56 to 64 N and 3 to 12 E, the zone is 32.
  if (latitude >= 56.0 && latitude < 64.0 && lon >= 3.0 && lon < 12.0)
    zone = 32;
  // In this band, zones 32, 34 and 36 are never returned; each of these longitude ranges maps to
  // an odd zone instead.
  if (latitude >= 72.0 && latitude < 84.0)
  {
    if (lon >= 0.0 && lon < 9.0)
      zone = 31;
    else if (lon >= 9.0 && lon < 21.0)
      zone = 33;
    else if (lon >= 21.0 && lon < 33.0)
      zone = 35;
    else if (lon >= 33.0 && lon < 42.0)
      zone = 37;
  }
  return zone;
}

double utmCentralMeridian(int zone)
{
  // For example, zone 32 gives 31 * 6 - 180 + 3 = 9 degrees.
  return (zone - 1) * 6.0 - 180.0 + 3.0;
}

UtmPoint latLonToUtm(double latitude, double longitude)
{
  const double lon = normalisedLongitude(longitude);
  // Given the raw longitude, since utmZoneNumber normalises it itself.
  const int zone = utmZoneNumber(latitude, longitude);
  const double lon0 = utmCentralMeridian(zone);

  UtmPoint out;
  // Built without a fixed buffer: a longitude the normalisation leaves below -180 gives a negative
  // zone number, longer than "%d%c" in four bytes can hold.
  out.zone = std::to_string(zone) + utmZoneLetter(latitude);

  const double phi = latitude * kDegToRad;
  const double sin_phi = std::sin(phi);
  const double cos_phi = std::cos(phi);
  const double tan_phi = std::tan(phi);
  const double n = kA / std::sqrt(1.0 - kEccSquared * sin_phi * sin_phi);
  const double t = tan_phi * tan_phi;
  const double eta2 = kEccPrimeSquared * cos_phi * cos_phi;
  // a is zero on the central meridian, where the easting reduces to the 500000 m false easting.
  const double a = cos_phi * (lon - lon0) * kDegToRad;
  // Every sine term and phi are zero at the equator, so m is 0 there and a northern point on the
  // equator gets northing 0.
  const double m = kA * (0.9983242984545433 * phi - 0.0025146070578944673 * std::sin(2.0 * phi) +
                         2.6390465888249263e-6 * std::sin(4.0 * phi) - 3.418046075912556e-9 * std::sin(6.0 * phi));
  const double a2 = a * a;
  const double a3 = a2 * a;
  const double a4 = a3 * a;
  const double a5 = a4 * a;
  const double a6 = a5 * a;

  out.easting = kK0 * n *
                    (a + (1.0 - t + eta2) * a3 / 6.0 +
                     (5.0 - 18.0 * t + t * t + 72.0 * eta2 - 58.0 * kEccPrimeSquared) * a5 / 120.0) +
                kFalseEasting;
  out.northing = kK0 * (m + n * tan_phi *
                                (a2 / 2.0 + (5.0 - t + 9.0 * eta2 + 4.0 * eta2 * eta2) * a4 / 24.0 +
                                 (61.0 - 58.0 * t + t * t + 600.0 * eta2 - 330.0 * kEccPrimeSquared) * a6 / 720.0));
  // Adding 10000000 m keeps southern northings positive. utmToLatLon removes it again by band
  // letter.
  if (latitude < 0.0)
    out.northing += kFalseNorthing;
  return out;
}

LatLon utmToLatLon(double easting, double northing, const std::string& zone)
{
  char* letter = nullptr;
  // strtol stops at the first non-digit, leaving `letter` on the band letter. For example, "32U"
  // gives 32 and 'U'.
  const int zone_number = static_cast<int>(std::strtol(zone.c_str(), &letter, 10));
  const double x = easting - kFalseEasting;
  double y = northing;
  // 'Z' lies on both sides: south of 80 S below about 1 200 000 m, north of 84 N above about 9 300 000 m.
  if (*letter <= 'M' || (*letter == 'Z' && northing < 5000000.0))
    y -= kFalseNorthing;
  const double lon0 = utmCentralMeridian(zone_number);

  // With y at 0, mu and phi1 are 0.
  const double mu = y / kK0 / 6367449.145971965;
  const double phi1 = mu + 0.0025188265817576326 * std::sin(2.0 * mu) + 3.700949027882963e-6 * std::sin(4.0 * mu) +
                      7.4478137441471555e-9 * std::sin(6.0 * mu);
  const double sin1 = std::sin(phi1);
  const double cos1 = std::cos(phi1);
  const double tan1 = std::tan(phi1);
  const double w = 1.0 - kEccSquared * sin1 * sin1;
  const double n1 = kA / std::sqrt(w);
  const double t1 = tan1 * tan1;
  const double eta2 = kEccPrimeSquared * cos1 * cos1;
  const double r1 = 6335439.327337304 / std::pow(w, 1.5);
  // d is zero at an easting of exactly 500000, so the longitude comes out as lon0.
  const double d = x / (n1 * kK0);
  const double d2 = d * d;
  const double d3 = d2 * d;
  const double d4 = d3 * d;
  const double d5 = d4 * d;
  const double d6 = d5 * d;

  LatLon out;
  const double phi =
      phi1 - (n1 * tan1 / r1) *
                 (d2 / 2.0 - (5.0 + 3.0 * t1 + 10.0 * eta2 - 4.0 * eta2 * eta2 - 9.0 * kEccPrimeSquared) * d4 / 24.0 +
                  (61.0 + 90.0 * t1 + 298.0 * eta2 + 45.0 * t1 * t1 - 252.0 * kEccPrimeSquared - 3.0 * eta2 * eta2) *
                      d6 / 720.0);
  out.latitude = phi * kRadToDeg;
  out.longitude =
      lon0 + (d - (1.0 + 2.0 * t1 + eta2) * d3 / 6.0 +
              (5.0 - 2.0 * eta2 + 28.0 * t1 - 3.0 * eta2 * eta2 + 8.0 * kEccPrimeSquared + 24.0 * t1 * t1) * d5 / 120.0) /
                 cos1 * kRadToDeg;
  return out;
}

}  // namespace velkan_gazebo
