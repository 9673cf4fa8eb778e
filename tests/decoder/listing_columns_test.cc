#include "decoder/listing_columns.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "textio/field_input.h"

namespace msgdecode {
namespace {

// What four_word_fields takes, stated column by column: three blanks, then
// blanks, then digits.
bool plain_word_field(const char* field) {
  bool digit_seen = false;
  for (int i = 0; i < 11; ++i) {
    if (field[i] >= '0' && field[i] <= '9' && i >= 3) {
      digit_seen = true;
    } else if (field[i] != ' ' || digit_seen) {
      return false;
    }
  }
  return true;
}

using FourFields = bool (*)(const char*, float*);

// The four-field kernel, scalar and vector, against each field alone, in a
// buffer of exactly its 50 columns (so that a sanitizer catches a read past
// them): taken when every field has the plain form, with the values of
// parse_real_field; nothing stored otherwise.
class FourWordFields {
 public:
  ::testing::AssertionResult check(const std::string& text) {
    if (text.size() != 50) {
      return ::testing::AssertionFailure() << "line of " << text.size();
    }
    bool expected = true;
    for (int k = 0; k < 4; ++k) {
      expected = expected && plain_word_field(text.data() + 13 * k);
    }
    auto result = check(scalar::four_word_fields, "scalar", text, expected);
#if MSGDECODE_BYTE_SCAN_SSE2
    if (result) result = check(sse2::four_word_fields, "sse2", text, expected);
#endif
    return result;
  }

 private:
  ::testing::AssertionResult check(FourFields take, const char* version,
                                   const std::string& text, bool expected) {
    std::memcpy(columns_.get(), text.data(), 50);
    float words[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    const bool taken = take(columns_.get(), words);
    if (taken != expected) {
      return ::testing::AssertionFailure()
             << version << " \"" << text << "\" taken " << taken
             << ", expected " << expected;
    }
    for (int k = 0; k < 4; ++k) {
      float full = -1.0f;
      if (taken && !parse_real_field(text.data() + 13 * k, 11, 0, &full)) {
        return ::testing::AssertionFailure() << "field " << k << " of " << text;
      }
      if (std::bit_cast<std::uint32_t>(words[k]) !=
          std::bit_cast<std::uint32_t>(full)) {
        return ::testing::AssertionFailure()
               << version << " \"" << text << "\" field " << k << ": "
               << words[k] << " instead of " << full;
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<char[]> columns_{new char[50]};
};

TEST(FourWordFields, MatchEachFieldAlone) {
  FourWordFields fields;
  // Every whole number below 10^6 in each of the four fields in turn, the
  // others and the skipped columns fixed; every word 0 to 65535 in all four.
  char text[64];
  for (std::uint32_t n = 0; n < 1000000; ++n) {
    std::string line = "      12345zz        678\t\t           x,   00000042";
    char field[16];
    std::snprintf(field, sizeof field, n % 3 == 0 ? "%011u" : "%11u", n);
    line.replace(13 * (n % 4), 11, field);
    ASSERT_TRUE(fields.check(line));
  }
  for (std::uint32_t w = 0; w < 65536; ++w) {
    std::snprintf(text, sizeof text, "%11u  %11u  %11u  %11u", w, 65535 - w,
                  w ^ 0x5555u, w * 7u % 65536u);
    ASSERT_TRUE(fields.check(text));
  }
  for (const char* line :
       {"99999999999  99999999999  12345678901  10000000000",
        "                                                  ",
        "          0  00000000000  1                      1",
        " 1 2 3 4 5    1 2 3 4 5    1 2 3 4 5    1 2 3 4 5 ",
        "    65535.5        65536        70000         1E10",
        "         -5          3.5          NaN     Infinity",
        "       -Inf           +7          1,2          1\t2"}) {
    ASSERT_TRUE(fields.check(line));
  }
}

// Lines whose four fields all have blanks in their first three columns:
// eight-digit numbers of every length in each field, then each of the 50
// columns replaced by a byte around the digits and the blank, or by a digit or
// a blank where the other stands.
TEST(FourWordFields, PlacedBytesMatchEachFieldAlone) {
  FourWordFields fields;
  const std::string line = std::string("   87654321  ") + "      65535zz" +
                           "          0  " + "   99999999";
  for (std::uint32_t n = 1; n < 100000000; n = n * 3 + 1) {
    for (int k = 0; k < 4; ++k) {
      std::string changed = line;
      char field[16];
      std::snprintf(field, sizeof field, "%11u", n);
      changed.replace(static_cast<std::size_t>(13 * k), 11, field);
      ASSERT_TRUE(fields.check(changed));
    }
  }
  for (std::size_t column = 0; column < 50; ++column) {
    for (const char byte : {' ', '0', '9', '/', ':', '\t', '+', '-', '.', 'x',
                            '\x10', '\xb0', '\xa0', '\0'}) {
      std::string changed = line;
      changed[column] = byte;
      ASSERT_TRUE(fields.check(changed));
    }
  }
}

TEST(FourWordFields, RandomLinesMatchEachFieldAlone) {
  // Each field right-justified digits, zero padded, blank, or drawn from
  // digits, blanks, signs, points, letters, tabs and commas.
  FourWordFields fields;
  static constexpr char kAlphabet[] = "0123456789     +-.eE\t,x";
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 1000000; ++i) {
    std::string line(50, ' ');
    for (int k = 0; k < 4; ++k) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      char field[16];
      const std::uint64_t digits = state >> 20 & 0xFFFFFFFFFFu;
      switch (state % 5) {
        case 0:
          std::snprintf(
              field, sizeof field, "%11llu",
              static_cast<unsigned long long>(digits % 100000000000u));
          break;
        case 1:
          std::snprintf(field, sizeof field, "%011llu",
                        static_cast<unsigned long long>(digits % 1000000u));
          break;
        case 2:
          std::snprintf(field, sizeof field, "%11llu",
                        static_cast<unsigned long long>(digits % 65536u));
          break;
        default:
          for (int c = 0; c < 11; ++c)
            field[c] = kAlphabet[(state >> (3 * c)) % (sizeof kAlphabet - 1)];
      }
      line.replace(static_cast<std::size_t>(13 * k), 11, field, 11);
      if (k < 3) {
        line[static_cast<std::size_t>(13 * k + 11)] =
            kAlphabet[(state >> 40) % (sizeof kAlphabet - 1)];
        line[static_cast<std::size_t>(13 * k + 12)] =
            kAlphabet[(state >> 50) % (sizeof kAlphabet - 1)];
      }
    }
    ASSERT_TRUE(fields.check(line));
  }
}

}  // namespace
}  // namespace msgdecode
