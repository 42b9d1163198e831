// Gyro ring, bias estimation and clock comparison of the driver node.
#include <orbek_driver/base_clock.h>
#include <orbek_driver/gyro_calibration.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orbek_driver
{
namespace
{
// Holds the state that recordGyroSample updates by reference, so the tests drive the ring exactly
// as the driver's code would.
struct Ring
{
  std::vector<XyzF64> samples;
  uint32_t index = 0;
  bool started = false;
  bool full = false;

  void record(const XyzF64& s) { recordGyroSample(samples, index, started, full, s); }
  void recordMany(int n, const XyzF64& s)
  {
    for (int i = 0; i < n; ++i)
      record(s);
  }
  // The bias is the negated mean of the ring; for example, a mean of (0.002, 0, 0) gives (-0.002,
  // 0, 0).
  XyzF64 bias() const
  {
    const XyzF64 m = summarizeGyroRing(samples).mean;
    return XyzF64{ -m.x, -m.y, -m.z };
  }
};

void expectXyz(const XyzF64& expected, const XyzF64& actual)
{
  EXPECT_NEAR(expected.x, actual.x, 1e-12);
  EXPECT_NEAR(expected.y, actual.y, 1e-12);
  EXPECT_NEAR(expected.z, actual.z, 1e-12);
}

TEST(GyroRing, FullWithThe500thSampleThenKeepsTheLatest500)
{
  Ring ring;
  ring.record({ 1.0, 0.0, 0.0 });
  // The vector takes its full length of kGyroRingLength on the first record.
  ASSERT_EQ(kGyroRingLength, ring.samples.size());
  expectXyz({ 1.0, 0.0, 0.0 }, ring.samples[499]);  // the first sample fills the whole ring
  // 1 + 498 = 499 recorded samples, one short of full.
  ring.recordMany(498, { 0.0, 0.0, 0.0 });
  EXPECT_FALSE(ring.full);
  ring.record({ 0.0, 0.0, 0.0 });
  EXPECT_TRUE(ring.full);
  // The index wraps back to 0 as the ring fills.
  EXPECT_EQ(0u, ring.index);
  // Every slot held 1.0 after the first record, and 499 zeros then overwrote all but one. The mean
  // x is therefore 1/500, and the bias is -0.002.
  expectXyz({ -1.0 / 500, 0.0, 0.0 }, ring.bias());

  ring.record({ 0.0, 0.0, 0.0 });  // overwrites the only non-zero sample
  expectXyz({ 0.0, 0.0, 0.0 }, ring.bias());
}

TEST(GyroRing, RestartAfterCalibrationHoldsOnlyNewSamples)
{
  Ring ring;
  ring.recordMany(500, { 0.5, 0.5, 0.5 });
  ASSERT_TRUE(ring.full);
  ring.started = ring.full = false;  // what a successful calibration does

  // After the restart, 499 new samples are not enough even though the old values still sit in the
  // vector. The 500th sample fills it, and the bias then reflects only the new value.
  ring.recordMany(499, { 0.1, 0.2, 0.3 });
  EXPECT_FALSE(ring.full);
  ring.record({ 0.1, 0.2, 0.3 });
  EXPECT_TRUE(ring.full);
  expectXyz({ -0.1, -0.2, -0.3 }, ring.bias());
}

struct VerdictCase
{
  const char* name;
  XyzF64 odd_sample;  // one sample among 499 of (0.01, -0.02, 0.005)
  XyzF64 background;
  GyroBiasVerdict verdict;
};

TEST(GyroCalibration, VerdictTable)
{
  const XyzF64 small{ 0.01, -0.02, 0.005 };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The thresholds these cases pin: a sample of magnitude 0.7 on any axis is extreme and 0.69 is
  // not. A mean of 0.4 is too large and -0.39 is accepted. A NaN sample is judged through the
  // mean.
  const VerdictCase cases[] = {
    { "all small", small, small, GyroBiasVerdict::accepted },
    { "y 0.7 is extreme", { 0.0, 0.7, 0.0 }, small, GyroBiasVerdict::extreme_sample },
    { "negative z -0.7 is extreme", { 0.0, 0.0, -0.7 }, small, GyroBiasVerdict::extreme_sample },
    { "y 0.69 is not extreme", { 0.0, 0.69, 0.0 }, small, GyroBiasVerdict::accepted },
    { "mean x 0.4 is large", { 0.4, 0.0, 0.0 }, { 0.4, 0.0, 0.0 }, GyroBiasVerdict::large_mean },
    { "mean z -0.39 is fine", { 0.0, 0.0, -0.39 }, { 0.0, 0.0, -0.39 }, GyroBiasVerdict::accepted },
    { "a NaN sample makes the mean NaN", { nan, 0.0, 0.0 }, small, GyroBiasVerdict::large_mean },
  };
  for (const VerdictCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // 499 background samples plus the odd one make up a full ring; index 123 is just some slot
    // inside it.
    std::vector<XyzF64> ring(kGyroRingLength, c.background);
    ring[123] = c.odd_sample;
    EXPECT_EQ(c.verdict, judgeGyroRing(summarizeGyroRing(ring)));
  }
}

TEST(GyroCalibration, MeanAndSignedExtremes)
{
  std::vector<XyzF64> ring(kGyroRingLength, { 0.01, -0.02, 0.005 });
  // With all samples equal, the mean and the signed extreme are both that sample.
  GyroRingSummary s = summarizeGyroRing(ring);
  expectXyz({ 0.01, -0.02, 0.005 }, s.mean);
  expectXyz({ 0.01, -0.02, 0.005 }, s.extreme);

  ring[7] = { -0.3, 0.25, std::numeric_limits<double>::quiet_NaN() };
  ring[8] = { 0.3, -0.25, 0.0 };  // equal magnitude does not replace
  s = summarizeGyroRing(ring);
  expectXyz({ -0.3, 0.25, 0.005 }, s.extreme);  // NaN never becomes the extreme
}

TEST(GyroCalibration, NonZeroBias)
{
  EXPECT_FALSE(isNonZero({ 0.0, 0.0, 0.0 }));
  // Negative zero counts as zero, while NaN counts as non-zero.
  EXPECT_FALSE(isNonZero({ -0.0, 0.0, 0.0 }));
  EXPECT_TRUE(isNonZero({ 0.0, 0.0, 1e-9 }));
  EXPECT_TRUE(isNonZero({ std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0 }));
}

TEST(BaseClock, SetOnlyBeyondTenSeconds)
{
  const std::time_t host = 1700000000;
  // The difference may be up to 10 s in either direction without a set; 11 s triggers one, and so
  // does a base clock at 0.
  EXPECT_FALSE(clockNeedsSetting(host, host));
  EXPECT_FALSE(clockNeedsSetting(host, host + 10));
  EXPECT_FALSE(clockNeedsSetting(host, host - 10));
  EXPECT_TRUE(clockNeedsSetting(host, host + 11));
  EXPECT_TRUE(clockNeedsSetting(host, host - 11));
  EXPECT_TRUE(clockNeedsSetting(host, 0));
}

TEST(BaseClock, FormatsLikeAsctime)
{
  // Forcing UTC makes local time equal UTC, so the expected strings do not depend on the machine's
  // zone.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ("Thu Jan  1 00:00:00 1970\n", formatBaseTime(0));
  EXPECT_EQ("Tue Nov 14 22:13:20 2023\n", formatBaseTime(1700000000));
}
}  // namespace
}  // namespace orbek_driver
