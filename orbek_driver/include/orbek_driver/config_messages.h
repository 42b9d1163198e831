// Request and reply formats of the base's configuration messages on endpoint 1.
//
// A request is its id in byte 0, zeros in bytes 1 to 3 and its values from byte 4. A reply is
// accepted only when it is at least its minimum length and byte 0 is the expected id; it carries
// no sequence number, so byte 0 alone ties it to the request. The parsers read nothing beyond the
// reply's length.
#pragma once

#include <cstdint>

#include <orbek_driver/byte_order.h>

namespace orbek_driver
{
namespace config
{
// Request ids. A set request is answered with the reply id of its get request.
constexpr uint8_t kReadVersion = 0x00;
constexpr uint8_t kSetGyroBias = 0x10;
constexpr uint8_t kReadGyroBias = 0x11;
constexpr uint8_t kSetMaxSpeed = 0x12;
constexpr uint8_t kGetMaxSpeed = 0x13;
constexpr uint8_t kGetTime = 0x14;
constexpr uint8_t kSetTime = 0x15;
constexpr uint8_t kGetWakeTime = 0x16;
constexpr uint8_t kSetWakeTime = 0x17;
constexpr uint8_t kReadParams = 0x20;

// Minimum reply lengths.
constexpr int kVersionReplyMin = 20;
constexpr int kVersionReplyWithMac = 30;
constexpr int kParamsReplyMin = 56;
constexpr int kGyroBiasReplyMin = 16;
constexpr int kMaxSpeedReplyMin = 12;
constexpr int kTimeReplyMin = 8;

constexpr int kReplyCapacity = 64;
constexpr int kParamCount = 13;
constexpr int kMacLength = 6;

inline bool replyAccepted(const uint8_t* reply, int length, uint8_t id, int min_length)
{
  return reply != nullptr && length >= min_length && reply[0] == id;
}

struct VersionReply
{
  uint32_t build = 0;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
  uint32_t serial_number = 0;
  bool has_mac = false;
  uint8_t mac[kMacLength] = {};
};

inline bool parseVersionReply(const uint8_t* reply, int length, VersionReply& out)
{
  if (!replyAccepted(reply, length, kReadVersion, kVersionReplyMin))
    return false;
  out.build = wire::getU16(reply + 2);
  out.major = wire::getU16(reply + 4);
  out.minor = wire::getU16(reply + 6);
  out.patch = wire::getU16(reply + 8);
  out.serial_number = wire::getU32(reply + 16);
  out.has_mac = length >= kVersionReplyWithMac;
  if (out.has_mac)
  {
    for (int i = 0; i < kMacLength; ++i)
      out.mac[i] = reply[24 + i];
  }
  return true;
}

inline bool parseParamsReply(const uint8_t* reply, int length, float (&params)[kParamCount])
{
  if (!replyAccepted(reply, length, kReadParams, kParamsReplyMin))
    return false;
  for (int i = 0; i < kParamCount; ++i)
    params[i] = wire::getF32(reply + 4 + 4 * i);
  return true;
}

// Byte 1 of the gyro-bias and speed-limit replies is the success flag of a set request.
inline bool replySetSucceeded(const uint8_t* reply)
{
  return reply[1] != 0;
}

struct Vector3F32
{
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

inline bool parseGyroBiasReply(const uint8_t* reply, int length, Vector3F32& bias)
{
  if (!replyAccepted(reply, length, kReadGyroBias, kGyroBiasReplyMin))
    return false;
  bias.x = wire::getF32(reply + 4);
  bias.y = wire::getF32(reply + 8);
  bias.z = wire::getF32(reply + 12);
  return true;
}

inline bool parseMaxSpeedReply(const uint8_t* reply, int length, float& first, float& second)
{
  if (!replyAccepted(reply, length, kGetMaxSpeed, kMaxSpeedReplyMin))
    return false;
  first = wire::getF32(reply + 4);
  second = wire::getF32(reply + 8);
  return true;
}

// Clock and wake-up time replies (ids kGetTime and kGetWakeTime): Unix seconds at byte 4.
inline bool parseTimeReply(const uint8_t* reply, int length, uint8_t id, uint32_t& seconds)
{
  if (!replyAccepted(reply, length, id, kTimeReplyMin))
    return false;
  seconds = wire::getU32(reply + 4);
  return true;
}
}  // namespace config
}  // namespace orbek_driver
