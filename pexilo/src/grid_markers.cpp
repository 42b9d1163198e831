/*
 * Builds the visualiser marker of each workcell grid and the transforms that place each grid
 * frame. For one workcell, createVisualization walks cells -1 to xcells by -1 to ycells: code
 * cells become a black square plus two white strips, and the surrounding border ring becomes plain
 * white cells. Each square turns into two triangles through addSquare and addTriangle, which add
 * one colour per triangle and rewrite the entry's vertices scratch array. The point count is
 * checked and reserved before drawing, and the database-level function turns a grid that is too
 * large into a warning.
 */
#include "pexilo/grid_markers.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include <ros/console.h>

namespace
{

std_msgs::ColorRGBA grey(float level)
{
  std_msgs::ColorRGBA color;
  color.r = level;
  color.g = level;
  color.b = level;
  color.a = 1.0f;
  return color;
}

const std_msgs::ColorRGBA kBlack = grey(0.0f);
const std_msgs::ColorRGBA kWhite = grey(1.0f);

// Number of indices in -1 .. count, the count taken as a signed 32-bit value.
int64_t rangeLength(uint32_t count)
{
  // For example, count 3 gives indices -1 to 3, five of them; 0xFFFFFFFF is -1 as int32 and gives
  // one index; anything at -2 or below gives zero.
  return std::max<int64_t>(0, static_cast<int64_t>(static_cast<int32_t>(count)) + 2);
}

}  // namespace

visualization_msgs::Marker GridEntry::createVisualization(int markerId)
{
  visualization_msgs::Marker marker;
  marker.header.seq = 0;
  marker.header.stamp = ros::Time::now();
  marker.header.frame_id = "grid" + id;
  marker.id = markerId;
  marker.type = visualization_msgs::Marker::TRIANGLE_LIST;
  marker.action = visualization_msgs::Marker::ADD;
  marker.pose.orientation.w = 1.0;
  marker.scale.x = 1.0;
  marker.scale.y = 1.0;
  marker.scale.z = 1.0;
  marker.color = kBlack;

  // The counts are compared as signed 32-bit values: a "negative" count draws nothing of it.
  const int64_t xLast = static_cast<int32_t>(xcells);
  const int64_t yLast = static_cast<int32_t>(ycells);
  // Counted in 128 bits: near 2^31 cells a side, the point count overflows 64 bits.
  using Wide = unsigned __int128;
  // Total cells, border ring included; e.g. 2 x 2 gives 4 x 4 = 16 cells, 4 of them code cells.
  const Wide cells = static_cast<Wide>(rangeLength(xcells)) * static_cast<Wide>(rangeLength(ycells));
  const Wide codeCells =
      static_cast<Wide>(std::max<int64_t>(0, xLast)) * static_cast<Wide>(std::max<int64_t>(0, yLast));
  // Code cells take three squares (6 triangles, 18 points) and the other cells one square (6
  // points): for 2 x 2 this is 72 + 72 = 144 points.
  const Wide points = 18 * codeCells + 6 * (cells - codeCells);
  // Checking before reserve turns a size beyond max_size into length_error; a size that fits the
  // vector but not memory surfaces as bad_alloc from reserve.
  if (points > static_cast<Wide>(marker.points.max_size()))
    throw std::length_error("grid marker too large");
  marker.points.reserve(static_cast<std::size_t>(points));
  // One colour per triangle, so a third as many colours as points.
  marker.colors.reserve(static_cast<std::size_t>(points / 3));

  for (int64_t i = -1; i <= xLast; ++i)
  {
    for (int64_t j = -1; j <= yLast; ++j)
    {
      // Indices -1, xLast and yLast form the white border ring around the coded area.
      if (i >= 0 && i < xLast && j >= 0 && j < yLast)
        addQRCodeToVisualization(marker, static_cast<int>(i), static_cast<int>(j));
      else
        addBlankCodeToVisualization(marker, static_cast<int>(i), static_cast<int>(j));
    }
  }
  return marker;
}

void GridEntry::addQRCodeToVisualization(visualization_msgs::Marker& marker, int i, int j)
{
  // Indices refer to the corner table in addTriangleToVisualization: 0, 1, 2 lie on y = 0 at x =
  // 0, w, s; 3, 4, 5 on y = w; 6, 7 on y = s at x = 0, s.
  addSquareToVisualization(marker, i, j, 0, 3, 4, 1, kBlack);  // the code
  addSquareToVisualization(marker, i, j, 1, 4, 5, 2, kWhite);  // strip right of it
  addSquareToVisualization(marker, i, j, 3, 6, 7, 5, kWhite);  // strip above it, full width
}

void GridEntry::addBlankCodeToVisualization(visualization_msgs::Marker& marker, int i, int j)
{
  addSquareToVisualization(marker, i, j, 0, 6, 7, 2, kWhite);
}

void GridEntry::addSquareToVisualization(visualization_msgs::Marker& marker, int i, int j, int a, int b, int c,
                                         int d, const std_msgs::ColorRGBA& color)
{
  addTriangleToVisualization(marker, i, j, a, b, c, color);
  // The square is split along its a-c diagonal, and both triangles keep the winding of the
  // square's corner order.
  addTriangleToVisualization(marker, i, j, c, d, a, color);
}

void GridEntry::addTriangleToVisualization(visualization_msgs::Marker& marker, int i, int j, int a, int b, int c,
                                           const std_msgs::ColorRGBA& color)
{
  // The marker geometry is single precision, like the file's lengths.
  const float wf = static_cast<float>(qrWidth);
  const float sf = static_cast<float>(gridSpacing);
  const double w = wf;
  const double s = sf;
  // The table is rebuilt for every triangle from the current qrWidth and gridSpacing, so edits to
  // the entry show in the next marker.
  const double corners[8][2] = { { 0, 0 }, { w, 0 }, { s, 0 }, { 0, w }, { w, w }, { s, w }, { 0, s }, { s, s } };
  for (int k = 0; k < 8; ++k)
  {
    vertices[k].x = corners[k][0];
    vertices[k].y = corners[k][1];
    vertices[k].z = 0.0;
  }
  // The cell offset is computed in single precision, then widened and added to each chosen corner.
  const double offsetX = static_cast<float>(i) * sf;
  const double offsetY = static_cast<float>(j) * sf;
  for (int v : { a, b, c })
  {
    // at() checks the index; only 0 to 7 are ever passed.
    geometry_msgs::Point p = vertices.at(static_cast<std::size_t>(v));
    p.x += offsetX;
    p.y += offsetY;
    marker.points.push_back(p);
  }
  marker.colors.push_back(color);
}

tf::Transform GridEntry::pose() const
{
  return tf::Transform(tf::createQuaternionFromYaw(yaw), tf::Vector3(x, y, 0.0));
}

tf::Vector3 GridEntry::size() const
{
  return tf::Vector3(static_cast<double>(xcells) * gridSpacing, static_cast<double>(ycells) * gridSpacing, 0.001);
}

tf::Transform GridEntry::poseCentered() const
{
  tf::Transform centered = pose();
  centered.setOrigin(centered.getOrigin() + size() / 2.0);
  return centered;
}

namespace pexilo
{

void createVisualization(std::vector<GridEntry>& database, visualization_msgs::MarkerArray& out)
{
  for (std::size_t i = 0; i < database.size(); ++i)
  {
    GridEntry& entry = database[i];
    // Marker ids stay the database index, so a skipped workcell leaves a gap in the ids.
    const auto skip = [&entry] {
      ROS_WARN("workcell %s: %u x %u cells are too many to draw, skipping its grid", entry.id.c_str(), entry.xcells,
               entry.ycells);
    };
    try
    {
      out.markers.push_back(entry.createVisualization(static_cast<int>(i)));
    }
    catch (const std::length_error&)  // more points than a vector can hold
    {
      skip();
    }
    catch (const std::bad_alloc&)  // more than memory can hold
    {
      skip();
    }
  }
}

void restampMarkers(visualization_msgs::MarkerArray& markers)
{
  for (visualization_msgs::Marker& marker : markers.markers)
    marker.header.stamp = ros::Time::now();
}

std::vector<tf::StampedTransform> gridTransforms(const std::vector<GridEntry>& database, const std::string& parent,
                                                 const ros::Time& stamp)
{
  std::vector<tf::StampedTransform> transforms;
  transforms.reserve(database.size());
  for (const GridEntry& entry : database)
    transforms.emplace_back(entry.pose(), stamp, parent, "grid" + entry.id);
  return transforms;
}

}  // namespace pexilo
