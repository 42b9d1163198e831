// What a model plug-in library offers the host. The library exports
//   extern "C" gazebo::ModelPlugin* RegisterPlugin();
// which returns a new plug-in object; the host owns it, calls Load (model and the <plugin> element)
// and Init once, and deletes it before ROS shuts down and before the library is unloaded. ROS is
// initialised when Load runs, and the host services the global callback queue, so plug-ins create
// their timers and subscriptions on ordinary node handles and never spin.
#pragma once

#include <sim_host/physics.h>

#include <sdf/Element.hh>

namespace gazebo
{
class ModelPlugin
{
public:
  virtual ~ModelPlugin() = default;
  virtual void Load(physics::ModelPtr model, sdf::ElementPtr sdf) = 0;
  virtual void Init()
  {
  }
  virtual void Reset()
  {
  }
};

}  // namespace gazebo

// Name and type of the entry point the host looks up in a plug-in library.
#define SIM_HOST_PLUGIN_ENTRY_POINT "RegisterPlugin"
using RegisterPluginFunction = gazebo::ModelPlugin* (*)();
