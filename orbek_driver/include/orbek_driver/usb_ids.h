// USB identity of the Orbek base, shared by the driver and the identity tools.
#pragma once

#include <cstdint>

namespace orbek_driver
{
constexpr uint16_t kOrbekUsbVendorId = 0x4f52;
constexpr uint16_t kOrbekUsbProductId = 0x4245;
constexpr uint8_t kOrbekUsbInterface = 0;

// Endpoint 1 carries request/reply configuration messages, endpoint 2 the stream.
constexpr uint8_t kConfigEndpoint = 1;
constexpr uint8_t kStreamEndpoint = 2;
}  // namespace orbek_driver
