// One value formatted into the exact characters of one output field,
// right-justified in `width` columns; a number that does not fit is `width`
// asterisks. No routine here keeps state or fails.
#ifndef MSGDECODE_TEXTIO_FIELD_OUTPUT_H_
#define MSGDECODE_TEXTIO_FIELD_OUTPUT_H_

#include <cstdint>

#include "runtime/exact_float.h"

namespace msgdecode {

// Iw.m:  (-12, 4) -> " -12", (-1000, 4) -> "****", (0, 2) -> " 0"
void format_integer_field(std::int32_t value, std::int32_t width,
                          std::int32_t min_digits, char* out);

// Fw.d:  (12.5f, 8, 0) -> "     13.", (11.5f, 8, 0) -> "     11.",
//        (-0.0004f, 10, 3) -> "     0.000", (9.9996f, 10, 3) -> "    10.000"
// Fields of up to 16 columns take the rounded digits as one whole number;
// the others, and values that number cannot decide, go by the digit string.
void format_real_field(float value, std::int32_t width, std::int32_t decimals,
                       char* out);

// The same field by the digit string alone: eight digits cut from the
// scaled value, rounded at the first digit not written, then laid out. It
// defines the field; tests compare format_real_field with it.
void format_real_field_by_digits(float value, std::int32_t width,
                                 std::int32_t decimals, char* out);

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_FIELD_OUTPUT_H_
