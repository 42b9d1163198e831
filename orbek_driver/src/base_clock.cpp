/*
 * Compares the base clock with the host clock against kClockTolerance seconds, and renders base
 * Unix seconds as local asctime text, or a lone newline when conversion fails.
 */
#include <orbek_driver/base_clock.h>

#include <cmath>

namespace orbek_driver
{
bool clockNeedsSetting(std::time_t host_time, uint32_t base_time)
{
  return std::fabs(std::difftime(host_time, static_cast<std::time_t>(base_time))) > kClockTolerance;
}

std::string formatBaseTime(uint32_t unix_seconds)
{
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  char text[64] = {};  // asctime_r needs at least 26 bytes
  if (!localtime_r(&t, &local) || !asctime_r(&local, text))
    return "\n";
  return text;
}
}  // namespace orbek_driver
