/*
 * Builds the single line each identity utility prints. queryBaseIdentity opens the first matching
 * USB base, writes a version request on the configuration endpoint and reads one reply into a
 * zeroed buffer. It then passes the reply and the length that was read to identityLine, which
 * formats the serial number or MAC address. printBaseIdentity writes whatever line results to
 * standard output and always returns 0.
 */
#include <base_id_tools/base_identity.h>

#include <cstdio>

#include <kopra/usb_device.h>
#include <orbek_driver/config_messages.h>
#include <orbek_driver/usb_ids.h>

namespace base_id_tools
{
namespace
{
// Generous time-outs: the tools run once, and a slow base should still be found.
constexpr int kTransferTimeoutMs = 500;
constexpr int kRequestLength = 8;
}  // namespace

std::string identityLine(IdentityField field, const uint8_t* reply, int length)
{
  orbek_driver::config::VersionReply version;
  if (!orbek_driver::config::parseVersionReply(reply, length, version))
    return {};

  char line[32];
  if (field == IdentityField::SerialNumber)
  {
    // Any accepted reply of at least 20 bytes yields a serial line, even when it is too short to
    // carry the MAC.
    std::snprintf(line, sizeof line, "%u\n", static_cast<unsigned>(version.serial_number));
    return line;
  }
  // has_mac is set only for replies of at least 30 bytes, so a 20- to 29-byte reply gives a serial
  // line but no MAC line.
  if (!version.has_mac)
    return {};
  std::snprintf(line, sizeof line, "%02X:%02X:%02X:%02X:%02X:%02X\n", version.mac[0], version.mac[1], version.mac[2],
                version.mac[3], version.mac[4], version.mac[5]);
  return line;
}

std::string queryBaseIdentity(IdentityField field)
{
  kopra::UsbDevice device(orbek_driver::kOrbekUsbVendorId, orbek_driver::kOrbekUsbProductId,
                          orbek_driver::kOrbekUsbInterface);
  if (!device.open(kopra::UsbDevice::Location{}))
    return {};

  std::string line;
  // Aggregate initialisation puts the request id in byte 0 and zeros in bytes 1 to 7, as the
  // request format requires.
  const uint8_t request[kRequestLength] = { orbek_driver::config::kReadVersion };
  if (device.bulkWrite(request, kRequestLength, orbek_driver::kConfigEndpoint, kTransferTimeoutMs))
  {
    uint8_t reply[orbek_driver::config::kReplyCapacity] = {};
    // A failed or short read leaves a length below the 20-byte minimum, so identityLine returns an
    // empty line.
    const int length = device.bulkRead(reply, sizeof reply, orbek_driver::kConfigEndpoint, kTransferTimeoutMs);
    line = identityLine(field, reply, length);
  }
  // Closing before returning frees the base for the next program to connect.
  device.close();
  return line;
}

int printBaseIdentity(IdentityField field)
{
  // Any exception from the USB layer is dropped, so the output is empty and the status stays 0.
  try
  {
    std::fputs(queryBaseIdentity(field).c_str(), stdout);
  }
  catch (...)
  {
  }
  return 0;
}
}  // namespace base_id_tools
