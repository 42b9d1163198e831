/*
 * Renders the front camera image. The constructor traces each pixel's ray onto flat ground once,
 * in base-frame coordinates. Each frame then only moves those points into the world by the car
 * pose and colours them from the road. The constructor also covers the road's padded bounding box
 * with a square grid whose cells list the nearby centre line segments in compressed rows, so
 * groundColour hands Road::locateAmong just those few segments. After construction all state is
 * read-only.
 */
#include "sim_car/front_camera.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace sim_car
{
namespace
{

// Bounds the grid's memory for very large roads: the cell grows instead.
constexpr double kMinCellSize = 2.0;
// Example: a 280 m by 225 m box would need sqrt(63000 / 1e6) = 0.25 m cells, so the 2 m minimum
// wins; the cell grows only for boxes of more than 4 square kilometres.
constexpr double kMaxCells = 1.0e6;

// Distance from p to segment ab, with the projection clamped to the segment's ends; a and b must
// differ, which Road's dropping of repeated points ensures.
double segmentPointDistance(const Eigen::Vector2d& a, const Eigen::Vector2d& b, const Eigen::Vector2d& p)
{
  const Eigen::Vector2d d = b - a;
  const double t = std::min(std::max((p - a).dot(d) / d.squaredNorm(), 0.0), 1.0);
  return (p - (a + t * d)).norm();
}

}  // namespace

Eigen::Isometry3d CameraMount::opticalInBase() const
{
  // Optical axes in the base frame before pitching: z forward, x right, y down.
  Eigen::Matrix3d level;
  // The columns are the optical x, y and z axes in base coordinates: right is base -y, down is
  // base -z, forward is base x.
  level.col(0) = Eigen::Vector3d(0, -1, 0);
  level.col(1) = Eigen::Vector3d(0, 0, -1);
  level.col(2) = Eigen::Vector3d(1, 0, 0);
  Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
  // Turning about the base's y axis by a positive angle tips the forward axis down.
  pose.linear() = Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitY()).toRotationMatrix() * level;
  pose.translation() = Eigen::Vector3d(forward, 0.0, mount_height);
  return pose;
}

sensor_msgs::CameraInfo CameraMount::cameraInfo(const std::string& frame_id) const
{
  sensor_msgs::CameraInfo info;
  info.header.frame_id = frame_id;
  info.width = static_cast<uint32_t>(width);
  info.height = static_cast<uint32_t>(height);
  info.distortion_model = "plumb_bob";
  info.D.assign(5, 0.0);
  info.K = { focal, 0.0, cx, 0.0, focal, cy, 0.0, 0.0, 1.0 };
  info.R = { 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0 };
  info.P = { focal, 0.0, cx, 0.0, 0.0, focal, cy, 0.0, 0.0, 0.0, 1.0, 0.0 };
  return info;
}

FrontCameraRenderer::FrontCameraRenderer(std::shared_ptr<const Road> road, const CameraMount& mount)
  : road_(std::move(road)), mount_(mount)
{
  if (!road_)
    throw std::invalid_argument("front camera needs a road");
  if (mount_.width <= 0 || mount_.height <= 0 || !(mount_.focal > 0.0) || !(mount_.mount_height > 0.0))
    throw std::invalid_argument("front camera mount needs a positive image size, focal length and height");

  const Eigen::Isometry3d optical = mount_.opticalInBase();
  const Eigen::Vector3d origin = optical.translation();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ground_.resize(static_cast<std::size_t>(mount_.width) * mount_.height);
  for (int v = 0; v < mount_.height; ++v)
    for (int u = 0; u < mount_.width; ++u)
    {
      const Eigen::Vector3d ray =
          optical.linear() * Eigen::Vector3d((u - mount_.cx) / mount_.focal, (v - mount_.cy) / mount_.focal, 1.0);
      Eigen::Vector2f& g = ground_[static_cast<std::size_t>(v) * mount_.width + u];
      // Whether a ray dips depends only on its row, since base z is -sin(pitch) - cos(pitch) (v -
      // cy) / f. For the default mount this turns negative from row 81 on, so rows 0..80 are sky.
      if (ray.z() < -1e-9)
      {
        // Scales the ray until it has dropped by the mount height; the factor is positive because
        // origin.z > 0 and ray.z < 0.
        const Eigen::Vector3d hit = origin + (-origin.z() / ray.z()) * ray;
        g = hit.head<2>().cast<float>();
      }
      else
        g = Eigen::Vector2f(nan, nan);
    }

  // Each cell lists the segments that come within reach of any of its points, so a point within
  // reach of the centre line finds its nearest segment in its own cell.
  const double reach = 0.5 * road_->laneWidth() + kMarkingWidth;
  const std::vector<Eigen::Vector2d>& points = road_->centreLine();
  Eigen::Vector2d low = points.front(), high = points.front();
  for (const Eigen::Vector2d& p : points)
  {
    low = low.cwiseMin(p);
    high = high.cwiseMax(p);
  }
  // Padding by reach, half a lane width plus a full marking width (2.65 m for the 5 m default
  // lane), keeps every point that could be painted inside the box.
  low.array() -= reach;
  high.array() += reach;
  const Eigen::Vector2d extent = high - low;
  cell_size_ = std::max(kMinCellSize, std::sqrt(extent.x() * extent.y() / kMaxCells));
  grid_origin_ = low;
  grid_columns_ = static_cast<int>(std::ceil(extent.x() / cell_size_)) + 1;
  grid_rows_ = static_cast<int>(std::ceil(extent.y() / cell_size_)) + 1;

  std::vector<std::vector<int>> cells(static_cast<std::size_t>(grid_columns_) * grid_rows_);
  // Every point of a cell lies within half the diagonal of the cell's centre, so a segment within
  // reach of any point of the cell passes this test at the centre.
  const double half_diagonal = cell_size_ * std::sqrt(0.5);
  for (int i = 0; i < road_->segmentCount(); ++i)
  {
    const Eigen::Vector2d& a = points[i];
    const Eigen::Vector2d& b = points[i + 1];
    // Cell range of the segment's box grown by reach; truncation and the clamps below keep it
    // inside the grid.
    const Eigen::Vector2d lo = (a.cwiseMin(b).array() - reach - grid_origin_.array()) / cell_size_;
    const Eigen::Vector2d hi = (a.cwiseMax(b).array() + reach - grid_origin_.array()) / cell_size_;
    for (int row = std::max(0, static_cast<int>(lo.y())); row <= std::min(grid_rows_ - 1, static_cast<int>(hi.y())); ++row)
      for (int col = std::max(0, static_cast<int>(lo.x())); col <= std::min(grid_columns_ - 1, static_cast<int>(hi.x()));
           ++col)
      {
        const Eigen::Vector2d centre = grid_origin_ + cell_size_ * Eigen::Vector2d(col + 0.5, row + 0.5);
        if (segmentPointDistance(a, b, centre) <= reach + half_diagonal)
          cells[static_cast<std::size_t>(row) * grid_columns_ + col].push_back(i);
      }
  }
  // One start per cell plus a final end, so every cell has a valid range, empty where no segment
  // comes near.
  cell_start_.reserve(cells.size() + 1);
  cell_start_.push_back(0);
  for (const std::vector<int>& cell : cells)
  {
    cell_segments_.insert(cell_segments_.end(), cell.begin(), cell.end());
    cell_start_.push_back(static_cast<int>(cell_segments_.size()));
  }
}

cv::Vec3b FrontCameraRenderer::groundColour(const Eigen::Vector2d& world) const
{
  const double fx = (world.x() - grid_origin_.x()) / cell_size_;
  const double fy = (world.y() - grid_origin_.y()) / cell_size_;
  // The comparisons are negated so NaN coordinates fail too; points off the grid are beyond reach
  // of the road.
  if (!(fx >= 0.0 && fy >= 0.0 && fx < grid_columns_ && fy < grid_rows_))
    return kAsphaltColour;
  const std::size_t cell = static_cast<std::size_t>(static_cast<int>(fy)) * grid_columns_ + static_cast<int>(fx);
  const int* first = cell_segments_.data() + cell_start_[cell];
  const int* last = cell_segments_.data() + cell_start_[cell + 1];
  RoadLocation where;
  // An empty cell has no segment within reach, so its points are plain asphalt.
  if (!road_->locateAmong(world, first, last, where))
    return kAsphaltColour;
  const double half = 0.5 * kMarkingWidth;
  if (std::abs(where.lateral - road_->whiteOffset()) <= half)
    return kWhiteColour;
  if (std::abs(where.lateral - road_->yellowOffset()) <= half)
    return kYellowColour;
  return kAsphaltColour;
}

void FrontCameraRenderer::render(const CarPose& car, cv::Mat& image) const
{
  image.create(mount_.height, mount_.width, CV_8UC3);
  const double c = std::cos(car.yaw), s = std::sin(car.yaw);
  const Eigen::Vector2f* g = ground_.data();
  for (int v = 0; v < mount_.height; ++v)
  {
    cv::Vec3b* row = image.ptr<cv::Vec3b>(v);
    for (int u = 0; u < mount_.width; ++u, ++g)
    {
      if (std::isnan(g->x()))
      {
        row[u] = kSkyColour;
        continue;
      }
      const double gx = g->x(), gy = g->y();
      // Rotates the base-frame point by the car's yaw and adds its position: at yaw 90 degrees, a
      // point 10 m ahead, (10, 0), lands at (car.x, car.y + 10).
      row[u] = groundColour(Eigen::Vector2d(car.x + c * gx - s * gy, car.y + s * gx + c * gy));
    }
  }
}

}  // namespace sim_car
