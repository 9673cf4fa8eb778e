// The read statements offered to the message block reader: one line read
// through a layout, the free-form read of whole numbers, and stepping back
// one line. Each is one operation of the I/O state ("READ" or "BACKSPACE"
// in a diagnostic).
#ifndef MSGDECODE_TEXTIO_READ_STATEMENT_H_
#define MSGDECODE_TEXTIO_READ_STATEMENT_H_

#include <cstdint>

#include "runtime/run.h"
#include "textio/line_input.h"
#include "textio/line_layout.h"
#include "textio/text_stream.h"

namespace msgdecode {

enum class ReadResult { kDone, kEndOfInput };

enum class ValueKind : std::uint8_t { kCharacter, kInteger, kReal };

// A run of `count` variables of one kind stored one after another at
// `address`: char[count * length], std::int32_t[count] or float[count].
// Each variable takes the next value field of the walk.
struct ReadTarget {
  ValueKind kind = ValueKind::kCharacter;
  std::int32_t count = 0;
  std::int32_t length = 1;  // characters of one character variable
  void* address = nullptr;
};

// Twenty check cells: character_values(cells, 20). Cells of `length`
// characters each take the rightmost `length` columns of a wider field.
inline ReadTarget character_values(char* cells, std::int32_t count,
                                   std::int32_t length = 1) {
  return {ValueKind::kCharacter, count, length, cells};
}
inline ReadTarget integer_values(std::int32_t* values, std::int32_t count) {
  return {ValueKind::kInteger, count, 1, values};
}
inline ReadTarget real_values(float* values, std::int32_t count) {
  return {ValueKind::kReal, count, 1, values};
}

// Reads one line through `layout` into the targets' variables in order and
// discards the rest of the line; kEndOfInput, nothing changed, when no line
// comes (a later line the end entry needs keeps what came before). A field
// its kind refuses ends the run ("Illegal character in numeric input"; a
// variable of another kind than its field: "Error in format string").
//   "      2020 04 30 12 00 00      12345" through 1002 into integer_values(
//   date, 7), real_values(words, 4) -> date 2020 4 30 12 0 0, 12345 0 0 0
ReadResult read_through_layout(TextStream* stream, const FieldList& layout,
                               const ReadTarget* targets,
                               std::int32_t target_count);

// The same through a kept layout, translated at its first use as a part of
// this statement: no memory for its field list ends the run with "Buffer
// allocation failed" for this READ.
ReadResult read_through_layout(TextStream* stream, KeptLayout& layout,
                               const ReadTarget* targets,
                               std::int32_t target_count);

// Consumes the `count` lines that a fast path looked at in place
// (line_in_place), the last of them ending before byte `next` of the window,
// as `count` read statements would: the stream then stands at `next`, its
// line count up by `count`, and the operation under way is a READ of it.
inline void read_lines_in_place(TextStream* stream, std::int32_t next,
                                std::int32_t count) {
  begin_operation(*stream->run, Operation::kRead, stream->number);
  consume_lines(stream, next, count);
}

// Free-form read of whole numbers into *variables[0..count-1], from one line
// or more, as FreeFormScanner::read (its items and stops are told there);
// gives bit i set for each variables[i] that got a value (count <= 32).
//   "01463  12345  XYZ" -> 1463, 12345, 0b11; "01463" then " 99" -> 1463, 99
std::uint32_t read_integers_free_form(TextStream* stream,
                                      std::int32_t* const* variables,
                                      std::int32_t count);

// Steps the stream back to the start of the line most recently read (or
// stepped back to); see move_back_one_line.
void step_back(TextStream* stream);

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_READ_STATEMENT_H_
