// Conversion of one input field's text into the value a read statement
// stores. The parse_* routines never end the run: they report text that
// their field kind does not allow by returning false, and the read
// statements turn that into "Illegal character in numeric input".
#ifndef MSGDECODE_TEXTIO_FIELD_INPUT_H_
#define MSGDECODE_TEXTIO_FIELD_INPUT_H_

#include <bit>
#include <cstdint>

#include "runtime/exact_float.h"
#include "textio/byte_scan.h"

namespace msgdecode {

// Integer field: blanks (and tabs) removed wherever they stand, then an
// optional sign and the digits 0 to 9 only; built in 32-bit wrap-around
// arithmetic. Empty text or a sign alone gives 0.
//   "  12" -> 12, "1 2 " -> 12, "-  7" -> -7, "+" -> 0, "12-" -> false
bool parse_integer_field(const char* text, std::int32_t length,
                         std::int32_t* value);

// Real field with d decimals, converted by the exact decimal-to-binary steps
// (64-bit mantissa, 53-bit truncation, square-and-multiply power of ten,
// final rounding to single precision). Words beginning with I or N give
// infinity or the NaN 0x7FFFFFFF.
//   "      12345", d 0 -> 12345.0f; "1.5+2" -> 150.0f; "0.1" -> 0x3DCCCCCD;
//   "1.2.3" -> false
bool parse_real_field(const char* text, std::int32_t length,
                      std::int32_t decimals, float* value);

// A real field of eleven columns in d = 0 that holds blanks and then only
// digits ("      12345", "00000000042", or all blank for 0). Gives false,
// storing nothing, for any other text; otherwise the value parse_real_field
// gives. Up to eleven digits the mantissa stays below 2^53, so the
// conversion is exact.
// Defined below, inline: the read loops call it for every sensor word.
inline bool parse_right_aligned_digits11(const char* text, float* value);

// The same conversion through all of its steps, without the shortcuts that
// parse_real_field takes for whole numbers: what parse_real_field does for
// any other text, and what tests compare the shortcuts with.
bool parse_real_field_in_full(const char* text, std::int32_t length,
                              std::int32_t decimals, float* value);

// Character field of width w into a value of value_length characters:
// the rightmost value_length of the w columns when value_length < w,
// otherwise the w characters followed by blanks. `text` holds the `length`
// characters the line still had (length <= w); missing columns are blanks.
void convert_character_field(const char* text, std::int32_t length,
                             std::int32_t width, char* value,
                             std::int32_t value_length);

// The eleven characters are looked at as two overlapping words, columns 1-8
// and columns 4-11, with blanks turned into the digit 0 (byte_scan.h). When
// columns 1-3 are zeros, as in every field of a number below 10^8, the value
// is that of the last word alone; otherwise it is read from the first word
// and the last three columns.
inline bool parse_right_aligned_digits11(const char* text, float* value) {
  if constexpr (std::endian::native != std::endian::little) return false;
  std::uint64_t first_digits;
  std::uint64_t last_digits;
  if (!eleven_column_digits(text, &first_digits, &last_digits)) return false;
  std::uint64_t mantissa;
  if ((first_digits & 0xFFFFFFu) == 0x303030u) {
    mantissa = scalar::eight_digits_value(last_digits);
  } else {
    const std::uint64_t tail =
        last_digits - 0x30 * scalar::kEachByte;  // columns 9-11
    mantissa = scalar::eight_digits_value(first_digits) * 1000 +
               ((tail >> 40) & 0xFF) * 100 + ((tail >> 48) & 0xFF) * 10 +
               (tail >> 56);
  }
  *value = static_cast<float>(static_cast<double>(mantissa));
  return true;
}

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_FIELD_INPUT_H_
