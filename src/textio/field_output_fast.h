// Tables of the decoded line and of format_real_field's table shapes, built
// by the field routines' own rules: a whole number's columns, decimals and
// the halfway values format_real_field rounds down.
//   kWholeColumns.text[415] -> " 415"; kPointAndDecimals.text[5] -> ".005";
//   eight_whole_columns(123456) -> "  123456"; kHalfwayShownBelow: 816.5 ->
//   "816.", 12.5 -> "13."
#ifndef MSGDECODE_TEXTIO_FIELD_OUTPUT_FAST_H_
#define MSGDECODE_TEXTIO_FIELD_OUTPUT_FAST_H_

#include <bit>
#include <cstddef>
#include <cstdint>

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

// The point and the three decimals of f thousandths, f below 1000:
// 5 -> ".005".
struct PointAndDecimals {
  std::uint32_t text[1000];
};
constexpr PointAndDecimals make_point_and_decimals() {
  PointAndDecimals table{};
  for (std::uint32_t f = 0; f < 1000; ++f) {
    table.text[f] = characters4('.', static_cast<char>('0' + f / 100),
                                static_cast<char>('0' + f / 10 % 10),
                                static_cast<char>('0' + f % 10));
  }
  return table;
}
inline constexpr PointAndDecimals kPointAndDecimals = make_point_and_decimals();

// The byte of the first digit in four columns of kWholeColumns: digits
// (0x30 to 0x39) have bit 4 set, blanks (0x20) do not: "  41" -> 2.
constexpr int first_digit_column(std::uint32_t columns) {
  return std::countr_zero(columns & 0x10101010u) >> 3;
}

// The halfway values n + 1/2, n from 0 to 1023, that format_real_field
// shows without decimals as n rather than n + 1 (bit n % 64 of word
// n / 64): those whose scaling into [1, 10) by its powers of ten rounds
// down, computed here by the very same steps. 816.5 / 100 rounds down to
// 8.16499999999999914735 and shows "816."; 12.5 / 10 is exact, "13.".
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

}  // namespace field_output_kernels

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_FIELD_OUTPUT_FAST_H_
