/*
 * Checks the three conversions that turn field text into an integer, a single-precision real or a
 * character value. Small wrappers hand each converter a pointer and a length, and tables of cases
 * pair the text with the exact result. Reals are compared by bit pattern, not by value. Output
 * variables start from a marker value, so a conversion that reports success without storing, or
 * stores although it fails, shows up. Many rows pin down unusual results, such as wrap-around and
 * double rounding, that a standard library parser would not give.
 */
#include "textio/field_input.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace msgdecode {
namespace {

// Comparing bits tells +0 from -0, which == treats as equal, and lets a NaN match an expected NaN,
// which == never does.
std::uint32_t bits_of(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

bool integer_field(const std::string& text, std::int32_t* value) {
  return parse_integer_field(text.data(),
                             static_cast<std::int32_t>(text.size()), value);
}

// `decimals` matters when the text has no point: that many of its last digits then form the
// fraction.
bool real_field(const std::string& text, std::int32_t decimals, float* value) {
  return parse_real_field(text.data(), static_cast<std::int32_t>(text.size()),
                          decimals, value);
}

TEST(ParseIntegerField, BlanksSignsAndDigits) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  // Blanks and tabs are skipped wherever they stand, and a field without digits gives 0.
  // Wrap-around applies to the magnitude before the sign: 4294967295 wraps to -1, so "-4294967295"
  // gives 1.
  const Case cases[] = {
      {"  12", 12},
      {"1 2 ", 12},
      {"-  7", -7},
      {"    ", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"01463", 1463},
      {"\t12", 12},
      {"1\t2", 12},
      {"+ 0042", 42},
      {"2147483647", 2147483647},
      // 32-bit wrap-around, no overflow check.
      {"2147483648", std::numeric_limits<std::int32_t>::min()},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"4294967296", 0},
      {"99999999999", 1215752191},  // 99999999999 - 23 * 2^32
      {"-4294967295", 1},
  };
  for (const Case& c : cases) {
    // No row expects 99, so a conversion that returns true without storing a value fails the
    // comparison.
    std::int32_t value = 99;
    EXPECT_TRUE(integer_field(c.text, &value)) << '"' << c.text << '"';
    EXPECT_EQ(value, c.expected) << '"' << c.text << '"';
  }
}

// A sign is accepted once and only ahead of the digits. "+-5" and "--5" fail here but succeed as
// reals, where the second sign opens an exponent. A line feed is refused although a tab passes as
// a blank.
TEST(ParseIntegerField, AnythingButSignAndDigitsFails) {
  for (const char* text :
       {"12-", "1.0", "+-5", "--5", "5+", "1e3", "12x", "1,2", "0x10", "\n"}) {
    std::int32_t value = 99;
    EXPECT_FALSE(integer_field(text, &value)) << '"' << text << '"';
    EXPECT_EQ(value, 99) << "changed by a failed conversion";
  }
}

struct RealCase {
  const char* text;
  std::int32_t decimals;
  std::uint32_t expected_bits;
  const char* reason;
};

// The checks are EXPECT, so one wrong row does not hide the rows after it.
void expect_reals(const RealCase* begin, const RealCase* end) {
  for (const RealCase* c = begin; c != end; ++c) {
    float value = 99.0f;
    EXPECT_TRUE(real_field(c->text, c->decimals, &value))
        << '"' << c->text << '"';
    EXPECT_EQ(bits_of(value), c->expected_bits)
        << '"' << c->text << "\" d " << c->decimals << ": " << c->reason
        << " (got " << value << ")";
  }
}

TEST(ParseRealField, SensorFields) {
  // "1E5+3" is accepted and its tail ignored, while "1E+2-3" and "1+2+3" among the syntax faults
  // are refused: there the exponent already had its sign.
  const RealCase cases[] = {
      {"      12345", 0, bits_of(12345.0f), "whole number"},
      {"     12345.", 0, bits_of(12345.0f), "point after it"},
      {"   -1.5E+02", 0, bits_of(-150.0f), "signed exponent"},
      {"1.5+2", 0, bits_of(150.0f), "sign in place of the letter"},
      {"1.5d2", 0, bits_of(150.0f), "D is an exponent letter"},
      {"2Q1", 0, bits_of(20.0f), "Q is an exponent letter"},
      {"           ", 0, 0x00000000u, "all blank is +0"},
      {"-0", 0, 0x80000000u, "minus zero keeps its sign"},
      {"0.1", 0, 0x3DCCCCCDu, "double nearest 0.1, then single"},
      {"-1 2 3", 0, bits_of(-123.0f), "blanks anywhere"},
      {"\t65535", 0, bits_of(65535.0f), "a tab counts as a blank"},
      {"99999999999", 0, bits_of(99999999999.0f), "eleven digits"},
      {"1.50000000000000000000000000", 0, bits_of(1.5f),
       "trailing zeros never enter M"},
      {"1E5+3", 0, bits_of(1e5f), "nothing after the exponent's digits"},
      {"1E", 0, bits_of(1.0f), "letter without digits: E = 0"},
      {"1.5-", 0, bits_of(1.5f), "sign without digits: E = 0"},
      {"+-5", 0, 0x00000000u, "the second sign starts the exponent of 0"},
      {"--5", 0, 0x80000000u, "likewise, with the minus of the mantissa"},
  };
  expect_reals(std::begin(cases), std::end(cases));
}

// Whole numbers take a shorter road than other fields; a point after the
// digits sends the same number down the full conversion.
TEST(ParseRealField, WholeNumbersReadAlikeWithAndWithoutAPoint) {
  // The two variables start from different values, so two conversions that store nothing cannot
  // pass as alike. A failed ASSERT leaves only this lambda, and the calling loop goes on.
  auto expect_alike = [](const std::string& digits) {
    float whole = 1.0f;
    float with_point = 2.0f;
    ASSERT_TRUE(real_field(digits, 0, &whole)) << digits;
    ASSERT_TRUE(real_field(digits + ".", 0, &with_point)) << digits;
    ASSERT_EQ(bits_of(whole), bits_of(with_point)) << '"' << digits << '"';
  };
  for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
    char field[16];
    std::snprintf(field, sizeof field, "%11u", word);
    expect_alike(field);
    // Places blanks between the sign and the digits, still in 11 columns. For word 0 both roads
    // must give negative zero.
    std::snprintf(field, sizeof field, "  - %7u", word);
    expect_alike(field);
  }
  // These sit at the limits of the arithmetic: 2^53 + 1 is the first whole number a double cannot
  // hold, 18446744073709551615 is 2^64 - 1, and the last is -(2^128 - 2^103), exactly half-way
  // between the largest single and 2^128.
  for (const char* digits :
       {"", "-", "+", "9007199254740993", "9223372586610589697",
        "9999999999999999999", "18446744073709551615", "99999999999999999999",
        "-340282356779733661637539395458142568448"}) {
    expect_alike(digits);
  }
}

// The sign survives even without digits, unlike in an integer field, where "-" gives plain 0.
TEST(ParseRealField, TextWithoutDigitsIsZero) {
  const RealCase cases[] = {
      {"", 0, 0x00000000u, "empty"},
      {"+", 0, 0x00000000u, "plus alone"},
      {"-", 0, 0x80000000u, "minus alone: negative zero"},
      {".", 0, 0x00000000u, "point alone"},
      {"-.", 0, 0x80000000u, "minus and point"},
      {"E", 0, 0x00000000u, "letter alone"},
      {"  .  ", 2, 0x00000000u, "point alone with decimals"},
  };
  expect_reals(std::begin(cases), std::end(cases));
}

// After blanks and an optional sign, the first letter alone decides, in either case. Text such as
// "N/A" therefore counts as a successful conversion, and a caller has to look for NaN in the
// value, not in the return value.
TEST(ParseRealField, SpecialWords) {
  const RealCase cases[] = {
      {"INF", 0, 0x7F800000u, "I: infinity"},
      {"-inf", 0, 0xFF800000u, "minus: negative infinity"},
      {"  + i x", 0, 0x7F800000u, "the rest is not looked at"},
      {"Infinity", 0, 0x7F800000u, "any word beginning with I"},
      {"nan", 0, 0x7FFFFFFFu, "N: NaN with every fraction bit set"},
      {"N/A", 0, 0x7FFFFFFFu, "any word beginning with N"},
      {"-N/A", 0, 0xFFFFFFFFu, "minus sets the NaN's sign bit"},
      {"n.5.5", 3, 0x7FFFFFFFu, "no syntax check after the letter"},
  };
  expect_reals(std::begin(cases), std::end(cases));
}

TEST(ParseRealField, ImpliedDecimalPoint) {
  // Without a point, d is subtracted from the exponent: "125E-1" with d = 2 is 125 * 10^(-1 - 2) =
  // 0.125.
  const RealCase cases[] = {
      {"12345", 2, bits_of(123.45f), "last two digits are the fraction"},
      {"1234567", 3, bits_of(1234.567f), "last three digits"},
      {"5", 3, bits_of(0.005f), "zeros put in front"},
      {"-5", 2, bits_of(-0.05f), "with a sign"},
      {"1.5", 3, bits_of(1.5f), "a point in the text wins"},
      {"12E1", 1, bits_of(12.0f), "1.2E1: digits before the exponent"},
      {"125E-1", 2, bits_of(0.125f), "1.25E-1"},
      {"12345", 0, bits_of(12345.0f), "d = 0 inserts nothing"},
      {"", 3, 0x00000000u, "empty"},
  };
  expect_reals(std::begin(cases), std::end(cases));
}

TEST(ParseRealField, FarEnds) {
  // M is the whole number built from the digits, E the written exponent and X the power of ten
  // that finally scales M. The result is rounded first to double and then to single, so a
  // correctly rounding parser would fail the 0x5F000000 row.
  const RealCase cases[] = {
      {"1E38", 0, 0x7E967699u,
       "10^38 is within a few double ulps; its nearest single lies 3.2e30 "
       "below it, far from the 5.1e30 half-way point"},
      {"1E-45", 0, 0x00000001u,
       "1e-45 is 0.71 of the smallest subnormal 2^-149, nearest to it"},
      {"1E39", 0, 0x7F800000u, "beyond the single range"},
      {"-1E39", 0, 0xFF800000u, "beyond the single range, negative"},
      {"3.4028235E38", 0, 0x7F7FFFFFu, "the largest single"},
      {"3.4028235677E38", 0, 0x7F7FFFFFu,
       "just below 3.40282356779...e38, half-way from it to 2^128"},
      {"3.4028235678E38", 0, 0x7F800000u,
       "just above the half-way point: infinity"},
      {"1E-400", 0, 0x00000000u,
       "divided by 10^93, then by 10^307: 1e-400 underflows to +0"},
      {"-1E-400", 0, 0x80000000u, "underflow keeps the minus sign"},
      {"0.000000000000000000000000000000000000000000001", 0, 0x00000001u,
       "44 pending zeros taken into a zero mantissa: X = -45"},
      {"123456789012345678901234567890", 0, 0x6FC77488u,
       "M takes 20 digits (12345678901234567890 fits in 64 bits), the ten "
       "dropped ones raise X to 10; the nearest single to 1.2345679e29 is "
       "13071496 * 2^73, 0.98 of the way up from 13071495 * 2^73"},
      {"9223372586610589697", 0, 0x5F000000u,
       "2^63 + 2^39 + 1: the 1 is cut when M is truncated to 53 bits, "
       "leaving an exact tie between 2^63 and 2^63 + 2^40 that goes to "
       "the even 2^63 (correct rounding would give 0x5F000001)"},
      {"0.12345678901234567890123456789", 0,
       bits_of(0.12345678901234567890123456789f),
       "M fills at 20 fraction digits; later ones are ignored"},
      {"1E4294967297", 0, bits_of(10.0f),
       "E wraps around in 32 bits: 4294967297 reads as 1"},
      {"1E2147483648", 0, 0x00000000u,
       "E wraps to -2^31: 10^(2^31 - 307) is infinity, the value 0"},
  };
  expect_reals(std::begin(cases), std::end(cases));
}

// A zero mantissa is still scaled, and 10^400 is infinity: 0 * infinity.
TEST(ParseRealField, ZeroTimesAPowerBeyondRangeIsNaN) {
  // 10^308 still fits in a double, so "0E308" stays 0. Each call must overwrite what was there
  // before: 0 ahead of the first, NaN ahead of the second.
  float value = 0.0f;
  ASSERT_TRUE(real_field("0E400", 0, &value));
  EXPECT_TRUE(std::isnan(value));
  ASSERT_TRUE(real_field("0E308", 0, &value));
  EXPECT_EQ(bits_of(value), 0x00000000u);
}

TEST(ParseRealField, SyntaxFaultsFail) {
  // "1,5" fails because the parser does not treat a comma as a separator; take_field already ends
  // a numeric field at one.
  for (const char* text :
       {"1.2.3", "1E2E3", "1E2.5", "1+2+3", "1E+2-3", "1+2E3", "1+2.3", "12x",
        "1,5", "E.5", "1.5F", "+1-2-3", "0x10", "#"}) {
    float value = 99.0f;
    EXPECT_FALSE(real_field(text, 0, &value)) << '"' << text << '"';
    EXPECT_EQ(value, 99.0f) << "changed by a failed conversion";
  }
}

std::string character_value(const std::string& text, std::int32_t width,
                            std::int32_t value_length) {
  // `value_length` may be at most 15, because the byte after the value is read as a guard.
  char value[16];
  std::memset(value, '#', sizeof value);
  convert_character_field(text.data(), static_cast<std::int32_t>(text.size()),
                          width, value, value_length);
  EXPECT_EQ(value[value_length], '#') << "wrote beyond the value";
  return std::string(value, static_cast<std::size_t>(value_length));
}

// When the field is wider than the value, the first width - length columns are dropped: width 5
// and length 2 keep columns 4 and 5. Columns past the end of the text read as blanks, so "ABCD"
// gives "D " and "ABC" gives two blanks.
TEST(ConvertCharacterField, WidthAndLength) {
  EXPECT_EQ(character_value("A", 1, 1), "A");
  EXPECT_EQ(character_value("", 1, 1), " ");  // beyond the end of the line
  EXPECT_EQ(character_value(",", 1, 1), ",");
  EXPECT_EQ(character_value("\t", 1, 1), "\t");     // bytes taken unchanged
  EXPECT_EQ(character_value("ABCDE", 5, 2), "DE");  // rightmost columns
  EXPECT_EQ(character_value("ABCD", 5, 2), "D ");
  EXPECT_EQ(character_value("ABC", 5, 2), "  ");
  EXPECT_EQ(character_value("AB", 2, 4), "AB  ");  // blanks after
  EXPECT_EQ(character_value("A", 3, 4), "A   ");
}

}  // namespace
}  // namespace msgdecode
