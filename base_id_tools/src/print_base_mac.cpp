// Prints the MAC address of the attached Orbek base for scripts: one line when a base answers,
// nothing otherwise, and exit status 0 either way.
#include <cstdio>

#include <base_id_tools/base_identity.h>

int main()
{
  try
  {
    const std::string line = base_id_tools::queryBaseIdentity(base_id_tools::IdentityField::MacAddress);
    std::fputs(line.c_str(), stdout);
  }
  catch (...)
  {
  }
  return 0;
}
