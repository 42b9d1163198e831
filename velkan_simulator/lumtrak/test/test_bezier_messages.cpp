// Wire form of the lane curve messages: checksums shared with peers, and serialised sizes.
#include <lumtrak/BezierArray.h>
#include <lumtrak/BezierCurve.h>

#include <gtest/gtest.h>
#include <ros/serialization.h>

#include <string>
#include <vector>

namespace
{
std::vector<uint8_t> serialise(const lumtrak::BezierArray& array)
{
  // Sizing from serializationLength gives a buffer exactly one message long, so the size checks
  // below measure the message itself.
  std::vector<uint8_t> bytes(ros::serialization::serializationLength(array));
  ros::serialization::OStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ros::serialization::serialize(stream, array);
  return bytes;
}

// Point k is (k + 0.5, -k, 0), so the points differ from each other and from a default point.
lumtrak::BezierCurve curve(int points)
{
  lumtrak::BezierCurve c;
  for (int k = 0; k < points; ++k)
  {
    geometry_msgs::Point p;
    p.x = k + 0.5;
    p.y = -k;
    c.points.push_back(p);
  }
  return c;
}
}  // namespace

TEST(BezierMessages, ChecksumsAndTypeNames)
{
  EXPECT_STREQ("d655860180738da4b596e6fd36c46346", ros::message_traits::md5sum<lumtrak::BezierArray>());
  EXPECT_STREQ("3fb3f9dacc279b964c4c8341122c34df", ros::message_traits::md5sum<lumtrak::BezierCurve>());
  EXPECT_STREQ("lumtrak/BezierArray", ros::message_traits::datatype<lumtrak::BezierArray>());
  EXPECT_STREQ("lumtrak/BezierCurve", ros::message_traits::datatype<lumtrak::BezierCurve>());

  const std::string definition = ros::message_traits::definition<lumtrak::BezierArray>();
  // Nested types follow the array's own text, each after a "MSG: " line, in the order Header,
  // curve, point.
  const auto header = definition.find("MSG: std_msgs/Header");
  const auto element = definition.find("MSG: lumtrak/BezierCurve");
  const auto point = definition.find("MSG: geometry_msgs/Point");
  ASSERT_NE(std::string::npos, header);
  ASSERT_NE(std::string::npos, element);
  ASSERT_NE(std::string::npos, point);
  EXPECT_LT(header, element);
  EXPECT_LT(element, point);
  // Offset 0 means the array's own two fields open the definition, before any nested type.
  EXPECT_EQ(0u, definition.find("std_msgs/Header header\nlumtrak/BezierCurve[] curves\n"));
}

TEST(BezierMessages, SerialisedSizeAndRoundTrip)
{
  lumtrak::BezierArray array;
  array.header.frame_id = "vehicle/base_footprint";
  array.header.seq = 7;
  array.header.stamp = ros::Time(12, 34);
  const uint32_t frame = static_cast<uint32_t>(array.header.frame_id.size());
  // Empty array: seq 4, stamp 8, frame length prefix 4 and curve count 4 bytes, plus the 22 frame
  // characters.
  EXPECT_EQ(20u + frame, serialise(array).size());

  array.curves.push_back(curve(4));
  // A curve adds a 4-byte point count and 24 bytes per point (three doubles): 4 + 4 × 24 = 100.
  EXPECT_EQ(20u + frame + 4 + 96, serialise(array).size());
  array.curves.push_back(curve(1));
  std::vector<uint8_t> bytes = serialise(array);
  ASSERT_EQ(20u + frame + 4 + 96 + 4 + 24, bytes.size());

  lumtrak::BezierArray back;
  ros::serialization::IStream in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ros::serialization::deserialize(in, back);
  EXPECT_EQ(array, back);

  // A truncated message is refused by the transport, not read past its end.
  ros::serialization::IStream cut(bytes.data(), static_cast<uint32_t>(bytes.size() - 1));
  // One byte short, so the last double of the last point cannot be read whole.
  EXPECT_THROW(ros::serialization::deserialize(cut, back), ros::serialization::StreamOverrunException);
}
