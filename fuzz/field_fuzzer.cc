// Fuzzes the conversion of integer and real input fields against a plain
// model of their rules.
//
// Input: byte 0 gives the real field's decimals (its low three bits, 0 to
// 7); the rest is the field text. Invariants:
// - integer field: accepted exactly when, blanks removed, the text is an
//   optional sign and digits only; the value is the digits in 32-bit
//   wrap-around arithmetic, negated for a minus sign;
// - real field: accepted exactly when the text follows the syntax of real
//   fields (digits anywhere; one point before any exponent mark; one
//   exponent letter E, D or Q; one further sign, after the letter or in its
//   place); I and N words give infinity and the NaN 0x7FFFFFFF, signed;
// - a real field of at most 15 significant digits whose decimal exponent,
//   after the point, is at most 22 in size is exactly the double nearest to
//   its decimal value, rounded to single precision;
// - a minus sign in front of an accepted field sets the sign bit of its
//   value, positive without it, and changes nothing else.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "runtime/platform.h"
#include "textio/field_input.h"

namespace msgdecode::fuzzing {
namespace {

std::string cleaned(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\t') out += c;
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_letter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}

struct IntegerModel {
  bool accepted = false;
  std::int32_t value = 0;
};

IntegerModel integer_model(const std::string& text) {
  const std::string c = cleaned(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < c.size() && is_sign(c[i])) negative = c[i++] == '-';
  std::uint32_t value = 0;
  for (; i < c.size(); ++i) {
    if (!is_digit(c[i])) return {};
    value = value * 10u + static_cast<std::uint32_t>(c[i] - '0');
  }
  if (negative) value = 0u - value;
  return {true, static_cast<std::int32_t>(value)};
}

struct RealModel {
  bool accepted = false;
  bool exact_known = false;  // `bits` holds the value the field must give
  std::uint32_t bits = 0;
};

RealModel real_model(const std::string& text, int decimals) {
  const std::string c = cleaned(text);
  RealModel model;
  std::size_t i = 0;
  bool negative = false;
  if (i < c.size() && is_sign(c[i])) negative = c[i++] == '-';
  if (i < c.size() &&
      (c[i] == 'I' || c[i] == 'i' || c[i] == 'N' || c[i] == 'n')) {
    const bool infinity = c[i] == 'I' || c[i] == 'i';
    model.accepted = true;
    model.exact_known = true;
    model.bits = infinity ? 0x7F800000u : 0x7FFFFFFFu;
    if (negative) model.bits |= 0x80000000u;
    return model;
  }

  // Syntax, with the mantissa and exponent parts gathered on the way.
  bool point = false;
  bool letter = false;
  bool further_sign = false;
  std::string integer_digits;
  std::string fraction_digits;
  std::string exponent_text;  // the characters after the first mark
  for (std::size_t j = i; j < c.size(); ++j) {
    const char ch = c[j];
    const bool after_mark = letter || further_sign;
    if (is_digit(ch)) {
      if (after_mark) {
        exponent_text += ch;
      } else if (point) {
        fraction_digits += ch;
      } else {
        integer_digits += ch;
      }
    } else if (ch == '.') {
      if (point || after_mark) return model;
      point = true;
    } else if (is_letter(ch)) {
      if (after_mark) return model;
      letter = true;
    } else if (is_sign(ch)) {
      if (further_sign) return model;
      further_sign = true;
      exponent_text += ch;
    } else {
      return model;
    }
  }
  model.accepted = true;

  // The implied point: the last `decimals` mantissa digits are the fraction.
  if (decimals > 0 && !point) {
    const std::size_t d = static_cast<std::size_t>(decimals);
    while (integer_digits.size() < d) integer_digits.insert(0, "0");
    fraction_digits = integer_digits.substr(integer_digits.size() - d);
    integer_digits.resize(integer_digits.size() - d);
  }
  while (!fraction_digits.empty() && fraction_digits.back() == '0') {
    fraction_digits.pop_back();
  }
  std::string digits = integer_digits + fraction_digits;
  const std::size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "" : digits.substr(first);

  // The exponent: an optional sign, then its run of digits.
  std::size_t e = 0;
  bool negative_exponent = false;
  if (e < exponent_text.size() && is_sign(exponent_text[e])) {
    negative_exponent = exponent_text[e++] == '-';
  }
  std::string exponent_digits;
  while (e < exponent_text.size() && is_digit(exponent_text[e])) {
    exponent_digits += exponent_text[e++];
  }
  const std::size_t lead = exponent_digits.find_first_not_of('0');
  exponent_digits =
      lead == std::string::npos ? "" : exponent_digits.substr(lead);

  if (exponent_digits.size() > 6) return model;
  long power = exponent_digits.empty() ? 0 : std::stol(exponent_digits);
  if (negative_exponent) power = -power;
  power -= static_cast<long>(fraction_digits.size());
  if (digits.empty()) {
    // Zero times a power of ten within the double range. (Beyond it the
    // power is infinity, and zero times infinity is not a number.)
    if (power > 300) return model;
    model.exact_known = true;
    model.bits = negative ? 0x80000000u : 0u;
    return model;
  }
  if (digits.size() > 15) return model;
  if (power < -22 || power > 22) return model;
  // Both the digits and the power of ten are exact doubles, so the one
  // rounding of their product or quotient gives the nearest double.
  const std::string decimal = digits + "e" + std::to_string(power);
  double value = std::strtod(decimal.c_str(), nullptr);
  if (negative) value = -value;
  model.exact_known = true;
  model.bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
  return model;
}

std::string show(const std::string& text, int decimals) {
  std::string out = "decimals " + std::to_string(decimals) + " text \"";
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 32 && u < 127) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    }
  }
  return out + "\"";
}

void check_integer(const std::string& text) {
  std::int32_t value = 0x5A5A5A5A;
  const bool accepted = parse_integer_field(
      text.data(), static_cast<std::int32_t>(text.size()), &value);
  const IntegerModel model = integer_model(text);
  if (accepted != model.accepted) {
    fail("integer field accepted or refused against its rules", show(text, 0));
  }
  if (accepted && value != model.value) {
    fail("integer field value", show(text, 0) + " gives " +
                                    std::to_string(value) + ", not " +
                                    std::to_string(model.value));
  }
}

bool parse_real(const std::string& text, int decimals, std::uint32_t* bits) {
  float value = 0.0f;
  const bool accepted = parse_real_field(
      text.data(), static_cast<std::int32_t>(text.size()), decimals, &value);
  *bits = std::bit_cast<std::uint32_t>(value);
  return accepted;
}

void check_real(const std::string& text, int decimals) {
  std::uint32_t bits = 0;
  const bool accepted = parse_real(text, decimals, &bits);
  const RealModel model = real_model(text, decimals);
  if (accepted != model.accepted) {
    fail("real field accepted or refused against its rules",
         show(text, decimals));
  }
  if (!accepted) return;
  if (model.exact_known && bits != model.bits) {
    char detail[64];
    std::snprintf(detail, sizeof detail, " gives %08x, not %08x", bits,
                  model.bits);
    fail("real field value", show(text, decimals) + detail);
  }
  const std::string c = cleaned(text);
  if (!c.empty() && is_sign(c[0])) return;
  // Without a sign the value is positive; a minus sign sets the sign bit
  // and nothing else. (Zero times an infinite power of ten is a NaN whose
  // sign the arithmetic chooses; a minus sign still only sets the bit.)
  const bool not_a_number =
      (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
  std::uint32_t negated = 0;
  if ((!not_a_number && (bits & 0x80000000u) != 0) ||
      !parse_real("-" + text, decimals, &negated) ||
      negated != (bits | 0x80000000u)) {
    fail("a minus sign changed more than the sign bit", show(text, decimals));
  }
}

}  // namespace
}  // namespace msgdecode::fuzzing

// The conversions never end a run (they take none): they refuse by
// returning false.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace msgdecode::fuzzing;
  if (size == 0) return 0;
  const int decimals = data[0] & 7;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  check_integer(text);
  check_real(text, decimals);
  return 0;
}
