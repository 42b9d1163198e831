// Behaviour of the generated BaseServoConfig that the reconfigure server relies on.
#include <gtest/gtest.h>

#include <ros/console.h>
#include <ros/ros.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <test_support/rostest_main.h>

#include "orbek_servo/BaseServoConfig.h"

namespace
{
using orbek_servo::BaseServoConfig;

// One row of the parameter table; field points into BaseServoConfig so that the default, min and
// max configs can all be read with the same row.
struct Row
{
  const char* name;
  double BaseServoConfig::*field;
  const char* description;
  double dflt, min, max;
};

// Order matters: the description and message tests compare by index, so these rows must follow the
// config's own parameter order.
const Row kTable[] = {
  { "kx", &BaseServoConfig::kx, "Lyap control gain", 1.5, 0.1, 10.0 },
  { "ky", &BaseServoConfig::ky, "Lyap control gain", 1.5, 0.1, 10.0 },
  { "kpsi", &BaseServoConfig::kpsi, "Lyap control gain", 1.5, 0.1, 10.0 },
  { "min_v", &BaseServoConfig::min_v, "minimum speed", 0.02, 0.0, 0.1 },
  { "min_pdot", &BaseServoConfig::min_pdot, "minimum yaw rate", 0.03, 0.0, 0.1 },
  { "max_v", &BaseServoConfig::max_v, "maximum speed", 0.3, 0.0, 1.0 },
  { "max_pdot", &BaseServoConfig::max_pdot, "maximum yaw_rate", 0.5, 0.0, 1.0 },
  { "lat_accel_limit", &BaseServoConfig::lat_accel_limit, "lateral accel limit", 0.1, 0.0, 1.0 },
  { "rot_accel_limit", &BaseServoConfig::rot_accel_limit, "rotation accel limit", 0.5, 0.0, 1.0 },
  { "pos_tolerance", &BaseServoConfig::pos_tolerance, "goal tolerance", 0.02, 0.0, 0.05 },
  { "angle_tolerance", &BaseServoConfig::angle_tolerance, "goal tolerance", 0.02, 0.0, 0.1 },
};

// Collects every console line while registered.
class CapturingAppender : public ros::console::LogAppender
{
public:
  // Registration lasts exactly as long as the object, so the captured lines are those logged
  // within its scope.
  CapturingAppender() { ros::console::register_appender(this); }
  ~CapturingAppender() override { ros::console::deregister_appender(this); }

  void log(ros::console::Level level, const char* str, const char*, const char*, int) override
  {
    lines.emplace_back(level, str);
  }

  std::vector<std::pair<ros::console::Level, std::string>> lines;
};

void addDouble(dynamic_reconfigure::Config& msg, const std::string& name, double value)
{
  dynamic_reconfigure::DoubleParameter p;
  p.name = name;
  p.value = value;
  msg.doubles.push_back(p);
}

// Holds one double per table row, all with the same value, so every known name appears exactly
// once.
dynamic_reconfigure::Config fullMessage(double value)
{
  dynamic_reconfigure::Config msg;
  for (const auto& row : kTable)
    addDouble(msg, row.name, value);
  return msg;
}

// Must be the first __fromServer__ of this process: the group state is set on that call only.
TEST(BaseServoConfig, FromServerReadsTypedParametersAndSetsGroupStateOnce)
{
  // Also relies on gtest running tests in definition order. The parameters set below each test one
  // path of the read: valid, out of range, wrong type and missing.
  ros::NodeHandle nh("~/from_server");
  nh.setParam("kx", 2.5);
  nh.setParam("max_v", 7.0);          // out of range: read as it is, clamped later
  nh.setParam("ky", std::string("fast"));  // wrong type: keeps the value
  nh.deleteParam("kpsi");

  BaseServoConfig first = BaseServoConfig::__getDefault__();
  first.groups.state = false;
  // Values are taken as read, without clamping; ky keeps its default because the stored string is
  // not a double, and kpsi because it is absent.
  first.__fromServer__(nh);
  EXPECT_EQ(2.5, first.kx);
  EXPECT_EQ(7.0, first.max_v);
  EXPECT_EQ(1.5, first.ky);
  EXPECT_EQ(1.5, first.kpsi);
  EXPECT_TRUE(first.groups.state);
  // Clamping is a separate step: 7.0 is pulled down to the table's max of 1.0.
  first.__clamp__();
  EXPECT_EQ(1.0, first.max_v);

  BaseServoConfig second = BaseServoConfig::__getDefault__();
  second.groups.state = false;
  // The same parameters are read again, but the group state stays false on this second call.
  second.__fromServer__(nh);
  EXPECT_EQ(2.5, second.kx);
  EXPECT_FALSE(second.groups.state);

  // Written back and read again unchanged.
  first.kpsi = 3.25;
  first.__toServer__(nh);
  double kpsi = 0.0;
  ASSERT_TRUE(nh.getParam("kpsi", kpsi));
  EXPECT_EQ(3.25, kpsi);
}

TEST(BaseServoConfig, TableOrderDescriptionsAndRanges)
{
  // The parameter descriptions must match the table row by row in name, type, level, description,
  // edit method and range.
  const auto& params = BaseServoConfig::__getParamDescriptions__();
  ASSERT_EQ(std::size(kTable), params.size());
  const BaseServoConfig& dflt = BaseServoConfig::__getDefault__();
  const BaseServoConfig& min = BaseServoConfig::__getMin__();
  const BaseServoConfig& max = BaseServoConfig::__getMax__();
  for (size_t i = 0; i < params.size(); ++i)
  {
    const Row& row = kTable[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.name, params[i]->name);
    EXPECT_EQ("double", params[i]->type);
    EXPECT_EQ(0u, params[i]->level);
    EXPECT_EQ(row.description, params[i]->description);
    EXPECT_EQ("", params[i]->edit_method);
    EXPECT_EQ(row.dflt, dflt.*row.field);
    EXPECT_EQ(row.min, min.*row.field);
    EXPECT_EQ(row.max, max.*row.field);
  }

  // A single Default group, its own parent with id 0 and active, holds every parameter.
  const auto& groups = BaseServoConfig::__getGroupDescriptions__();
  ASSERT_EQ(1u, groups.size());
  EXPECT_EQ("Default", groups[0]->name);
  EXPECT_EQ("", groups[0]->type);
  EXPECT_EQ(0, groups[0]->id);
  EXPECT_EQ(0, groups[0]->parent);
  EXPECT_TRUE(groups[0]->state);
  EXPECT_EQ(std::size(kTable), groups[0]->parameters.size());

  // The description message carries the same parameters in the same order, kx first with its max
  // of 10.
  const auto& description = BaseServoConfig::__getDescriptionMessage__();
  ASSERT_EQ(std::size(kTable), description.dflt.doubles.size());
  EXPECT_EQ("kx", description.max.doubles[0].name);
  EXPECT_EQ(10.0, description.max.doubles[0].value);
}

TEST(BaseServoConfig, ClampsEveryParameterIntoItsRange)
{
  for (const Row& row : kTable)
  {
    SCOPED_TRACE(row.name);
    struct Case
    {
      double in, out;
    } cases[] = { { row.max + 1.0, row.max }, { row.min - 1.0, row.min }, { row.dflt, row.dflt } };
    // A value above max is pulled to max, one below min is pulled to min, and the default is left
    // alone; for kx, 11 becomes 10 and -0.9 becomes 0.1.
    for (const auto& c : cases)
    {
      BaseServoConfig config = BaseServoConfig::__getDefault__();
      config.*row.field = c.in;
      config.__clamp__();
      EXPECT_EQ(c.out, config.*row.field);
    }
  }
}

TEST(BaseServoConfig, LevelOfAChangeCountsNaNAsDifferent)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  BaseServoConfig a = BaseServoConfig::__getDefault__();
  BaseServoConfig b = a;

  // A description of the generated shape with a non-zero level, bound to kx.
  const BaseServoConfig::ParamDescription<double> kx_level4("kx", "double", 4, "Lyap control gain", "",
                                                            &BaseServoConfig::kx);
  uint32_t level = 0;
  // calcLevel ORs the description's level in when the field differs; equal defaults leave 0.
  kx_level4.calcLevel(level, a, b);
  EXPECT_EQ(0u, level);
  a.kx = nan;
  b.kx = nan;
  // NaN never compares equal, so the same NaN on both sides still counts as a change and adds
  // level 4.
  kx_level4.calcLevel(level, a, b);
  EXPECT_EQ(4u, level);

  // The servo's own table changes everything at level 0.
  EXPECT_EQ(0u, a.__level__(b));
}

TEST(BaseServoConfig, MessageRoundTripKeepsValuesAndGroupState)
{
  BaseServoConfig config = BaseServoConfig::__getDefault__();
  config.kpsi = 4.0;
  config.groups.state = false;
  dynamic_reconfigure::Config msg;
  // Doubles come out in table order, so kpsi is at index 2, followed by one Default group carrying
  // the state.
  config.__toMessage__(msg);
  ASSERT_EQ(std::size(kTable), msg.doubles.size());
  EXPECT_EQ("kpsi", msg.doubles[2].name);
  ASSERT_EQ(1u, msg.groups.size());
  EXPECT_EQ("Default", msg.groups[0].name);
  EXPECT_FALSE(msg.groups[0].state);

  BaseServoConfig decoded = BaseServoConfig::__getDefault__();
  // Decoding restores both the changed value and the group state.
  EXPECT_TRUE(decoded.__fromMessage__(msg));
  EXPECT_EQ(4.0, decoded.kpsi);
  EXPECT_FALSE(decoded.groups.state);
}

TEST(BaseServoConfig, FromMessageReportsUnexpectedParametersAndKeepsTheKnownOnes)
{
  // Captures console lines for the rest of this test.
  CapturingAppender appender;

  BaseServoConfig config = BaseServoConfig::__getDefault__();
  dynamic_reconfigure::Config full = fullMessage(0.07);
  EXPECT_TRUE(config.__fromMessage__(full));
  EXPECT_TRUE(appender.lines.empty());

  dynamic_reconfigure::Config partial;
  addDouble(partial, "max_v", 0.6);
  // Names absent from a message keep their current values, so kx stays at the 0.07 set by the full
  // message.
  EXPECT_TRUE(config.__fromMessage__(partial));
  EXPECT_EQ(0.6, config.max_v);
  EXPECT_EQ(0.07, config.kx);

  dynamic_reconfigure::Config msg;
  addDouble(msg, "kx", 3.0);
  addDouble(msg, "bogus", 1.0);
  dynamic_reconfigure::BoolParameter flag;
  flag.name = "flag";
  msg.bools.push_back(flag);
  dynamic_reconfigure::IntParameter count;
  count.name = "count";
  msg.ints.push_back(count);
  dynamic_reconfigure::StrParameter label;
  label.name = "label";
  msg.strs.push_back(label);

  // An unknown name makes the call return false, yet the known kx is still applied. The error then
  // lists every parameter of the message by type, known ones included, with each line at Error
  // level.
  EXPECT_FALSE(config.__fromMessage__(msg));
  EXPECT_EQ(3.0, config.kx);
  const std::vector<std::string> expected = {
    "BaseServoConfig::__fromMessage__ called with an unexpected parameter.",
    "Booleans:", "  flag", "Integers:", "  count", "Doubles:", "  kx", "  bogus", "Strings:", "  label",
  };
  ASSERT_EQ(expected.size(), appender.lines.size());
  for (size_t i = 0; i < expected.size(); ++i)
  {
    EXPECT_EQ(ros::console::levels::Error, appender.lines[i].first);
    EXPECT_EQ(expected[i], appender.lines[i].second);
  }

  // A known name given twice is as unexpected as an unknown one.
  dynamic_reconfigure::Config twice;
  addDouble(twice, "ky", 2.0);
  addDouble(twice, "ky", 3.0);
  appender.lines.clear();
  EXPECT_FALSE(config.__fromMessage__(twice));
  // The first of the two values is the one kept.
  EXPECT_EQ(2.0, config.ky);
  EXPECT_EQ(7u, appender.lines.size());  // error text, four headers, ky twice

  // The report goes to this package's logger.
  appender.lines.clear();
  // Raising only this package's logger to Fatal hides the report, which shows where it is logged;
  // the level is put back to Info afterwards.
  ASSERT_TRUE(ros::console::set_logger_level("ros.orbek_servo", ros::console::levels::Fatal));
  ros::console::notifyLoggerLevelsChanged();
  EXPECT_FALSE(config.__fromMessage__(msg));
  EXPECT_TRUE(appender.lines.empty());
  ros::console::set_logger_level("ros.orbek_servo", ros::console::levels::Info);
  ros::console::notifyLoggerLevelsChanged();
}
}  // namespace

int main(int argc, char** argv)
{
  return test_support::runRosTests(argc, argv, "test_base_servo_config", 0);
}
