/*
 * Reads GPS settings from a model's plug-in element, converts the reference latitude and longitude
 * to UTM once, and then, on a ROS timer, turns the base_footprint link's world pose and velocity
 * into a fix, a UTM position, a heading and a velocity. Anything runs only if Load gets through:
 * its early returns come before the timer is created, and the name failure also leaves no node
 * handle. Each tick passes the shared reference_ to gpsStep, which can move it to a new zone, and
 * update publishes the four messages from that single result. The destructor stops the timer
 * before shutting down the node handle.
 */
#include <velkan_gazebo/gps_plugin.h>
#include <velkan_gazebo/utm.h>

#include <geometry_msgs/Vector3Stamped.h>
#include <sensor_msgs/NavSatFix.h>
#include <std_msgs/Float64.h>

namespace gazebo
{
namespace
{
// Reads a present element's value into `value`; a text that does not convert leaves it unchanged
// (SDFormat logs the conversion error).
template <typename T>
void readValue(const sdf::ElementPtr& sdf, const std::string& name, T& value)
{
  // Called only for elements already known to be present. A null value pointer leaves `value` as
  // it was.
  const sdf::ParamPtr param = sdf->GetElement(name)->GetValue();
  if (param)
    param->Get(value);
}

// A missing element keeps the caller's default in `value` and logs `warning`. A present one goes
// through readValue, so text that does not convert also keeps the default, but without this
// warning.
void readDouble(const sdf::ElementPtr& sdf, const std::string& name, double& value, const char* warning)
{
  if (sdf->HasElement(name))
    readValue(sdf, name, value);
  else
    ROS_WARN("%s", warning);
}
}  // namespace

GpsPlugin::~GpsPlugin()
{
  // Stopped first, so no further update call runs against a node handle that is being shut down.
  timer_.stop();
  if (node_handle_)
  {
    node_handle_->shutdown();
    node_handle_.reset();
  }
}

void GpsPlugin::Load(physics::ModelPtr model, sdf::ElementPtr sdf)
{
  ROS_INFO("Simulating GPS for model [%s]", model->GetName().c_str());

  // Both elements must be present. Otherwise Load returns before the link, node handle or timer
  // exist, so the plug-in stays idle and advertises nothing.
  if (!sdf->HasElement("ref_lat") || !sdf->HasElement("ref_lon"))
  {
    ROS_ERROR("[ref_lat] and [ref_lon] SDF elements not defined! GPS simulation won't work...");
    return;
  }
  double ref_lat = 0.0;
  double ref_lon = 0.0;
  readValue(sdf, "ref_lat", ref_lat);
  readValue(sdf, "ref_lon", ref_lon);
  // The conversions take whole zone numbers from these: a value outside their domain is undefined there.
  if (!(ref_lat >= -90.0 && ref_lat <= 90.0) || !velkan_gazebo::normalisableLongitude(ref_lon))
  {
    ROS_ERROR("[ref_lat] %g and [ref_lon] %g are not a finite latitude in [-90, 90] and a finite longitude! GPS "
              "simulation won't work...",
              ref_lat, ref_lon);
    return;
  }
  // The reference starts with origin (0, 0), so the world origin maps to this easting and
  // northing. For example, 45 N 9 E lies on zone 32's central meridian and gets an easting of
  // 500000 m.
  const velkan_gazebo::UtmPoint reference = velkan_gazebo::latLonToUtm(ref_lat, ref_lon);
  reference_.easting = reference.easting;
  reference_.northing = reference.northing;
  reference_.zone = reference.zone;

  // Looked up once. A missing link does not stop Load from advertising and starting the timer, but
  // update then returns at once on every tick.
  link_ = model->GetLink("base_footprint");
  if (!link_)
    ROS_WARN("base_footprint doesn't exist!");

  readDouble(sdf, "update_rate", update_rate_, "[update_rate] SDF element not defined! Defaulting to 1.0 sec");
  // Catches a bad value rather than a missing one, since a missing element has already left 1.0 in
  // place. For example, 0 or -2 fail the check and are replaced by 1.0.
  if (!velkan_gazebo::usableUpdateRate(update_rate_))
  {
    ROS_WARN("[update_rate] SDF element value %g is not a usable rate! Defaulting to 1.0 sec", update_rate_);
    update_rate_ = 1.0;
  }
  // Read with GetAsString, so the text is used as written.
  std::string link_name = "gps";
  if (sdf->HasElement("link_name"))
  {
    const sdf::ParamPtr param = sdf->GetElement("link_name")->GetValue();
    if (param)
      link_name = param->GetAsString();
  }
  else
  {
    ROS_WARN("[link_name] SDF element not defined! Defaulting to 'gps'");
  }
  readDouble(sdf, "ant_offset_x", antenna_.x, "[ant_offset_x] SDF element not defined! Defaulting to 0.0 meters");
  readDouble(sdf, "ant_offset_y", antenna_.y, "[ant_offset_y] SDF element not defined! Defaulting to 0.0 meters");
  readDouble(sdf, "ant_offset_z", antenna_.z, "[ant_offset_z] SDF element not defined! Defaulting to 0.0 meters");

  // A name that is not a valid ROS name would make the node handle throw out of Load.
  try
  {
    // The resulting namespace is "/<model>/<link_name>", for example "/runner/antenna".
    const ros::NodeHandle parent(model->GetName(), ros::M_string());
    node_handle_ = std::make_unique<ros::NodeHandle>(parent, link_name);
  }
  catch (const ros::InvalidNameException& e)
  {
    ROS_ERROR("Model name [%s] and link_name [%s] do not form a valid ROS namespace (%s)! GPS simulation won't "
              "work...",
              model->GetName().c_str(), link_name.c_str(), e.what());
    // Leaves the plug-in in the same state as the other failed paths: no link and no timer.
    link_.reset();
    return;
  }

  // Queue size 1 on each topic: only the newest message waits for a slow subscriber.
  fix_pub_ = node_handle_->advertise<sensor_msgs::NavSatFix>("fix", 1);
  vel_pub_ = node_handle_->advertise<geometry_msgs::Vector3Stamped>("vel", 1);
  heading_pub_ = node_handle_->advertise<std_msgs::Float64>("heading", 1);
  utm_pub_ = node_handle_->advertise<geometry_msgs::Vector3Stamped>("utm", 1);

  // The period is 1 / update_rate, so 10 Hz gives 0.1 s. The usableUpdateRate check above keeps
  // this Duration within its range.
  timer_ = node_handle_->createTimer(ros::Duration(1.0 / update_rate_), &GpsPlugin::update, this);
}

void GpsPlugin::update(const ros::TimerEvent& event)
{
  // Set only when Load found base_footprint and also built the node handle.
  if (!link_)
    return;

  // The velocity is taken at the link origin (zero offset). gpsStep may rewrite reference_ during
  // this call.
  const velkan_gazebo::GpsOutput out =
      velkan_gazebo::gpsStep(reference_, antenna_, link_->WorldPose(), link_->WorldLinearVel(ignition::math::Vector3d::Zero));
  if (!out.valid)
  {
    // Throttled per plug-in: a throttle per call site would let one model's warnings hide another's.
    const ros::SteadyTime now = ros::SteadyTime::now();
    // At 50 steps a second with an off-grid pose, this logs at the first step and then at most
    // once per second, counted separately for each plug-in instance.
    if (last_pose_warning_.isZero() || now - last_pose_warning_ >= ros::WallDuration(1.0))
    {
      last_pose_warning_ = now;
      ROS_WARN("[GPS Simulation] Pose of %s is not finite or lies off the UTM grid; nothing published",
               node_handle_->getNamespace().c_str());
    }
    return;
  }
  // reference_.zone already names the new zone, while this step's UTM output is still in the zone
  // the step started in.
  if (out.rezoned)
    ROS_INFO("[GPS Simulation] Vehicle moved to UTM zone %s", reference_.zone.c_str());

  std_msgs::Header header;
  header.seq = 0;
  // Stamped with the timer event's real time, not simulation time. The fix, utm and vel messages
  // share this header; the heading message carries none.
  header.stamp = event.current_real;

  sensor_msgs::NavSatFix fix;
  fix.header = header;
  fix.status.status = sensor_msgs::NavSatStatus::STATUS_FIX;
  fix.status.service = 0;
  fix.latitude = out.latitude;
  fix.longitude = out.longitude;
  // Always 0 here; the antenna height goes only into the UTM z.
  fix.altitude = 0.0;
  fix.position_covariance_type = sensor_msgs::NavSatFix::COVARIANCE_TYPE_UNKNOWN;
  fix_pub_.publish(fix);

  geometry_msgs::Vector3Stamped utm;
  utm.header = header;
  utm.vector.x = out.utm.X();
  utm.vector.y = out.utm.Y();
  utm.vector.z = out.utm.Z();
  utm_pub_.publish(utm);

  std_msgs::Float64 heading;
  heading.data = out.heading;
  heading_pub_.publish(heading);

  geometry_msgs::Vector3Stamped vel;
  vel.header = header;
  vel.vector.x = out.velocity.X();
  vel.vector.y = out.velocity.Y();
  vel.vector.z = out.velocity.Z();
  vel_pub_.publish(vel);
}

}  // namespace gazebo

// Each call returns a new GpsPlugin.
gazebo::ModelPlugin* RegisterPlugin()
{
  return new gazebo::GpsPlugin();
}
