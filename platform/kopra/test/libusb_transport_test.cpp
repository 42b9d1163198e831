// The libusb transport where no matching device is attached (as on build machines).
#include <kopra/usb_device.h>

#include <kopra/sim_framing.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kopra
{
namespace
{
TEST(LibusbDevice, WithoutMatchingDeviceEveryOperationFailsCleanly)
{
  ::unsetenv(sim::kSocketEnv);
  // No real device has vendor and product id 0xFFFF.
  UsbDevice device(0xFFFF, 0xFFFF, 0);
  EXPECT_FALSE(device.isOpen());
  device.close();  // before any open
  for (int attempt = 0; attempt < 3; ++attempt)
  {
    EXPECT_FALSE(device.open(UsbDevice::Location{}));
    EXPECT_FALSE(device.isOpen());
    const uint8_t request[8] = {};
    uint8_t buffer[64];
    EXPECT_FALSE(device.bulkWrite(request, sizeof request, 1, 500));
    EXPECT_LT(device.bulkRead(buffer, sizeof buffer, 1, 500), 0);
    EXPECT_FALSE(device.startBulkReadThread([](const uint8_t*, int) {}, 2));
    device.stopBulkReadThread(2);
    device.close();
    EXPECT_FALSE(device.isOpen());
  }
}

TEST(LibusbDevice, AnEmptySocketVariableMeansRealUsb)
{
  ::setenv(sim::kSocketEnv, "", 1);
  UsbDevice device(0xFFFF, 0xFFFF, 0);
  EXPECT_FALSE(device.open(UsbDevice::Location{}));
  EXPECT_FALSE(device.isOpen());
}

}  // namespace
}  // namespace kopra
