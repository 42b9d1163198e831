// Workcell records and the workcell database file.
//
// A workcell is a surveyed grid of printed QR codes. The database is a YAML sequence of maps,
// one per workcell, with the keys gridSpacing and qrWidth (millimetres), x and y (metres),
// yaw (radians), id, and optionally xcells and ycells (cells; 100 x 100 when missing).
//
// pexilo::Pexilo keeps `std::vector<GridEntry> database` and calls these from its own
// loadDatabase / saveDatabase members; inside them name the free functions qualified
// (`pexilo::loadDatabase(dbPath, &database)`), since the members hide them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <geometry_msgs/Point.h>
#include <std_msgs/ColorRGBA.h>
#include <tf/transform_datatypes.h>
#include <visualization_msgs/Marker.h>
#include <yaml-cpp/yaml.h>

// One workcell record. The record is a global type; the database operations live in pexilo.
struct GridEntry
{
  std::string id;
  double x = 0.0;            // grid origin in the parent frame, metres
  double y = 0.0;
  uint32_t xcells = 0;       // cells along the grid's x axis
  uint32_t ycells = 0;       // cells along the grid's y axis
  double yaw = 0.0;          // grid rotation about z, radians
  double qrWidth = 0.0;      // printed code side, metres
  double gridSpacing = 0.0;  // cell pitch, metres
  // Scratch cell vertices of the grid marker; only entries 0 to 7 are used.
  std::array<geometry_msgs::Point, 18> vertices{};

  // One element of the file's top-level sequence. Never throws: a bad entry is logged and
  // comes back with what could be read (unread numbers 0, id empty, counts 100 x 100).
  static GridEntry read(YAML::Node node);
  // Stores the eight keys into `node` (a null node becomes a map); errors are logged.
  void write(YAML::Node& node) const;

  // Grid marker of this workcell in the frame "grid<id>" (grid_markers.cpp). Not const: each
  // triangle rewrites `vertices`. Needs ros::Time to be initialised (stamp).
  visualization_msgs::Marker createVisualization(int id);
  void addQRCodeToVisualization(visualization_msgs::Marker& marker, int i, int j);
  void addBlankCodeToVisualization(visualization_msgs::Marker& marker, int i, int j);
  void addSquareToVisualization(visualization_msgs::Marker& marker, int i, int j, int a, int b, int c, int d,
                                const std_msgs::ColorRGBA& color);
  void addTriangleToVisualization(visualization_msgs::Marker& marker, int i, int j, int a, int b, int c,
                                  const std_msgs::ColorRGBA& color);

  // Grid frame in the parent frame: rotation by yaw about z, origin (x, y, 0).
  tf::Transform pose() const;
  // (xcells * gridSpacing, ycells * gridSpacing, 0.001).
  tf::Vector3 size() const;
  // pose() moved by half of size() along the parent frame's axes.
  tf::Transform poseCentered() const;
};

namespace pexilo
{

// "$HOME/.ros/workcell_db.yaml"; without HOME, the home directory of the account entry.
std::string defaultWorkcellDbPath();

// Replaces *database with the file's workcells. On a missing, unreadable or unparsable file
// logs the error and returns false, leaving *database as it was.
bool loadDatabase(const std::string& path, std::vector<GridEntry>* database);

// Writes the database to a temporary file beside `path` and renames it over `path`, so a
// failed save leaves the previous file whole. Returns false (logged) on any failure.
bool saveDatabase(const std::string& path, const std::vector<GridEntry>& database);

}  // namespace pexilo
