// Cost of one GPS step and of the two UTM conversions.
#include <benchmark/benchmark.h>

#include <velkan_gazebo/gps_step.h>
#include <velkan_gazebo/utm.h>

namespace
{
// The latitude creeps by 1e-9 degrees per iteration, so each call gets a new argument.
void BM_LatLonToUtm(benchmark::State& state)
{
  double lat = 47.37;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(velkan_gazebo::latLonToUtm(lat, 8.54));
    lat += 1e-9;
  }
}
BENCHMARK(BM_LatLonToUtm);

void BM_UtmToLatLon(benchmark::State& state)
{
  // Starts from the UTM point of 47.37 N 8.54 E and moves the easting by 1e-6 m per iteration.
  const velkan_gazebo::UtmPoint p = velkan_gazebo::latLonToUtm(47.37, 8.54);
  double easting = p.easting;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(velkan_gazebo::utmToLatLon(easting, p.northing, p.zone));
    easting += 1e-6;
  }
}
BENCHMARK(BM_UtmToLatLon);

void BM_GpsStep(benchmark::State& state)
{
  // The reference is carried across iterations and passed to gpsStep by reference, as between
  // plug-in ticks. Meanwhile x grows by 1e-4 m per iteration.
  const velkan_gazebo::UtmPoint p = velkan_gazebo::latLonToUtm(47.37, 8.54);
  velkan_gazebo::GpsReference reference;
  reference.easting = p.easting;
  reference.northing = p.northing;
  reference.zone = p.zone;
  const velkan_gazebo::AntennaOffset antenna{ 1.2, 0.1, 1.5 };
  double x = 0.0;
  for (auto _ : state)
  {
    const ignition::math::Pose3d pose(x, 2.0, 0.0, 0.0, 0.0, 0.3);
    benchmark::DoNotOptimize(velkan_gazebo::gpsStep(reference, antenna, pose, { 5.0, 1.0, 0.0 }));
    x += 1e-4;
  }
}
BENCHMARK(BM_GpsStep);
}  // namespace

BENCHMARK_MAIN();
