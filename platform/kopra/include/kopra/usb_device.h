// Bulk-transfer access to one USB device interface.
//
// Stand-in for the platform's libkopra on machines that lack it. With the environment variable
// KOPRA_SIM_SOCKET naming a Unix-domain socket, every device talks to the simulated device listening
// there instead of real USB; the behaviour seen by callers is the same.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kopra
{
class UsbTransport;

class UsbDevice
{
public:
  // Selects one of several matching devices; all zero means the first match.
  struct Location
  {
    uint8_t bus = 0;
    uint8_t address = 0;
  };

  // Called once per received transfer with its bytes and length.
  using ReadCallback = std::function<void(const uint8_t* data, int length)>;

  // No device access yet: the object starts closed.
  UsbDevice(uint16_t vendor_id, uint16_t product_id, uint8_t interface);
  ~UsbDevice();

  UsbDevice(const UsbDevice&) = delete;
  UsbDevice& operator=(const UsbDevice&) = delete;

  // Finds the device at the location, opens it and claims the interface.
  bool open(const Location& location);
  // True between a successful open and close; falls to false when the device is lost.
  bool isOpen() const;
  // Stops every read thread and releases the device; harmless on a closed device.
  void close();

  // True when the whole transfer succeeded within the time-out.
  bool bulkWrite(const uint8_t* data, int length, uint8_t endpoint, int timeout_ms);
  // Bytes received in one transfer, negative on error or time-out.
  int bulkRead(uint8_t* buffer, int capacity, uint8_t endpoint, int timeout_ms);

  // Reads the endpoint repeatedly on a thread of its own, calling back once per transfer.
  bool startBulkReadThread(ReadCallback callback, uint8_t endpoint);
  // Returns once the thread has ended; no callback runs afterwards. No thread: does nothing.
  void stopBulkReadThread(uint8_t endpoint);

private:
  uint16_t vendor_id_;
  uint16_t product_id_;
  uint8_t interface_;
  std::unique_ptr<UsbTransport> transport_;
};

}  // namespace kopra
