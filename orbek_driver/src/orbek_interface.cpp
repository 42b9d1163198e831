/*
 * Carries configuration as request/reply messages: each request starts with its id byte, is
 * written with writeConfig and answered by one readConfig into a kReplyCapacity buffer that config
 * helpers parse. Parsed values are cached in the interface fields, where version(), the driver and
 * the stream decoder's scales read them later. readParams has to succeed before readGyroBias or
 * setGyroBias do anything, because both refuse without params_valid. The clock and wake-time pairs
 * share getSeconds and setSeconds.
 */
#include <orbek_driver/orbek_interface.h>

#include <orbek_driver/byte_order.h>
#include <orbek_driver/config_messages.h>

namespace orbek_driver
{
namespace
{
// Reads wait the short timeout; requests that store something on the base wait the long one for
// their reply.
constexpr int kShortTimeoutMs = 10;
constexpr int kLongReplyTimeoutMs = 100;

constexpr int kShortRequestLength = 1;
constexpr int kTimeRequestLength = 8;
constexpr int kMaxSpeedRequestLength = 12;
constexpr int kGyroBiasRequestLength = 16;
}  // namespace

OrbekInterface::~OrbekInterface()
{
  // After this, recvStream returns at its first check for any further packet.
  stream_callback = nullptr;
}

bool OrbekInterface::writeConfig(const uint8_t* data, int length)
{
  return writeConfig(data, length, kShortTimeoutMs);
}

int OrbekInterface::readConfig(uint8_t* buffer, int capacity)
{
  return readConfig(buffer, capacity, kShortTimeoutMs);
}

// Returns the reply length from readConfig, or -1 when the request could not be written; no reply
// is read then, and the caller's zeroed buffer reaches the parser with that length.
int OrbekInterface::transact(const uint8_t* request, int request_length, uint8_t* reply, ReplyWait wait)
{
  if (!writeConfig(request, request_length))
    return -1;
  if (wait == ReplyWait::Long)
    return readConfig(reply, config::kReplyCapacity, kLongReplyTimeoutMs);
  return readConfig(reply, config::kReplyCapacity);
}

bool OrbekInterface::readVersion()
{
  const uint8_t request[kShortRequestLength] = { config::kReadVersion };
  uint8_t reply[config::kReplyCapacity] = {};
  const int length = transact(request, sizeof request, reply, ReplyWait::Short);

  config::VersionReply version;
  if (!config::parseVersionReply(reply, length, version))
    return false;
  version_build = version.build;
  version_major = version.major;
  version_minor = version.minor;
  version_patch = version.patch;
  serial_number = version.serial_number;
  // A reply without a MAC leaves the earlier address in place.
  if (version.has_mac)
  {
    for (int i = 0; i < config::kMacLength; ++i)
      mac_address[i] = version.mac[i];
  }
  return true;
}

bool OrbekInterface::readParams()
{
  const uint8_t request[kShortRequestLength] = { config::kReadParams };
  uint8_t reply[config::kReplyCapacity] = {};
  const int length = transact(request, sizeof request, reply, ReplyWait::Short);

  // Parsed into a local array so a failed reply leaves the cached params and params_valid
  // unchanged.
  float received[config::kParamCount];
  if (!config::parseParamsReply(reply, length, received))
    return false;
  for (int i = 0; i < config::kParamCount; ++i)
    params[i] = received[i];
  params_valid = true;
  return true;
}

bool OrbekInterface::readGyroBias()
{
  // The bias is only meaningful together with the gyro scale of the parameters.
  if (!params_valid)
    return false;
  const uint8_t request[kShortRequestLength] = { config::kReadGyroBias };
  uint8_t reply[config::kReplyCapacity] = {};
  const int length = transact(request, sizeof request, reply, ReplyWait::Short);

  config::Vector3F32 bias;
  if (!config::parseGyroBiasReply(reply, length, bias))
    return false;
  gyro_bias.x = bias.x;
  gyro_bias.y = bias.y;
  gyro_bias.z = bias.z;
  return true;
}

bool OrbekInterface::setGyroBias(const XyzF64& bias)
{
  if (!params_valid)
    return false;
  // Id in byte 0, bytes 1 to 3 zero from the initializer, then float32 x, y and z at bytes 4, 8
  // and 12: 16 bytes in all.
  uint8_t request[kGyroBiasRequestLength] = { config::kSetGyroBias };
  wire::putF32(request + 4, static_cast<float>(bias.x));
  wire::putF32(request + 8, static_cast<float>(bias.y));
  wire::putF32(request + 12, static_cast<float>(bias.z));
  uint8_t reply[config::kReplyCapacity] = {};
  const int length = transact(request, sizeof request, reply, ReplyWait::Long);

  config::Vector3F32 stored;
  // The reply must both parse as a gyro-bias reply and report success; otherwise the cached bias
  // is kept.
  if (!config::parseGyroBiasReply(reply, length, stored) || !config::replySetSucceeded(reply))
    return false;
  // Keep the full-precision value the caller asked for, not the float32 echo.
  gyro_bias = bias;
  return true;
}

bool OrbekInterface::getMaxSpeed(float& first, float& second)
{
  const uint8_t request[kShortRequestLength] = { config::kGetMaxSpeed };
  uint8_t reply[config::kReplyCapacity] = {};
  const int length = transact(request, sizeof request, reply, ReplyWait::Short);

  float limit_1, limit_2;
  if (!config::parseMaxSpeedReply(reply, length, limit_1, limit_2))
    return false;
  first = limit_1;
  second = limit_2;
  return true;
}

bool OrbekInterface::setMaxSpeed(float first, float second)
{
  // Two float32 limits at bytes 4 and 8, after the id and three zero bytes.
  uint8_t request[kMaxSpeedRequestLength] = { config::kSetMaxSpeed };
  wire::putF32(request + 4, first);
  wire::putF32(request + 8, second);
  uint8_t reply[config::kReplyCapacity] = {};
  const int length = transact(request, sizeof request, reply, ReplyWait::Long);

  // The base answers a set with a get-max-speed reply, so that id and its minimum length are what
  // is checked.
  return config::replyAccepted(reply, length, config::kGetMaxSpeed, config::kMaxSpeedReplyMin) &&
         config::replySetSucceeded(reply);
}

// The clock and the wake-up time share one layout: Unix seconds at byte 4 of the set request and
// of the get request's reply, which also answers the set.
bool OrbekInterface::getSeconds(uint8_t request_id, uint32_t& seconds)
{
  const uint8_t request[kShortRequestLength] = { request_id };
  uint8_t reply[config::kReplyCapacity] = {};
  const int length = transact(request, sizeof request, reply, ReplyWait::Short);
  return config::parseTimeReply(reply, length, request_id, seconds);
}

bool OrbekInterface::setSeconds(uint8_t request_id, uint8_t reply_id, uint32_t seconds)
{
  // Id at byte 0 and the 32-bit seconds at byte 4 of an 8-byte request.
  uint8_t request[kTimeRequestLength] = { request_id };
  wire::putU32(request + 4, seconds);
  uint8_t reply[config::kReplyCapacity] = {};
  const int length = transact(request, sizeof request, reply, ReplyWait::Short);
  // Only checks that a reply with reply_id arrived and is long enough; the echoed seconds are not
  // compared with those sent.
  return config::replyAccepted(reply, length, reply_id, config::kTimeReplyMin);
}

bool OrbekInterface::getTime(uint32_t& seconds)
{
  return getSeconds(config::kGetTime, seconds);
}

bool OrbekInterface::setTime(uint32_t seconds)
{
  return setSeconds(config::kSetTime, config::kGetTime, seconds);
}

bool OrbekInterface::getWakeTime(uint32_t& seconds)
{
  return getSeconds(config::kGetWakeTime, seconds);
}

bool OrbekInterface::setWakeTime(uint32_t seconds)
{
  return setSeconds(config::kSetWakeTime, config::kGetWakeTime, seconds);
}

std::string OrbekInterface::version() const
{
  // Renders major.minor.patch-build, for example 1.4.2-37.
  return std::to_string(version_major) + "." + std::to_string(version_minor) + "." +
         std::to_string(version_patch) + "-" + std::to_string(version_build);
}
}  // namespace orbek_driver
