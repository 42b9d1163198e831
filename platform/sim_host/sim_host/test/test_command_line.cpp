/*
 * Checks parseCommandLine: a lone file gets the default rate of 100 Hz, --rate before the file
 * sets rate_hz, and each rejected argument list also leaves a non-empty error.
 */
#include <sim_host/command_line.h>

#include <gtest/gtest.h>

namespace sim_host
{
namespace
{
TEST(CommandLine, FileAndRate)
{
  CommandLine cl;
  std::string error;
  ASSERT_TRUE(parseCommandLine({ "world.sdf" }, cl, error)) << error;
  EXPECT_EQ("world.sdf", cl.file);
  EXPECT_DOUBLE_EQ(100.0, cl.rate_hz);
  CommandLine rated;
  ASSERT_TRUE(parseCommandLine({ "--rate", "250", "w.sdf" }, rated, error)) << error;
  EXPECT_DOUBLE_EQ(250.0, rated.rate_hz);
  EXPECT_EQ("w.sdf", rated.file);
  // The lowest rates whose period a ROS duration still holds (under 2^31 s).
  for (const std::string rate : { "4.7e-10", "4.6566128731e-10" })
  {
    CommandLine slow;
    // 1 / 2^31 is about 4.656612873077e-10, so 4.6566128731e-10 Hz gives a period just under 2^31
    // s and is still accepted.
    EXPECT_TRUE(parseCommandLine({ "--rate", rate, "w.sdf" }, slow, error)) << rate << ": " << error;
  }
}

TEST(CommandLine, BadArguments)
{
  // 4.6566128e-10 Hz gives a period just over 2^31 s, and 1 / 1e-320 exceeds the largest double,
  // so both are too slow.
  const std::vector<std::vector<std::string>> cases = {
    {}, { "--rate", "0", "w.sdf" }, { "--rate", "-3", "w.sdf" }, { "--rate", "fast", "w.sdf" },
    { "--rate", "nan", "w.sdf" }, { "--rate", "1e-12", "w.sdf" },
    { "--rate", "4.6566128e-10", "w.sdf" }, { "--rate", "1e-320", "w.sdf" }, { "a.sdf", "b.sdf" },
    { "--bogus", "w.sdf" },
  };
  for (const auto& arguments : cases)
  {
    CommandLine cl;
    std::string error;
    // arguments[1] names the bad value in a failure message; the empty list prints nothing rather
    // than read past its end.
    EXPECT_FALSE(parseCommandLine(arguments, cl, error)) << (arguments.size() < 2 ? "" : arguments[1]);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace sim_host
