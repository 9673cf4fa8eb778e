// The decoded line: the one line of the decoded table written for each
// accepted message.
#ifndef MSGDECODE_DECODER_DECODED_LINE_H_
#define MSGDECODE_DECODER_DECODED_LINE_H_

#include "decoder/message_record.h"
#include "textio/line_layout.h"
#include "textio/text_stream.h"

namespace msgdecode {

// Characters of a decoded line, without its CR LF.
inline constexpr int kDecodedLineLength = 186;

// Writes one line of 186 characters and CR LF to `out` through layout
// "2001(i4,1x,6(i2,1x),I7,f8.0,f8.0,14(f10.3))": date fields 1 to 7 in
// columns 1-22 ("2020  4 30 12 34 56  1"), the header identifier in columns
// 24-30, decoded values 1 and 2 as whole numbers in eight columns each
// ("    415.", "      0." for -0.0f) and values 3 to 16 with three decimals
// in ten columns each ("  -417.100"). A header identifier that does not fit
// seven columns is seven asterisks. A fault of the output stream ends the
// run with its diagnostic.
//
// `layout` is the writer's layout 2001 (kDecodedLineLayout). Once it has
// been translated by the write statement's first line, the line is
// formatted in one pass by the same field routines; both give the same
// bytes.
//
// Inline: the table's writer calls it for every message.
inline void write_decoded_line(TextStream* out, KeptLayout& layout,
                               const MessageRecord& record,
                               const float decoded[kSensorWords]);

// The same line formatted in one pass by the field routines the write
// statement uses (format_integer_field, format_real_field). It stands for
// the statement once the statement has translated the layout (its first
// use), so that the run makes the same allocations and reports an
// allocation failure for the same statement. Every value of `decoded` must
// be one that decode_sensor_word gives (the F10.3 fields are written from
// their thousandths without testing that they are such values); so must
// those given to write_decoded_line.
void write_fixed_decoded_line(TextStream* out, const MessageRecord& record,
                              const float decoded[kSensorWords]);

// The 186 characters of that line into text[0..185], no line end, by the
// same field routines: what write_fixed_decoded_line places in the line,
// for any values (each F10.3 field is tested before its short way).
//   the first message of examples/listing.txt ->
//   "2020  4 30 12 34 56  1  123456    415.     40.  -417.100 ..."
void format_decoded_line(const MessageRecord& record,
                         const float decoded[kSensorWords], char* text);

// The same line of values just decoded (every value of `decoded` one that
// decode_sensor_word gives), formatted as write_fixed_decoded_line formats
// it, into text[0..185]: the threaded decoding's table lines. Other values
// take format_decoded_line.
void format_just_decoded_line(const MessageRecord& record,
                              const float decoded[kSensorWords], char* text);

// Columns 24-30 of a decoded line: the header identifier, I7.
inline constexpr int kIdentifierColumn = 23;  // from 0
inline constexpr int kIdentifierWidth = 7;

// The same line through the write statement with layout 2001 alone.
void write_decoded_line_by_statement(TextStream* out, KeptLayout& layout,
                                     const MessageRecord& record,
                                     const float decoded[kSensorWords]);

inline void write_decoded_line(TextStream* out, KeptLayout& layout,
                               const MessageRecord& record,
                               const float decoded[kSensorWords]) {
  if (layout.translated()) [[likely]] {
    write_fixed_decoded_line(out, record, decoded);
    return;
  }
  write_decoded_line_by_statement(out, layout, record, decoded);
}

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_DECODED_LINE_H_
