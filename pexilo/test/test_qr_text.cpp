#include "pexilo/qr_text.h"

#include <gtest/gtest.h>

namespace pexilo
{
namespace
{

struct TextCase
{
  const char* text;
  const char* grid;
  uint32_t x;
  uint32_t y;
};

TEST(ExtractInfo, RecognisedFormsGiveWorkcellAndCell)
{
  const TextCase cases[] = {
    { "qAB-012-034-", "AB", 12, 34 },   // form 1
    { "AB012034", "AB", 12, 34 },       // form 2
    { "AB00120034", "AB", 12, 34 },     // form 3
    { "AB0x2034", "AB", 0, 34 },        // conversion stops at 'x'
    { "qab-999-000-", "ab", 999, 0 },   // form 1 does not check the id's case
    { "qZZ-+01- 12-", "ZZ", 1, 12 },    // sign and leading blank taken like strtol
    { "ABxyz034", "AB", 0, 34 },        // no digit first gives 0
    { "AB-01002", "AB", 4294967295u, 2 },  // negative numbers wrap in the unsigned field
  };
  for (const TextCase& c : cases)
  {
    GridInfo info;
    ASSERT_TRUE(extractInfo(c.text, &info)) << c.text;
    EXPECT_EQ(c.grid, info.grid) << c.text;
    EXPECT_EQ(c.x, info.x) << c.text;
    EXPECT_EQ(c.y, info.y) << c.text;
  }
}

TEST(ExtractInfo, UnsupportedTextsLeaveOutputUntouched)
{
  const char* const refused[] = {
    "ab012034",      // lower-case id
    "AB01203",       // one short
    "",              // empty
    "qAB-012-034",   // form 1 one short
    "qAB-012-034-x", // form 1 one long
    "A1012034",      // second id character not a letter
    "@B00120034",    // just below 'A'
    "A[00120034",    // just above 'Z'
  };
  for (const char* text : refused)
  {
    GridInfo info;
    info.grid = "keep";
    info.x = 7;
    info.y = 9;
    EXPECT_FALSE(extractInfo(text, &info)) << text;
    EXPECT_EQ("keep", info.grid) << text;
    EXPECT_EQ(7u, info.x) << text;
    EXPECT_EQ(9u, info.y) << text;
  }
}

TEST(ExtractInfo, EachFormAcceptsOnlyItsOwnShape)
{
  GridInfo info;
  EXPECT_TRUE(extractInfo1("qAB-012-034-", &info));
  EXPECT_FALSE(extractInfo2("qAB-012-034-", &info));
  EXPECT_FALSE(extractInfo3("qAB-012-034-", &info));
  EXPECT_FALSE(extractInfo1("AB012034", &info));
  EXPECT_TRUE(extractInfo2("AB012034", &info));
  EXPECT_FALSE(extractInfo3("AB012034", &info));
  EXPECT_FALSE(extractInfo1("AB00120034", &info));
  EXPECT_FALSE(extractInfo2("AB00120034", &info));
  EXPECT_TRUE(extractInfo3("AB00120034", &info));
}

}  // namespace
}  // namespace pexilo
