// Workcell grids for a visualiser and the transform tree.
//
// The markers are drawn in each workcell's own frame "grid<id>"; gridTransforms gives the
// transforms that place those frames. pexilo::Pexilo calls these from its members:
//   createVisualization(out)   -> pexilo::createVisualization(database, out)
//   connectCb, rebuilt markers -> pexilo::restampMarkers(cellMarkers)
//   timerCallback(event)       -> broadcaster.sendTransform(pexilo::gridTransforms(
//                                   database, config.parent, event.current_real + ros::Duration(0.5)))
// The GridEntry member operations that build one marker are declared in workcell_db.h.
#pragma once

#include <string>
#include <vector>

#include <ros/time.h>
#include <tf/transform_datatypes.h>
#include <visualization_msgs/MarkerArray.h>

#include "pexilo/workcell_db.h"

namespace pexilo
{

// Appends one marker per workcell, its database index as the marker id, after what `out` holds.
void createVisualization(std::vector<GridEntry>& database, visualization_msgs::MarkerArray& out);

// Sets every marker's stamp to the current time, read once per marker.
void restampMarkers(visualization_msgs::MarkerArray& markers);

// One transform per workcell, in database order: from `parent` to "grid<id>", at `stamp`.
std::vector<tf::StampedTransform> gridTransforms(const std::vector<GridEntry>& database, const std::string& parent,
                                                 const ros::Time& stamp);

}  // namespace pexilo
