// Front camera of the simulated car: renders the road of the plug-in's <centerline> and <lane_width>
// from the car's current pose into "<model>/front_camera/image_rect_color" (bgr8) with its
// "<model>/front_camera/camera_info" at 20 Hz, and holds the camera's fixed optical frame under the
// car's ground frame on "/tf_static".
#include "plugin_common.h"

#include <sim_car/front_camera.h>
#include <sim_car/plugin_support.h>
#include <sim_host/model_plugin.h>

#include <Eigen/Geometry>
#include <geometry_msgs/TransformStamped.h>
#include <sensor_msgs/CameraInfo.h>
#include <sensor_msgs/Image.h>
#include <sensor_msgs/image_encodings.h>
#include <tf2_ros/static_transform_broadcaster.h>

#include <stdexcept>

namespace gazebo
{
namespace
{
constexpr double kFrameRate = 20.0;

// Static transform from the car's ground frame to the optical frame, built from the same mount
// pose the renderer projects with.
geometry_msgs::TransformStamped mountTransform(const sim_car::CameraMount& mount)
{
  const Eigen::Isometry3d pose = mount.opticalInBase();
  const Eigen::Quaterniond rotation(pose.rotation());
  geometry_msgs::TransformStamped transform;
  // Stamped at load; the static broadcaster latches it, so it is sent only once.
  transform.header.stamp = ros::Time::now();
  transform.header.frame_id = sim_car::kBaseFrame;
  transform.child_frame_id = sim_car::kCameraOpticalFrame;
  transform.transform.translation.x = pose.translation().x();
  transform.transform.translation.y = pose.translation().y();
  transform.transform.translation.z = pose.translation().z();
  transform.transform.rotation.x = rotation.x();
  transform.transform.rotation.y = rotation.y();
  transform.transform.rotation.z = rotation.z();
  transform.transform.rotation.w = rotation.w();
  return transform;
}
}  // namespace

class FrontCameraPlugin : public ModelPlugin
{
public:
  // Stops the timer before shutting the node down, so no capture runs during teardown; node_ stays
  // null when Load gave up early.
  ~FrontCameraPlugin() override
  {
    timer_.stop();
    if (node_)
      node_->shutdown();
  }

  void Load(physics::ModelPtr model, sdf::ElementPtr sdf) override
  {
    // Without a road the plug-in returns before any node, publisher or timer exists, and stays
    // idle.
    if (!sdf->HasElement("centerline"))
    {
      ROS_ERROR("Front camera of model [%s]: [centerline] SDF element not defined! No images", model->GetName().c_str());
      return;
    }
    std::shared_ptr<const sim_car::Road> road;
    try
    {
      // A missing lane_width element yields empty text and so the default width.
      road = sim_car::roadFromText(sim_car::elementText(sdf, "centerline"), sim_car::elementText(sdf, "lane_width"));
    }
    catch (const std::invalid_argument& e)
    {
      ROS_ERROR("Front camera of model [%s]: bad road in the SDF (%s)! No images", model->GetName().c_str(), e.what());
      return;
    }
    node_ = sim_car::modelNodeHandle(*model, "Front camera");
    if (!node_)
      return;

    model_ = model;
    // May be null; basePose then falls back to the model's own pose.
    base_ = model->GetLink("base_footprint");
    // Built once, because the per-pixel ray tracing and the grid are the costly part and every
    // frame reuses them.
    renderer_ = std::make_unique<sim_car::FrontCameraRenderer>(road);
    info_ = renderer_->mount().cameraInfo();
    image_pub_ = node_->advertise<sensor_msgs::Image>("front_camera/image_rect_color", 1);
    info_pub_ = node_->advertise<sensor_msgs::CameraInfo>("front_camera/camera_info", 1);
    mount_broadcaster_ = std::make_unique<tf2_ros::StaticTransformBroadcaster>();
    mount_broadcaster_->sendTransform(mountTransform(renderer_->mount()));
    timer_ = node_->createTimer(ros::Duration(1.0 / kFrameRate), &FrontCameraPlugin::capture, this);
  }

private:
  void capture(const ros::TimerEvent& event)
  {
    const ignition::math::Pose3d pose = sim_car::basePose(*model_, base_);
    const sim_car::CameraMount& mount = renderer_->mount();

    // The calibration goes first: a reader that has no calibration yet drops the image.
    info_.header.stamp = event.current_real;
    info_pub_.publish(info_);
    // The calibration goes out on every tick; the image is rendered only when someone subscribes.
    if (image_pub_.getNumSubscribers() > 0)
    {
      sensor_msgs::ImagePtr image(new sensor_msgs::Image);
      // The shared header gives image and calibration the same stamp and frame, so the two can be
      // paired by stamp.
      image->header = info_.header;
      image->width = mount.width;
      image->height = mount.height;
      image->encoding = sensor_msgs::image_encodings::BGR8;
      // Tightly packed bgr8 rows, so the wrapped buffer has exactly the size and type render draws
      // into in place.
      image->step = 3 * mount.width;
      image->data.resize(image->step * image->height);
      cv::Mat pixels(mount.height, mount.width, CV_8UC3, image->data.data(), image->step);
      // Only x, y and yaw reach the renderer; the ground is flat, so the car's height, roll and
      // pitch are ignored.
      renderer_->render({ pose.Pos().X(), pose.Pos().Y(), pose.Rot().Yaw() }, pixels);
      image_pub_.publish(image);
    }
  }

  std::unique_ptr<ros::NodeHandle> node_;
  physics::ModelPtr model_;
  physics::LinkPtr base_;
  std::unique_ptr<sim_car::FrontCameraRenderer> renderer_;
  sensor_msgs::CameraInfo info_;
  ros::Publisher image_pub_;
  ros::Publisher info_pub_;
  std::unique_ptr<tf2_ros::StaticTransformBroadcaster> mount_broadcaster_;
  ros::Timer timer_;
};

}  // namespace gazebo

// Entry point the simulator host calls to create the plug-in.
extern "C" gazebo::ModelPlugin* RegisterPlugin()
{
  return new gazebo::FrontCameraPlugin();
}
