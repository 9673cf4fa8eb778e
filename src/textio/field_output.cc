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

// The scaled double s' of a positive finite single magnitude, with the
// decimal exponent n (the count of digits before the point) in *exponent.
//
// The magnitude is scaled by 10^-k into [1, 20), where k, an approximation
// of floor(log10(s)) from the binary exponent, is never too large: for a
// single-precision magnitude the binary exponent lies in -149 .. 127, and in
// that range (e * 19728) >> 16 never exceeds floor(e * log10(2)). A
// quotient of 10 or more is divided by ten once more.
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

// Two-digit pairs "00" to "99", for writing numbers two digits at a time.
constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

// Writes `value` in decimal so that its last digit lands just before `end`,
// at least `min_digits` digits (zeros in front); gives its first character.
char* put_digits_before(char* end, std::uint64_t value,
                        std::int32_t min_digits) {
  char* p = end;
  while (value >= 100) {
    const std::uint64_t pair = value % 100;
    value /= 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * pair, 2);
  }
  if (value >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * value, 2);
  } else {
    *--p = static_cast<char>('0' + value);
  }
  while (end - p < min_digits) *--p = '0';
  return p;
}

constexpr std::uint64_t kPowersOfTen[20] = {1u,
                                            10u,
                                            100u,
                                            1000u,
                                            10000u,
                                            100000u,
                                            1000000u,
                                            10000000u,
                                            100000000u,
                                            1000000000u,
                                            10000000000u,
                                            100000000000u,
                                            1000000000000u,
                                            10000000000000u,
                                            100000000000000u,
                                            1000000000000000u,
                                            10000000000000000u,
                                            100000000000000000u,
                                            1000000000000000000u,
                                            10000000000000000000u};

// The real field once the rounding of the digit string is known as a whole
// number: the field shows `shown` / 10^d, with n digits before the point
// when `shown` is at least 10^d and a "0" before it otherwise, a minus sign
// for a negative value that does not show as zero. Asked only where the
// field has a free column left of the point (room >= 1), so that the "0"
// of a value below one is always written.
[[gnu::noinline]] void put_any_shown_value(std::uint64_t shown, bool negative,
                                           std::int32_t width,
                                           std::int32_t decimals, char* out) {
  const std::uint64_t scale = kPowersOfTen[decimals];
  const std::uint64_t whole = decimals == 3   ? shown / 1000
                              : decimals == 0 ? shown
                                              : shown / scale;
  const bool minus = negative && shown != 0;
  const std::int32_t room = width - decimals - 1 - (negative ? 1 : 0);
  if (whole >= kPowersOfTen[room]) {
    put_overflow_fill(out, width);
    return;
  }
  put_blank_field(out, width);
  char* point = out + width - decimals - 1;
  if (decimals > 0) {
    put_digits_before(out + width, shown - whole * scale, decimals);
  }
  *point = '.';
  char* first = put_digits_before(point, whole, 1);
  if (minus) first[-1] = '-';
}

// put_any_shown_value, with fixed stores for fields of 8 to 16 columns with
// 0 or 3 decimals (F8.0, F10.3) whose whole part is below 10000: it then has
// at most four digits and always fits with its sign.
inline void put_shown_value(std::uint64_t shown, bool negative,
                            std::int32_t width, std::int32_t decimals,
                            char* out) {
  if (width >= 8 && width <= 16 && width - decimals - 2 >= 4) {
    if constexpr (std::endian::native == std::endian::little) {
      if (decimals == 0 && shown < 10000) {
        field_output_kernels::put_whole_units(static_cast<std::uint32_t>(shown),
                                              negative && shown != 0, width,
                                              out);
        return;
      }
      if (decimals == 3 && shown < 10000000) {
        field_output_kernels::put_thousandths(static_cast<std::uint32_t>(shown),
                                              negative && shown != 0, width,
                                              out);
        return;
      }
    }
  }
  put_any_shown_value(shown, negative, width, decimals, out);
}

// The digit string of a finite non-zero magnitude, rounded at position
// p = d + n + 1 when p is 1 to 8, taken as the whole number it shows at d
// decimals. The digits are those of the scaled double s' (1 <= s' < 10),
// made by the same steps as make_digit_string; rounding at p adds one to
// the digit before p when the digit at p is 5 or more, so the number shown
// is floor(s' * 10^(p - 2) + 1/2), a carry past the first digit included,
// and that is taken from s' exactly.
// False, with nothing written, where the digit string path has to decide:
// p above 8 (the eighth digit is then written unrounded) or a scaled value
// outside [1, 10).
inline bool format_by_shown_value(std::uint32_t magnitude_bits, bool negative,
                                  std::int32_t width, std::int32_t decimals,
                                  char* out) {
  const double magnitude =
      static_cast<double>(std::bit_cast<float>(magnitude_bits));
  std::int32_t exponent = 0;
  const double scaled = scaled_to_units(magnitude, &exponent);
  const std::int32_t position = decimals + exponent + 1;
  if (position > kSignificantDigits || !(scaled >= 1.0 && scaled < 10.0)) {
    return false;
  }
  std::uint64_t shown = 0;
  if (position >= 2) {
    // s' = m / 2^shift with a 53-bit m and shift 49 to 52. m * 10^(p - 2)
    // needs up to 73 bits, so it is taken in two halves of m; the low 32
    // bits of the sum never reach the result.
    const std::uint64_t scaled_bits = std::bit_cast<std::uint64_t>(scaled);
    const auto binary_exponent =
        static_cast<std::int32_t>((scaled_bits >> 52) & 0x7FF) - 1023;  // 0..3
    constexpr std::uint64_t kHidden = std::uint64_t{1} << 52;
    const std::uint64_t m = (scaled_bits & (kHidden - 1)) | kHidden;
    const std::int32_t shift = 52 - binary_exponent;
    const std::uint64_t power = kPowersOfTen[position - 2];  // below 2^20
    const std::uint64_t high = (m >> 32) * power;
    const std::uint64_t low =
        (m & 0xFFFFFFFFu) * power + (std::uint64_t{1} << (shift - 1));
    shown = (high + (low >> 32)) >> (shift - 32);
  } else if (position == 1) {
    shown = scaled >= 5.0 ? 1 : 0;  // the first digit decides
  }
  put_shown_value(shown, negative, width, decimals, out);
  return true;
}

}  // namespace

void format_integer_field_by_steps(std::int32_t value, std::int32_t width,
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

[[gnu::noinline]] void format_real_field_by_digits(float value,
                                                   std::int32_t width,
                                                   std::int32_t decimals,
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
  put_below_one(digits, negative, w, d, out);
}

// Fields of up to 16 columns with a free column left of the point take the
// rounded digits as one whole number; the rest go by the digit string.
void format_real_field_by_shown_value(float value, std::int32_t width,
                                      std::int32_t decimals, char* out) {
  if (width <= 0) return;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0 && (bits & 0x7FFFFFFFu) != 0;
  const std::uint32_t magnitude_bits = bits & 0x7FFFFFFFu;
  if (width <= 16 && decimals >= 0 &&
      width - decimals - 1 - (negative ? 1 : 0) >= 1 &&
      magnitude_bits < 0x7F800000u) {
    if (magnitude_bits == 0) {
      put_shown_value(0, false, width, decimals, out);
      return;
    }
    if (format_by_shown_value(magnitude_bits, negative, width, decimals, out)) {
      return;
    }
  }
  format_real_field_by_digits(value, width, decimals, out);
}

void format_integer_field(std::int32_t value, std::int32_t width,
                          std::int32_t min_digits, char* out) {
  format_integer_field_fast(value, width, min_digits, out);
}

void format_real_field(float value, std::int32_t width, std::int32_t decimals,
                       char* out) {
  format_real_field_fast(value, width, decimals, out);
}

}  // namespace msgdecode
