// Models, links, poses and plug-in elements read from world and model files.
#include <sim_host/world.h>

#include <gtest/gtest.h>

#include <cmath>

namespace sim_host
{
namespace
{
TEST(LoadModels, WorldWithModelsLinksAndPlugins)
{
  const std::string world = R"(<?xml version="1.0"?>
<sdf version="1.6"><world name="w">
  <model name="car">
    <pose>1 2 0 0 0 1.5707963267948966</pose>
    <link name="base_footprint"/>
    <link name="camera"><pose>0.5 0 1 0 0 0</pose></link>
    <plugin name="gps" filename="libsorvin.so"><ref_lat>45</ref_lat><link_name>gps</link_name></plugin>
    <plugin name="other" filename="libother.so"/>
  </model>
  <model name="cone"><pose>5 0 0 0 0 0</pose><link name="body"/></model>
</world></sdf>)";
  std::vector<ModelDescription> models;
  std::string error;
  ASSERT_TRUE(loadModelsFromString(world, models, error)) << error;
  ASSERT_EQ(2u, models.size());

  const ModelDescription& car = models[0];
  EXPECT_EQ("car", car.model->GetName());
  ASSERT_TRUE(car.model->GetLink("base_footprint"));
  const auto camera = car.model->GetLink("camera");
  ASSERT_TRUE(camera);
  // The camera's offset (0.5, 0, 1), turned by the model's yaw of pi/2, becomes (0, 0.5, 1); added
  // to the model's (1, 2, 0) it gives (1, 2.5, 1).
  EXPECT_NEAR(1.0, camera->WorldPose().Pos().X(), 1e-9);
  EXPECT_NEAR(2.5, camera->WorldPose().Pos().Y(), 1e-9);
  EXPECT_NEAR(1.0, camera->WorldPose().Pos().Z(), 1e-9);
  // Plug-in elements are kept in the order they appear in the model.
  ASSERT_EQ(2u, car.plugins.size());
  EXPECT_EQ("libsorvin.so", car.plugins[0]->GetAttribute("filename")->GetAsString());
  EXPECT_EQ("libother.so", car.plugins[1]->GetAttribute("filename")->GetAsString());
  double ref_lat = 0.0;
  ASSERT_TRUE(car.plugins[0]->HasElement("ref_lat"));
  // Get parses the element's text into the double and reports whether it could.
  EXPECT_TRUE(car.plugins[0]->GetElement("ref_lat")->GetValue()->Get(ref_lat));
  EXPECT_DOUBLE_EQ(45.0, ref_lat);
  EXPECT_EQ("gps", car.plugins[0]->GetElement("link_name")->GetValue()->GetAsString());
  // An element absent from the plug-in is reported as absent rather than given a default.
  EXPECT_FALSE(car.plugins[0]->HasElement("ref_lon"));

  EXPECT_EQ("cone", models[1].model->GetName());
  // The cone has only a link named body, so asking for base_footprint gives an empty pointer.
  EXPECT_FALSE(models[1].model->GetLink("base_footprint"));
  EXPECT_TRUE(models[1].plugins.empty());
}

TEST(LoadModels, SingleModelFile)
{
  std::vector<ModelDescription> models;
  std::string error;
  // A file holding a model with no world around it still yields that model.
  ASSERT_TRUE(loadModelsFromString(R"(<sdf version="1.6"><model name="solo"><link name="base_footprint"/></model></sdf>)",
                                   models, error))
      << error;
  ASSERT_EQ(1u, models.size());
  EXPECT_EQ("solo", models[0].model->GetName());
}

TEST(LoadModels, UnreadableFilesGiveSdformatsErrors)
{
  std::vector<ModelDescription> models;
  std::string error;
  // A path that cannot be read fails with an error message.
  EXPECT_FALSE(loadModels("/nonexistent/world.sdf", models, error));
  EXPECT_FALSE(error.empty());
  // Cleared so that the next check shows the string-loading call wrote an error of its own.
  error.clear();
  // The XML breaks off inside the model, so parsing fails.
  EXPECT_FALSE(loadModelsFromString("<sdf version='1.6'><world name='w'><model name='m'>", models, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace sim_host
