// Checksums, datatypes and wire sizes of the base's messages and services: peers built from other
// definitions connect only when these match.
#include <orbek_core_msgs/BatteryState.h>
#include <orbek_core_msgs/BumperState.h>
#include <orbek_core_msgs/GetMaxSpeed.h>
#include <orbek_core_msgs/JoystickRaw.h>
#include <orbek_core_msgs/Mode.h>
#include <orbek_core_msgs/SetMaxSpeed.h>

#include <ros/serialization.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
namespace mt = ros::message_traits;
namespace ser = ros::serialization;

// Checks one message type's datatype and checksum against fixed strings. It then checks its
// serialized size with an empty and a 15-character frame_id.
template <typename M>
void expectTraits(const std::string& datatype, const std::string& md5, uint32_t empty_frame_size)
{
  SCOPED_TRACE(datatype);
  EXPECT_EQ(datatype, mt::DataType<M>::value());
  EXPECT_EQ(md5, mt::MD5Sum<M>::value());

  M msg;
  // The empty-frame size already counts the header's 4-byte string length; JoystickRaw's 28 is 16
  // header bytes (seq 4, stamp 8, length 4) plus six 2-byte channels.
  EXPECT_EQ(empty_frame_size, ser::serializationLength(msg));
  msg.header.frame_id = "/base_footprint";
  // "/base_footprint" has 15 characters, and a string adds only its characters beyond its length
  // prefix.
  EXPECT_EQ(empty_frame_size + 15, ser::serializationLength(msg));
  // On the wire a 4-byte length precedes the message.
  EXPECT_EQ(empty_frame_size + 15 + 4, ser::serializeMessage(msg).num_bytes);
}

// Serializes into a buffer sized exactly to the message, without the 4-byte length that
// serializeMessage puts in front.
template <typename M>
std::vector<uint8_t> serialize(const M& msg)
{
  std::vector<uint8_t> bytes(ser::serializationLength(msg));
  ser::OStream stream(bytes.data(), bytes.size());
  ser::serialize(stream, msg);
  return bytes;
}

TEST(OrbekCoreMsgs, MessageChecksumsAndSizes)
{
  // Beyond the 16-byte header, BumperState carries 4 bytes, BatteryState 18 and Mode 1.
  expectTraits<orbek_core_msgs::JoystickRaw>("orbek_core_msgs/JoystickRaw", "cd2ba0d7e4dfc4d76d8484f6adc8f3c0", 28);
  expectTraits<orbek_core_msgs::BumperState>("orbek_core_msgs/BumperState", "4bf2dca7ed731d753c7020f761380461", 20);
  expectTraits<orbek_core_msgs::BatteryState>("orbek_core_msgs/BatteryState", "5be3d8e064f999d374776dac93192e11", 34);
  expectTraits<orbek_core_msgs::Mode>("orbek_core_msgs/Mode", "26e5beeb0b10bdf271a32e9e5849a1cd", 17);
}

TEST(OrbekCoreMsgs, ServiceChecksumsAndFields)
{
  // Both services are expected to have this same checksum.
  const std::string md5 = "9d5c2dcd348ac8f76ce2a4307bd63a13";
  EXPECT_EQ(md5, ros::service_traits::md5sum<orbek_core_msgs::GetMaxSpeed>());
  EXPECT_EQ(md5, ros::service_traits::md5sum<orbek_core_msgs::SetMaxSpeed>());
  EXPECT_STREQ("orbek_core_msgs/GetMaxSpeed", ros::service_traits::datatype<orbek_core_msgs::GetMaxSpeed>());
  EXPECT_STREQ("orbek_core_msgs/SetMaxSpeed", ros::service_traits::datatype<orbek_core_msgs::SetMaxSpeed>());

  // Two float32 in the order linear, angular on the wire.
  orbek_core_msgs::SetMaxSpeed::Request request;
  request.linear = 1.5f;
  request.angular = -2.0f;
  const auto bytes = serialize(request);
  // The two floats are expected with no length or padding around them.
  ASSERT_EQ(8u, bytes.size());
  float first = 0.0f, second = 0.0f;
  std::memcpy(&first, &bytes[0], 4);
  std::memcpy(&second, &bytes[4], 4);
  EXPECT_EQ(1.5f, first);
  EXPECT_EQ(-2.0f, second);
  // Response and request sizes: GetMaxSpeed has an empty request and an 8-byte response, and
  // SetMaxSpeed has an empty response.
  EXPECT_EQ(8u, ser::serializationLength(orbek_core_msgs::GetMaxSpeed::Response()));
  EXPECT_EQ(0u, ser::serializationLength(orbek_core_msgs::GetMaxSpeed::Request()));
  EXPECT_EQ(0u, ser::serializationLength(orbek_core_msgs::SetMaxSpeed::Response()));
}

TEST(OrbekCoreMsgs, JoystickChannelsFollowHeaderWithoutCount)
{
  orbek_core_msgs::JoystickRaw msg;
  msg.header.seq = 7;
  msg.header.stamp = ros::Time(10, 20);
  for (int i = 0; i < 6; ++i)
    msg.channels[i] = static_cast<uint16_t>(1100 + 100 * i);
  const auto bytes = serialize(msg);
  ASSERT_EQ(28u, bytes.size());
  // The channels start right after the 16-byte header, and the fixed-size array has no count
  // prefix.
  const std::vector<uint8_t> channels(bytes.begin() + 16, bytes.end());
  // Each channel is little-endian; 1100 is 0x044C and so comes out as 0x4C, 0x04.
  EXPECT_EQ((std::vector<uint8_t>{ 0x4C, 0x04, 0xB0, 0x04, 0x14, 0x05, 0x78, 0x05, 0xDC, 0x05, 0x40, 0x06 }),
            channels);
}

TEST(OrbekCoreMsgs, BatteryAndBumperFieldOrder)
{
  orbek_core_msgs::BatteryState battery;
  battery.voltage = 24.5f;
  battery.capacity = 10.0f;
  battery.percent = 80;
  battery.state = orbek_core_msgs::BatteryState::BATTERY_LIMP_HOME;
  auto bytes = serialize(battery);
  ASSERT_EQ(34u, bytes.size());
  float voltage = 0.0f, capacity = 0.0f;
  // voltage sits at byte 16 and capacity at 28, with 8 bytes between them.
  std::memcpy(&voltage, &bytes[16], 4);
  std::memcpy(&capacity, &bytes[28], 4);
  EXPECT_EQ(24.5f, voltage);
  EXPECT_EQ(10.0f, capacity);
  // percent and state are the last two single bytes.
  EXPECT_EQ(80, bytes[32]);
  // BATTERY_LIMP_HOME serializes as 4.
  EXPECT_EQ(4, bytes[33]);

  orbek_core_msgs::BumperState bumpers;
  bumpers.front_left = orbek_core_msgs::BumperState::BUMPER_FRONT;
  bumpers.rear_right = orbek_core_msgs::BumperState::BUMPER_RIGHT;
  bytes = serialize(bumpers);
  // The bumper bytes follow the header in the order front left to rear right; BUMPER_FRONT is 1,
  // BUMPER_RIGHT is 8, and the unset bumpers are 0.
  EXPECT_EQ((std::vector<uint8_t>{ 1, 0, 0, 8 }), std::vector<uint8_t>(bytes.begin() + 16, bytes.end()));
}

}  // namespace
