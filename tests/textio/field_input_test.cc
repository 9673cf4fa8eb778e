/*
 * Checks how fixed-width text fields become 32-bit integers, single-precision reals and
 * characters. Tables of texts state the exact result or the refusal. Long sweeps hold the shorter
 * routes for whole numbers, and the kernel that reads four fields at once, to
 * parse_real_field_in_full, which serves as the yardstick. Output variables start from marker
 * values, so that a missing store, or a store by a refused conversion, shows up in the comparison.
 * The generated texts come from fixed seeds, so a failing one comes up again on the next run, and
 * the tests share no state.
 */
#include "textio/field_input.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace msgdecode {
namespace {

// Comparing patterns tells +0 from -0, which compare equal as floats, and lets a NaN match itself,
// which it does not as a float.
std::uint32_t bits_of(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

// The length goes in explicitly, so an empty string is a field of zero columns and the parser is
// not told of a terminator.
bool integer_field(const std::string& text, std::int32_t* value) {
  return parse_integer_field(text.data(),
                             static_cast<std::int32_t>(text.size()), value);
}

bool real_field(const std::string& text, std::int32_t decimals, float* value) {
  return parse_real_field(text.data(), static_cast<std::int32_t>(text.size()),
                          decimals, value);
}

TEST(ParseIntegerField, BlanksSignsAndDigits) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  // The wrapped results are the value modulo 2^32 read as signed: 4294967295 is the pattern of -1,
  // so with the minus sign it gives 1, and 2^31 is its own negative, so both signs give the
  // minimum.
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
    // No case expects 99, so a conversion that reports success without storing fails the
    // comparison, even where the expected value is 0.
    std::int32_t value = 99;
    EXPECT_TRUE(integer_field(c.text, &value)) << '"' << c.text << '"';
    EXPECT_EQ(value, c.expected) << '"' << c.text << '"';
  }
}

TEST(ParseIntegerField, AnythingButSignAndDigitsFails) {
  // A sign counts only in front of the digits and only once. The line feed is refused although a
  // tab passes as a blank, so not all white space is alike here.
  for (const char* text :
       {"12-", "1.0", "+-5", "--5", "5+", "1e3", "12x", "1,2", "0x10", "\n"}) {
    std::int32_t value = 99;
    EXPECT_FALSE(integer_field(text, &value)) << '"' << text << '"';
    EXPECT_EQ(value, 99) << "changed by a failed conversion";
  }
}

// The result is kept as a bit pattern so that signed zeros, infinities and NaNs can stand in the
// same table as ordinary numbers; the reason is printed when a case fails.
struct RealCase {
  const char* text;
  std::int32_t decimals;
  std::uint32_t expected_bits;
  const char* reason;
};

// Takes the half-open range from begin to end. The EXPECT checks let the remaining cases run after
// one fails.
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
  // An exponent may start with a letter or with a bare sign. In \"+-5\" the plus belongs to the
  // mantissa and the minus opens the exponent, so the field is 0 times 10^-5, which is +0; \"--5\"
  // is the same with a negative mantissa, hence -0.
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
  // The two outputs start from different numbers, so two conversions that both store nothing
  // cannot pass as alike. A failed ASSERT leaves the lambda alone, and the calling loop goes on to
  // its next text.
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
    // Four characters and a seven-column number make eleven columns again, now with blanks between
    // the sign and the digits: 42 becomes \"  -      42\". Word 0 gives a negative zero, whose
    // sign must also agree.
    std::snprintf(field, sizeof field, "  - %7u", word);
    expect_alike(field);
  }
  // These sit at the edges of the number formats: 2^53 + 1 is the first whole number a double
  // cannot hold, 18446744073709551615 is 2^64 - 1, the twenty nines exceed 64 bits, and the last
  // is -(2^128 - 2^103), half-way between the largest single and 2^128.
  for (const char* digits :
       {"", "-", "+", "9007199254740993", "9223372586610589697",
        "9999999999999999999", "18446744073709551615", "99999999999999999999",
        "-340282356779733661637539395458142568448"}) {
    expect_alike(digits);
  }
}

// parse_real_field takes shortcuts for whole numbers, the eleven-column
// sensor word field first; each must give the very value of the full
// conversion, and take no text that the full conversion refuses.
::testing::AssertionResult as_in_full(const std::string& text,
                                      std::int32_t decimals) {
  const auto length = static_cast<std::int32_t>(text.size());
  float in_full = 1.0f;
  const bool full_ok =
      parse_real_field_in_full(text.data(), length, decimals, &in_full);
  float shortcut = 2.0f;
  const bool shortcut_ok =
      parse_real_field(text.data(), length, decimals, &shortcut);
  // Two refusals count as agreement, and the values are compared only when both conversions accept
  // the text.
  if (shortcut_ok != full_ok ||
      (full_ok && bits_of(shortcut) != bits_of(in_full))) {
    return ::testing::AssertionFailure()
           << '"' << text << "\" in F" << length << "." << decimals;
  }
  // This check runs one way: the eleven-column reader may decline a text that the full conversion
  // accepts, but what it takes must be accepted there with the same bits. The length is tested
  // before the call because the reader is given no length, and decimals must be 0 because an
  // implied point would change the value: 12345 with two decimals is 123.45.
  float eleven = 3.0f;
  if (length == 11 && decimals == 0 &&
      parse_right_aligned_digits11(text.data(), &eleven) &&
      (!full_ok || bits_of(eleven) != bits_of(in_full))) {
    return ::testing::AssertionFailure()
           << '"' << text << "\" as an eleven-column whole number";
  }
  return ::testing::AssertionSuccess();
}

TEST(ParseRealField, ShortcutsMatchTheFullConversion) {
  // Every whole number below 10^6 right-justified in eleven columns, with
  // leading zeros, left-justified and with a sign; then texts of 0 to 19
  // characters drawn from digits, blanks, signs, points, exponent letters,
  // tabs and a comma, in 0 and 2 decimals.
  char field[32];
  for (std::uint32_t n = 0; n < 1000000; ++n) {
    std::snprintf(field, sizeof field, "%11u", n);
    ASSERT_TRUE(as_in_full(field, 0));
    // Every tenth number takes three more forms: 120 becomes \"00000000120\", \"120        \" and
    // \"       -120\". For 0 the last form is \"+0\", since the integer 0 has no negative.
    if (n % 10 == 0) {
      std::snprintf(field, sizeof field, "%011u", n);
      ASSERT_TRUE(as_in_full(field, 0));
      std::snprintf(field, sizeof field, "%-11u", n);
      ASSERT_TRUE(as_in_full(field, 0));
      std::snprintf(field, sizeof field, "%+11d", -static_cast<int>(n));
      ASSERT_TRUE(as_in_full(field, 0));
    }
  }
  // Digits in columns 1-3 take the longer way of the eleven-column field;
  // zeros or blanks there, the shorter.
  for (const char* text :
       {"99999999999", "           ", "0          ", "12345678901",
        " 1 2 3 4 5 ", "1234567890 ", "  123456789", "  100000000",
        "  099999999", "00099999999", "00100000000", " 9999999999",
        "10000000000", "   99999999", "000 1234567"}) {
    ASSERT_TRUE(as_in_full(text, 0));
  }
  // The repeated blank makes blanks about a fifth of the characters drawn, and the minus one in
  // the modulus below keeps the terminating null out of the texts.
  static constexpr char kAlphabet[] = "0123456789     +-.eEdq\t,x";
  // The three shifts form a xorshift generator. Its seed must not be zero, because a zero state
  // would stay zero for good.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 2000000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // A third of the texts get exactly eleven columns, the one length at which as_in_full also
    // tries the eleven-column reader; the others have 0 to 19.
    std::string text(static_cast<std::size_t>(i % 3 == 0 ? 11 : state % 20),
                     ' ');
    std::uint64_t draw = state;
    for (char& c : text) {
      c = kAlphabet[draw % (sizeof kAlphabet - 1)];
      // Division by 7 shrinks the draw at each character; the product with its low byte puts high
      // bits back, so that the later characters of a long text still vary.
      draw = draw / 7 + 0x5851F42D4C957F2Du * (draw & 0xFF);
    }
    // The decimals change after every eight texts while the lengths follow a period of three, so
    // eleven-column texts meet both settings.
    ASSERT_TRUE(as_in_full(text, (i & 8) != 0 ? 2 : 0));
  }
}

// The four-field kernel against each field alone, in a buffer of exactly
// its 50 columns (so that a sanitizer catches a read past them): taken when
// every field is blanks and then digits, by the scalar column check, with
// the values of the full conversion; nothing stored otherwise.
class FourWordFields {
 public:
  ::testing::AssertionResult check(const std::string& text) {
    // The length is checked first because the copy below reads and writes exactly 50 bytes.
    if (text.size() != 50) {
      return ::testing::AssertionFailure() << "line of " << text.size();
    }
    std::memcpy(columns_.get(), text.data(), 50);
    // A field of blanks and digits cannot give a negative number, so -1 marks a word that was not
    // stored.
    float words[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    const bool taken = parse_four_word_fields(columns_.get(), words);
    bool expected = true;
    for (int k = 0; k < 4; ++k) {
      std::uint64_t first;
      std::uint64_t last;
      // Field k starts at column 13k, that is 0, 13, 26 and 39, with two skipped columns after
      // each of the first three; the last ends at 39 + 11 = 50. One unsuitable field is enough for
      // the whole line to be refused.
      expected = expected && scalar::eleven_column_digits(text.data() + 13 * k,
                                                          &first, &last);
    }
    if (taken != expected) {
      return ::testing::AssertionFailure()
             << "\"" << text << "\" taken " << taken << ", expected "
             << expected;
    }
    // When the line was refused, full keeps its -1 and the same bit comparison proves that the
    // word was left alone. When it was taken, full holds the reference value.
    for (int k = 0; k < 4; ++k) {
      float full = -1.0f;
      if (taken &&
          !parse_real_field_in_full(text.data() + 13 * k, 11, 0, &full)) {
        return ::testing::AssertionFailure() << "field " << k << " of " << text;
      }
      if (bits_of(words[k]) != bits_of(full)) {
        return ::testing::AssertionFailure()
               << "\"" << text << "\" field " << k << ": " << words[k]
               << " instead of " << full;
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  // Overwritten by each check and reused for the life of the object. It holds no terminator, so
  // the kernel must go by column positions alone.
  std::unique_ptr<char[]> columns_{new char[50]};
};

TEST(ParseFourWordFields, MatchesEachFieldInFull) {
  FourWordFields fields;
  // Every whole number below 10^6 in each of the four fields in turn, the
  // others and the skipped columns fixed; every word 0 to 65535 in all four.
  char text[64];
  for (std::uint32_t n = 0; n < 1000000; ++n) {
    // The skipped columns hold letters, tabs and a comma, none of which may influence whether the
    // line is taken or what it gives.
    std::string line = "      12345zz        678\t\t           x,00000000042";
    char field[16];
    // The format follows n modulo 3 and the field n modulo 4, so both formats reach all four
    // fields. For n = 5 the number is padded with blanks and goes to field 1, at column 13.
    std::snprintf(field, sizeof field, n % 3 == 0 ? "%011u" : "%11u", n);
    line.replace(13 * (n % 4), 11, field);
    ASSERT_TRUE(fields.check(line));
  }
  for (std::uint32_t w = 0; w < 65536; ++w) {
    // Each expression runs through all the words once as w does, and the four usually differ, so
    // mixed-up fields would show: w = 1 gives 1, 65534, 21844 and 7.
    std::snprintf(text, sizeof text, "%11u  %11u  %11u  %11u", w, 65535 - w,
                  w ^ 0x5555u, w * 7u % 65536u);
    ASSERT_TRUE(fields.check(text));
  }
  // The first two lines are taken. Each of the others has at least one field with a sign, point,
  // letter, tab, comma or a blank after a digit, which must turn down all four.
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

// Lines whose four fields all have blanks in their first three columns, so
// that the short form is tried: eight-digit numbers of every length in each
// field, then each of the 50 columns replaced by a byte around the digits
// and the blank, or by a digit or a blank where the other stands.
TEST(ParseFourWordFields, ShortFieldsMatchEachFieldInFull) {
  FourWordFields fields;
  const std::string line = std::string("   87654321  ") + "      65535zz" +
                           "          0  " + "   99999999";
  // The sequence 1, 4, 13, 40 and so on ends at 64570081 and passes through every length from one
  // to eight digits; staying below 10^8 keeps the first three columns blank.
  for (std::uint32_t n = 1; n < 100000000; n = n * 3 + 1) {
    for (int k = 0; k < 4; ++k) {
      std::string changed = line;
      char field[16];
      std::snprintf(field, sizeof field, "%11u", n);
      changed.replace(static_cast<std::size_t>(13 * k), 11, field);
      ASSERT_TRUE(fields.check(changed));
    }
  }
  // Some changes leave the line acceptable: a 9 in column 2 makes the first field 987654321, too
  // long for the short form but still digits after blanks. A 9 in column 0 is followed by blanks
  // and must be refused, while a change in columns 11 or 12 must have no effect.
  for (std::size_t column = 0; column < 50; ++column) {
    for (const char byte : {' ', '0', '9', '/', ':', '\t', '+', '-', '.', 'x',
                            '\x10', '\xb0', '\xa0', '\0'}) {
      std::string changed = line;
      changed[column] = byte;
      ASSERT_TRUE(fields.check(changed));
    }
  }
}

TEST(ParseFourWordFields, RandomLinesMatchEachFieldInFull) {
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
      // Forty bits reach just above 10^12, so the remainder modulo 10^11 can fill all eleven
      // columns and never needs a twelfth.
      const std::uint64_t digits = state >> 20 & 0xFFFFFFFFFFu;
      // Three remainders out of five print a plain number, so roughly one line in eight has four
      // such fields and is taken; the rest mostly exercise refusal.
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
      // The count of 11 is required: the drawn characters fill the field without a terminator.
      line.replace(static_cast<std::size_t>(13 * k), 11, field, 11);
      // The last field has no skipped columns after it; column 13 * 3 + 11 would be 50, past the
      // end of the line.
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

TEST(ParseRealField, SpecialWords) {
  // The first letter after blanks and a sign settles the result. \"n.5.5\" passes with two points,
  // although a number with two is refused, and the decimals have no effect.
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
  // Without a point in the text, the decimals are taken off the exponent: 125E-1 with two decimals
  // is 125 times 10^(-1 - 2), or 0.125.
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
  // The expected patterns are those of this conversion, which is not correctly rounded in every
  // case. Writing 9223372586610589697 as a float literal in place of 0x5F000000 would ask for the
  // neighbouring single.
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
  float value = 0.0f;
  ASSERT_TRUE(real_field("0E400", 0, &value));
  // Only NaN-ness is checked, because the sign and fraction bits of a NaN made by arithmetic vary
  // between processors.
  EXPECT_TRUE(std::isnan(value));
  // 10^308 is still finite as a double, so the product is an ordinary zero; as value held a NaN
  // before, the zero must have been stored by this call.
  ASSERT_TRUE(real_field("0E308", 0, &value));
  EXPECT_EQ(bits_of(value), 0x00000000u);
}

TEST(ParseRealField, SyntaxFaultsFail) {
  // An exponent that already has a sign takes no second one, so \"1E+2-3\" and \"1+2+3\" fail,
  // whereas \"1E5+3\" in the sensor table passes with its last digit ignored. A point after the
  // exponent has begun is refused as well, as in \"E.5\".
  for (const char* text :
       {"1.2.3", "1E2E3", "1E2.5", "1+2+3", "1E+2-3", "1+2E3", "1+2.3", "12x",
        "1,5", "E.5", "1.5F", "+1-2-3", "0x10", "#"}) {
    float value = 99.0f;
    EXPECT_FALSE(real_field(text, 0, &value)) << '"' << text << '"';
    EXPECT_EQ(value, 99.0f) << "changed by a failed conversion";
  }
}

// The text holds the columns still present in the line, which may be fewer than width.
// value_length must be at most 15, so that a marker byte remains behind the value.
std::string character_value(const std::string& text, std::int32_t width,
                            std::int32_t value_length) {
  char value[16];
  std::memset(value, '#', sizeof value);
  convert_character_field(text.data(), static_cast<std::int32_t>(text.size()),
                          width, value, value_length);
  EXPECT_EQ(value[value_length], '#') << "wrote beyond the value";
  // The string is built with its length, so trailing blanks are kept, and a position the
  // conversion skipped would come back as '#'.
  return std::string(value, static_cast<std::size_t>(value_length));
}

TEST(ConvertCharacterField, WidthAndLength) {
  EXPECT_EQ(character_value("A", 1, 1), "A");
  EXPECT_EQ(character_value("", 1, 1), " ");  // beyond the end of the line
  EXPECT_EQ(character_value(",", 1, 1), ",");
  EXPECT_EQ(character_value("\t", 1, 1), "\t");     // bytes taken unchanged
  // A field wider than the value gives its last columns, counted by width and not by the text
  // present: with width 5 and length 2 these are columns 4 and 5, so \"ABCD\" gives D and a blank,
  // and \"ABC\" two blanks.
  EXPECT_EQ(character_value("ABCDE", 5, 2), "DE");  // rightmost columns
  EXPECT_EQ(character_value("ABCD", 5, 2), "D ");
  EXPECT_EQ(character_value("ABC", 5, 2), "  ");
  EXPECT_EQ(character_value("AB", 2, 4), "AB  ");  // blanks after
  EXPECT_EQ(character_value("A", 3, 4), "A   ");
}

}  // namespace
}  // namespace msgdecode
