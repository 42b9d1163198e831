// UTM conversions: band and zone edges, round trips in every zone, and agreement with GeographicLib's
// exact transverse Mercator.
#include <velkan_gazebo/gps_step.h>
#include <velkan_gazebo/utm.h>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/TransverseMercatorExact.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <string>

namespace velkan_gazebo
{
namespace
{
// Turns degrees into radians; only metresApart uses it.
constexpr double kDeg = 3.141592653589793 / 180.0;

// One expected band letter for a latitude; the cases below check the edges, where a band's lower
// bound belongs to that band.
struct LetterCase
{
  double latitude;
  char letter;
};

TEST(UtmZoneLetter, BandEdges)
{
  // Bands are 8 degrees wide from -80 upwards, X runs on to 84 inclusive, and anything outside
  // [-80, 84], NaN included, gets 'Z'; 0.0 is already northern 'N' while -0.0001 is 'M'.
  const LetterCase cases[] = {
    { 84.0, 'X' }, { 84.0001, 'Z' }, { 72.0, 'X' },  { 71.9999, 'W' }, { 64.0, 'W' }, { 56.0, 'V' },
    { 48.0, 'U' }, { 47.9999, 'T' }, { 0.0, 'N' },   { -0.0001, 'M' }, { -8.0, 'M' }, { -72.0, 'D' }, { -72.0001, 'C' },
    { -80.0, 'C' }, { -80.0001, 'Z' }, { 90.0, 'Z' }, { -90.0, 'Z' },  { std::nan(""), 'Z' },
  };
  for (const LetterCase& c : cases)
    EXPECT_EQ(c.letter, utmZoneLetter(c.latitude)) << "latitude " << c.latitude;
}

// Each band holds its lower bound and not the double just below it, where latitude + 80 rounds up
// onto the bound.
TEST(UtmZoneLetter, EveryBoundToTheLastDouble)
{
  // Twenty letters, one per band from -80 upwards, so letters[band] is the letter whose lower
  // bound is -80 + 8 * band.
  const std::string letters = "CDEFGHJKLMNPQRSTUVWX";
  for (int band = 0; band < 20; ++band)
  {
    // For example band 16 gives -80 + 128 = 48, whose letter is 'U'.
    const double bound = -80.0 + 8.0 * band;
    // The largest double below the bound; it must still get the band underneath.
    const double below = std::nextafter(bound, -INFINITY);
    EXPECT_EQ(letters[band], utmZoneLetter(bound)) << "latitude " << bound;
    // Below -80 there is no band, so the double under -80 expects 'Z' rather than a letter.
    EXPECT_EQ(band == 0 ? 'Z' : letters[band - 1], utmZoneLetter(below)) << std::setprecision(17) << below;
  }
  EXPECT_EQ('X', utmZoneLetter(84.0));
  EXPECT_EQ('Z', utmZoneLetter(std::nextafter(84.0, INFINITY)));
  EXPECT_EQ('W', utmZoneLetter(71.99999999999999));
  // Tiny negatives must stay 'M': -5e-324 plus 80 rounds to exactly 80, the 'N' bound, so the
  // letter cannot come from latitude + 80 alone.
  EXPECT_EQ('M', utmZoneLetter(-7e-15));
  EXPECT_EQ('M', utmZoneLetter(-5e-324));
}

// Just below a bound the letter and the false northing must agree, or the inverse lands in the wrong
// hemisphere.
TEST(UtmRoundTrip, JustBelowEachBound)
{
  // Bounds run -80, -72, ..., 80 (88 stops the loop), each tried with the double just below it and
  // with itself.
  for (double bound = -80.0; bound <= 84.0; bound += 8.0)
    for (const double latitude : { std::nextafter(bound, -INFINITY), bound })
    {
      // Longitude 9.5 lies in zone 32 in every band, so only the letter and the hemisphere change
      // along the loop.
      const UtmPoint p = latLonToUtm(latitude, 9.5);
      const LatLon back = utmToLatLon(p.easting, p.northing, p.zone);
      EXPECT_NEAR(latitude, back.latitude, 1e-7) << std::setprecision(17) << latitude << " in " << p.zone;
      EXPECT_NEAR(9.5, back.longitude, 1e-5) << std::setprecision(17) << latitude << " in " << p.zone;
    }
  // A latitude a hair below zero lands in 'M' and so carries the southern false northing; the
  // inverse must still come back to about zero.
  const UtmPoint below_equator = latLonToUtm(-7e-15, 9.0);
  EXPECT_EQ("32M", below_equator.zone);
  EXPECT_NEAR(0.0, utmToLatLon(below_equator.easting, below_equator.northing, below_equator.zone).latitude, 1e-8);
}

TEST(NormalisableLongitude, FiniteAndWithinTheRemaindersReach)
{
  struct Case
  {
    double longitude;
    bool normalisable;
  };
  // Large but finite values up to about 1e14 still normalise, while 1e16, 1e300, the infinities
  // and NaN are refused.
  const Case cases[] = {
    { 0.0, true },        { 180.0, true },   { -180.0, true },    { 540.0, true },      { -400.0, true },
    { 1e14 + 0.5, true }, { -1e14, true },   { 1e16, false },     { -1e16, false },     { 1e300, false },
    { INFINITY, false },  { -INFINITY, false }, { std::nan(""), false },
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.normalisable, normalisableLongitude(c.longitude)) << std::setprecision(17) << c.longitude;
}

// Expected zone text and the central meridian its easting must be measured from.
struct ZoneCase
{
  double latitude;
  double longitude;
  const char* zone;
  double central_meridian;
};

TEST(LatLonToUtm, ZoneTextsAndExceptions)
{
  const ZoneCase cases[] = {
    { 84.0, 10.0, "32X", 9.0 },       // 84 is X but outside the Svalbard exception: plain zone
    { 84.0001, 10.0, "32Z", 9.0 },    //
    { -80.0, 10.0, "32C", 9.0 },      //
    { -80.0001, 10.0, "32Z", 9.0 },   //
    { 60.0, 5.0, "32V", 9.0 },        // Norway
    { 60.0, 2.9999, "31V", 3.0 },     //
    { 64.0, 5.0, "31W", 3.0 },        // above the Norway band
    { 78.0, 10.0, "33X", 15.0 },      // Svalbard
    { 78.0, 8.9999, "31X", 3.0 },     //
    { 78.0, 21.0, "35X", 27.0 },      //
    { 78.0, 33.0, "37X", 39.0 },      //
    { 78.0, 42.0, "38X", 45.0 },      // beyond the exceptions: plain zone
    { 45.0, 180.0, "1T", -177.0 },    // 180 is normalised to -180
    { 45.0, -180.0, "1T", -177.0 },   //
    { 45.0, 179.9999, "60T", 177.0 }, //
    { 45.0, 540.0, "1T", -177.0 },    //
    { 45.0, 9.0, "32T", 9.0 },        //
    { -33.9, 18.4, "34H", 21.0 },     //
  };
  // The exact transverse Mercator with the UTM scale; Forward gives x relative to the central
  // meridian with no false easting, hence the 500000 added below.
  const GeographicLib::TransverseMercatorExact& exact = GeographicLib::TransverseMercatorExact::UTM();
  for (const ZoneCase& c : cases)
  {
    const UtmPoint p = latLonToUtm(c.latitude, c.longitude);
    EXPECT_EQ(c.zone, p.zone) << c.latitude << ", " << c.longitude;
    // The central meridian used shows in the easting.
    double x = 0.0;
    double y = 0.0;
    exact.Forward(c.central_meridian, c.latitude, c.longitude, x, y);
    // A 1 m tolerance tells meridians apart: six degrees of longitude at 60 N is over 300 km of
    // easting.
    EXPECT_NEAR(500000.0 + x, p.easting, 1.0) << c.latitude << ", " << c.longitude;
  }
}

TEST(LatLonToUtm, LongitudeBelowMinus180KeepsItsWholeZoneText)
{
  // The normalisation leaves these below -180: negative zone numbers, longer than three characters.
  EXPECT_EQ("-35P", latLonToUtm(10.0, -400.0).zone);
  EXPECT_EQ("-2N", latLonToUtm(1.0, -200.0).zone);
  EXPECT_EQ("-44Z", latLonToUtm(-85.0, -1170.0).zone);
  // Inside [-180, 180] the text is the "%d%c" form, at most three characters.
  for (double lat = -90.0; lat <= 90.0; lat += 2.5)
    for (double lon = -180.0; lon <= 180.0; lon += 0.5)
    {
      const UtmPoint p = latLonToUtm(lat, lon);
      char expected[16];
      // The expected text is rebuilt from the zone number and band letter with "%d%c"; 16 bytes
      // hold any int and a letter.
      std::snprintf(expected, sizeof expected, "%d%c", utmZoneNumber(lat, lon), utmZoneLetter(lat));
      ASSERT_EQ(expected, p.zone);
      // Within [-180, 180] the number has at most two digits, so the text never exceeds three
      // characters.
      ASSERT_LE(p.zone.size(), 3u);
    }
}

TEST(UtmToLatLon, HemisphereFromTheLetter)
{
  // Just south of the equator the northing includes the 10000000 m false northing, hence above
  // 9.9e6.
  const UtmPoint south = latLonToUtm(-0.001, 9.0);
  EXPECT_EQ("32M", south.zone);
  EXPECT_GT(south.northing, 9.9e6);
  EXPECT_NEAR(-0.001, utmToLatLon(south.easting, south.northing, south.zone).latitude, 1e-9);
  // 'Z' lies on both sides: a northing below 5000000 m is southern.
  const UtmPoint far_south = latLonToUtm(-85.0, 9.0);
  // Both polar caps share 'Z', so the inverse must decide the hemisphere from the northing alone.
  EXPECT_EQ("32Z", far_south.zone);
  EXPECT_NEAR(-85.0, utmToLatLon(far_south.easting, far_south.northing, far_south.zone).latitude, 1e-6);
  const UtmPoint far_north = latLonToUtm(86.0, 9.0);
  EXPECT_EQ("32Z", far_north.zone);
  EXPECT_NEAR(86.0, utmToLatLon(far_north.easting, far_north.northing, far_north.zone).latitude, 1e-6);
}

// Beyond the bands ('Z') the same series goes on; within a six-degree zone it stays below a millimetre of
// the exact conversion there too.
TEST(UtmAgreement, BeyondTheBandsAgainstTheExactConversion)
{
  const GeographicLib::TransverseMercatorExact& exact = GeographicLib::TransverseMercatorExact::UTM();
  const GeographicLib::Geodesic& geodesic = GeographicLib::Geodesic::WGS84();
  for (const double latitude : { -85.0, 86.0 })
  {
    // Worst forward error in grid metres and worst inverse error as a geodesic distance, each kept
    // per latitude.
    double forward_worst = 0.0;
    double inverse_worst = 0.0;
    // Starting 1e-6 past 6 keeps the first point inside zone 32, and the loop stops before 12.
    for (double longitude = 6.0 + 1e-6; longitude < 12.0; longitude += 0.25)
    {
      const UtmPoint ours = latLonToUtm(latitude, longitude);
      ASSERT_EQ("32Z", ours.zone);
      double x = 0.0;
      double y = 0.0;
      exact.Forward(9.0, latitude, longitude, x, y);
      // The exact y is signed, so southern points get the false northing added, matching
      // latLonToUtm's convention.
      const double northing = y + (latitude < 0.0 ? 10000000.0 : 0.0);
      forward_worst = std::max(forward_worst, std::hypot(ours.easting - 500000.0 - x, ours.northing - northing));
      // The inverse is fed the exact grid position, so its error is measured apart from any
      // forward error.
      const LatLon back = utmToLatLon(500000.0 + x, northing, ours.zone);
      double distance = 0.0;
      geodesic.Inverse(latitude, longitude, back.latitude, back.longitude, distance);
      inverse_worst = std::max(inverse_worst, distance);
    }
    std::printf("at latitude %.0f: forward worst %.4f m, inverse worst %.4f m against the exact conversion\n",
                latitude, forward_worst, inverse_worst);
    EXPECT_LT(forward_worst, 0.01) << latitude;
    EXPECT_LT(inverse_worst, 0.01) << latitude;
  }
}

// Short distances on a sphere of radius 6371000 m, with the east part scaled by cos of a's
// latitude; 1e-7 degrees north comes to about 1.1 cm.
double metresApart(const LatLon& a, const LatLon& b)
{
  const double north = (a.latitude - b.latitude) * kDeg * 6371000.0;
  const double east = (a.longitude - b.longitude) * kDeg * 6371000.0 * std::cos(a.latitude * kDeg);
  return std::hypot(north, east);
}

// Western and eastern edges of a zone as its number and letter give them, wide zones included.
void zoneWidth(int zone, double latitude, double& west, double& east)
{
  // Nominal edges are three degrees either side of the zone's central meridian.
  west = utmCentralMeridian(zone) - 3.0;
  east = utmCentralMeridian(zone) + 3.0;
  // In 56 to 64 N zone 32 reaches west to 3 E while keeping its eastern edge of 12, making it 9
  // degrees wide.
  if (zone == 32 && latitude >= 56.0 && latitude < 64.0)
    west = 3.0;
  // From 72 to 84 N zones 31, 33, 35 and 37 take the listed edges; zones 32, 34 and 36 keep
  // nominal edges and have their points filtered out below.
  if (latitude >= 72.0 && latitude < 84.0)
  {
    const double edges[][3] = { { 31, 0, 9 }, { 33, 9, 21 }, { 35, 21, 33 }, { 37, 33, 42 } };
    for (const auto& e : edges)
      if (zone == static_cast<int>(e[0]))
      {
        west = e[1];
        east = e[2];
      }
  }
}

// Every zone: latitudes across the bands, longitudes across the zone's width (edges just inside).
template <typename Visit>
void forEachGridPoint(Visit visit)
{
  // 60 zones times latitudes -80 to 84 in steps of 2, longitudes in steps of 0.25 across each
  // zone.
  for (int zone = 1; zone <= 60; ++zone)
    for (double lat = -80.0; lat <= 84.0; lat += 2.0)
    {
      double west = 0.0;
      double east = 0.0;
      zoneWidth(zone, lat, west, east);
      for (double lon = west + 1e-6; lon < east; lon += 0.25)
      {
        // Skips points another zone owns, for example zone 32 at 78 N, which zones 31 and 33
        // cover.
        if (utmZoneNumber(lat, lon) != zone)
          continue;  // a point another exception claims
        // A zone is wide when it spans more than 6 degrees (9 for 32V, 31X and 37X, 12 for 33X and
        // 35X); the small margin keeps 6-degree zones plain despite rounding.
        const bool wide = (east - west) > 6.0 + 1e-9;
        visit(lat, lon, wide);
      }
    }
}

TEST(UtmRoundTrip, EveryZone)
{
  // Worsts are kept apart because wide zones reach farther from their meridian and get a looser
  // bound, 0.25 m against 0.005 m.
  double worst_plain = 0.0;
  double worst_wide = 0.0;
  int points = 0;
  forEachGridPoint([&](double lat, double lon, bool wide) {
    const UtmPoint p = latLonToUtm(lat, lon);
    const LatLon back = utmToLatLon(p.easting, p.northing, p.zone);
    const double error = metresApart(LatLon{ lat, lon }, back);
    (wide ? worst_wide : worst_plain) = std::max(wide ? worst_wide : worst_plain, error);
    ++points;
  });
  std::printf("round trip over %d points: worst %.6f m in 6-degree zones, %.6f m in wide zones\n", points,
              worst_plain, worst_wide);
  // Stores the worsts in the gtest XML report as well as printing them.
  RecordProperty("round_trip_worst_plain_m", std::to_string(worst_plain));
  RecordProperty("round_trip_worst_wide_m", std::to_string(worst_wide));
  // Guards against the grid loops visiting almost nothing and passing trivially.
  EXPECT_GT(points, 10000);
  EXPECT_LT(worst_plain, 0.005);
  EXPECT_LT(worst_wide, 0.25);
}

TEST(UtmAgreement, GeographicLibExactTransverseMercator)
{
  const GeographicLib::TransverseMercatorExact& exact = GeographicLib::TransverseMercatorExact::UTM();
  const GeographicLib::Geodesic& geodesic = GeographicLib::Geodesic::WGS84();
  double forward_plain = 0.0;
  double forward_wide = 0.0;
  double inverse_plain = 0.0;
  double inverse_wide = 0.0;
  forEachGridPoint([&](double lat, double lon, bool wide) {
    const UtmPoint ours = latLonToUtm(lat, lon);
    // The meridian comes from the zone latLonToUtm picks, so wide zones are measured from that
    // zone's own meridian, e.g. 15 E for 33X.
    const double lon0 = utmCentralMeridian(utmZoneNumber(lat, lon));
    double x = 0.0;
    double y = 0.0;
    exact.Forward(lon0, lat, lon, x, y);
    const double easting = 500000.0 + x;
    const double northing = y + (lat < 0.0 ? 10000000.0 : 0.0);
    const double forward = std::hypot(ours.easting - easting, ours.northing - northing);
    // The inverse of the exact grid position, as a distance on the ellipsoid from the true point.
    const LatLon back = utmToLatLon(easting, northing, ours.zone);
    double inverse = 0.0;
    geodesic.Inverse(lat, lon, back.latitude, back.longitude, inverse);
    // References pick the plain or wide bucket, so a single max updates the right one.
    double& worst_forward = wide ? forward_wide : forward_plain;
    double& worst_inverse = wide ? inverse_wide : inverse_plain;
    worst_forward = std::max(worst_forward, forward);
    worst_inverse = std::max(worst_inverse, inverse);
  });
  std::printf("against GeographicLib: forward worst %.4f m (6-degree zones), %.4f m (wide zones 32V, 31X-37X); "
              "inverse worst %.4f m, %.4f m\n",
              forward_plain, forward_wide, inverse_plain, inverse_wide);
  RecordProperty("forward_worst_plain_m", std::to_string(forward_plain));
  RecordProperty("forward_worst_wide_m", std::to_string(forward_wide));
  RecordProperty("inverse_worst_plain_m", std::to_string(inverse_plain));
  RecordProperty("inverse_worst_wide_m", std::to_string(inverse_wide));
  EXPECT_LT(forward_plain, 0.01);
  EXPECT_LT(inverse_plain, 0.005);
  EXPECT_LT(forward_wide, 0.01);
  EXPECT_LT(inverse_wide, 0.25);
}

}  // namespace
}  // namespace velkan_gazebo
