#include "orbek_kf/state_history.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include <ros/console.h>

namespace orbek_kf
{
namespace
{
/// Turns the oldest entry of a full ring into the newest, in place and without allocating.
template <typename T>
void rotateOldestToNewest(boost::circular_buffer<T>& ring)
{
  ring.rotate(ring.begin() + 1);
}

/// Clears every field of an odometry message that a velocity step does not write, so a reused
/// slot starts as an empty message would. The frame strings are overwritten by the step and keep
/// their capacity.
void clearUnwrittenFields(nav_msgs::Odometry& odom)
{
  odom.header.seq = 0;
  odom.pose.pose.position.z = 0.0;
  odom.pose.pose.orientation.x = 0.0;
  odom.pose.pose.orientation.y = 0.0;
  odom.pose.covariance.fill(0.0);
  odom.twist.twist.linear.z = 0.0;
  odom.twist.twist.angular.x = 0.0;
  odom.twist.twist.angular.y = 0.0;
  odom.twist.covariance.fill(0.0);
}
}  // namespace

StateHistory::StateHistory() : dead_reckoning_distance(0.0) {}

StateHistory::StateHistory(const ros::Time& start) : StateHistory() { seed(start); }

void StateHistory::seed(const ros::Time& start)
{
  state_history.assign(kCapacity, nav_msgs::Odometry());
  covariance_history.assign(kCapacity, StateMatrix::Zero());
  twist_history.assign(kCapacity, geometry_msgs::TwistStamped());

  nav_msgs::Odometry initial;
  initial.header.stamp = start;
  initial.pose.pose.orientation.w = 1.0;
  state_history.push_back(initial);
  covariance_history.push_back(0.1 * StateMatrix::Identity());
  dead_reckoning_distance = kNoFixYet;
}

bool StateHistory::recordVelocity(const geometry_msgs::TwistStamped& twist, double dead_reckoning_tolerance)
{
  twist_history.front() = twist;
  rotateOldestToNewest(twist_history);

  // The oldest slots become the newest state; prev stays the newest entry until the rotation.
  nav_msgs::Odometry& out = state_history.front();
  StateMatrix& P_out = covariance_history.front();
  clearUnwrittenFields(out);
  const nav_msgs::Odometry& prev = state_history.back();
  filter.stepEkf(twist, prev, covariance_history.back(), out, P_out);
  const double dx = out.pose.pose.position.x - prev.pose.pose.position.x;
  const double dy = out.pose.pose.position.y - prev.pose.pose.position.y;
  rotateOldestToNewest(state_history);
  rotateOldestToNewest(covariance_history);

  dead_reckoning_distance += std::sqrt(dx * dx + dy * dy);
  return dead_reckoning_tolerance > dead_reckoning_distance;
}

bool StateHistory::applyFix(const geometry_msgs::PoseStamped& fix)
{
  const int matched = findClosestTimeStamp(fix);
  if (matched < 0)
  {
    ROS_WARN("No good time match found!");
    return false;
  }
  const std::size_t i = static_cast<std::size_t>(matched);
  if (!filter.stepEkf(fix, state_history[i], covariance_history[i], state_history[i], covariance_history[i]))
    return false;
  dead_reckoning_distance = 0.0;
  for (std::size_t j = i + 1; j < state_history.size(); ++j)
    filter.stepEkf(twist_history[j], state_history[j - 1], covariance_history[j - 1], state_history[j],
                   covariance_history[j]);
  return true;
}

int StateHistory::findClosestTimeStamp(const geometry_msgs::PoseStamped& fix) const
{
  // Compared in whole nanoseconds: stamps equally far on either side are an exact tie, which the
  // older entry wins, and exactly 0.1 s is exactly the tolerance.
  constexpr int64_t kToleranceNs = static_cast<int64_t>(kMatchTolerance * 1e9 + 0.5);
  const int64_t fix_ns = static_cast<int64_t>(fix.header.stamp.toNSec());
  int closest = -1;
  int64_t smallest = std::numeric_limits<int64_t>::max();
  for (std::size_t k = 0; k < state_history.size(); ++k)
  {
    const int64_t delta = std::abs(fix_ns - static_cast<int64_t>(state_history[k].header.stamp.toNSec()));
    if (delta < smallest)
    {
      smallest = delta;
      closest = static_cast<int>(k);
    }
  }
  return smallest > kToleranceNs ? -1 : closest;
}

}  // namespace orbek_kf
