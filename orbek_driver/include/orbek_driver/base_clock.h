// The base's clock and wake-up time are Unix seconds; helpers for comparing and printing them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace orbek_driver
{
// The base's clock is set only when it is more than this many seconds off the host's.
constexpr double kClockTolerance = 10.0;

bool clockNeedsSetting(std::time_t host_time, uint32_t base_time);

// asctime of localtime, ending in a newline.
std::string formatBaseTime(uint32_t unix_seconds);
}  // namespace orbek_driver
