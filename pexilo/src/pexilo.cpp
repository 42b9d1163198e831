/*
 * Runs the QR-code localisation node. The constructor reads the database path, loads the workcells
 * and sets up pose, odom and cells with a shared connection callback, the reconfigure server, four
 * database services and a 30 Hz grid timer. connectCb keeps the qrcodes subscription only while
 * the target transform or a pose or odom listener needs it, and sends the cell markers to cells
 * listeners. Each QR array goes through camera-model checks, a transform lookup into
 * config.frame_id, estimatePose and then the outputs, while the services change the in-memory
 * database that the timer and the estimator read.
 */
#include <pexilo/pexilo.h>

#include <algorithm>
#include <cmath>

#include <boost/thread/lock_guard.hpp>
#include <geometry_msgs/PoseStamped.h>
#include <image_geometry/pinhole_camera_model.h>
#include <nav_msgs/Odometry.h>

#include <pexilo/grid_markers.h>
#include <pexilo/pose_estimation.h>

namespace pexilo
{

namespace
{

// The "cells" markers are built once per process from the database of that moment and then only
// re-stamped. Several objects may share them (nodelets of one manager on different threads), so
// they have a lock of their own.
visualization_msgs::MarkerArray cellMarkers;
bool cellMarkersBuilt = false;
boost::mutex cellMarkersMutex;

}  // namespace

Pexilo::Pexilo(ros::NodeHandle node, ros::NodeHandle priv)
  : reconfigServer(priv), nodeHandle(node), listener(ros::Duration(tf::Transformer::DEFAULT_CACHE_TIME))
{
  dbPath = defaultWorkcellDbPath();
  std::string path;
  // The private parameter workcelldb overrides the default path; an absent or unreadable value
  // keeps the default.
  if (priv.hasParam("workcelldb") && priv.getParam("workcelldb", path))
    dbPath = path;

  // A failed load is logged inside and leaves the database empty; the node still starts.
  loadDatabase();

  // Used for both connect and disconnect, so the subscription is re-evaluated whenever any of the
  // three outputs gains or loses a listener.
  const ros::SubscriberStatusCallback onConnect = [this](const ros::SingleSubscriberPublisher&) { connectCb(); };
  posePub = node.advertise<geometry_msgs::PoseStamped>("pose", 2, onConnect, onConnect);
  odomPub = node.advertise<nav_msgs::Odometry>("odom", 2, onConnect, onConnect);
  cellsPub = node.advertise<visualization_msgs::MarkerArray>("cells", 2, onConnect, onConnect);

  reconfigServer.setCallback([this](QRLocalizeConfig& newConfig, uint32_t level) { reconfig(newConfig, level); });

  setWorkcellPoseSrv = node.advertiseService("set_workcell_pose", &Pexilo::setWorkcellPose, this);
  getWorkcellPosesSrv = node.advertiseService("get_workcell_poses", &Pexilo::getWorkcellPoses, this);
  loadWorkcellPosesSrv = node.advertiseService("load_workcell_poses", &Pexilo::loadWorkcellPoses, this);
  saveWorkcellPosesSrv = node.advertiseService("save_workcell_poses", &Pexilo::saveWorkcellPoses, this);

  gridTimer = node.createTimer(ros::Duration(1.0 / 30.0), &Pexilo::timerCallback, this);
}

Pexilo::~Pexilo() = default;

void Pexilo::connectCb()
{
  boost::lock_guard<boost::mutex> lock(connectMutex);

  // The target transform is sent only from recvQRCode, so pub_target_tf alone keeps the
  // subscription even with no topic listeners.
  if (config.pub_target_tf || posePub.getNumSubscribers() > 0 || odomPub.getNumSubscribers() > 0)
  {
    if (!qrcodeSub)
      qrcodeSub = nodeHandle.subscribe("qrcodes", 10, &Pexilo::recvQRCode, this);
  }
  else
  {
    // After shutdown the subscriber tests false, so the branch above subscribes again once it is
    // needed.
    qrcodeSub.shutdown();
  }

  if (cellsPub.getNumSubscribers() > 0)
  {
    boost::lock_guard<boost::mutex> markersLock(cellMarkersMutex);
    // The markers hold the database of the first build; later pose changes or loads do not redraw
    // them, and only their stamps move.
    if (cellMarkersBuilt)
    {
      restampMarkers(cellMarkers);
    }
    else
    {
      createVisualization(cellMarkers);
      cellMarkersBuilt = true;
    }
    // Published on every connection change while anyone listens, so a newly connected listener
    // also receives the markers.
    cellsPub.publish(cellMarkers);
  }
}

void Pexilo::reconfig(QRLocalizeConfig& newConfig, uint32_t /*level*/)
{
  config = newConfig;
  // Re-evaluates the subscription at once, as pub_target_tf may have changed.
  connectCb();
}

void Pexilo::timerCallback(const ros::TimerEvent& event)
{
  if (!config.pub_grids_tf)
    return;
  std::vector<tf::StampedTransform> grids =
      gridTransforms(database, config.parent, event.current_real + ros::Duration(0.5));
  // A workcell pose that is not finite would poison every user of the transform tree.
  grids.erase(std::remove_if(grids.begin(), grids.end(), [](const tf::StampedTransform& grid) {
                               return !isFinite(grid.getOrigin()) || !isFinite(grid.getRotation());
                             }),
              grids.end());
  if (!grids.empty())
    broadcaster.sendTransform(grids);
}

void Pexilo::createVisualization(visualization_msgs::MarkerArray& out)
{
  pexilo::createVisualization(database, out);
}

void Pexilo::recvQRCode(const qrcode_msgs::QRCodeArray::ConstPtr& msg)
{
  // An empty array yields no estimate; returning here skips the camera and transform work and
  // their warnings.
  if (msg->qrcodes.empty())
    return;

  image_geometry::PinholeCameraModel camera;
  try
  {
    camera.fromCameraInfo(msg->camera_info);
  }
  catch (const image_geometry::Exception& ex)
  {
    ROS_WARN("Camera info not usable: %s", ex.what());
    return;
  }
  // Without a calibration every ray divides by zero: nothing usable can come of the array.
  if (!cameraModelValid(camera))
  {
    ROS_ERROR("Camera info not valid!");
    return;
  }

  tf::StampedTransform cameraToRobot;
  try
  {
    // The transform that maps camera-frame points into config.frame_id at the image stamp;
    // estimatePose uses its rotation as camera-to-robot axes and its origin as the camera offset.
    listener.lookupTransform(config.frame_id, msg->header.frame_id, msg->header.stamp, cameraToRobot);
  }
  catch (const tf2::TransformException& ex)
  {
    ROS_WARN("tf exception: %s", ex.what());
    return;
  }

  // Codes without a finite estimate are left out; a non-finite result is not published.
  PoseEstimate estimate;
  if (!estimatePose(camera, cameraToRobot, database, msg->qrcodes, &estimate))
    return;

  // All outputs carry the image stamp, not the processing time.
  posePub.publish(toPoseStamped(estimate, msg->header.stamp, config.parent));
  odomPub.publish(toOdometry(estimate, msg->header.stamp, config.parent, config.frame_id));
  if (config.pub_target_tf)
    broadcaster.sendTransform(toTargetTransform(estimate, msg->header.stamp, config.parent, config.frame_id));
}

bool Pexilo::setWorkcellPose(qrcode_msgs::SetWorkcellPose::Request& req, qrcode_msgs::SetWorkcellPose::Response&)
{
  // Only poses already in config.frame_id are accepted; no transform is attempted.
  if (req.header.frame_id != config.frame_id)
  {
    ROS_ERROR_STREAM("Failed to transform from " << config.frame_id << " to " << req.header.frame_id
                                                 << " because lazy");
    return false;
  }
  GridEntry* entry = lookupGrid(database, req.id);
  if (!entry)
  {
    ROS_ERROR_STREAM(req.id << " not found in the database");
    return false;
  }
  // Changes only memory: the timer sends the new pose on its next tick, the file changes only on
  // save_workcell_poses, and the cell markers stay as first built.
  entry->x = req.x;
  entry->y = req.y;
  entry->yaw = req.yaw;
  return true;
}

bool Pexilo::getWorkcellPoses(qrcode_msgs::GetWorkcellPoses::Request&, qrcode_msgs::GetWorkcellPoses::Response& res)
{
  // Appends one pose per record, in database order, to whatever the response already holds.
  for (const GridEntry& entry : database)
    res.poses.push_back(toWorkcellPose(entry));
  return true;
}

bool Pexilo::loadWorkcellPoses(std_srvs::Empty::Request&, std_srvs::Empty::Response&)
{
  // A false return fails the service call, and the database stays as it was.
  return loadDatabase();
}

bool Pexilo::saveWorkcellPoses(std_srvs::Empty::Request&, std_srvs::Empty::Response&)
{
  return saveDatabase();
}

bool Pexilo::loadDatabase()
{
  return pexilo::loadDatabase(dbPath, &database);
}

bool Pexilo::saveDatabase()
{
  return pexilo::saveDatabase(dbPath, database);
}

qrcode_msgs::WorkcellPose Pexilo::toWorkcellPose(const GridEntry& entry)
{
  qrcode_msgs::WorkcellPose pose;
  pose.header.seq = 0;
  // Each pose is stamped when converted and labelled with config.frame_id.
  pose.header.stamp = ros::Time::now();
  pose.header.frame_id = config.frame_id;
  pose.id = entry.id;
  pose.x = entry.x;
  pose.y = entry.y;
  pose.yaw = entry.yaw;
  return pose;
}

}  // namespace pexilo
