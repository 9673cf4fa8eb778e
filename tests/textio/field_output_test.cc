#include "textio/field_output.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

namespace msgdecode {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Formats into a buffer with guard bytes on both sides, so that a routine
// writing outside its `width` columns is caught.
std::string real_text(float value, std::int32_t width, std::int32_t decimals) {
  char buffer[80];
  std::memset(buffer, '#', sizeof buffer);
  format_real_field(value, width, decimals, buffer + 8);
  EXPECT_EQ(buffer[7], '#');
  EXPECT_EQ(buffer[8 + width], '#') << "wrote beyond the field";
  return std::string(buffer + 8, static_cast<std::size_t>(width));
}

// The field by format_integer_field, between guard bytes.
std::string integer_text(std::int32_t value, std::int32_t width,
                         std::int32_t min_digits = 1) {
  char buffer[80];
  std::memset(buffer, '#', sizeof buffer);
  format_integer_field(value, width, min_digits, buffer + 8);
  EXPECT_EQ(buffer[7], '#');
  EXPECT_EQ(buffer[8 + width], '#') << "wrote beyond the field";
  return std::string(buffer + 8, static_cast<std::size_t>(width));
}

TEST(FormatIntegerField, Examples) {
  struct Case {
    std::int32_t value;
    std::int32_t width;
    const char* expected;
  };
  const Case cases[] = {
      {2020, 4, "2020"},
      {7, 4, "   7"},
      {0, 4, "   0"},
      {-12, 4, " -12"},
      {-999, 4, "-999"},
      {-1000, 4, "****"},
      {12345, 4, "****"},
      {5, 2, " 5"},
      {0, 2, " 0"},
      {59, 2, "59"},
      {-5, 2, "-5"},
      {100, 2, "**"},
      {-10, 2, "**"},
      {42, 7, "     42"},
      {0, 7, "      0"},
      {-123456, 7, "-123456"},
      {1234567, 7, "1234567"},
      {-1234567, 7, "*******"},
      {12345678, 7, "*******"},
      {std::numeric_limits<std::int32_t>::min(), 7, "*******"},
      {std::numeric_limits<std::int32_t>::min(), 11, "-2147483648"},
      {std::numeric_limits<std::int32_t>::max(), 12, "  2147483647"},
      {0, 1, "0"},
      {-1, 1, "*"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(integer_text(c.value, c.width), c.expected)
        << c.value << " in I" << c.width;
  }
}

TEST(FormatIntegerField, EveryWidthAgainstThePlainDecimalText) {
  // The decimal text right-justified, or asterisks when it is wider than the
  // field: every value from -100000 to 1200000 and scattered others, in
  // every width up to 16.
  auto expected = [](std::int64_t value, std::int32_t width) {
    const std::string text = std::to_string(value);
    if (static_cast<std::int32_t>(text.size()) > width) {
      return std::string(static_cast<std::size_t>(width), '*');
    }
    return std::string(static_cast<std::size_t>(width) - text.size(), ' ') +
           text;
  };
  std::uint32_t state = 12345;
  for (std::int64_t i = -100000; i < 1300000; ++i) {
    std::int32_t value = static_cast<std::int32_t>(i);
    if (i >= 1200000) {
      state = state * 1664525u + 1013904223u;
      value = static_cast<std::int32_t>(state);
    }
    const std::int32_t width = 1 + static_cast<std::int32_t>(i & 15);
    ASSERT_EQ(integer_text(value, width), expected(value, width))
        << value << " in I" << width;
  }
  // Next to every power of ten, of either sign, in every width; and up to
  // 10^8 and past it in the widths of the header identifier and around.
  for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
    for (std::int64_t near = power - 2; near <= power + 2; ++near) {
      for (std::int32_t width = 1; width <= 17; ++width) {
        for (const std::int64_t value : {near, -near}) {
          ASSERT_EQ(integer_text(static_cast<std::int32_t>(value), width),
                    expected(value, width))
              << value << " in I" << width;
        }
      }
    }
  }
  for (std::int64_t value = 0; value < 110000000; value += 9973) {
    for (const std::int32_t width : {7, 8, 9, 16}) {
      ASSERT_EQ(integer_text(static_cast<std::int32_t>(value), width),
                expected(value, width))
          << value << " in I" << width;
    }
  }
}

TEST(FormatIntegerField, MinimumDigitsPadWithZeros) {
  EXPECT_EQ(integer_text(7, 5, 3), "  007");
  EXPECT_EQ(integer_text(-7, 5, 3), " -007");
  EXPECT_EQ(integer_text(-7, 3, 3), "***");
  EXPECT_EQ(integer_text(12345, 6, 3), " 12345");
}

struct RealCase {
  float value;  // the single nearest to the decimal written
  std::int32_t width;
  std::int32_t decimals;
  const char* expected;
};

TEST(FormatRealField, ExampleTable) {
  const RealCase cases[] = {
      {12345.0f, 8, 0, "  12345."},
      {8191.0f, 8, 0, "   8191."},
      {12.3f, 8, 0, "     12."},
      {12.6f, 8, 0, "     13."},
      {0.5f, 8, 0, "      1."},
      {2.5f, 8, 0, "      3."},
      {12.5f, 8, 0, "     13."},
      {11.5f, 8, 0, "     11."},
      {14.5f, 8, 0, "     14."},
      {816.5f, 8, 0, "    816."},
      {1234.5f, 8, 0, "   1234."},
      {0.4f, 8, 0, "      0."},
      {-0.4f, 8, 0, "      0."},
      {-0.5f, 8, 0, "     -1."},
      {-12.5f, 8, 0, "    -13."},
      {0.0f, 8, 0, "      0."},
      {-0.0f, 8, 0, "      0."},
      {9999999.0f, 8, 0, "9999999."},
      {10000000.0f, 8, 0, "********"},
      {-999999.0f, 8, 0, "-999999."},
      {-1000000.0f, 8, 0, "********"},
      {kInfinity, 8, 0, "     INF"},
      {-kInfinity, 8, 0, "    -INF"},
      {std::numeric_limits<float>::quiet_NaN(), 8, 0, "     NaN"},
      {1.234f, 10, 3, "     1.234"},
      {8.191f, 10, 3, "     8.191"},
      {-8.191f, 10, 3, "    -8.191"},
      {0.5f, 10, 3, "     0.500"},
      {-0.5f, 10, 3, "    -0.500"},
      {0.05f, 10, 3, "     0.050"},
      {0.001f, 10, 3, "     0.001"},
      {0.0005f, 10, 3, "     0.001"},
      {-0.0005f, 10, 3, "    -0.001"},
      {0.0004f, 10, 3, "     0.000"},
      {-0.0004f, 10, 3, "     0.000"},
      {0.0f, 10, 3, "     0.000"},
      {-0.0f, 10, 3, "     0.000"},
      {8191.0f, 10, 3, "  8191.000"},
      {-8191.0f, 10, 3, " -8191.000"},
      {1234.5678f, 10, 3, "  1234.568"},
      {9.9996f, 10, 3, "    10.000"},
      {123456.0f, 10, 3, "123456.000"},
      {-12345.0f, 10, 3, "-12345.000"},
      {1234567.0f, 10, 3, "**********"},
      {-123456.0f, 10, 3, "**********"},
      {kInfinity, 10, 3, "       INF"},
      {-kInfinity, 10, 3, "      -INF"},
      {std::numeric_limits<float>::quiet_NaN(), 10, 3, "       NaN"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(real_text(c.value, c.width, c.decimals), c.expected)
        << c.value << " in F" << c.width << "." << c.decimals;
  }
}

TEST(FormatRealField, RoundingCarries) {
  const RealCase cases[] = {
      // The carry adds an integer digit before the width is tested.
      {99999.5f, 8, 0, " 100000."},
      {-999999.5f, 8, 0, "********"},
      {9.9996f, 10, 3, "    10.000"},
      {0.9996f, 10, 3, "     1.000"},  // carry out of a value below one
      {-0.9996f, 10, 3, "    -1.000"},
      {0.96f, 8, 0, "      1."},
      {0.0996f, 10, 2, "      0.10"},  // the carry still leaves it below one
      // More than seven digits to write: the eighth digit decides and is
      // written as "0" (or unchanged when below five), later ones are "0".
      // 1.9921875 = 255/128 and 1.00390625 = 257/256 are exact, as is
      // their scaled double.
      {1.9921875f, 12, 8, "  1.99218800"},
      {1.00390625f, 12, 8, "  1.00390620"},
      // 123456792 scales to 1.23456792: its eighth digit, 9, rounds up.
      {123456792.0f, 12, 0, "  123456800."},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(real_text(c.value, c.width, c.decimals), c.expected)
        << c.value << " in F" << c.width << "." << c.decimals;
  }
}

TEST(FormatRealField, NarrowFields) {
  const RealCase cases[] = {
      {-0.5f, 5, 3, "-.500"},  // no free column for the "0"
      {0.5f, 4, 3, ".500"},
      {0.5f, 5, 3, "0.500"},
      {-0.5f, 4, 3, "****"},
      {0.4f, 2, 0, "0."},
      {0.4f, 1, 0, "."},
      {-0.4f, 1, 0, "."},
      {0.0f, 4, 3, ".000"},
      {-0.0004f, 5, 3, " .000"},  // the sign's column stays blank
      {0.0004f, 5, 3, "0.000"},
      {1.0f, 1, 0, "*"},
      {-1.0f, 2, 0, "**"},
      {1.0f, 2, 0, "1."},
      {kInfinity, 3, 0, "INF"},
      {-kInfinity, 3, 0, "***"},
      {kInfinity, 2, 0, "**"},
      {std::bit_cast<float>(0xFFC00000u), 4, 0, "-NaN"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(real_text(c.value, c.width, c.decimals), c.expected)
        << c.value << " in F" << c.width << "." << c.decimals;
  }
}

TEST(FormatRealField, ExtremeMagnitudes) {
  constexpr float kSmallest = std::numeric_limits<float>::denorm_min();
  struct Case {
    float value;
    std::int32_t width;
    std::int32_t decimals;
    std::string expected;
  };
  const Case cases[] = {
      // 2^-149 = 1.4012984...e-45: n = -44, the fourth digit decides.
      {kSmallest, 50, 47, " 0." + std::string(44, '0') + "140"},
      {kSmallest, 10, 3, "     0.000"},
      {-kSmallest, 10, 3, "     0.000"},
      {-kSmallest, 8, 0, "      0."},
      // 2^-126 = 1.17549435...e-38: n = -37, the eighth digit (3) decides.
      {std::numeric_limits<float>::min(), 46, 44,
       "0." + std::string(37, '0') + "1175494"},
      // 3.40282346...e38: 39 integer digits, the eighth (4) decides.
      {std::numeric_limits<float>::max(), 41, 0,
       " 34028234" + std::string(31, '0') + "."},
      {std::numeric_limits<float>::max(), 10, 3, "**********"},
      // Digits asked for beyond the twentieth are "0" as well.
      {1.0f, 30, 25, "   1." + std::string(25, '0')},
      // 0.1f = 0.100000001490116...: only eight digits are cut.
      {0.1f, 30, 25, "   0.1" + std::string(24, '0')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(real_text(c.value, c.width, c.decimals), c.expected)
        << c.value << " in F" << c.width << "." << c.decimals;
  }
}

// format_real_field takes a shorter way than the digit string wherever the
// field has a free column left of the point; both must give the same text.
::testing::AssertionResult same_as_digit_string(float value, std::int32_t width,
                                                std::int32_t decimals) {
  char fast[32];
  char by_digits[32];
  format_real_field(value, width, decimals, fast);
  format_real_field_by_digits(value, width, decimals, by_digits);
  const std::string a(fast, static_cast<std::size_t>(width));
  const std::string b(by_digits, static_cast<std::size_t>(width));
  if (a == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << std::hexfloat << value << " (bits " << std::hex
         << std::bit_cast<std::uint32_t>(value) << ") in F" << std::dec << width
         << "." << decimals << ": \"" << a << "\" instead of \"" << b << "\"";
}

struct FieldShape {
  std::int32_t width;
  std::int32_t decimals;
};

// The decoded line's two formats, then fields around them: narrower ones,
// wider ones, one without a free column for the "0", one too wide for the
// shorter way.
constexpr FieldShape kShapes[] = {{8, 0},  {10, 3}, {5, 3},   {6, 3},
                                  {4, 0},  {12, 5}, {16, 8},  {16, 14},
                                  {10, 0}, {9, 6},  {20, 10}, {3, 1}};

// The value sensor word `word` decodes to: its magnitude (bits 0-12), its
// sign flipped or not (bit 15), divided by 1, 10, 100 or 1000 (bits 13-14)
// in single precision.
float decoded_value(std::uint32_t word) {
  constexpr float kDivisors[4] = {1.0f, 10.0f, 100.0f, 1000.0f};
  float magnitude = static_cast<float>(word & 0x1FFFu);
  if ((word & 0x8000u) != 0) magnitude = -magnitude;
  return magnitude / kDivisors[(word >> 13) & 3u];
}

TEST(FormatRealField, ShortWayMatchesTheDigitStringForEveryDecodedValue) {
  // Every value a sensor word decodes to.
  for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
    const float value = decoded_value(word);
    for (const FieldShape& shape : kShapes) {
      ASSERT_TRUE(same_as_digit_string(value, shape.width, shape.decimals));
    }
  }
}

TEST(FormatRealField, EveryWholeNumberOfThousandthsBelowTenThousand) {
  // The singles q / 1000 for q from 0 to 9999999, of either sign: fields
  // with three decimals write them as q thousandths without the digit
  // string.
  for (std::int32_t q = 0; q < 10000000; ++q) {
    const float value = static_cast<float>(static_cast<double>(q) / 1000.0);
    ASSERT_TRUE(same_as_digit_string(value, 10, 3));
    ASSERT_TRUE(same_as_digit_string(-value, 10, 3));
    if (q % 7 == 0) {
      ASSERT_TRUE(same_as_digit_string(value, 16, 3));
      ASSERT_TRUE(same_as_digit_string(-value, 9, 3));
      ASSERT_TRUE(same_as_digit_string(value, 8, 3));
    }
  }
}

TEST(FormatRealField, HalfwayWholeNumbersAndTheirNeighbours) {
  // Fields without decimals round the nearest whole number in their short
  // way and leave the halfway values to the digit string: every k + 1/2
  // below 10001, the singles next to it and next to every whole number, of
  // either sign, in every width the short way takes and around it.
  for (std::int32_t k = 0; k <= 10000; ++k) {
    const float whole = static_cast<float>(k);
    const float half = whole + 0.5f;
    const float values[] = {
        whole, std::nextafter(whole, 0.0f), std::nextafter(whole, kInfinity),
        half,  std::nextafter(half, 0.0f),  std::nextafter(half, kInfinity),
    };
    for (const float value : values) {
      for (std::int32_t width = 7; width <= 17; ++width) {
        ASSERT_TRUE(same_as_digit_string(value, width, 0));
        ASSERT_TRUE(same_as_digit_string(-value, width, 0));
      }
      ASSERT_TRUE(same_as_digit_string(value, 10, 3));
    }
  }
}

TEST(FormatRealField, ShortWayMatchesTheDigitStringForOtherReals) {
  // Every single from 0.5 to 16384 in steps of 1/2^23 of its binade apart
  // from a stride, and scattered bit patterns of every exponent, subnormals,
  // infinities and NaNs included.
  for (std::uint32_t bits = 0x3F000000u; bits < 0x46800000u; bits += 7) {
    const float value = std::bit_cast<float>(bits);
    ASSERT_TRUE(same_as_digit_string(value, 8, 0));
    ASSERT_TRUE(same_as_digit_string(-value, 10, 3));
  }
  std::uint64_t state = 88172645463325252u;
  for (int i = 0; i < 2000000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(state));
    const FieldShape& shape = kShapes[(state >> 40) % std::size(kShapes)];
    ASSERT_TRUE(same_as_digit_string(value, shape.width, shape.decimals));
  }
}

}  // namespace
}  // namespace msgdecode
