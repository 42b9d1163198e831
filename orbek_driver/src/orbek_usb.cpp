/*
 * Drives an Orbek base through a kopra::UsbDevice that is bound at construction to fixed vendor,
 * product and interface ids. One bulk endpoint carries configuration requests and replies, and
 * another carries the data stream. open() opens the device and then reads the version, the
 * parameters and the gyro bias in that order, closing the device if any step fails.
 * startDataStream() stores the callback, starts a bulk read thread on the stream endpoint that
 * passes every read to recvStream(), and only then sends the enable. stopDataStream() stops that
 * thread before sending the disable, and the destructor runs the same stop and close while the
 * device still exists.
 */
#include <orbek_driver/orbek_usb.h>

#include <kopra/usb_device.h>

#include <orbek_driver/usb_ids.h>

namespace orbek_driver
{
namespace
{
constexpr int kUsbTransportType = 0;
constexpr int kStreamPacketSize = 64;
// Used by the configuration and stream calls that take no timeout of their own.
constexpr int kTimeoutMs = 10;
}  // namespace

OrbekUsb::OrbekUsb()
  : usb_device(std::make_unique<kopra::UsbDevice>(kOrbekUsbVendorId, kOrbekUsbProductId, kOrbekUsbInterface))
{
}

OrbekUsb::~OrbekUsb()
{
  // The read thread must be gone before anything its callback uses is destroyed.
  if (usb_device->isOpen())
  {
    stopDataStream();
    usb_device->close();
  }
  usb_device.reset();
}

int OrbekUsb::type() const
{
  return kUsbTransportType;
}

int OrbekUsb::txMaxSize() const
{
  return kStreamPacketSize;
}

int OrbekUsb::rxMaxSize() const
{
  return kStreamPacketSize;
}

bool OrbekUsb::open()
{
  if (usb_device->isOpen())
    return true;

  const kopra::UsbDevice::Location first_match{};
  // The chain short-circuits, so each read runs only after the open and every earlier read have
  // succeeded.
  if (usb_device->open(first_match) && readVersion() && readParams() && readGyroBias())
    return true;

  usb_device->close();
  return usb_device->isOpen();
}

bool OrbekUsb::isOpen() const
{
  return usb_device->isOpen();
}

void OrbekUsb::closeDevice()
{
  stopDataStream();
  usb_device->close();
}

void OrbekUsb::startDataStream(StreamCallback callback)
{
  // A read thread left from an earlier stream still reads the callback: end it before replacing
  // the callback.
  usb_device->stopBulkReadThread(kStreamEndpoint);
  stream_callback = std::move(callback);
  usb_device->startBulkReadThread([this](const uint8_t* data, int length) { recvStream(data, length); },
                                  kStreamEndpoint);
  // The read thread is already running, so the first packets after the enable are read.
  sendDataStreamEnable();
}

void OrbekUsb::stopDataStream()
{
  usb_device->stopBulkReadThread(kStreamEndpoint);
  sendDataStreamDisable();
}

bool OrbekUsb::writeConfig(const uint8_t* data, int length)
{
  return writeConfig(data, length, kTimeoutMs);
}

int OrbekUsb::readConfig(uint8_t* buffer, int capacity)
{
  return readConfig(buffer, capacity, kTimeoutMs);
}

bool OrbekUsb::writeConfig(const uint8_t* data, int length, int timeout_ms)
{
  return usb_device->bulkWrite(data, length, kConfigEndpoint, timeout_ms);
}

int OrbekUsb::readConfig(uint8_t* buffer, int capacity, int timeout_ms)
{
  const int received = usb_device->bulkRead(buffer, capacity, kConfigEndpoint, timeout_ms);
  // bulkRead reports failure as a negative value; every negative collapses to -1, and 0 or a byte
  // count passes through.
  return received < 0 ? -1 : received;
}

bool OrbekUsb::writeStream(const uint8_t* data, int length)
{
  return usb_device->bulkWrite(data, length, kStreamEndpoint, kTimeoutMs);
}

int OrbekUsb::readStream(uint8_t* buffer, int capacity)
{
  const int received = usb_device->bulkRead(buffer, capacity, kStreamEndpoint, kTimeoutMs);
  return received < 0 ? -1 : received;
}
}  // namespace orbek_driver
