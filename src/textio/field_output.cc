// Formatting of one value into the exact characters of one output field.
#include "textio/field_output.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "textio/power_of_ten.h"

static_assert(FLT_EVAL_METHOD == 0,
              "real fields must be formatted in plain double precision");

namespace msgdecode {

namespace {

// Number of digits of the digit string that can differ from "0".
constexpr std::int32_t kSignificantDigits = 8;

char* put_repeated(char* out, std::int64_t count, char c) {
  if (count <= 0) return out;
  std::memset(out, c, static_cast<std::size_t>(count));
  return out + count;
}

void put_overflow_fill(char* out, std::int32_t width) {
  put_repeated(out, width, '*');
}

// Sets all `width` columns to blanks; the caller then writes the non-blank
// characters. Fields of 8 to 16 columns, the decoded line's, take two
// overlapping 8-byte stores instead of a call.
void put_blank_field(char* out, std::int64_t width) {
  static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (width >= 8 && width <= 16) {
    std::memcpy(out, kBlanks, 8);
    std::memcpy(out + width - 8, kBlanks, 8);
  } else {
    put_repeated(out, width, ' ');
  }
}

// The working area of a real field: the digits of the magnitude, most
// significant first, and the decimal exponent n, the count of digits that
// stand before the decimal point. Every digit after the eighth is "0".
struct DigitString {
  char digits[kSignificantDigits];
  std::int32_t exponent;

  // The digit at 1-based position `position`.
  char at(std::int64_t position) const {
    return position <= kSignificantDigits ? digits[position - 1] : '0';
  }

  // Puts the digits at positions first .. first + count - 1.
  char* put(char* out, std::int64_t first, std::int64_t count) const {
    for (std::int64_t i = 0; i < count; ++i) *out++ = at(first + i);
    return out;
  }
};

// The first eight decimal digits of the magnitude (a positive finite single)
// and its decimal exponent, cut off, not rounded.
//
// The magnitude is scaled by 10^-k into [1, 20), where k, an approximation
// of floor(log10(s)) from the binary exponent, is never too large: for a
// single-precision magnitude the binary exponent lies in -149 .. 127, and in
// that range (e * 19728) >> 16 never exceeds floor(e * log10(2)). A
// quotient of 10 or more is divided by ten once more. The digits are then
// read from the exact value of the scaled double in 4.60 fixed point: a
// double in [1, 10) has at most 52 fraction bits, so the fixed-point value is
// exact, and multiplying its fraction by ten never overflows 64 bits.
void make_digit_string(double magnitude, DigitString* digits) {
  const auto biased_exponent = static_cast<std::int32_t>(
      (std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7FF);
  // Arithmetic shift: negative products are floored.
  const std::int32_t k = ((biased_exponent - 1023) * 19728) >> 16;
  double scaled = magnitude;
  if (k > 0) {
    scaled = magnitude / kOutputPowersOfTen[static_cast<std::size_t>(k)];
  } else if (k < 0) {
    scaled = magnitude * kOutputPowersOfTen[static_cast<std::size_t>(-k)];
  }
  digits->exponent = k + 1;
  if (scaled >= 10.0) {
    scaled = scaled / 10.0;
    digits->exponent = k + 2;
  }

  const std::uint64_t scaled_bits = std::bit_cast<std::uint64_t>(scaled);
  const auto binary_exponent =
      static_cast<std::int32_t>((scaled_bits >> 52) & 0x7FF) - 1023;  // 0..3
  constexpr std::uint64_t kHidden = std::uint64_t{1} << 52;
  constexpr int kFractionBits = 60;
  constexpr std::uint64_t kFractionMask =
      (std::uint64_t{1} << kFractionBits) - 1;
  std::uint64_t fixed = ((scaled_bits & (kHidden - 1)) | kHidden)
                        << (kFractionBits - 52 + binary_exponent);
  digits->digits[0] = static_cast<char>('0' + (fixed >> kFractionBits));
  fixed &= kFractionMask;
  for (std::int32_t i = 1; i < kSignificantDigits; ++i) {
    fixed *= 10u;
    digits->digits[i] = static_cast<char>('0' + (fixed >> kFractionBits));
    fixed &= kFractionMask;
  }
}

// Rounds at position p = d + n + 1, the first digit that is not written
// (at most the eighth): only that digit decides.
void round_digit_string(std::int32_t decimals, DigitString* digits) {
  std::int64_t position =
      std::int64_t{decimals} + std::int64_t{digits->exponent} + 1;
  if (position <= 0) return;  // below half a unit of the last decimal
  if (position > kSignificantDigits) position = kSignificantDigits;
  char* digit = digits->digits + (position - 1);
  if (*digit < '5') return;
  *digit = '0';
  while (digit != digits->digits) {
    --digit;
    if (*digit != '9') {
      ++*digit;
      return;
    }
    *digit = '0';
  }
  // The carry passed the first digit (or the first digit itself was the
  // deciding one): one more integer digit.
  digits->digits[0] = '1';
  ++digits->exponent;
}

// INF or NaN, right-justified, with "-" for a set sign bit.
void put_special(const char* letters, bool negative, std::int32_t width,
                 char* out) {
  const std::int32_t blanks = width - 3 - (negative ? 1 : 0);
  if (blanks < 0) {
    put_overflow_fill(out, width);
    return;
  }
  out = put_repeated(out, blanks, ' ');
  if (negative) *out++ = '-';
  std::memcpy(out, letters, 3);
}

}  // namespace

void format_integer_field(std::int32_t value, std::int32_t width,
                          std::int32_t min_digits, char* out) {
  if (width <= 0) return;
  const bool negative = value < 0;
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (negative) magnitude = 0u - magnitude;  // 2147483648 for the minimum
  char digits[10];
  std::int32_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  const std::int64_t shown = min_digits > count ? min_digits : count;
  const std::int64_t length = shown + (negative ? 1 : 0);
  if (length > width) {
    put_overflow_fill(out, width);
    return;
  }
  put_blank_field(out, width);
  out += width - length;
  if (negative) *out++ = '-';
  out = put_repeated(out, shown - count, '0');
  while (count > 0) *out++ = digits[--count];
}

void format_real_field(float value, std::int32_t width, std::int32_t decimals,
                       char* out) {
  if (width <= 0) return;
  const std::int64_t w = width;
  const std::int64_t d = decimals > 0 ? decimals : 0;

  std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x7FFFFFFFu) == 0) bits = 0;  // -0 is written as +0
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t magnitude_bits = bits & 0x7FFFFFFFu;
  if ((magnitude_bits & 0x7F800000u) == 0x7F800000u) {
    put_special((magnitude_bits & 0x007FFFFFu) == 0 ? "INF" : "NaN", negative,
                width, out);
    return;
  }

  DigitString digits;
  if (magnitude_bits == 0) {
    std::memset(digits.digits, '0', sizeof digits.digits);
    digits.exponent = 0;
  } else {
    make_digit_string(static_cast<double>(std::bit_cast<float>(magnitude_bits)),
                      &digits);
  }
  round_digit_string(static_cast<std::int32_t>(d), &digits);
  const std::int64_t n = digits.exponent;

  // Columns left of the decimal point for blanks, the sign and the integer
  // digits.
  const std::int64_t room = w - d - 1 - (negative ? 1 : 0);
  if (n >= 1) {
    if (room - n < 0) {
      put_overflow_fill(out, width);
      return;
    }
    put_blank_field(out, w);
    out += room - n;
    if (negative) *out++ = '-';
    out = digits.put(out, 1, n);
    *out++ = '.';
    digits.put(out, n + 1, d);
    return;
  }
  if (d == 0) {
    // Below one half: "0." without a sign, or "." when only one column.
    if (w == 1) {
      *out = '.';
      return;
    }
    put_blank_field(out, w);
    std::memcpy(out + w - 2, "0.", 2);
    return;
  }
  if (n + d <= 0) {
    // Rounds to zero at d decimals: no sign.
    if (w - d - 1 < 0) {
      put_overflow_fill(out, width);  // narrower than d + 1 columns
      return;
    }
    put_blank_field(out, w);
    out += w - d - 1;
    if (room >= 1) out[-1] = '0';
    *out++ = '.';
    put_repeated(out, d, '0');
    return;
  }
  // A non-zero value below one after rounding.
  if (room < 0) {
    put_overflow_fill(out, width);
    return;
  }
  put_blank_field(out, w);
  if (room >= 1) out += room - 1;
  if (negative) *out++ = '-';
  if (room >= 1) *out++ = '0';
  *out++ = '.';
  out = put_repeated(out, -n, '0');
  digits.put(out, 1, d + n);
}

}  // namespace msgdecode
