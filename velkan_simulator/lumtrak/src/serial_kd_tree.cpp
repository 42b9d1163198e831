/*
 * Serves PCL's neighbour searches from a single-threaded FLANN kd-tree over the finite points of
 * the input cloud. setInputCloud copies those points' coordinates, keeps a map from tree position
 * back to cloud index, and builds the tree. The searches then return cloud indices with squared
 * distances. Radius search gathers hits into buffers sized once per cloud, and sorts only when the
 * results are bounded or sorted output was asked for. The searches are const but reuse these
 * buffers, so one tree must not be searched from two threads at once.
 */
#include <lumtrak/serial_kd_tree.h>

#include <flann/algorithms/dist.h>
#include <flann/algorithms/kdtree_single_index.h>
#include <flann/util/result_set.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace lumtrak
{
namespace
{
using Distance = flann::L2_Simple<float>;
using Neighbour = flann::DistanceIndex<float>;
constexpr int kLeafSize = 15;
constexpr int kDims = 3;

// Collects every point closer than the radius, in the order the tree visits them, as tree indices,
// into buffers with room for every point of the tree.
class RadiusCollector : public flann::ResultSet<float>
{
public:
  // Both buffers must hold as many entries as the tree has points, since only that bounds count_.
  RadiusCollector(float radius, std::size_t* indices, float* distances)
    : radius_(radius), indices_(indices), distances_(distances)
  {
  }
  bool full() const override
  {
    return true;
  }
  void addPoint(float dist, std::size_t index) override
  {
    // Keeps points strictly inside; dist and radius_ are both squared, so a point exactly at the
    // radius is left out.
    if (dist < radius_)
    {
      indices_[count_] = index;
      distances_[count_] = dist;
      ++count_;
    }
  }
  // A fixed worst distance, the squared radius, so the tree prunes only branches lying beyond it.
  float worstDist() const override
  {
    return radius_;
  }
  std::size_t size() const
  {
    return count_;
  }

private:
  float radius_;
  std::size_t* indices_;
  float* distances_;
  std::size_t count_ = 0;
};

bool isFinite(const pcl::PointXYZ& p)
{
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
}  // namespace

struct SerialKdTree::Tree
{
  std::vector<float> coordinates;  // the finite points, x y z each
  std::vector<int> mapping;        // tree point -> cloud index
  std::unique_ptr<flann::KDTreeSingleIndex<Distance>> index;
  // Unlimited checks, zero epsilon for exact search, and unsorted results.
  flann::SearchParams params{ -1, 0.0f, false };
  // Room for one query's neighbours: every point of the tree.
  mutable std::vector<std::size_t> found_indices;
  mutable std::vector<float> found_distances;
  // Scratch distance and index pairs for ordering radius hits.
  mutable std::vector<Neighbour> found;
};

SerialKdTree::SerialKdTree(bool sorted) : pcl::search::Search<pcl::PointXYZ>("SerialKdTree", sorted), tree_(new Tree)
{
}

SerialKdTree::~SerialKdTree() = default;

void SerialKdTree::setInputCloud(const PointCloudConstPtr& cloud, const IndicesConstPtr& indices)
{
  input_ = cloud;
  indices_ = indices;
  Tree& tree = *tree_;
  // The old tree is dropped first, so an empty or all-non-finite cloud leaves no index and every
  // search returns 0.
  tree.index.reset();
  tree.coordinates.clear();
  tree.mapping.clear();
  if (!cloud)
    return;
  // Only finite points enter the tree. E.g. a cloud whose point 1 is NaN maps tree points 0 and 1
  // to cloud indices 0 and 2.
  const auto add = [&tree, &cloud](int i) {
    const pcl::PointXYZ& p = (*cloud)[static_cast<std::size_t>(i)];
    if (!isFinite(p))
      return;  // no neighbour of anything, as in PCL's tree
    tree.mapping.push_back(i);
    tree.coordinates.insert(tree.coordinates.end(), { p.x, p.y, p.z });
  };
  if (indices)
    for (const int i : *indices)
      add(i);
  else
    for (std::size_t i = 0; i < cloud->size(); ++i)
      add(static_cast<int>(i));
  if (tree.mapping.empty())
    return;
  // A view over coordinates: one row of three floats per tree point.
  const flann::Matrix<float> points(tree.coordinates.data(), tree.mapping.size(), kDims);
  // Sized to the tree's point count, the most one radius query can collect.
  tree.found_indices.resize(tree.mapping.size());
  tree.found_distances.resize(tree.mapping.size());
  tree.index.reset(new flann::KDTreeSingleIndex<Distance>(points, flann::KDTreeSingleIndexParams(kLeafSize)));
  tree.index->buildIndex();
}

int SerialKdTree::nearestKSearch(const pcl::PointXYZ& point, int k, pcl::Indices& k_indices,
                                 std::vector<float>& k_sqr_distances) const
{
  k_indices.clear();
  k_sqr_distances.clear();
  if (!tree_->index || k <= 0)
    return 0;
  // k is capped at the tree size: e.g. k 10 on a 4-point tree asks for 4.
  const std::size_t wanted = std::min(static_cast<std::size_t>(k), tree_->mapping.size());
  flann::KNNSimpleResultSet<float> nearest(wanted);
  const float query[kDims] = { point.x, point.y, point.z };
  tree_->index->findNeighbors(nearest, query, flann::SearchParams(-1, 0.0f));
  const std::size_t n = std::min(nearest.size(), wanted);
  std::vector<std::size_t> found(n);
  k_sqr_distances.resize(n);
  // Copied nearest first, then tree positions are mapped back to cloud indices.
  nearest.copy(found.data(), k_sqr_distances.data(), n, true);
  k_indices.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    k_indices[i] = tree_->mapping[found[i]];
  return static_cast<int>(n);
}

int SerialKdTree::radiusSearch(const pcl::PointXYZ& point, double radius, pcl::Indices& k_indices,
                               std::vector<float>& k_sqr_distances, unsigned int max_nn) const
{
  k_indices.clear();
  k_sqr_distances.clear();
  if (!tree_->index)
    return 0;
  Tree& tree = *tree_;
  // L2_Simple distances are squared, so the radius is squared to compare with them.
  RadiusCollector collector(static_cast<float>(radius * radius), tree.found_indices.data(),
                            tree.found_distances.data());
  const float query[kDims] = { point.x, point.y, point.z };
  tree.index->findNeighbors(collector, query, tree.params);
  std::size_t n = collector.size();

  // max_nn 0 means no bound, and a bound at or above the hit count changes nothing.
  const bool bounded = max_nn > 0 && max_nn < n;
  if (bounded || sorted_results_)
  {
    // Nearest first, ties by tree index, as FLANN orders them.
    tree.found.clear();
    for (std::size_t j = 0; j < n; ++j)
      tree.found.emplace_back(tree.found_distances[j], tree.found_indices[j]);
    if (bounded)
      n = max_nn;
    // Only the first n need order: e.g. 40 hits with max_nn 10 moves the nearest 10 to the front.
    std::partial_sort(tree.found.begin(), tree.found.begin() + static_cast<std::ptrdiff_t>(n), tree.found.end());
    for (std::size_t j = 0; j < n; ++j)
    {
      tree.found_indices[j] = tree.found[j].index_;
      tree.found_distances[j] = tree.found[j].dist_;
    }
  }
  // Unsorted output keeps the order in which the tree visited the points.
  k_indices.resize(n);
  for (std::size_t j = 0; j < n; ++j)
    k_indices[j] = tree.mapping[tree.found_indices[j]];
  k_sqr_distances.assign(tree.found_distances.begin(), tree.found_distances.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<int>(n);
}
}  // namespace lumtrak
