// Cost of one curve fit, of the per-cloud work of one yellow cloud and of one planner cycle.
#include <benchmark/benchmark.h>

#include <lumtrak/bezier.h>
#include <lumtrak/lane_centre.h>
#include <lumtrak/lane_sets.h>

#include <cmath>
#include <vector>

namespace
{
using Cloud = pcl::PointCloud<pcl::PointXYZ>;

// A bending lane edge over 15 m, slightly noisy.
Cloud::Ptr laneEdge(int n)
{
  Cloud::Ptr cloud(new Cloud);
  for (int i = 0; i < n; ++i)
  {
    const float x = 3.0f + 15.0f * static_cast<float>(i) / static_cast<float>(n);
    const float noise = 0.02f * static_cast<float>(i % 5 - 2);
    cloud->push_back(pcl::PointXYZ(x, -1.5f + 0.01f * x * x + noise, 0.0f));
  }
  return cloud;
}

void BM_FitPoints(benchmark::State& state)
{
  const Cloud::Ptr cloud = laneEdge(static_cast<int>(state.range(0)));
  lumtrak::BezierCurve curve;
  for (auto _ : state)
    benchmark::DoNotOptimize(lumtrak::Bezier::fitPoints(cloud, curve, 3));
}
BENCHMARK(BM_FitPoints)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One yellow cloud through the lane fit: conversion, non-finite check, clustering into four sets of
// 250 points and fitting them (all but the publication of the array).
sensor_msgs::PointCloud fourLanes()
{
  sensor_msgs::PointCloud msg;
  msg.header.frame_id = "vehicle/base_footprint";
  for (int lane = 0; lane < 4; ++lane)
    for (int i = 0; i < 250; ++i)
    {
      geometry_msgs::Point32 p;
      p.x = 4.0f + 0.04f * static_cast<float>(i);
      p.y = -15.0f + 10.0f * static_cast<float>(lane) + 0.002f * p.x * p.x;
      msg.points.push_back(p);
    }
  return msg;
}

void BM_YellowCloud(benchmark::State& state)
{
  const sensor_msgs::PointCloud msg = fourLanes();
  Cloud::Ptr cloud(new Cloud);
  std::vector<Cloud::Ptr> sets;
  for (int i = 0; i < 4; ++i)
    sets.emplace_back(new Cloud);
  lumtrak::BezierArray curves;
  visualization_msgs::MarkerArray markers;
  lumtrak::lane_sets::initMarkers(markers);
  for (auto _ : state)
  {
    lumtrak::lane_sets::toPcl(msg, *cloud);
    lumtrak::lane_sets::dropNonFinite(*cloud);
    lumtrak::lane_sets::segment(cloud, sets, 2.0, 30, 1000);
    curves.header = msg.header;
    lumtrak::lane_sets::fit(sets, curves, markers, 3, 0.2, true);
    if (curves.curves.size() != 4)
      state.SkipWithError("expected four curves");
  }
}
BENCHMARK(BM_YellowCloud)->Unit(benchmark::kMicrosecond);

// The clustering alone, which dominates the yellow cloud.
void BM_YellowClustering(benchmark::State& state)
{
  Cloud::Ptr cloud(new Cloud);
  lumtrak::lane_sets::toPcl(fourLanes(), *cloud);
  std::vector<Cloud::Ptr> sets;
  for (int i = 0; i < 4; ++i)
    sets.emplace_back(new Cloud);
  for (auto _ : state)
    lumtrak::lane_sets::segment(cloud, sets, 2.0, 30, 1000);
}
BENCHMARK(BM_YellowClustering)->Unit(benchmark::kMicrosecond);

// One planner cycle on the midline of a white and a yellow curve.
void BM_PlannerCycle(benchmark::State& state)
{
  lumtrak::BezierCurve white;
  white.points.resize(4);
  white.points[0].x = 4.0;
  white.points[0].y = -1.0;
  white.points[1].x = 20.0;
  white.points[2].y = 1.0;
  lumtrak::BezierCurve yellow = white;
  yellow.points[0].y = -6.0;
  lumtrak::BezierArray whites;
  whites.curves = { white };
  lumtrak::BezierArray yellows;
  yellows.curves = { yellow, yellow };
  yellows.header.frame_id = "vehicle/base_footprint";
  for (auto _ : state)
  {
    nav_msgs::Path path;
    benchmark::DoNotOptimize(lumtrak::planLaneCentre(whites, yellows, 5.0, path));
    benchmark::DoNotOptimize(path.poses.data());
  }
}
BENCHMARK(BM_PlannerCycle)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
