// Conversion of one input field's text into the value a read statement
// stores. The parse_* routines never end the run: they report text that
// their field kind does not allow by returning false, and the read
// statements turn that into "Illegal character in numeric input".
#ifndef MSGDECODE_TEXTIO_FIELD_INPUT_H_
#define MSGDECODE_TEXTIO_FIELD_INPUT_H_

#include <cstdint>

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

// Character field of width w into a value of value_length characters:
// the rightmost value_length of the w columns when value_length < w,
// otherwise the w characters followed by blanks. `text` holds the `length`
// characters the line still had (length <= w); missing columns are blanks.
void convert_character_field(const char* text, std::int32_t length,
                             std::int32_t width, char* value,
                             std::int32_t value_length);

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_FIELD_INPUT_H_
