#include "decoder/decoded_line.h"

#include "runtime/run.h"
#include "textio/field_output_fast.h"
#include "textio/line_output.h"

namespace msgdecode {

namespace {

// The columns of layout "2001(i4,1x,6(i2,1x),I7,f8.0,f8.0,14(f10.3))": I4
// in columns 1-4, six I2 each after one blank (6-7, 9-10, ... 21-22), one
// more blank, I7 in 24-30, two F8.0 in 31-46 and fourteen F10.3 in 47-186.
// Every field is written whole, so the line always ends at column 186.
// Inlined into both of its callers, as the compiler would not do for a body
// this size: the table's writer formats every line, and a call costs it a
// few instructions per message. With kJustDecoded the values are known to
// come from the sensor word decoder: the F10.3 fields are written from
// their thousandths without the test that they are such quotients, the F8.0
// fields from their whole units without a range test; values from elsewhere
// (the library's lines) keep the tests.
template <bool kJustDecoded>
[[gnu::always_inline]] inline void format_line(
    const MessageRecord& record, const float decoded[kSensorWords],
    char* text) {
  format_integer_field_fast(record.date[0], 4, 1, text);
  char* field = text + 4;
  for (int i = 1; i < kDateFields; ++i) {
    field[0] = ' ';
    format_integer_field_fast(record.date[i], 2, 1, field + 1);
    field += 3;
  }
  field[0] = ' ';
  format_integer_field_fast(record.header_identifier, kIdentifierWidth, 1,
                            field + 1);
  field += 8;
  if constexpr (kJustDecoded) {
    format_decoded_real_field0(decoded[0], 8, field);
    format_decoded_real_field0(decoded[1], 8, field + 8);
  } else {
    format_real_field_fast(decoded[0], 8, 0, field);
    format_real_field_fast(decoded[1], 8, 0, field + 8);
  }
  field += 16;
  for (int i = 2; i < kSensorWords; ++i) {
    if constexpr (kJustDecoded) {
      format_decoded_real_field3(decoded[i], 10, field);
    } else {
      format_real_field_fast(decoded[i], 10, 3, field);
    }
    field += 10;
  }
}

}  // namespace

// The fields are formatted straight into the block buffer
// (place_line_in_block), with the checks, writes and diagnostics of the
// statement's begin_output_line and end_output_line.
void write_fixed_decoded_line(TextStream* out, const MessageRecord& record,
                              const float decoded[kSensorWords]) {
  char* const text = place_line_in_block(out, kDecodedLineLength);
  format_line<true>(record, decoded, text);
  end_line_in_block(out, text, kDecodedLineLength);
}

void format_decoded_line(const MessageRecord& record,
                         const float decoded[kSensorWords], char* text) {
  format_line<false>(record, decoded, text);
}

void write_decoded_line(TextStream* out, KeptLayout& layout,
                        const MessageRecord& record,
                        const float decoded[kSensorWords]) {
  if (layout.translated()) {
    write_fixed_decoded_line(out, record, decoded);
    return;
  }
  write_decoded_line_by_statement(out, layout, record, decoded);
}

void write_decoded_line_by_statement(TextStream* out, KeptLayout& layout,
                                     const MessageRecord& record,
                                     const float decoded[kSensorWords]) {
  constexpr int kValues = kDateFields + 1 + kSensorWords;
  OutputValue values[kValues];
  int n = 0;
  for (int i = 0; i < kDateFields; ++i) {
    values[n++] = integer_value(record.date[i]);
  }
  values[n++] = integer_value(record.header_identifier);
  for (int i = 0; i < kSensorWords; ++i) values[n++] = real_value(decoded[i]);
  write_through_layout(out, layout, values, kValues);
}

}  // namespace msgdecode
