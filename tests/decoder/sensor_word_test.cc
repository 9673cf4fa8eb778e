#include "decoder/sensor_word.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "support/uint128.h"
#include "textio/field_output.h"

namespace msgdecode {
namespace {

std::uint32_t bits_of(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

// The decoding written out step by step, one single-precision operation at a
// time: the reference the decoder must match bit for bit.
float decode_step_by_step(float word) {
  float remainder = word;
  bool bit[17] = {};
  for (int k = 1; k <= 16; ++k) {
    const auto t = static_cast<float>(1 << (16 - k));
    if (remainder >= t) {
      bit[k] = true;
      remainder = remainder - t;
    }
  }
  float magnitude = 0.0f;
  for (int k = 4; k <= 16; ++k) {
    if (bit[k]) magnitude = magnitude + static_cast<float>(1 << (16 - k));
  }
  if (bit[1]) magnitude = -magnitude;
  if (!bit[2] && !bit[3]) return magnitude;
  if (!bit[2] && bit[3]) return magnitude / 10.0f;
  if (bit[2] && !bit[3]) return magnitude / 100.0f;
  return magnitude / 1000.0f;
}

std::string f10_3(float value) {
  char text[10];
  format_real_field(value, 10, 3, text);
  return std::string(text, 10);
}

std::string f8_0(float value) {
  char text[8];
  format_real_field(value, 8, 0, text);
  return std::string(text, 8);
}

TEST(DecodeSensorWord, WorkedExample) {
  // 1011 0000 0100 1011: negative, divisor 10, magnitude 4171.
  const float value = decode_sensor_word(45131.0f);
  EXPECT_EQ(bits_of(value), bits_of(-417.1f));
  EXPECT_EQ(f10_3(value), "  -417.100");
}

TEST(DecodeSensorWord, Table) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    float word;
    float decoded;  // a correctly rounded quotient is the nearest single
  };
  const Case cases[] = {
      {0.0f, 0.0f},        {1.0f, 1.0f},         {8191.0f, 8191.0f},
      {10086.0f, 189.4f},  {12345.0f, 415.3f},   {17618.0f, 12.34f},
      {30254.0f, 5.678f},  {32768.0f, -0.0f},    {41210.0f, -25.0f},
      {49155.0f, -0.03f},  {57345.0f, -0.001f},  {65535.0f, -8.191f},
      {70000.0f, -8.191f}, {-5.0f, 0.0f},        {3.5f, 3.0f},
      {kNaN, 0.0f},        {kInfinity, -8.191f}, {-kInfinity, 0.0f},
      {-0.0f, 0.0f},       {65535.5f, -8.191f},  {65534.99f, -8.190f},
      {32768.75f, -0.0f},  {0.999f, 0.0f},       {-0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits_of(decode_sensor_word(c.word)), bits_of(c.decoded))
        << "word " << c.word;
  }
}

TEST(DecodeSensorWord, MatchesStepByStepForEveryWord) {
  for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
    const auto w = static_cast<float>(word);
    ASSERT_EQ(bits_of(decode_sensor_word(w)), bits_of(decode_step_by_step(w)))
        << "word " << word;
  }
}

TEST(DecodeSensorWord, MatchesStepByStepForOtherReals) {
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const float words[] = {
      std::numeric_limits<float>::quiet_NaN(),
      std::bit_cast<float>(0xFFFFFFFFu),  // NaN with the sign bit
      std::bit_cast<float>(0x7F800001u),  // signalling NaN
      kInfinity,
      -kInfinity,
      kMax,
      -kMax,
      -0.0f,
      -1.0f,
      -65535.0f,
      std::numeric_limits<float>::denorm_min(),
      0.5f,
      1.5f,
      8191.75f,
      32767.998f,
      45131.5f,
      65534.5f,
      65535.0f,
      65535.996f,
      65536.0f,
      65537.0f,
      98304.0f,
      1e9f,
      1e30f};
  for (const float word : words) {
    EXPECT_EQ(bits_of(decode_sensor_word(word)),
              bits_of(decode_step_by_step(word)))
        << "word bits " << std::hex << bits_of(word);
  }
  // A spread of every kind of bit pattern: signs, subnormals, fractions,
  // huge values, NaNs.
  for (std::uint64_t pattern = 0; pattern <= 0xFFFFFFFFu; pattern += 4099) {
    const float word =
        std::bit_cast<float>(static_cast<std::uint32_t>(pattern));
    ASSERT_EQ(bits_of(decode_sensor_word(word)),
              bits_of(decode_step_by_step(word)))
        << "word bits " << std::hex << pattern;
  }
}

// The sixteen-word decoder against the single one, bit for bit: every word
// 0 to 65535 in every lane, and the texts the one pass accepts beyond them.
TEST(DecodeSixteenSensorWords, MatchesSingleDecoderInEveryLane) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  float words[16];
  float decoded[16];
  for (std::uint32_t first = 0; first <= 0xFFFF; ++first) {
    for (int lane = 0; lane < 16; ++lane) {
      // Each word comes in every lane, in sixteen of the calls.
      words[lane] = static_cast<float>(
          (first + static_cast<std::uint32_t>(lane)) & 0xFFFFu);
    }
    decode_sixteen_sensor_words(words, decoded);
    for (int lane = 0; lane < 16; ++lane) {
      ASSERT_EQ(bits_of(decoded[lane]),
                bits_of(decode_sensor_word(words[lane])))
          << "word " << words[lane] << " lane " << lane;
    }
  }
  const float others[16] = {65535.5f,
                            65536.0f,
                            70000.0f,
                            1e10f,
                            -5.0f,
                            3.5f,
                            std::numeric_limits<float>::quiet_NaN(),
                            kInfinity,
                            -kInfinity,
                            -0.0f,
                            32768.0f,
                            std::bit_cast<float>(0xFFFFFFFFu),
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(),
                            65534.99f,
                            0.999f};
  decode_sixteen_sensor_words(others, decoded);
  for (int lane = 0; lane < 16; ++lane) {
    EXPECT_EQ(bits_of(decoded[lane]),
              bits_of(decode_step_by_step(others[lane])))
        << "word bits " << std::hex << bits_of(others[lane]);
  }
}

// Every decoded value in F10.3 is the exact decimal magnitude / divisor.
TEST(DecodeSensorWord, EveryWordWritesItsExactDecimalInF10_3) {
  constexpr std::uint32_t kDivisor[4] = {1, 10, 100, 1000};
  for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
    const std::uint32_t magnitude = word & 0x1FFF;
    const std::uint32_t divisor = kDivisor[(word >> 13) & 3];
    const bool negative = (word & 0x8000) != 0 && magnitude != 0;
    const std::uint32_t thousandths = magnitude * (1000 / divisor);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%s%u.%03u", negative ? "-" : "",
                  thousandths / 1000, thousandths % 1000);
    char padded[16];
    std::snprintf(padded, sizeof padded, "%10s", expected);
    ASSERT_EQ(f10_3(decode_sensor_word(static_cast<float>(word))), padded)
        << "word " << word;
  }
}

using testing::Uint128;

// The double nearest to numerator / denominator (a ratio from 1 up to
// 2^60), ties to even, as mantissa / 2^shift with a 53-bit mantissa.
// Exact integer arithmetic.
struct Dyadic {
  Uint128 mantissa;
  int shift;
};
Dyadic nearest_double(Uint128 numerator, Uint128 denominator) {
  int exponent = 0;  // 2^exponent <= ratio < 2^(exponent + 1)
  while (numerator >= (denominator << (exponent + 1))) ++exponent;
  int shift = 52 - exponent;
  const Uint128 scaled = numerator << shift;
  Uint128 quotient = scaled / denominator;
  const Uint128 remainder = scaled % denominator;
  if (2 * remainder > denominator ||
      (2 * remainder == denominator && (quotient & 1) != 0)) {
    ++quotient;
  }
  if (quotient == (Uint128{1} << 53)) {
    quotient >>= 1;
    --shift;
  }
  return {quotient, shift};
}

// Whether the half twice_value / 2 (exact in single precision) is written
// rounded away from zero in F8.0. The digits come from the scaled double
// s' = value / 10^k; a half rounds up unless that double lies below the
// exact scaled half, whose digits then read ...4999...
bool half_rounds_away(std::uint32_t twice_value) {
  // Below 10, k is 0 or -1 and s' (the value, or 0.5 * 10) is exact.
  if (twice_value < 20) return true;
  const int binary_exponent = static_cast<int>(std::bit_width(twice_value)) - 2;
  const int k = (binary_exponent * 19728) >> 16;
  Uint128 exact_denominator = 2;
  for (int i = 0; i < k; ++i) exact_denominator *= 10;
  Dyadic scaled = nearest_double(twice_value, exact_denominator);
  if (scaled.mantissa >= (Uint128{10} << scaled.shift)) {
    // s' >= 10 is divided by ten once more, and rounded again.
    scaled = nearest_double(scaled.mantissa, Uint128{10} << scaled.shift);
    exact_denominator *= 10;
  }
  return scaled.mantissa * exact_denominator >= Uint128{twice_value}
                                                    << scaled.shift;
}

// F8.0 of every decoded value: the nearest whole number, where an exact
// half goes away from zero unless its scaled double lies below it.
TEST(DecodeSensorWord, EveryWordRoundsToAWholeNumberInF8_0) {
  constexpr std::uint32_t kDivisor[4] = {1, 10, 100, 1000};
  int halves_towards_zero = 0;
  for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
    const std::uint32_t magnitude = word & 0x1FFF;
    const std::uint32_t divisor = kDivisor[(word >> 13) & 3];
    std::uint32_t whole = magnitude / divisor;
    const std::uint32_t twice_rest = 2 * (magnitude % divisor);
    if (twice_rest > divisor) {
      ++whole;
    } else if (twice_rest == divisor) {
      if (half_rounds_away(2 * whole + 1)) {
        ++whole;
      } else {
        ++halves_towards_zero;
      }
    }
    const bool negative = (word & 0x8000) != 0 && whole != 0;
    char expected[16];
    std::snprintf(expected, sizeof expected, "%s%u.", negative ? "-" : "",
                  whole);
    char padded[16];
    std::snprintf(padded, sizeof padded, "%8s", expected);
    ASSERT_EQ(f8_0(decode_sensor_word(static_cast<float>(word))), padded)
        << "word " << word;
  }
  // 816.5 (word 16357: magnitude 8165, divisor 10) is one of them.
  EXPECT_EQ(f8_0(decode_sensor_word(16357.0f)), "    816.");
  EXPECT_GT(halves_towards_zero, 0);
}

}  // namespace
}  // namespace msgdecode
