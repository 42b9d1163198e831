// Gyro bias estimation from a ring of raw gyro samples taken while the base stands still.
#pragma once

#include <orbek_driver/device_records.h>

#include <cstdint>
#include <vector>

namespace orbek_driver
{
constexpr uint32_t kGyroRingLength = 500;
// A single sample this large (rad/s, any axis) means the base moved during sampling.
constexpr double kGyroExtremeSampleLimit = 0.7;
// A mean this large (rad/s, any axis) is no plausible bias.
constexpr double kGyroLargeMeanLimit = 0.4;

// Writes one raw sample into the ring. The first sample after a (re)start fills every entry that
// does not exist yet and restarts writing at entry 1; the ring is full with the 500th sample.
void recordGyroSample(std::vector<XyzF64>& ring, uint32_t& index, bool& started, bool& full,
                      const XyzF64& sample);

struct GyroRingSummary
{
  XyzF64 mean;
  XyzF64 extreme;  // per axis the signed sample of largest magnitude
};

GyroRingSummary summarizeGyroRing(const std::vector<XyzF64>& ring);

enum class GyroBiasVerdict
{
  accepted,
  extreme_sample,
  large_mean,
};

// The bias to store is the negated mean, only when the verdict is accepted.
GyroBiasVerdict judgeGyroRing(const GyroRingSummary& summary);

// True unless all three axes equal 0; a NaN axis counts as non-zero.
bool isNonZero(const XyzF64& v);
}  // namespace orbek_driver
