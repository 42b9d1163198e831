// Reading the models of a world file, or a single model file, with SDFormat.
#pragma once

#include <sim_host/physics.h>

#include <sdf/Element.hh>

#include <string>
#include <vector>

namespace sim_host
{
struct ModelDescription
{
  gazebo::physics::ModelPtr model;       // at its pose, with its links at theirs
  sdf::ElementPtr element;                // the <model> element, which keeps its children alive
  std::vector<sdf::ElementPtr> plugins;  // its <plugin> elements, in file order
};

// Fills `models` from the file: every model of every world, or the one model of a model file.
// Returns false with SDFormat's error text when the file cannot be read.
bool loadModels(const std::string& path, std::vector<ModelDescription>& models, std::string& error);

// As loadModels, from SDF text.
bool loadModelsFromString(const std::string& text, std::vector<ModelDescription>& models, std::string& error);

}  // namespace sim_host
