// Little-endian field access for the base's wire formats, independent of host byte order and
// alignment.
#pragma once

#include <cstdint>
#include <cstring>

namespace orbek_driver
{
namespace wire
{
inline uint16_t getU16(const uint8_t* p)
{
  // p[0] is the low byte; {0x2A, 0x01} gives 298.
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline int16_t getI16(const uint8_t* p)
{
  // Values from 0x8000 up come out negative; {0xFF, 0xFF} gives -1.
  return static_cast<int16_t>(getU16(p));
}

inline uint32_t getU32(const uint8_t* p)
{
  // Each byte is widened before shifting, so p[3] << 24 cannot overflow a signed int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline float getF32(const uint8_t* p)
{
  // memcpy copies the bit pattern without aliasing or alignment concerns.
  const uint32_t bits = getU32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline void putU16(uint8_t* p, uint16_t value)
{
  // The casts keep only the low byte of each shifted value.
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

inline void putI16(uint8_t* p, int16_t value)
{
  putU16(p, static_cast<uint16_t>(value));
}

inline void putU32(uint8_t* p, uint32_t value)
{
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

inline void putF32(uint8_t* p, float value)
{
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  putU32(p, bits);
}
}  // namespace wire
}  // namespace orbek_driver
