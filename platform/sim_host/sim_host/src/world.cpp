/*
 * Reads SDF text or a file with SDFormat into ModelDescriptions. Each model becomes a physics
 * Model at its pose, with its links at theirs, and keeps its <model> and <plugin> elements for the
 * host. Any error SDFormat reports fails the whole load and leaves models untouched.
 */
#include <sim_host/world.h>

#include <sdf/Link.hh>
#include <sdf/Model.hh>
#include <sdf/Root.hh>
#include <sdf/World.hh>

#include <sstream>

namespace sim_host
{
namespace
{
// Pose relative to the parent frame (the world for a model, the model for a link), following
// relative_to where the file uses it.
template <typename T>
ignition::math::Pose3d parentPose(const T& object)
{
  ignition::math::Pose3d pose;
  // If the pose cannot be resolved through its frames, the pose as written in the file is used.
  if (!object.SemanticPose().Resolve(pose).empty())
    return object.RawPose();
  return pose;
}

ModelDescription describe(const sdf::Model& model)
{
  std::vector<gazebo::physics::LinkPtr> links;
  for (uint64_t i = 0; i < model.LinkCount(); ++i)
  {
    const sdf::Link* link = model.LinkByIndex(i);
    // Link poses stay relative to the model, as Model::SetWorldState expects.
    links.push_back(std::make_shared<gazebo::physics::Link>(link->Name(), parentPose(*link)));
  }
  ModelDescription description;
  description.model = std::make_shared<gazebo::physics::Model>(model.Name(), parentPose(model), std::move(links));
  description.element = model.Element();
  const sdf::ElementPtr& element = description.element;
  // Only <plugin> children that exist are walked, in file order; a model without any gets an empty
  // list.
  if (element && element->HasElement("plugin"))
    for (sdf::ElementPtr plugin = element->GetElement("plugin"); plugin; plugin = plugin->GetNextElement("plugin"))
      description.plugins.push_back(plugin);
  return description;
}

bool collect(const sdf::Root& root, const sdf::Errors& errors, std::vector<ModelDescription>& models,
             std::string& error)
{
  if (!errors.empty())
  {
    std::ostringstream text;
    for (const sdf::Error& e : errors)
      text << e << "\n";
    error = text.str();
    return false;
  }
  models.clear();
  for (uint64_t w = 0; w < root.WorldCount(); ++w)
  {
    const sdf::World* world = root.WorldByIndex(w);
    for (uint64_t m = 0; m < world->ModelCount(); ++m)
      models.push_back(describe(*world->ModelByIndex(m)));
  }
  // Models of every world come first, in world and file order, then the root model that a model
  // file has.
  if (const sdf::Model* model = root.Model())
    models.push_back(describe(*model));
  return true;
}

}  // namespace

bool loadModels(const std::string& path, std::vector<ModelDescription>& models, std::string& error)
{
  sdf::Root root;
  const sdf::Errors errors = root.Load(path);
  // Load returns its errors instead of throwing; collect checks them before reading anything from
  // root.
  return collect(root, errors, models, error);
}

bool loadModelsFromString(const std::string& text, std::vector<ModelDescription>& models, std::string& error)
{
  sdf::Root root;
  const sdf::Errors errors = root.LoadSdfString(text);
  return collect(root, errors, models, error);
}

}  // namespace sim_host
