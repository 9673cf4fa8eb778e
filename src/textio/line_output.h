// Text line output: the write statement of an output stream.
//
// A line is built from field texts in the stream's output line, one buffer
// kept from statement to statement; it ends at its rightmost written
// column, and is ended by carriage return and line feed. Ended lines are
// collected in the stream's block buffer: a disk file gets them in blocks of
// at least 64 KiB that end at a line end (and the rest at the close); a
// console, pipe or device gets every line with one write as it ends.
//
// One write statement is begin_output_line, then fields placed with
// put_field_text or formatted in place, skips with skip_columns, and
// end_output_line, all on the same stream; write_through_layout does all of
// this for a layout.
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

// A whole line of `length` characters formatted by the caller at once,
// straight into the block buffer: place_line_in_block makes
// begin_output_line's checks and gives room for the line and its CR LF where
// end_output_line would copy them (writing the held lines first when it
// would), or, when even an empty buffer is too small, the line buffer's
// room for the characters; end_line_in_block(stream, room, length) puts CR
// LF after them and does what end_output_line does after its copy. The two
// give the bytes, writes and diagnostics of begin_output_line, place_field
// and end_output_line.
//   char* room = place_line_in_block(out, 3); memcpy(room, "abc", 3);
//   end_line_in_block(out, room, 3);  -> "abc" CR LF stored
//
// Inline: the common case, a writable stream whose line buffer is there and
// a block buffer with room for the line, is decided by three tests in the
// caller; the rest (the first line, a buffer to write first or a line that
// does not fit, a block to send out) goes through the functions below.
inline char* place_line_in_block(TextStream* stream, std::int32_t length);
inline void end_line_in_block(TextStream* stream, char* text,
                              std::int32_t length);

// The common case on its own, for a caller that decides it before its
// other work: whether it holds for a line of `length` characters, and then
// the room place_line_in_block gives for it.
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
// the stream's block buffer. A disk file's buffer is written before a line
// that would not fit, and once it holds 64 KiB (kOutputBlockSize); only a
// line longer than the buffer is split across writes. In pass-through mode
// the buffer is written after every line. The line buffer is then empty
// again.
void end_output_line(TextStream* stream);

// Lines already ended (CR LF included), `count` of `size` bytes each from
// `lines` on, written as that many write statements would write them: each
// is stored in the block buffer, which goes out as end_output_line sends
// it out, with the same checks, the same operation under way and the same
// system calls; the stream's line buffer is not used.
//   3 lines of 188 bytes on a disk file holding 65,400 bytes -> the first
//   brings the buffer to 65,588 bytes and it is written; 376 bytes stay
void put_ended_lines(TextStream* stream, const char* lines, std::int32_t count,
                     std::int32_t size);

// The write statement through a layout: the values, in order, meet the
// layout's value fields; each is formatted in its field's width straight
// into the line. An end entry met while values remain ends the line and
// the walk goes on with an empty one at the reversion point; skip fields
// after the last value add nothing.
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
