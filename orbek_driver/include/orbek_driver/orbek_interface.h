// Transport-independent model of one Orbek base: what it reported about itself, the stream
// callback, and the configuration and stream protocol built on a few transport operations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <orbek_driver/device_records.h>

namespace orbek_driver
{
class OrbekInterface
{
public:
  // One pointer per block of an incoming stream packet, null when the packet did not carry it.
  // The records belong to the decoder and are valid only during the callback.
  struct StreamCallbackData
  {
    const ImuF64* imu = nullptr;
    const XyzF64* twist = nullptr;
    const XyzF64* wrench = nullptr;
    const XyzF64* joystick = nullptr;
    const uint8_t* bumpers = nullptr;         // four: front left, front right, rear left, rear right
    const uint16_t* joystick_raw = nullptr;   // six pulse widths, microseconds
    const MotorF64* motors = nullptr;         // four: front left, front right, rear left, rear right
    const BatteryF32* battery = nullptr;
    const uint8_t* mode = nullptr;
    const uint8_t* bind = nullptr;
  };

  using StreamCallback = std::function<void(const StreamCallbackData&)>;

  OrbekInterface() = default;
  OrbekInterface(const OrbekInterface&) = delete;
  OrbekInterface& operator=(const OrbekInterface&) = delete;

  virtual ~OrbekInterface();

  // Transport kind (0 for USB) and the largest outgoing and incoming stream packets.
  virtual int type() const = 0;
  virtual int txMaxSize() const = 0;
  virtual int rxMaxSize() const = 0;

  virtual bool open() = 0;
  virtual bool isOpen() const = 0;
  virtual void closeDevice() = 0;

  virtual void startDataStream(StreamCallback callback) = 0;
  virtual void stopDataStream() = 0;

  // Configuration messages; the short forms use a 10 ms time-out.
  virtual bool writeConfig(const uint8_t* data, int length);
  virtual int readConfig(uint8_t* buffer, int capacity);
  virtual bool writeConfig(const uint8_t* data, int length, int timeout_ms) = 0;
  // Reply length in bytes, or -1 on a transfer error.
  virtual int readConfig(uint8_t* buffer, int capacity, int timeout_ms) = 0;

  virtual bool writeStream(const uint8_t* data, int length) = 0;
  // Bytes read, or -1.
  virtual int readStream(uint8_t* buffer, int capacity) = 0;

  // Configuration requests: true only when the request was written and an acceptable reply came
  // back; on false no member changes.
  bool readVersion();
  bool readParams();
  bool readGyroBias();
  bool setGyroBias(const XyzF64& bias);
  bool getMaxSpeed(float& first, float& second);
  bool setMaxSpeed(float first, float second);
  bool getTime(uint32_t& seconds);
  bool setTime(uint32_t seconds);
  bool getWakeTime(uint32_t& seconds);
  bool setWakeTime(uint32_t seconds);

  // Fixed host-to-base stream packets; each returns the result of its single write.
  bool sendDataStreamEnable();
  bool sendDataStreamDisable();
  bool sendDataStreamSuppressWireless();
  bool sendDataStreamBindStart();
  bool sendDataStreamBindStop();
  bool sendDataStreamCmdRelay(bool on);

  // Velocity command with mode byte 17 (raw: 18), as one packet.
  bool sendDataStreamCmdVel(float x, float y, float z, bool suppress);
  bool sendDataStreamCmdVelRaw(float x, float y, float z, bool suppress);

  // Sends the velocity and mode blocks (the other blocks are never requested) in as many packets
  // as needed. False when a write fails or a block cannot fit into a packet of txMaxSize().
  bool sendDataStream(const XyzF64* velocity, const XyzF64* second_vector, const MotorF64* motor1,
                      const MotorF64* motor2, const MotorF64* motor3, const uint8_t* mode, bool suppress);

  // Packs as many requested blocks as fit into one packet of at most size bytes, clearing the
  // bits of placed or absent blocks in *request. Returns the packet length, 0 when no block was
  // placed.
  int packStream(uint16_t* request, uint8_t* packet, int size, const XyzF64* velocity,
                 const XyzF64* second_vector, const MotorF64* motor1, const MotorF64* motor2,
                 const MotorF64* motor3, const uint8_t* mode) const;

  // Decodes one incoming packet and hands it to the stream callback; a packet with a short block
  // is dropped whole.
  void recvStream(const uint8_t* packet, int length) const;

  // "major.minor.patch-build".
  std::string version() const;

  StreamCallback stream_callback;
  uint32_t version_major = 0;
  uint32_t version_minor = 0;
  uint32_t version_patch = 0;
  uint32_t version_build = 0;
  uint32_t serial_number = 0;
  uint8_t mac_address[6] = {};
  bool params_valid = false;
  float params[13] = {};
  XyzF64 gyro_bias;

private:
  // Writes a request and reads one reply of at most 64 bytes, with the short read time-out or, for
  // the set requests the base takes longer to store, 100 ms. The reply length, or -1.
  enum class ReplyWait
  {
    Short,
    Long
  };
  int transact(const uint8_t* request, int request_length, uint8_t* reply, ReplyWait wait);
  // Clock and wake-up time: the get request and its reply, the set request answered by that reply.
  bool getSeconds(uint8_t request_id, uint32_t& seconds);
  bool setSeconds(uint8_t request_id, uint8_t reply_id, uint32_t seconds);
};
}  // namespace orbek_driver
