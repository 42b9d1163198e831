/*
 * Checks the simulated transport's framing helpers: how a frame header is encoded, how time-outs
 * scale with an environment variable, and how FrameParser rebuilds frames from a byte stream that
 * arrives in arbitrary chunks and rejects headers it cannot accept.
 */
#include <kopra/sim_framing.h>

#include <gtest/gtest.h>

namespace kopra
{
namespace sim
{
namespace
{
TEST(SimFraming, EncodesEndpointNumberLengthAndPayload)
{
  const uint8_t payload[3] = { 0xAA, 0xBB, 0xCC };
  // The first byte keeps only the endpoint number (0x82 gives 0x02), then a little-endian two-byte
  // length and the payload; an empty payload yields just the three header bytes.
  EXPECT_EQ(encodeFrame(0x82, payload, 3), (std::vector<uint8_t>{ 0x02, 0x03, 0x00, 0xAA, 0xBB, 0xCC }));
  EXPECT_EQ(encodeFrame(1, nullptr, 0), (std::vector<uint8_t>{ 0x01, 0x00, 0x00 }));
  const std::vector<uint8_t> long_payload(300, 7);
  const std::vector<uint8_t> frame = encodeFrame(1, long_payload.data(), long_payload.size());
  // 300 is 0x012C, so the length bytes read low 0x2C, then high 0x01.
  EXPECT_EQ(frame[1], 0x2C);
  EXPECT_EQ(frame[2], 0x01);
}

TEST(SimFraming, TimeScaleStretchesTimeOutsWithinItsRange)
{
  struct Case
  {
    const char* setting;  // nullptr: not set
    int ms;
    int scaled;
  };
  // Expected: unset, unparsable or below-1 factors leave the value unchanged; a huge factor acts
  // as 1000 (10 ms to 10000); zero and negative time-outs pass through; the product saturates at
  // INT_MAX.
  const Case cases[] = {
    { nullptr, 10, 10 }, { "10", 10, 100 },  { "2.5", 500, 1250 }, { "0.5", 10, 10 },
    { "abc", 10, 10 },   { "nan", 10, 10 },  { "1e9", 10, 10000 }, { "10", 0, 0 },
    { "10", -1, -1 },    { "1000", INT_MAX / 2, INT_MAX },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.setting ? c.setting : "unset");
    if (c.setting)
      ::setenv(kTimeScaleEnv, c.setting, 1);
    else
      ::unsetenv(kTimeScaleEnv);
    EXPECT_EQ(scaledMs(c.ms), c.scaled) << c.ms;
  }
  ::unsetenv(kTimeScaleEnv);
}

TEST(SimFraming, ParserReassemblesFramesSplitAnywhere)
{
  std::vector<uint8_t> stream;
  for (uint8_t i = 0; i < 20; ++i)
  {
    const std::vector<uint8_t> payload(i, i);
    const std::vector<uint8_t> frame = encodeFrame(i % 3, payload.data(), payload.size());
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  // The 20 frames total 250 bytes, so chunks of 1, 2 and 5 cut through headers and payloads, while
  // 10000 feeds the whole stream at once.
  for (std::size_t chunk : { 1u, 2u, 5u, 64u, 10000u })
  {
    FrameParser parser;
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += chunk)
    {
      parser.feed(stream.data() + at, std::min(chunk, stream.size() - at));
      Frame frame;
      while (parser.next(frame))
        frames.push_back(frame);
    }
    ASSERT_EQ(frames.size(), 20u) << "chunk " << chunk;
    for (uint8_t i = 0; i < 20; ++i)
    {
      EXPECT_EQ(frames[i].endpoint, i % 3);
      EXPECT_EQ(frames[i].payload, std::vector<uint8_t>(i, i));
    }
    EXPECT_FALSE(parser.broken());
  }
}

TEST(SimFraming, ParserRefusesHeadersNoPeerSends)
{
  // The first header names endpoint 0x10 and the second announces 4097 bytes; from the header
  // alone, next() must fail and broken() must report true.
  const std::vector<std::vector<uint8_t>> bad = { { 0x10, 0x00, 0x00 }, { 0x01, 0x01, 0x10 } };
  for (const auto& bytes : bad)
  {
    FrameParser parser;
    parser.feed(bytes.data(), bytes.size());
    Frame frame;
    EXPECT_FALSE(parser.next(frame));
    EXPECT_TRUE(parser.broken());
  }
}

}  // namespace
}  // namespace sim
}  // namespace kopra
