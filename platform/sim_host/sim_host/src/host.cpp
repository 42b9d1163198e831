/*
 * Runs the loaded models. Each model gets a cmd_vel subscriber that stores the latest finite
 * planar command, and its plug-ins are created from their libraries and loaded in file order. run
 * alternates two jobs on the calling thread: fixed-rate kinematic steps, which move each model and
 * its links by the stored command, and servicing the global callback queue. Plug-ins must go
 * before their libraries are unloaded.
 */
#include <sim_host/host.h>

#include <ros/callback_queue.h>

#include <algorithm>
#include <cstdlib>

namespace sim_host
{
Host::Host(std::vector<ModelDescription> models, double rate_hz) : rate_hz_(rate_hz)
{
  for (ModelDescription& description : models)
  {
    // Each MovingModel lives behind its own pointer, so the reference the cmd_vel callback
    // captures stays valid while models_ grows.
    models_.push_back(std::make_unique<MovingModel>());
    MovingModel& model = *models_.back();
    model.description = std::move(description);
    subscribe(model);
    for (const sdf::ElementPtr& element : model.description.plugins)
      loadPlugin(model.description.model, element);
  }
}

Host::~Host()
{
  // Needed here: libraries_ is declared after plugins_, so member destruction alone would unload
  // the libraries before the plug-ins whose code they hold.
  releasePlugins();
  libraries_.clear();
}

void Host::subscribe(MovingModel& model)
{
  const std::string topic = "/" + model.description.model->GetName() + "/cmd_vel";
  try
  {
    ros::NodeHandle node;
    // Queue size 1: only the newest unhandled command is kept, older ones are dropped.
    model.cmd_vel = node.subscribe<geometry_msgs::Twist>(
        topic, 1, [&model, topic](const geometry_msgs::TwistConstPtr& msg) {
          PlanarTwist twist;
          if (!planarTwistOf(ignition::math::Vector3d(msg->linear.x, msg->linear.y, msg->linear.z),
                             ignition::math::Vector3d(msg->angular.x, msg->angular.y, msg->angular.z), twist))
          {
            // Throttled per model, so that one flooding sender cannot hide another model's warnings.
            const ros::SteadyTime now = ros::SteadyTime::now();
            if (model.last_rejection_warning.isZero() || now - model.last_rejection_warning >= ros::WallDuration(1.0))
            {
              model.last_rejection_warning = now;
              ROS_WARN("Ignoring a command on %s that is not finite; the model keeps its last command",
                       topic.c_str());
            }
            return;
          }
          std::lock_guard<std::mutex> lock(model.mutex);
          model.twist = twist;
        });
  }
  catch (const ros::InvalidNameException& e)
  {
    // The model is still stepped, standing still with its zero twist.
    ROS_ERROR("Model [%s] cannot be driven: %s is not a valid ROS name (%s)",
              model.description.model->GetName().c_str(), topic.c_str(), e.what());
  }
}

void Host::loadPlugin(const gazebo::physics::ModelPtr& model, const sdf::ElementPtr& element)
{
  const sdf::ParamPtr name_attribute = element->GetAttribute("name");
  const sdf::ParamPtr file_attribute = element->GetAttribute("filename");
  const std::string name = name_attribute ? name_attribute->GetAsString() : "";
  const std::string filename = file_attribute ? file_attribute->GetAsString() : "";
  // An unset GAZEBO_PLUGIN_PATH is searched as an empty path, leaving the lookup to the dynamic
  // loader.
  const char* search_path = std::getenv("GAZEBO_PLUGIN_PATH");

  std::string error;
  std::shared_ptr<PluginLibrary> library = PluginLibrary::open(filename, search_path ? search_path : "", error);
  if (!library)
  {
    ROS_ERROR("Cannot load plug-in [%s] of model [%s] from library [%s]: %s", name.c_str(), model->GetName().c_str(),
              filename.c_str(), error.c_str());
    return;
  }
  std::unique_ptr<gazebo::ModelPlugin> plugin;
  const char* stage = "RegisterPlugin";
  std::string failure;
  try
  {
    plugin = library->create();
    if (!plugin)
    {
      ROS_ERROR("Library [%s] made no plug-in [%s] for model [%s]", library->path().c_str(), name.c_str(),
                model->GetName().c_str());
      return;
    }
    // Kept from before Load, so the library stays loaded while any of its code may still run, even
    // if this plug-in is dropped below.
    libraries_.push_back(library);
    stage = "Load";
    plugin->Load(model, element);
    stage = "Init";
    plugin->Init();
    plugins_.push_back(std::move(plugin));
    return;
  }
  catch (const std::exception& e)
  {
    failure = e.what();
  }
  catch (...)
  {
    failure = "an exception that is not a std::exception";
  }
  ROS_ERROR("Plug-in [%s] of model [%s] from library [%s] threw in %s and is dropped: %s", name.c_str(),
            model->GetName().c_str(), library->path().c_str(), stage, failure.c_str());
  // Its destructor is code of the library, which `library` still holds open here.
  plugin.reset();
}

void Host::releasePlugins()
{
  // Popping from the back destroys plug-ins in reverse load order. A second call finds none and
  // only shuts the subscribers down again.
  while (!plugins_.empty())
    plugins_.pop_back();
  for (std::unique_ptr<MovingModel>& model : models_)
    model->cmd_vel.shutdown();
}

void Host::step(double dt)
{
  for (std::unique_ptr<MovingModel>& model : models_)
  {
    PlanarTwist twist;
    {
      std::lock_guard<std::mutex> lock(model->mutex);
      // Copied under the lock so that a callback replacing the twist cannot leave step with a
      // half-written one.
      twist = model->twist;
    }
    const gazebo::physics::ModelPtr& body = model->description.model;
    // The velocities are taken at the new pose, so they match the heading the model ends the step
    // with.
    const ignition::math::Pose3d pose = integrate(body->WorldPose(), twist, dt);
    body->SetWorldState(pose, worldLinearVelocity(pose, twist), worldAngularVelocity(twist));
  }
}

void Host::run(const std::atomic<bool>& stop)
{
  ros::CallbackQueue* queue = ros::getGlobalCallbackQueue();
  const ros::WallDuration period(1.0 / rate_hz_);
  ros::SteadyTime last = ros::SteadyTime::now();
  ros::SteadyTime next = last + period;
  while (ros::ok() && !stop)
  {
    const ros::SteadyTime now = ros::SteadyTime::now();
    if (now >= next)
    {
      // dt is the time actually elapsed, not the nominal period, so a late step covers the whole
      // gap.
      step((now - last).toSec());
      last = now;
      next += period;
      // Once more than a period behind, the schedule restarts from now rather than firing catch-up
      // steps. Example at 100 Hz: if now lands 40 ms past next, next += 0.01 is still in the past,
      // so next becomes now + 10 ms.
      if (next <= now)
        next = now + period;
    }
    // Short waits keep the stop flag and the next step close.
    const ros::WallDuration wait =
        std::min(ros::WallDuration(std::max(0.0, (next - ros::SteadyTime::now()).toSec())), ros::WallDuration(0.05));
    // Waits up to wait for callbacks, then runs those queued, plug-in timers and subscriptions
    // included.
    queue->callAvailable(wait);
  }
}

}  // namespace sim_host
