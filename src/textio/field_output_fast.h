// The short ways of format_integer_field and format_real_field, inline for
// the callers whose field shapes are fixed (the decoded line), which keep
// only the way their shape takes; every other caller goes through
// field_output.h's out-of-line functions, and no other file of the program
// compiles the kernels and their 10,000-entry table (their test does). Each
// gives exactly the text of format_integer_field_by_steps or
// format_real_field_by_shown_value, which it falls back to
// (tests/textio/field_output_test.cc compares them).
#ifndef MSGDECODE_TEXTIO_FIELD_OUTPUT_FAST_H_
#define MSGDECODE_TEXTIO_FIELD_OUTPUT_FAST_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textio/field_output.h"
#include "textio/power_of_ten.h"

namespace msgdecode {

namespace field_output_kernels {

// The characters of a little-endian word, the first in its lowest byte.
constexpr std::uint32_t characters4(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// The whole numbers 0 to 9999 right-justified in four columns, blanks in
// front: 7 -> "   7", 1234 -> "1234", 0 -> "   0".
struct WholeColumns {
  std::uint32_t text[10000];
};
constexpr WholeColumns make_whole_columns() {
  WholeColumns table{};
  for (std::uint32_t v = 0; v < 10000; ++v) {
    char c[4];
    for (int i = 0; i < 4; ++i) c[i] = ' ';
    std::uint32_t rest = v;
    int at = 3;
    do {
      c[at--] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    table.text[v] = characters4(c[0], c[1], c[2], c[3]);
  }
  return table;
}
inline constexpr WholeColumns kWholeColumns = make_whole_columns();

// The numbers 0 to 999 as three digits, zeros in front, in the low three
// bytes: 5 -> "005".
struct ThreeDigits {
  std::uint32_t text[1000];
};
constexpr ThreeDigits make_three_digits() {
  ThreeDigits table{};
  for (std::uint32_t v = 0; v < 1000; ++v) {
    table.text[v] = characters4(static_cast<char>('0' + v / 100),
                                static_cast<char>('0' + v / 10 % 10),
                                static_cast<char>('0' + v % 10), '\0');
  }
  return table;
}
inline constexpr ThreeDigits kThreeDigits = make_three_digits();

// The byte of the first digit in four columns of kWholeColumns: digits
// (0x30 to 0x39) have bit 4 set, blanks (0x20) do not, and the last column
// is always a digit.
inline int first_digit_column(std::uint32_t columns) {
  return std::countr_zero(columns & 0x10101010u) >> 3;
}

inline void put_blanks8(char* out) {
  constexpr std::uint64_t kBlanks = 0x2020202020202020u;
  std::memcpy(out, &kBlanks, 8);
}

// q / 1000 in a field of 9 to 16 columns with three decimals, q below 10^7,
// "-" in front when `minus`: 12345 in 10 columns -> "    12.345". The last
// eight columns are the whole part in four, the point and three decimals;
// the columns before them are blank but for the sign right before the first
// digit. Every byte is written.
inline void put_thousandths(std::uint32_t q, bool minus, std::int32_t width,
                            char* out) {
  const std::uint32_t whole = q / 1000;
  const std::uint32_t whole_columns = kWholeColumns.text[whole];
  const std::uint64_t text = whole_columns | std::uint64_t{'.'} << 32 |
                             std::uint64_t{kThreeDigits.text[q - whole * 1000]}
                                 << 40;
  put_blanks8(out);
  std::memcpy(out + width - 8, &text, 8);
  out[width - 9 + first_digit_column(whole_columns)] = minus ? '-' : ' ';
}

// A whole number below 10000 in a field of 8 to 16 columns without
// decimals, "-" in front when `minus`: 415 in 8 columns -> "    415.". The
// last eight columns are three blanks, the number in four and the point;
// the sign goes right before the first digit.
inline void put_whole_units(std::uint32_t whole, bool minus, std::int32_t width,
                            char* out) {
  const std::uint32_t whole_columns = kWholeColumns.text[whole];
  const std::uint64_t text =
      0x202020u | std::uint64_t{whole_columns} << 24 | std::uint64_t{'.'} << 56;
  put_blanks8(out);
  std::memcpy(out + width - 8, &text, 8);
  out[width - 6 + first_digit_column(whole_columns)] = minus ? '-' : ' ';
}

// The halfway values n + 1/2, n from 0 to 1023, that the general way shows
// without decimals as n rather than n + 1: bit n % 64 of word n / 64. The
// general way scales the value into [1, 10) by a power of ten in double
// precision, s' = (n + 1/2) / 10^j (from 100 to 127 by ten and then once
// more by ten, each quotient rounded), and shows floor(s' 10^j + 1/2) taken
// exactly from s': n + 1 where s' is at least the exact quotient, n where a
// division rounded it down. 12.5 / 10 = 1.25 is exact and shows "13.";
// 816.5 / 100 rounds down to 8.16499999999999914735 and shows "816.".
// Built by the very scaling steps of the general way (its powers of ten,
// compile-time double arithmetic rounding to nearest like the run-time one).
struct HalfwayShownBelow {
  std::uint64_t bits[16];
};
constexpr bool halfway_shown_below(std::uint32_t n) {
  const double value = n + 0.5;
  const auto biased_exponent = static_cast<std::int32_t>(
      (std::bit_cast<std::uint64_t>(value) >> 52) & 0x7FF);
  const std::int32_t k = ((biased_exponent - 1023) * 19728) >> 16;
  double scaled = value;
  if (k > 0) scaled = value / kOutputPowersOfTen[static_cast<std::size_t>(k)];
  if (k < 0) scaled = value * kOutputPowersOfTen[static_cast<std::size_t>(-k)];
  std::int32_t digits = k + 1;
  if (scaled >= 10.0) {
    scaled = scaled / 10.0;
    digits = k + 2;
  }
  if (digits <= 0) return !(scaled >= 5.0);  // 0.5: the first digit decides
  // s' 10^j >= n + 1/2 with s' = m 2^(e - 52): m 10^j >= (2n + 1) 2^(51 - e).
  const std::uint64_t scaled_bits = std::bit_cast<std::uint64_t>(scaled);
  const auto e = static_cast<std::int32_t>((scaled_bits >> 52) & 0x7FF) - 1023;
  const std::uint64_t m =
      (scaled_bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
  std::uint64_t scaled_up = m;
  for (std::int32_t j = 1; j < digits; ++j) scaled_up *= 10u;
  return scaled_up < (std::uint64_t{2} * n + 1) << (51 - e);
}
constexpr HalfwayShownBelow make_halfway_shown_below() {
  HalfwayShownBelow table{};
  for (std::uint32_t n = 0; n < 1024; ++n) {
    if (halfway_shown_below(n))
      table.bits[n / 64] |= std::uint64_t{1} << n % 64;
  }
  return table;
}
inline constexpr HalfwayShownBelow kHalfwayShownBelow =
    make_halfway_shown_below();
static_assert(!halfway_shown_below(12) && halfway_shown_below(816));

// A whole number below 10^8 right-justified in eight columns, blanks in
// front: 1234567 -> " 1234567". Below 10000 it is four blanks and the
// number's four columns; otherwise the four columns of its upper part and
// the lower four with their blanks turned into zeros (0x20 | 0x10 = '0').
inline std::uint64_t eight_whole_columns(std::uint32_t value) {
  const std::uint32_t high = value / 10000;
  const std::uint32_t low = kWholeColumns.text[value - high * 10000];
  if (high == 0) return 0x20202020u | std::uint64_t{low} << 32;
  return kWholeColumns.text[high] | std::uint64_t{low | 0x10101010u} << 32;
}

// Stores the first `count` bytes of the word, 1 to 8, at `out`: two
// overlapping stores of 4 (or 2) bytes, so that a count known to the caller
// leaves only those.
inline void put_first_bytes(std::uint64_t text, std::int32_t count, char* out) {
  if (count >= 4) {
    const auto head = static_cast<std::uint32_t>(text);
    const auto tail = static_cast<std::uint32_t>(text >> (8 * (count - 4)));
    std::memcpy(out, &head, 4);
    std::memcpy(out + count - 4, &tail, 4);
  } else if (count >= 2) {
    const auto head = static_cast<std::uint16_t>(text);
    const auto tail = static_cast<std::uint16_t>(text >> (8 * (count - 2)));
    std::memcpy(out, &head, 2);
    std::memcpy(out + count - 2, &tail, 2);
  } else {
    *out = static_cast<char>(text);
  }
}

inline constexpr std::uint32_t kTensUpTo8[9] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u};

}  // namespace field_output_kernels

inline void format_integer_field_fast(std::int32_t value, std::int32_t width,
                                      std::int32_t min_digits, char* out) {
  namespace kernels = field_output_kernels;
  if constexpr (std::endian::native == std::endian::little) {
    // A number below 10^8 that fits without a sign, like every date field
    // and most header identifiers, in at most 16 columns: blanks, then its
    // digits right-justified; the last eight columns (or all of a narrower
    // field) come from its eight-column text.
    if (value >= 0 && min_digits <= 1 && width >= 1 && width <= 16 &&
        static_cast<std::uint32_t>(value) <
            kernels::kTensUpTo8[width < 8 ? width : 8]) {
      const std::uint64_t text =
          kernels::eight_whole_columns(static_cast<std::uint32_t>(value));
      if (width >= 8) {
        kernels::put_blanks8(out);
        std::memcpy(out + width - 8, &text, 8);
      } else {
        kernels::put_first_bytes(text >> (8 * (8 - width)), width, out);
      }
      return;
    }
  }
  format_integer_field_by_steps(value, width, min_digits, out);
}

inline void format_real_field_fast(float value, std::int32_t width,
                                   std::int32_t decimals, char* out) {
  namespace kernels = field_output_kernels;
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t magnitude_bits = bits & 0x7FFFFFFFu;
    const float magnitude = std::bit_cast<float>(magnitude_bits);
    // Three decimals in 9 to 16 columns (F10.3): a non-zero magnitude below
    // 10000 that is the single-precision quotient q / 1000 of a whole
    // number q shows as q thousandths; the digit string gives exactly that
    // for every such q (a test goes through all of them), and every value
    // made by dividing a count of thousandths by 1000 is of this kind.
    // x * 1000 is exact in double precision, and so is adding one half.
    constexpr std::uint32_t kTenThousandBits = 0x461C4000u;  // 10000.0f
    if (decimals == 3 && width >= 9 && width <= 16 &&
        magnitude_bits - 1 < kTenThousandBits - 1) {
      const double thousandths = static_cast<double>(magnitude) * 1000.0;
      const auto q = static_cast<std::uint32_t>(thousandths + 0.5);
      if (static_cast<float>(static_cast<double>(q) / 1000.0) == magnitude) {
        // q is not 0 here: 0 / 1000 is no non-zero magnitude.
        kernels::put_thousandths(q, (bits >> 31) != 0, width, out);
        return;
      }
    }
    // No decimals in 8 to 16 columns (F8.0), a magnitude x below 9999.5:
    // the digit string rounded at the first decimal shows the whole number
    // nearest to x unless x lies exactly halfway, where the rounding of the
    // scaled double decides. The scaled double is within x * 2^-51 of x
    // scaled, while a single x that is not halfway lies at least one unit
    // of its last place, x * 2^-24, away from it, so floor(x + 1/2) is the
    // shown number; x + 1/2 is exact in double precision and a whole number
    // only for the halfway values, which go the long way.
    constexpr std::uint32_t kHalfBelowTenThousandBits =
        std::bit_cast<std::uint32_t>(9999.5f);
    if (decimals == 0 && width >= 8 && width <= 16 &&
        magnitude_bits < kHalfBelowTenThousandBits) {
      const double half_up = static_cast<double>(magnitude) + 0.5;
      const auto shown = static_cast<std::uint32_t>(half_up);
      if (static_cast<double>(shown) != half_up) {
        kernels::put_whole_units(shown, (bits >> 31) != 0 && shown != 0, width,
                                 out);
        return;
      }
    }
  }
  format_real_field_by_shown_value(value, width, decimals, out);
}

// format_real_field_fast with three decimals in 9 to 16 columns, for a
// value known to be the single-precision quotient m / d of a whole number m
// below 8192 and d one of 1, 10, 100, 1000 (every value the sensor word
// decoder gives): 4171 / 10 -> "  -417.100" for the negative word.
//
// Such a value v is q / 1000 rounded to single precision, q = m * 1000 / d a
// whole number below 8192000 < 2^23. A correctly rounded single lies within
// 2^-24 of its real value relative to it, so |1000 v - q| <= q * 2^-24 < 1/2;
// 1000 v is exact in double precision (24 bits times 10), and so is adding
// one half, so the truncation gives q with no check. That v is then exactly
// the quotient format_real_field_fast tests for, which shows as q
// thousandths. Zero (either sign) goes the general way.
inline void format_decoded_real_field3(float value, std::int32_t width,
                                       char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t magnitude_bits = bits & 0x7FFFFFFFu;
    if (magnitude_bits != 0) {
      const double thousandths =
          static_cast<double>(std::bit_cast<float>(magnitude_bits)) * 1000.0;
      field_output_kernels::put_thousandths(
          static_cast<std::uint32_t>(thousandths + 0.5), (bits >> 31) != 0,
          width, out);
      return;
    }
  }
  format_real_field_by_shown_value(value, width, 3, out);
}

// format_real_field_fast without decimals in 8 to 16 columns, for a value
// known to be the single-precision quotient m / d of a whole number m below
// 8192 and d one of 1, 10, 100, 1000 (every value the sensor word decoder
// gives): 4153 / 10 -> "    415.", 8165 / 10 -> "    816.", 125 / 10 ->
// "     13.", -0.0f -> "      0.".
//
// Such a value x has a magnitude of at most 8191, below 9999.5, so as
// format_real_field_fast's short way shows, floor(x + 1/2) taken in double
// precision is the shown number unless x + 1/2 is a whole number, which
// happens only for the halfway values n + 1/2 exactly. A quotient m / d
// that is not halfway lies at least 1/1000 from one, much more than its
// rounding error of x 2^-24, so the halfway values among the quotients are
// exactly n + 1/2 for n below 819 (d is then 10, 100 or 1000 and x below
// 8192 / 10), and kHalfwayShownBelow gives the general way's number for
// every one of them. No range or quotient test is made.
inline void format_decoded_real_field0(float value, std::int32_t width,
                                       char* out) {
  namespace kernels = field_output_kernels;
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const double half_up =
        static_cast<double>(std::bit_cast<float>(bits & 0x7FFFFFFFu)) + 0.5;
    auto shown = static_cast<std::uint32_t>(half_up);
    if (static_cast<double>(shown) == half_up) {
      const std::uint32_t n = (shown - 1) & 1023u;
      shown -= static_cast<std::uint32_t>(
          kernels::kHalfwayShownBelow.bits[n / 64] >> n % 64 & 1u);
    }
    kernels::put_whole_units(shown, (bits >> 31) != 0 && shown != 0, width,
                             out);
    return;
  }
  format_real_field_by_shown_value(value, width, 0, out);
}

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_FIELD_OUTPUT_FAST_H_
