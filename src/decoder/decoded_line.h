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

// Writes the line of `record`, its values those of its sensor words, and
// CR LF through layout "2001(i4,1x,6(i2,1x),I7,f8.0,f8.0,14(f10.3))"
// (kDecodedLineLayout); write_fixed_decoded_line once it is translated.
//   the first message of examples/listing.txt ->
//   "2020  4 30 12 34 56  1  123456    415.     40.  -417.100 ..."
inline void write_decoded_line(TextStream* out, KeptLayout& layout,
                               const MessageRecord& record);

// The same line formatted straight into the block buffer from the sensor
// words: each value's whole part and thousandths from the word's magnitude,
// scale and sign, with the statement's allocations and diagnostics.
void write_fixed_decoded_line(TextStream* out, const MessageRecord& record);

// The 186 characters of the line with values `decoded` into text[0..185],
// no line end: any values, each field by format_real_field, and a value
// that is not finite as asterisks, as a number that does not fit is.
// read_decoded_line reads each such line into values that give it again.
void format_decoded_line(const MessageRecord& record,
                         const float decoded[kSensorWords], char* text);

// The 186 characters write_fixed_decoded_line writes for `record`, into
// text[0..185]: the threaded decoding's table lines.
void format_just_decoded_line(const MessageRecord& record, char* text);

// Columns 24-30 of a decoded line: the header identifier, I7.
inline constexpr int kIdentifierColumn = 23;  // from 0
inline constexpr int kIdentifierWidth = 7;

// The fields of a decoded line, the numbers of layout 2001 in its order:
// I4, six I2 each after one blank, one blank, I7, two F8.0 and fourteen
// F10.3. Every column not in a field is a blank. `decimals` is -1 for a
// whole number.
//   kDecodedLineFields[0] {0, 4, -1} (the year, columns 1-4),
//   [7] {23, 7, -1} (the header identifier), [10] {46, 10, 3} (value 3)
struct DecodedLineField {
  int column;  // from 0
  int width;
  int decimals;
};
inline constexpr int kDecodedLineFieldCount = kDateFields + 1 + kSensorWords;

struct DecodedLineFields {
  DecodedLineField field[kDecodedLineFieldCount];
};

constexpr DecodedLineFields decoded_line_fields() {
  DecodedLineFields fields{};
  int column = 0;
  int n = 0;
  const auto add = [&](int width, int decimals) {
    fields.field[n++] = {column, width, decimals};
    column += width;
  };
  add(4, -1);
  for (int i = 1; i < kDateFields; ++i) {
    ++column;
    add(2, -1);
  }
  ++column;
  add(kIdentifierWidth, -1);
  add(8, 0);
  add(8, 0);
  for (int i = 2; i < kSensorWords; ++i) add(10, 3);
  return fields;
}

inline constexpr DecodedLineFields kDecodedLineFields = decoded_line_fields();
static_assert(kDecodedLineFields.field[kDateFields].column ==
              kIdentifierColumn);
static_assert(kDecodedLineFields.field[kDecodedLineFieldCount - 1].column +
                  kDecodedLineFields.field[kDecodedLineFieldCount - 1].width ==
              kDecodedLineLength);

// Reads back a table line's 186 characters: each field blanks and then its
// number, blanks between the fields; an identifier of asterisks reads as 0
// with *header_missing set, a value of asterisks as not-a-number. False for
// any other text (a date of asterisks included).
//   the first line of examples/decoded.txt -> true, date {2020, 4, 30, 12,
//   34, 56, 1}, identifier 123456, decoded[0] 415.0f, decoded[2] -417.1f
bool read_decoded_line(const char* text, MessageRecord* record,
                       float decoded[kSensorWords], bool* header_missing);

// One value field, text[0..width-1] with 0 or 3 decimals: blanks and then a
// decimal number filling the field, read as the nearest single; false for
// any other text. The table's own texts take a short way.
//   ("  -417.100", 10, 3) -> -417.1f; ("    415.", 8, 0) -> 415.0f;
//   ("   1.5e+2", 9, 3) -> 150.0f; (" 4 1", 4, 0) -> false
bool read_table_value(const char* text, int width, int decimals, float* value);
// The same by the conversion of the whole text.
bool read_table_value_by_text(const char* text, int width, float* value);

// The line of values `decoded` through the write statement with layout
// 2001 alone: the definition of the decoded line.
void write_decoded_line_by_statement(TextStream* out, KeptLayout& layout,
                                     const MessageRecord& record,
                                     const float decoded[kSensorWords]);
// The same with the values of the record's sensor words.
void write_decoded_line_by_statement(TextStream* out, KeptLayout& layout,
                                     const MessageRecord& record);

inline void write_decoded_line(TextStream* out, KeptLayout& layout,
                               const MessageRecord& record) {
  if (layout.translated()) [[likely]] {
    write_fixed_decoded_line(out, record);
    return;
  }
  write_decoded_line_by_statement(out, layout, record);
}

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_DECODED_LINE_H_
