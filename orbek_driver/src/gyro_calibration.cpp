#include <orbek_driver/gyro_calibration.h>

#include <cmath>

namespace orbek_driver
{
void recordGyroSample(std::vector<XyzF64>& ring, uint32_t& index, bool& started, bool& full,
                      const XyzF64& sample)
{
  if (!started)
  {
    started = true;
    // Entry 0 takes this sample too, so that a ring restarted after a calibration holds only new
    // samples once it is full again.
    if (!ring.empty())
      ring[0] = sample;
    ring.resize(kGyroRingLength, sample);
    index = 1;
    return;
  }
  ring[index] = sample;
  if (++index >= ring.size())
  {
    index = 0;
    full = true;
  }
}

namespace
{
void keepExtreme(double sample, double& extreme)
{
  // NaN compares false, so it never replaces the extreme.
  if (std::fabs(sample) > std::fabs(extreme))
    extreme = sample;
}
}  // namespace

GyroRingSummary summarizeGyroRing(const std::vector<XyzF64>& ring)
{
  GyroRingSummary summary;
  XyzF64 sum;
  for (const XyzF64& s : ring)
  {
    sum.x += s.x;
    sum.y += s.y;
    sum.z += s.z;
    keepExtreme(s.x, summary.extreme.x);
    keepExtreme(s.y, summary.extreme.y);
    keepExtreme(s.z, summary.extreme.z);
  }
  if (!ring.empty())
  {
    const double n = static_cast<double>(ring.size());
    summary.mean = XyzF64{ sum.x / n, sum.y / n, sum.z / n };
  }
  return summary;
}

GyroBiasVerdict judgeGyroRing(const GyroRingSummary& summary)
{
  const XyzF64& e = summary.extreme;
  if (std::fabs(e.x) >= kGyroExtremeSampleLimit || std::fabs(e.y) >= kGyroExtremeSampleLimit ||
      std::fabs(e.z) >= kGyroExtremeSampleLimit)
    return GyroBiasVerdict::extreme_sample;
  // Written as "all below" so that a NaN mean is refused.
  const XyzF64& m = summary.mean;
  if (std::fabs(m.x) < kGyroLargeMeanLimit && std::fabs(m.y) < kGyroLargeMeanLimit &&
      std::fabs(m.z) < kGyroLargeMeanLimit)
    return GyroBiasVerdict::accepted;
  return GyroBiasVerdict::large_mean;
}

bool isNonZero(const XyzF64& v)
{
  return !(v.x == 0.0 && v.y == 0.0 && v.z == 0.0);
}
}  // namespace orbek_driver
