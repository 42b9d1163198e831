/*
 * Forwards each UsbDevice call to a transport chosen at open: the socket transport when
 * KOPRA_SIM_SOCKET is set and non-empty, otherwise libusb. Every method turns an exception into a
 * failure result, and before the first open each call fails or does nothing.
 */
#include <kopra/usb_device.h>

#include <kopra/sim_framing.h>

#include "usb_transport.h"

#include <cstdlib>
#include <string>

namespace kopra
{
UsbDevice::UsbDevice(uint16_t vendor_id, uint16_t product_id, uint8_t interface)
  : vendor_id_(vendor_id), product_id_(product_id), interface_(interface)
{
}

UsbDevice::~UsbDevice()
{
  close();
}

bool UsbDevice::open(const Location& location)
{
  try
  {
    // A device that is still open stays as it is, even when the location differs.
    if (isOpen())
      return true;
    // A lost connection still holds its resources (and perhaps an ended read thread): release them first.
    close();
    // Read at every open, so that a process can switch between real and simulated devices.
    const char* socket_path = std::getenv(sim::kSocketEnv);
    // An empty value counts as unset and selects real USB.
    transport_ = (socket_path != nullptr && *socket_path != '\0') ? makeSocketTransport(socket_path) :
                                                                    makeLibusbTransport();
    // The new transport has replaced the old one, whose destructor closes it; when this open
    // fails, isOpen stays false.
    return transport_->open(location, vendor_id_, product_id_, interface_);
  }
  catch (...)
  {
    close();
    return false;
  }
}

bool UsbDevice::isOpen() const
{
  return transport_ != nullptr && transport_->isOpen();
}

void UsbDevice::close()
{
  try
  {
    if (transport_ != nullptr)
      transport_->close();
  }
  catch (...)
  {
  }
}

bool UsbDevice::bulkWrite(const uint8_t* data, int length, uint8_t endpoint, int timeout_ms)
{
  try
  {
    return transport_ != nullptr && transport_->bulkWrite(data, length, endpoint, timeout_ms);
  }
  catch (...)
  {
    return false;
  }
}

int UsbDevice::bulkRead(uint8_t* buffer, int capacity, uint8_t endpoint, int timeout_ms)
{
  try
  {
    // Without a transport, as before the first open, the result is kErrorNoDevice.
    return transport_ != nullptr ? transport_->bulkRead(buffer, capacity, endpoint, timeout_ms) : kErrorNoDevice;
  }
  catch (...)
  {
    // An exception is reported as an I/O error.
    return kErrorIo;
  }
}

bool UsbDevice::startBulkReadThread(ReadCallback callback, uint8_t endpoint)
{
  try
  {
    return transport_ != nullptr && transport_->startReadThread(std::move(callback), endpoint);
  }
  catch (...)
  {
    return false;
  }
}

void UsbDevice::stopBulkReadThread(uint8_t endpoint)
{
  try
  {
    if (transport_ != nullptr)
      transport_->stopReadThread(endpoint);
  }
  catch (...)
  {
  }
}

}  // namespace kopra
