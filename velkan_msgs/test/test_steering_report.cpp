// Wire form of the steering report: the bytes the car's speed is read from, and the checksum that
// decides whether a publisher connects at all.
#include <velkan_msgs/SteeringReport.h>

#include <ros/serialization.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
namespace ser = ros::serialization;

std::vector<uint8_t> serialize(const velkan_msgs::SteeringReport& report)
{
  std::vector<uint8_t> bytes(ser::serializationLength(report));
  ser::OStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ser::serialize(stream, report);
  return bytes;
}

velkan_msgs::SteeringReport knownReport()
{
  velkan_msgs::SteeringReport report;
  report.header.seq = 7;
  report.header.stamp = ros::Time(12, 345);
  report.header.frame_id = "car";
  report.value_1 = 1.5f;
  report.value_2 = -2.0f;
  report.value_3 = 0.25f;
  report.speed = 12.5f;
  report.flag_1 = 1;
  report.flag_4 = 1;
  report.flag_8 = 255;
  return report;
}

TEST(SteeringReport, TypeAndChecksum)
{
  EXPECT_STREQ("velkan_msgs/SteeringReport", ros::message_traits::datatype<velkan_msgs::SteeringReport>());
  EXPECT_STREQ("8bd6930b7379316f65aaba7d14ed62d2", ros::message_traits::md5sum<velkan_msgs::SteeringReport>());
  // The car's own definition names its fields differently and so has another checksum: a car
  // publishing that definition is refused at connection time.
  EXPECT_STRNE("6f32c1fc98edaf75e24a770b2ae3abfc", ros::message_traits::md5sum<velkan_msgs::SteeringReport>());
  EXPECT_NE(std::string::npos,
            std::string(ros::message_traits::definition<velkan_msgs::SteeringReport>())
                .find("Header header\nfloat32 value_1\nfloat32 value_2\nfloat32 value_3\nfloat32 speed\nuint8 flag_1\n"));
}

TEST(SteeringReport, WireBytesOfAKnownReport)
{
  const std::vector<uint8_t> expected = {
    0x07, 0x00, 0x00, 0x00,              // seq
    0x0c, 0x00, 0x00, 0x00,              // stamp seconds
    0x59, 0x01, 0x00, 0x00,              // stamp nanoseconds
    0x03, 0x00, 0x00, 0x00, 'c', 'a', 'r',  // frame_id
    0x00, 0x00, 0xc0, 0x3f,              // value_1 1.5
    0x00, 0x00, 0x00, 0xc0,              // value_2 -2.0
    0x00, 0x00, 0x80, 0x3e,              // value_3 0.25
    0x00, 0x00, 0x48, 0x41,              // speed 12.5
    0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xff,  // flag_1 .. flag_8
  };
  const velkan_msgs::SteeringReport report = knownReport();
  EXPECT_EQ(expected, serialize(report));

  velkan_msgs::SteeringReport back;
  ser::IStream in(const_cast<uint8_t*>(expected.data()), static_cast<uint32_t>(expected.size()));
  ser::deserialize(in, back);
  EXPECT_EQ(report, back);
  EXPECT_EQ(12.5f, back.speed);
}

TEST(SteeringReport, DefaultReportAndShortReport)
{
  const velkan_msgs::SteeringReport empty;
  EXPECT_EQ(std::vector<uint8_t>(40, 0), serialize(empty));

  // A report cut before its last flag is refused by the transport, not read past its end.
  std::vector<uint8_t> bytes = serialize(knownReport());
  velkan_msgs::SteeringReport back;
  ser::IStream cut(bytes.data(), static_cast<uint32_t>(bytes.size() - 1));
  EXPECT_THROW(ser::deserialize(cut, back), ser::StreamOverrunException);
}
}  // namespace
