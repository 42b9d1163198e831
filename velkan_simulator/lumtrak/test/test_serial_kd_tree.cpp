// The serial kd-tree search answers exactly as PCL's kd-tree search: same neighbours, same order, same
// squared distances, and so the same Euclidean clusters.
#include <lumtrak/serial_kd_tree.h>

#include <gtest/gtest.h>
#include <pcl/search/kdtree.h>
#include <pcl/segmentation/extract_clusters.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Cloud = pcl::PointCloud<pcl::PointXYZ>;

// Lane-like strokes with scattered points, a few of them NaN or infinite.
Cloud::Ptr scene(unsigned seed, bool with_non_finite)
{
  // The fixed seed rebuilds the same cloud for both searches and on every run.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  Cloud::Ptr cloud(new Cloud);
  for (int lane = 0; lane < 5; ++lane)
    for (int i = 0; i < 150; ++i)
    {
      // Stroke points lie at x in [3, 23).
      const float x = 3.0f + 10.0f * (u(rng) + 1.0f);
      // Five strokes 5 m apart (y offsets −12 to 8), bent by 0.01·x² and jittered by ±0.2 m.
      cloud->push_back(pcl::PointXYZ(x, -12.0f + 5.0f * static_cast<float>(lane) + 0.01f * x * x + 0.2f * u(rng), 0.0f));
    }
  // Sixty scattered points fill a 40 × 40 m square, ±0.5 m in z.
  for (int i = 0; i < 60; ++i)
    cloud->push_back(pcl::PointXYZ(20.0f * u(rng), 20.0f * u(rng), 0.5f * u(rng)));
  if (with_non_finite)
  {
    (*cloud)[7].x = std::numeric_limits<float>::quiet_NaN();
    (*cloud)[300].y = std::numeric_limits<float>::infinity();
    // is_dense = false declares that the cloud holds non-finite points.
    cloud->is_dense = false;
  }
  return cloud;
}

struct Searches
{
  // Both searches get the same constructor argument; each configuration then sets sorting alike on
  // both with setSortedResults.
  pcl::search::KdTree<pcl::PointXYZ> pcl_tree{ false };
  lumtrak::SerialKdTree serial{ false };
};
}  // namespace

// Eight configurations are tried: sorted or not, with or without an index subset, with or without
// non-finite points.
TEST(SerialKdTree, RadiusAndNearestSearchesMatchPclsKdTree)
{
  for (const bool sorted : { false, true })
    for (const bool with_indices : { false, true })
      for (const bool with_non_finite : { false, true })
      {
        const Cloud::Ptr cloud = scene(17, with_non_finite);
        pcl::IndicesPtr indices;
        if (with_indices)
        {
          indices.reset(new pcl::Indices);
          // Every third point forms the subset, while queries still come from the whole cloud.
          for (int i = 0; i < static_cast<int>(cloud->size()); i += 3)
            indices->push_back(i);
        }
        Searches s;
        s.pcl_tree.setSortedResults(sorted);
        s.serial.setSortedResults(sorted);
        s.pcl_tree.setInputCloud(cloud, indices);
        s.serial.setInputCloud(cloud, indices);
        pcl::Indices expected_indices, indices_found;
        std::vector<float> expected_distances, distances_found;
        // Every seventh point is a query. Point 7 is NaN and is skipped, while point 300, with its
        // infinite y, is never a query.
        for (std::size_t q = 0; q < cloud->size(); q += 7)
        {
          const pcl::PointXYZ& query = (*cloud)[q];
          if (!std::isfinite(query.x) || !std::isfinite(query.y))
            continue;
          for (const double radius : { 0.5, 2.0, 6.0 })
          {
            // The output vectors are reused across calls, so each search must fully overwrite
            // them.
            const int expected = s.pcl_tree.radiusSearch(query, radius, expected_indices, expected_distances);
            ASSERT_EQ(expected, s.serial.radiusSearch(query, radius, indices_found, distances_found)) << q;
            ASSERT_EQ(expected_indices, indices_found) << q << " " << radius;
            // Distances must match bit for bit, not just within a tolerance.
            ASSERT_EQ(expected_distances, distances_found) << q << " " << radius;
          }
          const int expected = s.pcl_tree.nearestKSearch(query, 5, expected_indices, expected_distances);
          ASSERT_EQ(expected, s.serial.nearestKSearch(query, 5, indices_found, distances_found)) << q;
          ASSERT_EQ(expected_indices, indices_found) << q;
          ASSERT_EQ(expected_distances, distances_found) << q;
        }
      }
}

TEST(SerialKdTree, BoundedRadiusSearchKeepsTheNearest)
{
  Cloud::Ptr cloud(new Cloud);
  // Point i lies at x = 9 − i, so index 9 is at the origin.
  for (int i = 0; i < 10; ++i)
    cloud->push_back(pcl::PointXYZ(static_cast<float>(9 - i), 0.0f, 0.0f));
  lumtrak::SerialKdTree tree;
  tree.setInputCloud(cloud);
  pcl::Indices indices;
  std::vector<float> distances;
  // Within 5 m of x = 0.2 lie x = 0 to 5 (6 points). The limit of 3 keeps the nearest three: x =
  // 0, 1, 2, at distances 0.2, 0.8 and 1.8.
  EXPECT_EQ(3, tree.radiusSearch(pcl::PointXYZ(0.2f, 0.0f, 0.0f), 5.0, indices, distances, 3));
  EXPECT_EQ((pcl::Indices{ 9, 8, 7 }), indices);
  EXPECT_EQ(6, tree.radiusSearch(pcl::PointXYZ(0.2f, 0.0f, 0.0f), 5.0, indices, distances));  // x = 0 .. 5
}

TEST(SerialKdTree, EuclideanClustersMatchThoseOfTheDefaultSearch)
{
  for (unsigned seed = 1; seed <= 20; ++seed)
  {
    const Cloud::Ptr cloud = scene(seed, false);
    std::vector<pcl::PointIndices> expected;
    std::vector<pcl::PointIndices> found;
    // The first pass uses the extraction's default search, the second the serial tree, on the same
    // cloud and settings.
    for (const bool serial : { false, true })
    {
      pcl::EuclideanClusterExtraction<pcl::PointXYZ> extraction;
      extraction.setClusterTolerance(2.0);
      extraction.setMinClusterSize(30);
      extraction.setMaxClusterSize(1000);
      if (serial)
        extraction.setSearchMethod(lumtrak::SerialKdTree::Ptr(new lumtrak::SerialKdTree(false)));
      extraction.setInputCloud(cloud);
      extraction.extract(serial ? found : expected);
    }
    // Without clusters from the default search, the comparison would pass with nothing checked.
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(expected.size(), found.size()) << seed;
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(expected[i].indices, found[i].indices) << seed << " cluster " << i;
  }
}
