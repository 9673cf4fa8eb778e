// The write statement of an output stream: begin_output_line, fields placed
// or skipped, end_output_line. The line ends at its rightmost written column
// and CR LF; a disk file gets the lines in blocks of 64 KiB, a pipe or
// console each line as it ends.
//   layout "9001(i3,2x,i2,3x)", values 7, 42 -> "  7  42" CR LF
#ifndef MSGDECODE_TEXTIO_LINE_OUTPUT_H_
#define MSGDECODE_TEXTIO_LINE_OUTPUT_H_

#include <cstdint>

#include "runtime/run.h"
#include "runtime/stream.h"
#include "textio/field_output.h"
#include "textio/line_layout.h"
#include "textio/text_stream.h"

namespace msgdecode {

// One value of a write statement: a 32-bit integer for an integer field or a
// single-precision real for a real field.
struct OutputValue {
  enum class Kind : std::uint8_t { kInteger, kReal };
  Kind kind;
  union {
    std::int32_t integer;
    float real;
  };
};

constexpr OutputValue integer_value(std::int32_t value) {
  OutputValue v{OutputValue::Kind::kInteger, {}};
  v.integer = value;
  return v;
}

constexpr OutputValue real_value(float value) {
  OutputValue v{OutputValue::Kind::kReal, {}};
  v.real = value;
  return v;
}

// Starts a write statement on `stream` (a connected stream): the operation
// under way becomes WRITE of its connection number, and the line is empty
// (current column 0, line length 0). A stream opened for reading only ends
// the run with "File not open for write"; no memory for the line buffer
// with "Buffer allocation failed".
void begin_output_line(TextStream* stream);

// Copies `width` characters to the line from the current column on, moves
// the current column past them and raises the line length to it.
//   put_field_text(out, "ab", 2) on an empty line -> "ab", column 2
void put_field_text(TextStream* stream, const char* text, std::int32_t width);

// Room for `width` (> 0) characters at the current column, for the caller to
// fill at once: the column moves past them and the line length rises to it,
// as put_field_text does with a text copied there. The room stays valid
// until the next call on the line.
char* place_field(TextStream* stream, std::int32_t width);

// A whole line of `length` characters formatted by the caller straight into
// the block buffer, with the bytes, writes and diagnostics of
// begin_output_line, place_field and end_output_line:
//   char* room = place_line_in_block(out, 3); memcpy(room, "abc", 3);
//   end_line_in_block(out, room, 3);  -> "abc" CR LF stored
inline char* place_line_in_block(TextStream* stream, std::int32_t length);
inline void end_line_in_block(TextStream* stream, char* text,
                              std::int32_t length);

// The common case on its own, for a caller that decides it first: a
// writable stream with its line buffer and room in the block buffer for
// `length` characters and CR LF; then the room place_line_in_block gives.
inline bool line_fits_in_block(const TextStream* stream, std::int32_t length);
inline char* start_line_in_block(TextStream* stream);

// place_line_in_block and end_line_in_block in every case, by their steps.
char* place_line_in_block_by_steps(TextStream* stream, std::int32_t length);
void finish_line_in_block(TextStream* stream, char* text);

// Moves the current column `columns` to the right. Columns passed over
// become blanks of the line only when a later field lands to their right.
//   "ab", skip_columns(out, 3), put_field_text(out, "c", 1)  -> "ab   c"
//   "ab", skip_columns(out, 3), end_output_line(out)         -> "ab" CR LF
void skip_columns(TextStream* stream, std::int32_t columns);

// Ends the line at its rightmost written column with CR LF and stores it in
// the block buffer, written before a line that would not fit and once it
// holds kOutputBlockSize bytes (after every line in pass-through mode).
//   "ab", skip_columns(out, 3), end_output_line(out) -> "ab" CR LF
void end_output_line(TextStream* stream);

// Lines already ended (CR LF included), `count` of `size` bytes from
// `lines` on, stored as that many write statements would store them.
//   3 lines of 188 bytes on a disk file holding 65,400 bytes -> the first
//   brings the buffer to 65,588 bytes and it is written; 376 bytes stay
void put_ended_lines(TextStream* stream, const char* lines, std::int32_t count,
                     std::int32_t size);

// The write statement through a layout: each value formatted in its field;
// an end entry with values left ends the line and the next takes the fields
// from the reversion point.
//   layout "9001(i3,2x,i2,3x)", values 7, 42  -> "  7  42" CR LF
//   layout "9002(2i3)", values 1, 2, 3        -> "  1  2" CR LF "  3" CR LF
void write_through_layout(TextStream* stream, const FieldList& layout,
                          const OutputValue* values, std::int32_t count);

// The same through a kept layout, translated at its first use as a part of
// this statement: no memory for its field list ends the run with "Buffer
// allocation failed" for this WRITE.
void write_through_layout(TextStream* stream, KeptLayout& layout,
                          const OutputValue* values, std::int32_t count);

// Formats `value` in place at `out` in `width` (at least 1) columns: an
// integer value with at least `min_digits` digits, a real value with
// `decimals` decimals (see value_digits for what a field gives).
//   integer_value(7), 3, 1, 0 -> "  7"; real_value(2.5f), 6, 1, 2 -> "  2.50"
inline void place_value(const OutputValue& value, std::int32_t width,
                        std::int32_t min_digits, std::int32_t decimals,
                        char* out) {
  if (value.kind == OutputValue::Kind::kInteger) {
    format_integer_field(value.integer, width, min_digits, out);
  } else {
    format_real_field(value.real, width, decimals, out);
  }
}

inline bool line_fits_in_block(const TextStream* stream, std::int32_t length) {
  const Connection* const out = stream->connection;
  return out->writable && stream->output.text != nullptr &&
         length + 2 <= stream->block_capacity - out->held_bytes;
}

inline char* start_line_in_block(TextStream* stream) {
  begin_operation(*stream->run, Operation::kWrite, stream->number);
  stream->output.column = 0;
  stream->output.length = 0;
  return reinterpret_cast<char*>(stream->block) +
         stream->connection->held_bytes;
}

inline char* place_line_in_block(TextStream* stream, std::int32_t length) {
  if (line_fits_in_block(stream, length)) [[likely]] {
    return start_line_in_block(stream);
  }
  return place_line_in_block_by_steps(stream, length);
}

inline void end_line_in_block(TextStream* stream, char* text,
                              std::int32_t length) {
  Connection* const out = stream->connection;
  if (text != stream->output.text) [[likely]] {
    text[length] = '\r';
    text[length + 1] = '\n';
    out->held_bytes += length + 2;
    if (!out->pass_through && out->held_bytes < kOutputBlockSize) return;
  }
  finish_line_in_block(stream, text);
}

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_LINE_OUTPUT_H_
