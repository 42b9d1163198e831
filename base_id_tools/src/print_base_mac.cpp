// Prints the MAC address of the attached Orbek base for scripts: one line when a base answers,
// nothing otherwise, and exit status 0 either way.
#include <base_id_tools/base_identity.h>

int main()
{
  return base_id_tools::printBaseIdentity(base_id_tools::IdentityField::MacAddress);
}
