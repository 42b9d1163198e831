/*
 * Tests the drawing of workcell grids as triangle-list markers, the grid frames published for them
 * and each grid's size and centred pose. Each test builds workcell records through the fixture,
 * draws or transforms them, and checks point counts, colours, coordinates and frame names against
 * numbers worked out by hand. Cell counts are unsigned but are read as signed values. The blank
 * border, the float rounding of cell offsets and the skipping of oversized workcells are each
 * checked separately.
 */
#include "pexilo/grid_markers.h"

#include <cmath>

#include <gtest/gtest.h>
#include <test_support/log_recorder.h>

#include "pexilo_test_support.h"

namespace pexilo
{
namespace
{

class GridMarkers : public ::testing::Test
{
protected:
  // The markers are stamped with ros::Time::now, which throws unless the time source has been
  // initialised; no node handle exists in these tests.
  static void SetUpTestSuite()
  {
    ros::Time::init();
  }

  // The grid is placed at the origin with zero yaw, so marker points equal cell offsets in the
  // grid frame.
  static GridEntry cell(const std::string& id, uint32_t xcells, uint32_t ycells, double width = 0.03,
                        double spacing = 0.04)
  {
    return pexilo_test::workcellRecord(id, 0, 0, 0, width, spacing, xcells, ycells);
  }
};

TEST_F(GridMarkers, CountsFollowTheSignedCellCounts)
{
  struct Case
  {
    uint32_t xcells, ycells;
    std::size_t points, colours;
  };
  // Each blank cell draws 6 points and 2 colours, and each code cell draws 18 points and 6
  // colours. For 2 x 1 there are 4 x 3 = 12 cells: 10 blank cells give 60 points and 2 code cells
  // give 36, which is 96. For 100 x 100 there are 10404 cells, 10000 of them codes, so 180000 +
  // 404 * 6 = 182424 points.
  const Case cases[] = {
    { 2, 1, 96, 32 },                                  // 4 x 3 cells, two of them codes
    { 0, 3, 2 * 5 * 6, 2 * 5 * 2 },                    // blank block of 2 x (ycells + 2)
    { 3, 0, 5 * 2 * 6, 5 * 2 * 2 },                    // and (xcells + 2) x 2
    { 0x80000000u, 3, 0, 0 },                          // below -1 as a signed count: nothing
    { 4, 0xFFFFFFFEu, 0, 0 },
    { 0xFFFFFFFFu, 3, 5 * 6, 5 * 2 },                  // -1: only the blank column i = -1
    { 3, 0xFFFFFFFFu, 5 * 6, 5 * 2 },                  // only the blank row j = -1
    { 100, 100, 182424, 60808 },
  };
  for (const Case& c : cases)
  {
    GridEntry grid = cell("AB", c.xcells, c.ycells);
    // The argument becomes the marker id.
    const visualization_msgs::Marker marker = grid.createVisualization(3);
    EXPECT_EQ(c.points, marker.points.size()) << c.xcells << " x " << c.ycells;
    EXPECT_EQ(c.colours, marker.colors.size()) << c.xcells << " x " << c.ycells;
  }
}

TEST_F(GridMarkers, MarkerFieldsAndCellLayout)
{
  GridEntry grid = cell("AB", 2, 1);
  const ros::Time before = ros::Time::now();
  const visualization_msgs::Marker m = grid.createVisualization(7);
  EXPECT_EQ(0u, m.header.seq);
  EXPECT_GE(m.header.stamp, before);
  EXPECT_EQ("gridAB", m.header.frame_id);
  EXPECT_EQ("", m.ns);
  EXPECT_EQ(7, m.id);
  EXPECT_EQ(visualization_msgs::Marker::TRIANGLE_LIST, m.type);
  EXPECT_EQ(visualization_msgs::Marker::ADD, m.action);
  EXPECT_EQ(1.0, m.pose.orientation.w);
  EXPECT_EQ(0.0, m.pose.position.x);
  EXPECT_EQ(1.0, m.scale.x);
  EXPECT_EQ(1.0, m.scale.z);
  EXPECT_EQ(0.0f, m.color.r);
  EXPECT_EQ(1.0f, m.color.a);
  EXPECT_EQ(ros::Duration(0), m.lifetime);
  EXPECT_FALSE(m.frame_locked);

  // The expected lengths are rounded through float to match coordinates that the grid computes in
  // single precision.
  const double w = static_cast<float>(0.03);
  const double s = static_cast<float>(0.04);
  // Blank cells (-1,-1), (-1,0), (-1,1), (0,-1) come first: square (0, 6, 7, 2) of cell (-1,-1).
  const double x0 = static_cast<float>(-1) * static_cast<float>(s);
  // The square from -s to 0 is drawn as triangles (0, 6, 7) and (7, 2, 0) of the vertex table.
  const double expectFirst[6][2] = { { x0, x0 }, { x0, x0 + s }, { x0 + s, x0 + s },
                                     { x0 + s, x0 + s }, { x0 + s, x0 }, { x0, x0 } };
  for (int k = 0; k < 6; ++k)
  {
    EXPECT_DOUBLE_EQ(expectFirst[k][0], m.points[k].x) << k;
    EXPECT_DOUBLE_EQ(expectFirst[k][1], m.points[k].y) << k;
    EXPECT_EQ(0.0, m.points[k].z);
  }
  // The first code cell (0, 0) starts at point 24: black code square (0, 3, 4, 1), then white strips.
  const double code[6][2] = { { 0, 0 }, { 0, w }, { w, w }, { w, w }, { w, 0 }, { 0, 0 } };
  // Point 24 follows the four blank cells at i = -1 and j = -1 that come before the code, each of
  // 6 points.
  for (int k = 0; k < 6; ++k)
  {
    EXPECT_EQ(code[k][0], m.points[24 + k].x) << k;
    EXPECT_EQ(code[k][1], m.points[24 + k].y) << k;
  }
  // Points 24 to 29, the code square, map to colours 8 and 9. Colour 7 is the second triangle of
  // the last blank cell before the code.
  EXPECT_EQ(0.0f, m.colors[8].r);  // colour index = point index / 3
  EXPECT_EQ(0.0f, m.colors[9].r);
  EXPECT_EQ(1.0f, m.colors[10].r);
  EXPECT_EQ(1.0f, m.colors[13].g);
  EXPECT_EQ(1.0f, m.colors[7].b);
  // Strip above the code spans the cell's full width: square (3, 6, 7, 5).
  EXPECT_EQ(0.0, m.points[24 + 12].x);
  EXPECT_EQ(w, m.points[24 + 12].y);
  EXPECT_EQ(s, m.points[24 + 14].x);
  EXPECT_EQ(s, m.points[24 + 14].y);

  // The vertex table holds the last cell's corners; entries past 7 stay zero.
  EXPECT_EQ(s, grid.vertices[7].x);
  EXPECT_EQ(w, grid.vertices[4].y);
  EXPECT_EQ(0.0, grid.vertices[8].x);
}

TEST_F(GridMarkers, CellOffsetsAreSinglePrecisionProducts)
{
  // The spacing 30 mm divided in float is 0.029999999329447746 as a double, and the offset of cell
  // 10 is that product taken in float.
  GridEntry grid = cell("", 11, 1, 0.02, static_cast<double>(30.0f / 1000.0f));
  ASSERT_EQ(0.029999999329447746, grid.gridSpacing);
  visualization_msgs::Marker m;
  // Appends a single blank cell at (10, 0) without drawing the rest of the grid.
  grid.addBlankCodeToVisualization(m, 10, 0);
  EXPECT_EQ(0.29999998211860657, m.points[0].x);
  EXPECT_EQ(6u, m.points.size());
  EXPECT_EQ(2u, m.colors.size());
  // An empty id gives the bare frame name "grid".
  EXPECT_EQ("grid", grid.createVisualization(0).header.frame_id);
}

TEST_F(GridMarkers, OneMarkerPerWorkcellAfterExistingOnes)
{
  // Markers already in the array are kept, and each new one takes its workcell's position in the
  // database as its id.
  std::vector<GridEntry> db = { cell("AB", 1, 1), cell("CD", 2, 1) };
  visualization_msgs::MarkerArray array;
  array.markers.resize(1);
  array.markers[0].ns = "kept";
  createVisualization(db, array);
  ASSERT_EQ(3u, array.markers.size());
  EXPECT_EQ("kept", array.markers[0].ns);
  EXPECT_EQ(0, array.markers[1].id);
  EXPECT_EQ("gridAB", array.markers[1].header.frame_id);
  EXPECT_EQ(1, array.markers[2].id);
  EXPECT_EQ(96u, array.markers[2].points.size());

  for (auto& marker : array.markers)
    marker.header.stamp = ros::Time(1);
  // Every marker's stamp is set to the current time, which is later than the placeholder stamp of
  // 1 s.
  restampMarkers(array);
  for (const auto& marker : array.markers)
    EXPECT_GT(marker.header.stamp, ros::Time(1));

  std::vector<GridEntry> empty;
  visualization_msgs::MarkerArray none;
  createVisualization(empty, none);
  EXPECT_TRUE(none.markers.empty());
}

TEST_F(GridMarkers, AbsurdCountsSkipTheirWorkcellOnly)
{
  // 2^31 - 1 a side overflows a 64-bit point count; 2^20 a side fits the count but not memory.
  std::vector<GridEntry> db = { cell("AB", 1, 1), cell("HUGE", 0x7FFFFFFFu, 0x7FFFFFFFu), cell("BIG", 1u << 20, 1u << 20),
                                cell("CD", 2, 1) };
  test_support::ConsoleCapture log;
  visualization_msgs::MarkerArray array;
  createVisualization(db, array);
  ASSERT_EQ(2u, array.markers.size());
  EXPECT_EQ(0, array.markers[0].id);
  // A skipped workcell still uses up its index, so CD keeps id 3 although it is only the second
  // marker.
  EXPECT_EQ(3, array.markers[1].id);
  EXPECT_EQ("gridCD", array.markers[1].header.frame_id);
  EXPECT_EQ(96u, array.markers[1].points.size());
  EXPECT_EQ((std::vector<std::string>{ "workcell HUGE: 2147483647 x 2147483647 cells are too many to draw, skipping its grid",
                                       "workcell BIG: 1048576 x 1048576 cells are too many to draw, skipping its grid" }),
            log.at(ros::console::levels::Warn));
}

TEST_F(GridMarkers, GridFramesAndGeometry)
{
  GridEntry a = cell("AB", 10, 4, 0.03, 0.5);
  a.x = 1.0;
  a.y = -2.0;
  a.yaw = M_PI / 2;
  const std::vector<GridEntry> db = { a, cell("CD", 1, 1) };
  const ros::Time stamp(100, 500000000);
  // The parent frame name is kept as given, with its leading slash.
  const std::vector<tf::StampedTransform> frames = gridTransforms(db, "/map", stamp);
  ASSERT_EQ(2u, frames.size());
  EXPECT_EQ("/map", frames[0].frame_id_);
  EXPECT_EQ("gridAB", frames[0].child_frame_id_);
  EXPECT_EQ("gridCD", frames[1].child_frame_id_);
  EXPECT_EQ(stamp, frames[0].stamp_);
  // The grid's x axis points along the parent's y axis.
  const tf::Vector3 p = frames[0] * tf::Vector3(1, 0, 0);
  EXPECT_NEAR(1.0, p.x(), 1e-12);
  EXPECT_NEAR(-1.0, p.y(), 1e-12);
  EXPECT_TRUE(gridTransforms({}, "/map", stamp).empty());

  // Size is the cell count times spacing: 10 * 0.5 = 5 and 4 * 0.5 = 2, with a fixed thickness of
  // 1 mm.
  const tf::Vector3 size = a.size();
  EXPECT_DOUBLE_EQ(5.0, size.x());
  EXPECT_DOUBLE_EQ(2.0, size.y());
  EXPECT_DOUBLE_EQ(0.001, size.z());
  // Half of (5, 2) is added unrotated, so 1 + 2.5 = 3.5 and -2 + 1 = -1, while the rotation stays
  // that of pose().
  const tf::Transform centred = a.poseCentered();
  EXPECT_DOUBLE_EQ(3.5, centred.getOrigin().x());  // half size added along the parent's axes
  EXPECT_DOUBLE_EQ(-1.0, centred.getOrigin().y());
  EXPECT_NEAR(0.0, centred.getRotation().angleShortestPath(a.pose().getRotation()), 1e-9);
}

}  // namespace
}  // namespace pexilo
