/*
 * Parses a QR code's text into a two-letter grid id and x, y cell numbers, trying three
 * fixed-width layouts; their lengths differ, so at most one matches.
 */
#include "pexilo/qr_text.h"

#include <cstdlib>
#include <cstring>

namespace pexilo
{
namespace
{

// strtol-style decimal conversion of text[pos, pos + len), stored as uint32 (negatives wrap).
uint32_t numberField(const std::string& text, std::size_t pos, std::size_t len)
{
  char buf[8];
  std::memcpy(buf, text.data() + pos, len);
  buf[len] = '\0';
  return static_cast<uint32_t>(std::strtol(buf, nullptr, 10));
}

bool isUpper(char c)
{
  return c >= 'A' && c <= 'Z';
}

// Always succeeds once a layout has matched: a non-numeric field reads as its leading digits, or
// as 0.
bool fill(const std::string& text, std::size_t idPos, std::size_t xPos, std::size_t yPos, std::size_t numLen,
          GridInfo* out)
{
  out->grid.assign(text, idPos, 2);
  out->x = numberField(text, xPos, numLen);
  out->y = numberField(text, yPos, numLen);
  return true;
}

}  // namespace

// "qAB-001-000-" gives id AB, x 1, y 0.
bool extractInfo1(const std::string& text, GridInfo* out)
{
  if (text.size() != 12 || text[0] != 'q')
    return false;
  return fill(text, 1, 4, 8, 3, out);
}

// "AB000000" gives id AB, x 0, y 0.
bool extractInfo2(const std::string& text, GridInfo* out)
{
  if (text.size() != 8 || !isUpper(text[0]) || !isUpper(text[1]))
    return false;
  return fill(text, 0, 2, 5, 3, out);
}

// "AB00010000" gives id AB, x 1, y 0.
bool extractInfo3(const std::string& text, GridInfo* out)
{
  if (text.size() != 10 || !isUpper(text[0]) || !isUpper(text[1]))
    return false;
  return fill(text, 0, 2, 6, 4, out);
}

bool extractInfo(const std::string& text, GridInfo* out)
{
  return extractInfo1(text, out) || extractInfo2(text, out) || extractInfo3(text, out);
}

}  // namespace pexilo
