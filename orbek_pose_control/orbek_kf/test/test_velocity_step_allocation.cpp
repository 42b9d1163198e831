// A velocity step of a running filter must not touch the heap: it runs for every message of the
// base's velocity stream.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>
#include <ros/time.h>

#include "orbek_kf/state_history.h"

namespace
{
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size)
{
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace orbek_kf
{
namespace
{
TEST(VelocityStepAllocation, RunningFilterStepsWithoutAllocating)
{
  const long at_start = g_allocations.load();
  StateHistory history(ros::Time(100, 0));
  ASSERT_GT(g_allocations.load(), at_start) << "the allocation counter is not in place";
  geometry_msgs::TwistStamped twist;
  twist.header.frame_id = "/base_footprint_of_a_long_named_robot";  // beyond the short-string buffer
  twist.twist.linear.x = 0.3;
  twist.twist.angular.z = 0.1;
  geometry_msgs::PoseStamped fix;
  fix.header.frame_id = "map_frame_with_a_long_name";
  fix.pose.orientation.w = 1.0;

  // Run once round the rings, with a fix, so every slot holds the frames it will hold again.
  ros::Time stamp(100, 0);
  for (int k = 0; k < 1200; ++k)
  {
    stamp += ros::Duration(0.01);
    twist.header.stamp = stamp;
    history.recordVelocity(twist, 3.0);
    if (k == 100)
    {
      fix.header.stamp = stamp;
      ASSERT_TRUE(history.applyFix(fix));
    }
  }

  const long before = g_allocations.load();
  for (int k = 0; k < 500; ++k)
  {
    stamp += ros::Duration(0.01);
    twist.header.stamp = stamp;
    history.recordVelocity(twist, 3.0);
  }
  EXPECT_EQ(g_allocations.load() - before, 0);
  EXPECT_EQ(history.newest().header.frame_id, "map_frame_with_a_long_name");
}

}  // namespace
}  // namespace orbek_kf
