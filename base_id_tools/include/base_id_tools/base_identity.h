// Identity of an attached Orbek base, read from its version reply.
#pragma once

#include <cstdint>
#include <string>

namespace base_id_tools
{
enum class IdentityField
{
  MacAddress,    // six upper-case hex bytes joined by colons
  SerialNumber,  // unsigned decimal
};

// The output line (newline included) for the field, or empty when the reply does not carry it.
std::string identityLine(IdentityField field, const uint8_t* reply, int length);

// Asks the first attached base for its version reply; the output line, or empty when no base
// answered with the field.
std::string queryBaseIdentity(IdentityField field);

// The whole of each utility: prints the field's line, or nothing, on standard output and returns the
// exit status, 0 whatever happens; scripts rely on silence rather than on the status.
int printBaseIdentity(IdentityField field);
}  // namespace base_id_tools
