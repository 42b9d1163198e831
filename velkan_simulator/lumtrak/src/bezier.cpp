#include <lumtrak/bezier.h>

#include <Eigen/Dense>
#include <Eigen/SVD>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace lumtrak
{
namespace Bezier
{
namespace
{
constexpr int kPathSamples = 50;
constexpr double kPathStep = 0.02;

// Powers are formed by repeated multiplication, terms summed from k = 0 upwards, so that the fit's
// residuals, the markers and the path all evaluate a curve the same way.
void evaluate(const BezierCurve& curve, double t, double& x, double& y)
{
  x = 0.0;
  y = 0.0;
  double power = 1.0;
  for (const geometry_msgs::Point& p : curve.points)
  {
    x += p.x * power;
    y += p.y * power;
    power *= t;
  }
}

void tangent(const BezierCurve& curve, double t, double& dx, double& dy)
{
  dx = 0.0;
  dy = 0.0;
  double power = 1.0;
  for (std::size_t k = 1; k < curve.points.size(); ++k)
  {
    dx += static_cast<double>(k) * curve.points[k].x * power;
    dy += static_cast<double>(k) * curve.points[k].y * power;
    power *= t;
  }
}

// Working storage of fitPoints, kept per thread: lane points come every frame in sets of similar
// size, and allocating and releasing these buffers on every fit can make the heap grow and be
// trimmed back per call, which costs far more than the fit itself.
struct FitScratch
{
  std::vector<double> q;
  std::vector<double> t;
  Eigen::MatrixXd a;
  Eigen::MatrixXd b;
  Eigen::JacobiSVD<Eigen::MatrixXd> svd;
  Eigen::VectorXd inverse;
  Eigen::MatrixXd scaled_v;
  Eigen::MatrixXd pinv;
  Eigen::MatrixXd w;
};

FitScratch& fitScratch()
{
  thread_local FitScratch scratch;
  return scratch;
}
}  // namespace

geometry_msgs::Point pointAt(const BezierCurve& curve, double t)
{
  geometry_msgs::Point p;
  evaluate(curve, t, p.x, p.y);
  return p;
}

double fitPoints(const pcl::PointCloud<pcl::PointXYZ>::Ptr& cloud, BezierCurve& curve, int order)
{
  curve.points.resize(static_cast<std::size_t>(order) + 1);
  const std::size_t n = cloud->size();
  if (n == 0)
  {
    // No anchor to hold the curve at: a zero curve and an error no threshold accepts.
    for (geometry_msgs::Point& p : curve.points)
    {
      p.x = 0.0;
      p.y = 0.0;
    }
    return std::numeric_limits<double>::quiet_NaN();
  }

  // Squared distances in the cloud's single precision; the anchor is the first nearest point.
  FitScratch& s = fitScratch();
  s.q.resize(n);
  double q_max = 0.0;
  double q_min = std::numeric_limits<double>::infinity();
  std::size_t anchor = 0;
  for (std::size_t i = 0; i < n; ++i)
  {
    const pcl::PointXYZ& p = (*cloud)[i];
    const float qf = p.x * p.x + p.y * p.y;
    s.q[i] = static_cast<double>(qf);
    if (s.q[i] > q_max)
      q_max = s.q[i];
    if (s.q[i] < q_min)
    {
      q_min = s.q[i];
      anchor = i;
    }
  }
  const double r_min = std::sqrt(q_min);
  const double r_max = std::sqrt(q_max);
  const double anchor_x = static_cast<double>((*cloud)[anchor].x);
  const double anchor_y = static_cast<double>((*cloud)[anchor].y);
  curve.points[0].x = anchor_x;
  curve.points[0].y = anchor_y;

  // Every entry of t, a and b is written below, so nothing of an earlier fit survives in them.
  s.t.resize(n);
  s.a.resize(order, static_cast<Eigen::Index>(n));
  s.b.resize(2, static_cast<Eigen::Index>(n));
  for (std::size_t i = 0; i < n; ++i)
  {
    const Eigen::Index col = static_cast<Eigen::Index>(i);
    s.t[i] = (std::sqrt(s.q[i]) - r_min) / (r_max - r_min);
    double power = 1.0;
    for (int k = 0; k < order; ++k)
    {
      power *= s.t[i];
      s.a(k, col) = power;
    }
    s.b(0, col) = static_cast<double>((*cloud)[i].x) - anchor_x;
    s.b(1, col) = static_cast<double>((*cloud)[i].y) - anchor_y;
  }

  // Least squares with the constant term fixed at the anchor, through the full pseudo-inverse: every
  // singular value is inverted, so a degenerate fit shows as a non-finite error, not a quiet guess.
  s.svd.compute(s.a, Eigen::ComputeThinU | Eigen::ComputeThinV);
  if (s.svd.info() != Eigen::Success)
  {
    // A non-finite parameter (points at one distance, a non-finite point): the decomposition refuses
    // the matrix and leaves its factors unset, so there are no coefficients to read.
    for (int k = 1; k <= order; ++k)
    {
      curve.points[static_cast<std::size_t>(k)].x = std::numeric_limits<double>::quiet_NaN();
      curve.points[static_cast<std::size_t>(k)].y = std::numeric_limits<double>::quiet_NaN();
    }
    return std::numeric_limits<double>::quiet_NaN();
  }
  s.inverse = s.svd.singularValues().cwiseInverse();
  // V * diag(1 / sigma) in a buffer of its own: as a nested expression it is a fresh n x order
  // temporary on every call.
  s.scaled_v.noalias() = s.svd.matrixV() * s.inverse.asDiagonal();
  s.pinv.noalias() = s.scaled_v * s.svd.matrixU().transpose();
  s.w.noalias() = s.b * s.pinv;
  for (int k = 1; k <= order; ++k)
  {
    curve.points[static_cast<std::size_t>(k)].x = s.w(0, k - 1);
    curve.points[static_cast<std::size_t>(k)].y = s.w(1, k - 1);
  }

  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i)
  {
    double x = 0.0;
    double y = 0.0;
    evaluate(curve, s.t[i], x, y);
    const double ex = static_cast<double>((*cloud)[i].x) - x;
    const double ey = static_cast<double>((*cloud)[i].y) - y;
    sum += ex * ex + ey * ey;
  }
  return sum / static_cast<double>(n);
}

void populatePath(const BezierCurve& curve, nav_msgs::Path& path)
{
  path.poses.clear();
  double t = 0.0;
  for (int sample = 0; sample < kPathSamples; ++sample, t += kPathStep)
  {
    double x = 0.0;
    double y = 0.0;
    evaluate(curve, t, x, y);
    if (!(x > 0.0))
      continue;  // behind or beside the vehicle
    double dx = 0.0;
    double dy = 0.0;
    tangent(curve, t, dx, dy);
    const double yaw = std::atan2(dy, dx);

    geometry_msgs::PoseStamped pose;
    pose.pose.position.x = x;
    pose.pose.position.y = y;
    pose.pose.orientation.z = std::sin(yaw / 2.0);
    pose.pose.orientation.w = std::cos(yaw / 2.0);
    path.poses.push_back(pose);
  }
}

}  // namespace Bezier
}  // namespace lumtrak
