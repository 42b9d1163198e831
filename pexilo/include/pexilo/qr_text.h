// Text forms printed in the workcell QR codes.
//
// A code names its workcell (two characters) and its cell (x, y) in one of three forms:
//   1: "qAB-012-034-"  ('q', id, separator, 3-digit x, separator, 3-digit y, separator; 12 chars)
//   2: "AB012034"      (upper-case id, 3-digit x, 3-digit y; 8 chars)
//   3: "AB00120034"    (upper-case id, 4-digit x, 4-digit y; 10 chars)
// A form is recognised by its first characters and its exact length only; the numbers are then
// read like strtol in base 10 (a non-digit ends a number, no digit gives 0), so a recognised form
// always succeeds.
//
// pexilo::Pexilo uses these as its extractInfo* members: `using GridInfo = pexilo::GridInfo;`.
#pragma once

#include <cstdint>
#include <string>

namespace pexilo
{

// The parsed text of one code.
struct GridInfo
{
  std::string grid;  // workcell id
  uint32_t x = 0;    // cell index along the workcell's x axis
  uint32_t y = 0;    // cell index along its y axis
};

// Each writes `out` only when its form matches.
bool extractInfo1(const std::string& text, GridInfo* out);
bool extractInfo2(const std::string& text, GridInfo* out);
bool extractInfo3(const std::string& text, GridInfo* out);

// Tries the three forms in order; false when none matches (`out` untouched).
bool extractInfo(const std::string& text, GridInfo* out);

}  // namespace pexilo
