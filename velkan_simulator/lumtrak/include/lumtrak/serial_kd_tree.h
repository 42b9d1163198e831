#ifndef LUMTRAK_SERIAL_KD_TREE_H
#define LUMTRAK_SERIAL_KD_TREE_H

#include <pcl/point_types.h>
#include <pcl/search/search.h>

#include <memory>
#include <string>
#include <vector>

namespace lumtrak
{
// The kd-tree search of pcl::search::KdTree (the same FLANN single-index tree, 15 points a leaf, the
// same neighbours in the same order), without what its queries cost besides the search: each of them
// opens an OpenMP thread team and builds result vectors afresh. Euclidean clustering runs one query per
// point, so that overhead made up most of the time. Not for use by two threads at once.
class SerialKdTree : public pcl::search::Search<pcl::PointXYZ>
{
public:
  using Ptr = std::shared_ptr<SerialKdTree>;

  explicit SerialKdTree(bool sorted = false);
  ~SerialKdTree() override;

  // Builds the tree over the finite points of the cloud (or of its indices).
  void setInputCloud(const PointCloudConstPtr& cloud, const IndicesConstPtr& indices = IndicesConstPtr()) override;

  int nearestKSearch(const pcl::PointXYZ& point, int k, pcl::Indices& k_indices,
                     std::vector<float>& k_sqr_distances) const override;

  // Every point closer than `radius`, strictly; `max_nn` (0: no bound) keeps the nearest of them.
  int radiusSearch(const pcl::PointXYZ& point, double radius, pcl::Indices& k_indices,
                   std::vector<float>& k_sqr_distances, unsigned int max_nn = 0) const override;

  using pcl::search::Search<pcl::PointXYZ>::nearestKSearch;
  using pcl::search::Search<pcl::PointXYZ>::radiusSearch;

private:
  struct Tree;
  std::unique_ptr<Tree> tree_;
};
}  // namespace lumtrak

#endif  // LUMTRAK_SERIAL_KD_TREE_H
