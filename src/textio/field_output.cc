// Formatting of one value into the exact characters of one output field.
#include "textio/field_output.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "runtime/exact_float.h"
#include "textio/field_output_fast.h"
#include "textio/power_of_ten.h"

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
// characters. Fields of up to 16 columns, the decoded line's, take two
// overlapping stores instead of a call.
inline void put_blank_field(char* out, std::int64_t width) {
  static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (width >= 8 && width <= 16) {
    std::memcpy(out, kBlanks, 8);
    std::memcpy(out + width - 8, kBlanks, 8);
  } else if (width >= 4 && width < 8) {
    std::memcpy(out, kBlanks, 4);
    std::memcpy(out + width - 4, kBlanks, 4);
  } else if (width >= 2 && width < 4) {
    std::memcpy(out, kBlanks, 2);
    std::memcpy(out + width - 2, kBlanks, 2);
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

// The magnitude scaled by 10^-k, k = (e * 19728) >> 16 from its binary
// exponent e (never above its decimal logarithm), and by ten once more from
// 10 up; *exponent is the count of digits before the point.
//   12.5 -> 1.25, *exponent 2
inline double scaled_to_units(double magnitude, std::int32_t* exponent) {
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
  *exponent = k + 1;
  if (scaled >= 10.0) {
    scaled = scaled / 10.0;
    *exponent = k + 2;
  }
  return scaled;
}

// The first eight decimal digits of the magnitude and its decimal exponent,
// cut off, not rounded. The digits are read from the exact value of s' in
// 4.60 fixed point: a double in [1, 10) has at most 52 fraction bits, so the
// fixed-point value is exact, and multiplying its fraction by ten never
// overflows 64 bits.
void make_digit_string(double magnitude, DigitString* digits) {
  const double scaled = scaled_to_units(magnitude, &digits->exponent);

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

// q / 1000 in 9 to 16 columns, q below 10^7, "-" in front when `minus`:
// (12345, false, 10) -> "    12.345". The last eight columns are the whole
// part in four, the point and three decimals; the sign stands right before
// the first digit.
void put_thousandths(std::uint32_t q, bool minus, std::int32_t width,
                     char* out) {
  namespace kernels = field_output_kernels;
  const std::uint32_t whole = q / 1000;
  const std::uint32_t whole_columns = kernels::kWholeColumns.text[whole];
  const std::uint64_t text =
      whole_columns |
      std::uint64_t{kernels::kPointAndDecimals.text[q - whole * 1000]} << 32;
  put_blank_field(out, 8);
  std::memcpy(out + width - 8, &text, 8);
  out[width - 9 + field_output_kernels::first_digit_column(whole_columns)] =
      minus ? '-' : ' ';
}

// A whole number below 10000 in 8 to 16 columns without decimals, "-" in
// front when `minus`: (415, false, 8) -> "    415.".
void put_whole_units(std::uint32_t whole, bool minus, std::int32_t width,
                     char* out) {
  const std::uint32_t whole_columns =
      field_output_kernels::kWholeColumns.text[whole];
  const std::uint64_t text =
      0x202020u | std::uint64_t{whole_columns} << 24 | std::uint64_t{'.'} << 56;
  put_blank_field(out, 8);
  std::memcpy(out + width - 8, &text, 8);
  out[width - 6 + field_output_kernels::first_digit_column(whole_columns)] =
      minus ? '-' : ' ';
}

// The table's two shapes, F9.3 to F16.3 and F8.0 to F16.0, for a magnitude
// below 10000 the digit string would show as the nearest whole number of
// thousandths or units; false, with nothing written, for any other field.
bool format_table_shape(float value, std::int32_t width, std::int32_t decimals,
                        char* out) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t magnitude_bits = bits & 0x7FFFFFFFu;
  const double magnitude =
      static_cast<double>(std::bit_cast<float>(magnitude_bits));
  const bool negative = (bits >> 31) != 0;
  // A non-zero q / 1000 rounded to single precision, q below 10^7: 1000 x
  // and 1000 x + 1/2 are exact in double precision.
  constexpr std::uint32_t kTenThousandBits = 0x461C4000u;  // 10000.0f
  if (decimals == 3 && width >= 9 && width <= 16 &&
      magnitude_bits - 1 < kTenThousandBits - 1) {
    const auto q = static_cast<std::uint32_t>(magnitude * 1000.0 + 0.5);
    if (static_cast<float>(static_cast<double>(q) / 1000.0) ==
        static_cast<float>(magnitude)) {
      put_thousandths(q, negative, width, out);
      return true;
    }
  }
  // Below 9999.5 and not halfway: x + 1/2 is exact and not a whole number,
  // and the digit string shows floor(x + 1/2).
  constexpr std::uint32_t kHalfBelowTenThousandBits = 0x461C3E00u;  // 9999.5f
  if (decimals == 0 && width >= 8 && width <= 16 &&
      magnitude_bits < kHalfBelowTenThousandBits) {
    const double half_up = magnitude + 0.5;
    const auto shown = static_cast<std::uint32_t>(half_up);
    if (static_cast<double>(shown) != half_up) {
      put_whole_units(shown, negative && shown != 0, width, out);
      return true;
    }
  }
  return false;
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

// A field whose rounded digit string `digits` (exponent n < 1) has no
// digit left of the decimal point, in w columns with d decimals.
void put_below_one(const DigitString& digits, bool negative, std::int64_t w,
                   std::int64_t d, char* out) {
  const auto width = static_cast<std::int32_t>(w);
  const std::int64_t n = digits.exponent;
  const std::int64_t room = w - d - 1 - (negative ? 1 : 0);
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

void format_real_field_by_digits(float value, std::int32_t width,
                                 std::int32_t decimals, char* out) {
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
  put_below_one(digits, negative, w, d, out);
}

void format_real_field(float value, std::int32_t width, std::int32_t decimals,
                       char* out) {
  if (std::endian::native == std::endian::little &&
      format_table_shape(value, width, decimals, out)) {
    return;
  }
  format_real_field_by_digits(value, width, decimals, out);
}

}  // namespace msgdecode
