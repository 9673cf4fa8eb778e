// Conversion of one input field's text into the value a read statement
// stores.
#include "textio/field_input.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "runtime/exact_float.h"
#include "textio/power_of_ten.h"

namespace msgdecode {

namespace {

// Blanks inside a numeric field are ignored; a tab still in the line counts
// as a blank.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The cleaned text of a numeric field, read one character at a time: every
// blank, wherever it stands, is passed over.
class CleanedText {
 public:
  CleanedText(const char* text, std::int32_t length)
      : next_(text), end_(text + (length > 0 ? length : 0)) {}

  // The next character of the cleaned text, or -1 at its end.
  int next() {
    while (next_ != end_ && is_blank(*next_)) ++next_;
    if (next_ == end_) return -1;
    return static_cast<unsigned char>(*next_++);
  }

 private:
  const char* next_;
  const char* end_;
};

constexpr bool is_sign(int c) { return c == '+' || c == '-'; }

constexpr bool is_exponent_letter(int c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}

// The digit value of c, or a value above 9 for any other character.
constexpr std::uint32_t digit_value(int c) {
  return static_cast<std::uint32_t>(c - '0');
}

// The mantissa of a real field: an unsigned 64-bit integer M and a decimal
// exponent adjustment X, so that the digits read are M * 10^X.
class Mantissa {
 public:
  // A digit before the decimal point. Once one digit has not fitted, every
  // later one only raises X.
  void take_integer_digit(std::uint32_t digit) {
    if (!full_ && fits(digit)) {
      value_ = value_ * 10u + digit;
    } else {
      full_ = true;
      adjustment_ += 1u;
    }
  }

  // A digit after the decimal point. Zeros wait as pending until a non-zero
  // digit follows, so trailing zeros never enter M; once a digit has not
  // fitted, every later fraction digit is ignored.
  void take_fraction_digit(std::uint32_t digit) {
    if (full_) return;
    if (digit == 0) {
      ++pending_zeros_;
      return;
    }
    if (value_ == 0) {
      // Zeros after a zero mantissa always fit and change only X.
      adjustment_ -= pending_zeros_;
      pending_zeros_ = 0;
    }
    for (; pending_zeros_ != 0; --pending_zeros_) {
      if (!fits(0)) {
        full_ = true;
        return;
      }
      value_ *= 10u;
      adjustment_ -= 1u;
    }
    if (!fits(digit)) {
      full_ = true;
      return;
    }
    value_ = value_ * 10u + digit;
    adjustment_ -= 1u;
  }

  // Zeros that stand before the digits of a fraction made by an implied
  // decimal point.
  void add_pending_zeros(std::uint32_t count) { pending_zeros_ += count; }

  std::uint64_t value() const { return value_; }
  std::uint32_t adjustment() const { return adjustment_; }

 private:
  // Whether M * 10 + digit is still taken: the upper 32 bits of M at most
  // 0x19999999 and the result within 64 bits. The second condition implies
  // the first.
  bool fits(std::uint32_t digit) const {
    constexpr std::uint64_t kLimit = std::numeric_limits<std::uint64_t>::max();
    return value_ < kLimit / 10u ||
           (value_ == kLimit / 10u && digit <= kLimit % 10u);
  }

  std::uint64_t value_ = 0;
  std::uint32_t adjustment_ = 0;  // X, in 32-bit wrap-around arithmetic
  std::uint32_t pending_zeros_ = 0;
  bool full_ = false;
};

// M as a double: normalised to 53 significant bits, the bits shifted out at
// the right dropped (truncation toward zero). Up to 2^53 this is exact.
double truncated_to_double(std::uint64_t mantissa) {
  const int length = 64 - std::countl_zero(mantissa);
  if (length <= 53) return static_cast<double>(mantissa);
  const int shift = length - 53;
  // Both factors are exact doubles and their product has 53 bits.
  return static_cast<double>(mantissa >> shift) *
         static_cast<double>(std::uint64_t{1} << shift);
}

// The double rounded to single precision, to nearest with ties to even; a
// magnitude from half a unit above the largest single upwards becomes
// infinity, as IEEE rounding has it.
float round_to_single(double value) {
  constexpr double kOverflowThreshold = 0x1.ffffffp127;  // 2^128 - 2^103
  if (std::fabs(value) >= kOverflowThreshold) {
    const float infinity = std::numeric_limits<float>::infinity();
    return std::signbit(value) ? -infinity : infinity;
  }
  return static_cast<float>(value);
}

// What the syntax pass learns about the text for the conversion pass.
struct RealSyntax {
  bool has_point = false;
  std::uint32_t mantissa_digits = 0;  // digits before any exponent mark
};

// Checks the cleaned text after its optional leading sign, whose first
// character is `c`: digits anywhere; one decimal point, before any exponent
// mark; one exponent letter, not after another exponent mark; one further
// sign, after the exponent letter or in its place.
bool check_real_syntax(int c, CleanedText text, RealSyntax* syntax) {
  bool has_letter = false;
  bool has_further_sign = false;
  for (; c >= 0; c = text.next()) {
    const bool after_mark = has_letter || has_further_sign;
    if (digit_value(c) <= 9) {
      if (!after_mark) ++syntax->mantissa_digits;
    } else if (c == '.') {
      if (syntax->has_point || after_mark) return false;
      syntax->has_point = true;
    } else if (is_exponent_letter(c)) {
      if (after_mark) return false;
      has_letter = true;
    } else if (is_sign(c)) {
      if (has_further_sign) return false;
      has_further_sign = true;
    } else {
      return false;
    }
  }
  return true;
}

// Passes over the blanks at the start of [text, end) and a sign after them:
// where the digits start, with *negative set for a minus sign.
inline const char* after_leading_sign(const char* text, const char* end,
                                      bool* negative) {
  while (text != end && is_blank(*text)) ++text;
  if (text != end && is_sign(*text)) {
    *negative = *text == '-';
    ++text;
  }
  return text;
}

}  // namespace

bool parse_integer_field(const char* text, std::int32_t length,
                         std::int32_t* value) {
  const char* const end = text + (length > 0 ? length : 0);
  bool negative = false;
  text = after_leading_sign(text, end, &negative);
  std::uint32_t result = 0;  // wraps around like the 32-bit integer it holds
  for (; text != end; ++text) {
    const std::uint32_t digit = digit_value(*text);
    if (digit <= 9) {
      result = result * 10u + digit;
    } else if (!is_blank(*text)) {
      return false;
    }
  }
  if (negative) result = 0u - result;
  *value = static_cast<std::int32_t>(result);
  return true;
}

namespace {

// The mantissa: digits and the point, from `c` on up to the first exponent
// mark, which it gives. With decimals and no point in the text, the last
// `decimals` mantissa digits are the fraction, with zeros in front when
// there are fewer.
int read_mantissa(CleanedText& cleaned, int c, const RealSyntax& syntax,
                  std::int32_t decimals, Mantissa* mantissa) {
  std::uint32_t integer_digits = syntax.mantissa_digits;
  if (decimals > 0 && !syntax.has_point) {
    const auto fraction_digits = static_cast<std::uint32_t>(decimals);
    if (integer_digits >= fraction_digits) {
      integer_digits -= fraction_digits;
    } else {
      mantissa->add_pending_zeros(fraction_digits - integer_digits);
      integer_digits = 0;
    }
  }
  bool in_fraction = false;
  std::uint32_t digits_seen = 0;
  for (; c >= 0; c = cleaned.next()) {
    const std::uint32_t digit = digit_value(c);
    if (digit <= 9) {
      if (!in_fraction && !syntax.has_point && digits_seen == integer_digits) {
        in_fraction = true;  // the implied point stands here
      }
      ++digits_seen;
      if (in_fraction) {
        mantissa->take_fraction_digit(digit);
      } else {
        mantissa->take_integer_digit(digit);
      }
    } else if (c == '.') {
      in_fraction = true;
    } else {
      break;
    }
  }
  return c;
}

// The exponent from `c` on: the letter passed over, an optional sign, then
// the run of digits; nothing after the run is looked at. In 32-bit
// wrap-around arithmetic.
std::uint32_t read_exponent(CleanedText& cleaned, int c) {
  std::uint32_t exponent = 0;
  if (is_exponent_letter(c)) c = cleaned.next();
  bool negative_exponent = false;
  if (is_sign(c)) {
    negative_exponent = c == '-';
    c = cleaned.next();
  }
  for (; c >= 0 && digit_value(c) <= 9; c = cleaned.next()) {
    exponent = exponent * 10u + digit_value(c);
  }
  return negative_exponent ? 0u - exponent : exponent;
}

// The mantissa times ten to `power`, in double precision.
double scaled(const Mantissa& mantissa, std::int32_t power) {
  double result =
      mantissa.value() == 0 ? 0.0 : truncated_to_double(mantissa.value());
  if (power < -307) {
    // Two divisions, by 10^(-power - 307) and then by 10^307, so that the
    // second power stays within the double range.
    result /= input_power_of_ten(static_cast<std::uint32_t>(-307 - power));
    power = -307;
  }
  if (power > 0) {
    result *= input_power_of_ten(static_cast<std::uint32_t>(power));
  } else if (power < 0) {
    result /= input_power_of_ten(static_cast<std::uint32_t>(-power));
  }
  return result;
}

}  // namespace

bool parse_real_field(const char* text, std::int32_t length,
                      std::int32_t decimals, float* value) {
  CleanedText cleaned(text, length);
  int c = cleaned.next();
  bool negative = false;
  if (is_sign(c)) {
    negative = c == '-';
    c = cleaned.next();
  }

  // Special words: only the first letter after the sign is looked at.
  if (c == 'I' || c == 'i') {
    const float infinity = std::numeric_limits<float>::infinity();
    *value = negative ? -infinity : infinity;
    return true;
  }
  if (c == 'N' || c == 'n') {
    *value = std::bit_cast<float>(negative ? 0xFFFFFFFFu : 0x7FFFFFFFu);
    return true;
  }

  const CleanedText body = cleaned;  // the text after the leading sign
  RealSyntax syntax;
  if (!check_real_syntax(c, body, &syntax)) return false;
  Mantissa mantissa;
  c = read_mantissa(cleaned, c, syntax, decimals, &mantissa);
  const std::uint32_t exponent = read_exponent(cleaned, c);
  double result = scaled(
      mantissa, static_cast<std::int32_t>(exponent + mantissa.adjustment()));
  // A minus sign sets the sign bit, also of a zero.
  if (negative) result = std::copysign(result, -1.0);
  *value = round_to_single(result);
  return true;
}

void convert_character_field(const char* text, std::int32_t length,
                             std::int32_t width, char* value,
                             std::int32_t value_length) {
  if (length > width) length = width;
  if (value_length < width) {
    // The rightmost value_length of the width columns.
    const std::int32_t first = width - value_length;
    for (std::int32_t i = 0; i < value_length; ++i) {
      const std::int32_t column = first + i;
      value[i] = column < length ? text[column] : ' ';
    }
    return;
  }
  for (std::int32_t i = 0; i < value_length; ++i) {
    value[i] = i < length ? text[i] : ' ';
  }
}

}  // namespace msgdecode
