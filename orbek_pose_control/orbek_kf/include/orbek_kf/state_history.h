#ifndef ORBEK_KF_STATE_HISTORY_H
#define ORBEK_KF_STATE_HISTORY_H

#include <cstddef>

#include <boost/circular_buffer.hpp>
#include <geometry_msgs/PoseStamped.h>
#include <geometry_msgs/TwistStamped.h>
#include <nav_msgs/Odometry.h>
#include <ros/time.h>

#include "orbek_kf/ekf.h"

namespace orbek_kf
{
/// The last filter states, their covariances and the velocity measurements that produced them.
/// A late pose fix corrects the stored state nearest in time and the later velocity steps are
/// replayed on top of it. Index 0 is the oldest entry; one index addresses the same step in all
/// three rings. The rings stay full once seeded, so appending never allocates.
class StateHistory
{
public:
  static constexpr std::size_t kCapacity = 1000;
  /// Largest stamp difference at which a fix still belongs to a stored state, in seconds.
  static constexpr double kMatchTolerance = 0.1;
  /// Distance since the last fix at start: no odometry before the first matched fix.
  static constexpr double kNoFixYet = 999.0;

  /// Empty rings; seed() fills them.
  StateHistory();
  /// Rings seeded as seed(start) does.
  explicit StateHistory(const ros::Time& start);

  /// Fills every ring with placeholders, then appends the initial state at rest at start, heading 0,
  /// covariance 0.1 I; no fix yet.
  void seed(const ros::Time& start);

  /// Appends one velocity step. Returns whether the newest state is to be published: only while
  /// the distance travelled since the last matched fix stays below dead_reckoning_tolerance.
  bool recordVelocity(const geometry_msgs::TwistStamped& twist, double dead_reckoning_tolerance);

  /// Corrects the stored state nearest in time to the fix and replays every later velocity step.
  /// Returns false, changing nothing, when no stored state is within kMatchTolerance of the fix or
  /// the fix gives a non-finite state.
  bool applyFix(const geometry_msgs::PoseStamped& fix);

  /// Index of the stored state nearest in time to the fix (the older one on a tie), or -1 when
  /// none is within kMatchTolerance.
  int findClosestTimeStamp(const geometry_msgs::PoseStamped& fix) const;

  const nav_msgs::Odometry& newest() const { return state_history.back(); }

  Ekf filter;
  boost::circular_buffer<nav_msgs::Odometry> state_history;
  boost::circular_buffer<StateMatrix> covariance_history;
  boost::circular_buffer<geometry_msgs::TwistStamped> twist_history;
  /// Distance covered by velocity steps since the last matched fix, in metres.
  double dead_reckoning_distance;
};

}  // namespace orbek_kf

#endif  // ORBEK_KF_STATE_HISTORY_H
