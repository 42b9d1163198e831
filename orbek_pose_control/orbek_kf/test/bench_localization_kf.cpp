/*
 * Times two StateHistory operations with Google Benchmark: one velocity step on a full history,
 * and a pose fix whose replay runs through every newer entry. Both start from a seeded history
 * that kCapacity velocity steps have refilled, so every entry is a timed velocity step.
 */
#include <benchmark/benchmark.h>
#include <ros/time.h>

#include "orbek_kf/state_history.h"

namespace
{
using orbek_kf::StateHistory;

geometry_msgs::TwistStamped makeTwist(const ros::Time& stamp)
{
  geometry_msgs::TwistStamped t;
  t.header.stamp = stamp;
  t.header.frame_id = "/base_footprint";
  t.twist.linear.x = 0.4;
  t.twist.linear.y = -0.1;
  t.twist.angular.z = 0.2;
  return t;
}

/// A history whose every entry came from a velocity measurement 10 ms apart.
StateHistory runningHistory(ros::Time& stamp)
{
  StateHistory history(stamp);
  for (std::size_t k = 0; k < StateHistory::kCapacity; ++k)
  {
    // The caller's stamp advances through the reference, so each benchmark carries on 10 ms after
    // the last recorded entry.
    stamp += ros::Duration(0.01);
    history.recordVelocity(makeTwist(stamp), 3.0);
  }
  return history;
}

void BM_VelocityStep(benchmark::State& state)
{
  ros::Time stamp(1000, 0);
  StateHistory history = runningHistory(stamp);
  geometry_msgs::TwistStamped twist = makeTwist(stamp);
  for (auto _ : state)
  {
    // A new stamp each iteration keeps every step a forward 10 ms prediction rather than a
    // zero-length one.
    stamp += ros::Duration(0.01);
    twist.header.stamp = stamp;
    benchmark::DoNotOptimize(history.recordVelocity(twist, 3.0));
  }
}
BENCHMARK(BM_VelocityStep);

void BM_FixReplayingFullHistory(benchmark::State& state)
{
  ros::Time stamp(1000, 0);
  StateHistory history = runningHistory(stamp);
  geometry_msgs::PoseStamped fix;
  fix.header.frame_id = "map";
  fix.pose.position.x = 0.1;
  fix.pose.orientation.w = 1.0;
  // The fix has the oldest entry's stamp, so the time match has zero distance and picks index 0.
  fix.header.stamp = history.state_history.front().header.stamp;
  for (auto _ : state)
  {
    // Matches the oldest entry, so the 999 newer velocity steps are replayed.
    benchmark::DoNotOptimize(history.applyFix(fix));
  }
  state.counters["replayed_steps"] = StateHistory::kCapacity - 1;
}
BENCHMARK(BM_FixReplayingFullHistory)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
  ros::Time::init();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
