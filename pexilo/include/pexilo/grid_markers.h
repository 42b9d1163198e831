// Workcell grids for a visualiser and the transform tree.
//
// Each workcell's marker is drawn in its own frame "grid<id>"; gridTransforms gives the transforms
// that place those frames in the parent frame. The GridEntry operations that build one marker are
// declared in workcell_db.h.
#pragma once

#include <string>
#include <vector>

#include <ros/time.h>
#include <tf/transform_datatypes.h>
#include <visualization_msgs/MarkerArray.h>

#include "pexilo/workcell_db.h"

namespace pexilo
{

// Appends one marker per workcell, its database index as the marker id, after what `out` holds. A
// workcell whose counts give more points than can be held or allocated is skipped with a WARN, so
// one absurd record does not take the others (or the process) down with it.
void createVisualization(std::vector<GridEntry>& database, visualization_msgs::MarkerArray& out);

// Sets every marker's stamp to the current time, read once per marker.
void restampMarkers(visualization_msgs::MarkerArray& markers);

// One transform per workcell, in database order: from `parent` to "grid<id>", at `stamp`.
std::vector<tf::StampedTransform> gridTransforms(const std::vector<GridEntry>& database, const std::string& parent,
                                                 const ros::Time& stamp);

}  // namespace pexilo
