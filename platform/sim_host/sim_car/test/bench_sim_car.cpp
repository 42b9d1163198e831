// Cost of one front camera image and of locating the car on its road.
#include <benchmark/benchmark.h>

#include "sim_car/front_camera.h"
#include "sim_car/road_shapes.h"

namespace
{

void BM_RenderFrontCamera(benchmark::State& state)
{
  const sim_car::FrontCameraRenderer renderer(std::make_shared<sim_car::Road>(sim_car::defaultRoad()));
  cv::Mat image;
  // Entering the 40 m curve, where the view holds the most road.
  sim_car::CarPose car{ 140.0, 0.5, 0.1 };
  for (auto _ : state)
  {
    renderer.render(car, image);
    benchmark::DoNotOptimize(image.data);
    car.x += 0.05;
  }
}
BENCHMARK(BM_RenderFrontCamera)->Unit(benchmark::kMillisecond);

void BM_LocateOnRoad(benchmark::State& state)
{
  const sim_car::Road road(sim_car::defaultRoad());
  Eigen::Vector2d p(100.0, 3.0);
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(road.locate(p));
    p.x() += 1e-3;
  }
}
BENCHMARK(BM_LocateOnRoad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
