// Formatting of one value into the exact characters of one output field.
// Every field text is exactly `width` characters, right-justified; a number
// that does not fit is `width` asterisks. No routine here keeps state or
// fails.
#ifndef MSGDECODE_TEXTIO_FIELD_OUTPUT_H_
#define MSGDECODE_TEXTIO_FIELD_OUTPUT_H_

#include <cstdint>

#include "runtime/exact_float.h"

namespace msgdecode {

// Iw.m:  (-12, 4) -> " -12", (-1000, 4) -> "****", (0, 2) -> " 0"
void format_integer_field(std::int32_t value, std::int32_t width,
                          std::int32_t min_digits, char* out);

// The same field by its steps: the digits, zeros up to m, the sign, the
// width test. format_integer_field for every field its short way leaves.
void format_integer_field_by_steps(std::int32_t value, std::int32_t width,
                                   std::int32_t min_digits, char* out);

// Fw.d:  (12.5f, 8, 0) -> "     13.", (11.5f, 8, 0) -> "     11.",
//        (-0.0004f, 10, 3) -> "     0.000", (9.9996f, 10, 3) -> "    10.000"
void format_real_field(float value, std::int32_t width, std::int32_t decimals,
                       char* out);

// The same field by the rounded digits taken as one whole number, and by
// the digit string where that cannot decide: format_real_field for every
// field its inline short ways leave.
void format_real_field_by_shown_value(float value, std::int32_t width,
                                      std::int32_t decimals, char* out);

// The same field made by the digit string itself: eight digits cut from the
// scaled value, rounded at the first digit not written, then laid out.
// format_real_field takes a shorter way wherever one gives the same text and
// this one for every other field (wide fields, values whose rounding the
// eighth digit decides); tests compare the two.
void format_real_field_by_digits(float value, std::int32_t width,
                                 std::int32_t decimals, char* out);

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_FIELD_OUTPUT_H_
