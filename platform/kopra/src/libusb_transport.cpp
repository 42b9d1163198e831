// Transport to a real device through libusb-1.0's synchronous bulk transfers.
#include "usb_transport.h"

#include <libusb.h>

namespace kopra
{
namespace
{
// Zero and negative time-outs both become 0; a positive one passes through unchanged, so 500 stays
// 500 and -1 becomes 0.
unsigned int libusbTimeout(int timeout_ms)
{
  return timeout_ms > 0 ? static_cast<unsigned int>(timeout_ms) : 0U;  // 0: no limit, as in libusb
}

// Holds one libusb context, created at the first open and kept until destruction, and at most one
// open handle. lost_ is set by whichever thread's transfer sees the device vanish.
class LibusbTransport : public UsbTransport
{
public:
  ~LibusbTransport() override
  {
    close();
    if (context_ != nullptr)
      libusb_exit(context_);
  }

  bool open(const UsbDevice::Location& location, uint16_t vendor_id, uint16_t product_id, uint8_t interface) override
  {
    // Closing first stops the read threads and drops any previous handle and claim, so a second
    // open never leaks them.
    close();
    if (context_ == nullptr && libusb_init(&context_) != LIBUSB_SUCCESS)
    {
      // Cleared so that the next open retries the init and the destructor never passes this value
      // to libusb_exit.
      context_ = nullptr;
      return false;
    }
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &devices);
    // The search stops at the first device that matches the vendor, the product and the nonzero
    // parts of the location, and that also opens. A match that fails to open leaves handle_ null,
    // so the search goes on.
    for (ssize_t i = 0; i < count && handle_ == nullptr; ++i)
    {
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(devices[i], &descriptor) != LIBUSB_SUCCESS ||
          descriptor.idVendor != vendor_id || descriptor.idProduct != product_id)
        continue;
      if ((location.bus != 0 && libusb_get_bus_number(devices[i]) != location.bus) ||
          (location.address != 0 && libusb_get_device_address(devices[i]) != location.address))
        continue;
      if (libusb_open(devices[i], &handle_) != LIBUSB_SUCCESS)
        handle_ = nullptr;
    }
    // A negative count is an error code, and then there is no list to free.
    if (count >= 0)
      libusb_free_device_list(devices, 1);
    if (handle_ == nullptr)
      return false;

    libusb_set_auto_detach_kernel_driver(handle_, 1);  // not supported everywhere; claiming tells
    if (libusb_claim_interface(handle_, interface) != LIBUSB_SUCCESS)
    {
      libusb_close(handle_);
      handle_ = nullptr;
      return false;
    }
    interface_ = interface;
    lost_ = false;
    return true;
  }

  bool isOpen() const override
  {
    return handle_ != nullptr && !lost_;
  }

  void close() override
  {
    stopAllReadThreads();
    if (handle_ == nullptr)
      return;
    // A lost device's interface cannot be released any more, so only its handle is closed.
    if (!lost_)
      libusb_release_interface(handle_, interface_);
    libusb_close(handle_);
    handle_ = nullptr;
    lost_ = false;
  }

  bool bulkWrite(const uint8_t* data, int length, uint8_t endpoint, int timeout_ms) override
  {
    // Data may be null only for a zero-length write.
    if (!isOpen() || length < 0 || (length > 0 && data == nullptr))
      return false;
    int transferred = 0;
    // The direction bit is cleared, so this is always the OUT endpoint with that number, whatever
    // address the caller passed.
    const int result = libusb_bulk_transfer(handle_, static_cast<unsigned char>(endpoint & 0x0F),
                                            const_cast<unsigned char*>(data), length, &transferred,
                                            libusbTimeout(timeout_ms));
    noteResult(result);
    // Both a libusb error and a short write give false.
    return result == LIBUSB_SUCCESS && transferred == length;
  }

  int bulkRead(uint8_t* buffer, int capacity, uint8_t endpoint, int timeout_ms) override
  {
    if (!isOpen())
      return kErrorNoDevice;
    if (capacity < 0 || (capacity > 0 && buffer == nullptr))
      return kErrorInvalidParam;
    int transferred = 0;
    // The direction bit is set, so this is always the IN endpoint with that number.
    const int result = libusb_bulk_transfer(handle_, static_cast<unsigned char>((endpoint & 0x0F) | 0x80), buffer,
                                            capacity, &transferred, libusbTimeout(timeout_ms));
    noteResult(result);
    // A time-out that still delivered bytes is returned as a short read, so bytes that did arrive
    // are not dropped.
    if (result == LIBUSB_SUCCESS || (result == LIBUSB_ERROR_TIMEOUT && transferred > 0))
      return transferred;
    // Negative libusb codes pass through unchanged; they share their values with the kError
    // constants.
    return result < 0 ? result : kErrorIo;
  }

protected:
  // Uses the IN endpoint's maximum packet size so that each read of a read thread takes one
  // packet. When the device is closed or the query gives zero or a negative value, the base size
  // of 64 is used.
  int readTransferSize(uint8_t endpoint) const override
  {
    const int size = handle_ != nullptr ? libusb_get_max_packet_size(libusb_get_device(handle_),
                                                                     static_cast<unsigned char>((endpoint & 0x0F) | 0x80))
                                        : 0;
    return size > 0 ? size : UsbTransport::readTransferSize(endpoint);
  }

private:
  // Only a vanished device marks the transport lost; other errors leave it open for later
  // transfers.
  void noteResult(int result)
  {
    if (result == LIBUSB_ERROR_NO_DEVICE)
      lost_ = true;
  }

  libusb_context* context_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
  uint8_t interface_ = 0;
  // Atomic because read threads set it through noteResult while other threads check isOpen.
  std::atomic<bool> lost_{ false };
};

}  // namespace

std::unique_ptr<UsbTransport> makeLibusbTransport()
{
  return std::make_unique<LibusbTransport>();
}

}  // namespace kopra
