#ifndef PEXILO_PEXILO_H
#define PEXILO_PEXILO_H

#include <string>
#include <vector>

#include <boost/thread/mutex.hpp>
#include <dynamic_reconfigure/server.h>
#include <qrcode_msgs/GetWorkcellPoses.h>
#include <qrcode_msgs/QRCodeArray.h>
#include <qrcode_msgs/SetWorkcellPose.h>
#include <qrcode_msgs/WorkcellPose.h>
#include <ros/ros.h>
#include <std_srvs/Empty.h>
#include <tf/transform_broadcaster.h>
#include <tf/transform_listener.h>
#include <visualization_msgs/MarkerArray.h>

#include <pexilo/QRLocalizeConfig.h>
#include <pexilo/qr_text.h>
#include <pexilo/workcell_db.h>

namespace pexilo
{

// QR-code localisation: turns QR-code detections on surveyed workcells into absolute poses,
// odometry and transforms, and owns the workcell database with its services.
// Built from a public and a private node handle; every callback runs on their callback queue.
class Pexilo
{
public:
  // Parsed text of one code; the text forms, the workcell lookup and the estimation are the free
  // functions of qr_text.h and pose_estimation.h.
  using GridInfo = pexilo::GridInfo;

  Pexilo(ros::NodeHandle node, ros::NodeHandle priv);
  ~Pexilo();

  Pexilo(const Pexilo&) = delete;
  Pexilo& operator=(const Pexilo&) = delete;

  // Subscribes "qrcodes" while an output needs it and (re)publishes the "cells" markers.
  void connectCb();
  void reconfig(QRLocalizeConfig& config, uint32_t level);
  // Broadcasts the transform of every workcell's grid.
  void timerCallback(const ros::TimerEvent& event);
  // Appends one grid marker per workcell, with the workcell's index as marker id.
  void createVisualization(visualization_msgs::MarkerArray& out);

  void recvQRCode(const qrcode_msgs::QRCodeArray::ConstPtr& msg);

  bool setWorkcellPose(qrcode_msgs::SetWorkcellPose::Request& req, qrcode_msgs::SetWorkcellPose::Response& res);
  bool getWorkcellPoses(qrcode_msgs::GetWorkcellPoses::Request& req, qrcode_msgs::GetWorkcellPoses::Response& res);
  bool loadWorkcellPoses(std_srvs::Empty::Request& req, std_srvs::Empty::Response& res);
  bool saveWorkcellPoses(std_srvs::Empty::Request& req, std_srvs::Empty::Response& res);
  qrcode_msgs::WorkcellPose toWorkcellPose(const GridEntry& entry);

  bool loadDatabase();
  bool saveDatabase();

private:
  QRLocalizeConfig config;
  std::string dbPath;
  dynamic_reconfigure::Server<QRLocalizeConfig> reconfigServer;
  ros::Timer gridTimer;
  std::vector<GridEntry> database;
  ros::ServiceServer getWorkcellPosesSrv;
  ros::ServiceServer setWorkcellPoseSrv;
  ros::ServiceServer saveWorkcellPosesSrv;
  ros::ServiceServer loadWorkcellPosesSrv;
  ros::Subscriber qrcodeSub;
  boost::mutex connectMutex;
  ros::NodeHandle nodeHandle;
  ros::Publisher posePub;
  ros::Publisher odomPub;
  ros::Publisher cellsPub;
  tf::TransformListener listener;
  tf::TransformBroadcaster broadcaster;
};

}  // namespace pexilo

#endif  // PEXILO_PEXILO_H
