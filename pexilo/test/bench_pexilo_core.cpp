// Cost of the per-image estimation and of building the workcell grid markers.
#include <benchmark/benchmark.h>

#include "pexilo/grid_markers.h"
#include "pexilo/pose_estimation.h"

namespace
{

// Ideal 1280×960 pinhole with f = 900 px, a centred principal point and no distortion: pixel (u,
// v) lies at ((u - 640) / 900, (v - 480) / 900) on the z = 1 plane.
image_geometry::PinholeCameraModel camera()
{
  sensor_msgs::CameraInfo info;
  info.width = 1280;
  info.height = 960;
  info.distortion_model = "plumb_bob";
  info.D = { 0, 0, 0, 0, 0 };
  info.K = { 900, 0, 640, 0, 900, 480, 0, 0, 1 };
  info.R = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
  info.P = { 900, 0, 640, 0, 0, 900, 480, 0, 0, 0, 1, 0 };
  image_geometry::PinholeCameraModel model;
  model.fromCameraInfo(info);
  return model;
}

// Four grids, AA to AD, at x = 0 to 3 m, each yawed 0.1 rad more than the last, with 40 mm spacing
// and 30 mm codes.
std::vector<GridEntry> database()
{
  std::vector<GridEntry> db(4);
  const char* ids[] = { "AA", "AB", "AC", "AD" };
  for (std::size_t i = 0; i < db.size(); ++i)
  {
    db[i].id = ids[i];
    db[i].x = static_cast<double>(i);
    db[i].yaw = 0.1 * static_cast<double>(i);
    db[i].gridSpacing = 0.04;
    db[i].qrWidth = 0.03;
    db[i].xcells = 100;
    db[i].ycells = 100;
  }
  return db;
}

// Codes of the last workcell spread over the image, each slightly turned.
std::vector<pexilo::CodeDetection> codes(int count)
{
  std::vector<pexilo::CodeDetection> out(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k)
  {
    pexilo::CodeDetection& c = out[static_cast<std::size_t>(k)];
    char text[16];
    // The eight-character layout: k = 23 gives "AD003002", centred at (400, 400) and turned 0.23
    // rad.
    std::snprintf(text, sizeof text, "AD%03d%03d", k % 10, k / 10);
    c.data = text;
    const int u = 100 + 100 * (k % 10);
    const int v = 100 + 150 * (k / 10);
    c.center_x = static_cast<float>(u);
    c.center_y = static_cast<float>(v);
    c.angle = 0.01f * static_cast<float>(k);
    c.corners_x = { u - 30, u + 31, u + 30, u - 29 };
    c.corners_y = { v - 30, v - 29, v + 30, v + 31 };
  }
  return out;
}

void BM_EstimatePose(benchmark::State& state)
{
  const image_geometry::PinholeCameraModel model = camera();
  const std::vector<GridEntry> db = database();
  const std::vector<pexilo::CodeDetection> detected = codes(static_cast<int>(state.range(0)));
  // Camera mounting rolled by π and yawed by π/2, at offset (0.2, 0, 0.3).
  const tf::Transform mount(tf::createQuaternionFromRPY(M_PI, 0, M_PI / 2), tf::Vector3(0.2, 0, 0.3));
  pexilo::PoseEstimate estimate;
  // One untimed run comes first, so a rejected code fails the benchmark instead of timing a
  // shorter path.
  if (!pexilo::estimatePose(model, mount, db, detected, &estimate) || estimate.codes != detected.size())
    state.SkipWithError("not every code was accepted");
  for (auto _ : state)
  {
    const bool ok = pexilo::estimatePose(model, mount, db, detected, &estimate);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(estimate);
  }
  // Items are codes, so rates compare across the 1, 10 and 50 code sizes.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EstimatePose)->Arg(1)->Arg(10)->Arg(50);

void BM_WorkcellMarkers100x100(benchmark::State& state)
{
  // ros::Time is initialised here because the benchmark never calls ros::init.
  ros::Time::init();
  std::vector<GridEntry> db = database();
  // Only grid AA, with its 100×100 cells.
  db.resize(1);
  for (auto _ : state)
  {
    visualization_msgs::MarkerArray markers;
    pexilo::createVisualization(db, markers);
    benchmark::DoNotOptimize(markers.markers.data());
  }
}
BENCHMARK(BM_WorkcellMarkers100x100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
