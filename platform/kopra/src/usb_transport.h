// What kopra::UsbDevice needs from a transport, and the bulk read threads common to all transports.
#pragma once

#include <kopra/usb_device.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kopra
{
// Negative results of transfers, with libusb's values so that both transports report alike.
constexpr int kErrorIo = -1;
constexpr int kErrorInvalidParam = -2;
constexpr int kErrorNoDevice = -4;
constexpr int kErrorTimeout = -7;
constexpr int kErrorOverflow = -8;
constexpr int kErrorInterrupted = -10;

class UsbTransport
{
public:
  virtual ~UsbTransport();

  virtual bool open(const UsbDevice::Location& location, uint16_t vendor_id, uint16_t product_id,
                    uint8_t interface) = 0;
  virtual bool isOpen() const = 0;
  // Implementations stop every read thread first, then release the device.
  virtual void close() = 0;
  virtual bool bulkWrite(const uint8_t* data, int length, uint8_t endpoint, int timeout_ms) = 0;
  virtual int bulkRead(uint8_t* buffer, int capacity, uint8_t endpoint, int timeout_ms) = 0;

  // Replaces a read thread already running on the endpoint.
  bool startReadThread(UsbDevice::ReadCallback callback, uint8_t endpoint);
  void stopReadThread(uint8_t endpoint);
  void stopAllReadThreads();

protected:
  // Each read of a read thread waits at most this long, so that a stop is noticed soon.
  static constexpr int kReadPollMs = 50;

  // Size of the reads of a read thread: one packet, so that each transfer is one packet of the device.
  virtual int readTransferSize(uint8_t endpoint) const;
  // Wakes a read waiting on the endpoint so that its thread sees the stop at once.
  virtual void interruptReads(uint8_t endpoint);

private:
  struct ReadThread
  {
    std::thread thread;
    std::atomic<bool> stop{ false };
  };

  void runReadThread(const std::shared_ptr<ReadThread>& self, const UsbDevice::ReadCallback& callback,
                     uint8_t endpoint);
  void joinReadThread(const std::shared_ptr<ReadThread>& read_thread, uint8_t endpoint);
  void joinSelfStopped();

  std::mutex threads_mutex_;
  std::map<uint8_t, std::shared_ptr<ReadThread>> threads_;
  // Threads stopped from their own callback: they cannot join themselves, so a later call joins them.
  std::vector<std::shared_ptr<ReadThread>> self_stopped_;
};

std::unique_ptr<UsbTransport> makeLibusbTransport();
std::unique_ptr<UsbTransport> makeSocketTransport(const std::string& socket_path);

}  // namespace kopra
