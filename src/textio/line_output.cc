#include "textio/line_output.h"

#include <cstddef>
#include <cstring>

#include "runtime/run.h"
#include "textio/field_output.h"

namespace msgdecode {
namespace {

constexpr std::int32_t kInitialLineCapacity = 1024;
constexpr std::int32_t kLineTerminatorBytes = 2;  // CR LF

// Grows the line buffer to hold at least `needed` bytes, doubling so that a
// long line costs few reallocations. The old buffer stays valid (and is
// released at the close) when growing fails.
void grow_line_buffer(OutputLine& line, std::int64_t needed) {
  Run& run = *line.stream->run;
  std::int64_t capacity = line.capacity > 0 ? line.capacity : 1;
  while (capacity < needed) capacity *= 2;
  constexpr std::int64_t kLargest = std::int64_t{1} << 30;
  if (needed > kLargest) fatal_diagnostic(run, kBufferAllocationFailed);
  if (capacity > kLargest) capacity = kLargest;
  void* grown =
      reallocate_memory(line.text, static_cast<std::size_t>(capacity));
  if (grown == nullptr) fatal_diagnostic(run, kBufferAllocationFailed);
  line.text = static_cast<char*>(grown);
  line.capacity = static_cast<std::int32_t>(capacity);
}

// Makes room for `bytes` more bytes from the current column on.
inline void reserve_from_column(OutputLine& line, std::int32_t bytes) {
  const std::int64_t needed = std::int64_t{line.column} + bytes;
  if (needed > line.capacity) grow_line_buffer(line, needed);
}

// The current column has moved past `width` written characters.
inline void advance_past_field(OutputLine& line, std::int32_t width) {
  line.column += width;
  if (line.length < line.column) line.length = line.column;
}

// The output side of a layout walk.
struct OutputSide {
  Connection* stream;
  void skip(std::int32_t columns) { skip_columns(stream, columns); }
  bool new_line() {
    end_output_line(stream);
    return true;
  }
};

// Formats one value in place at the current column, in the width of the
// field it meets. The program pairs integer values with integer fields and
// real values with real fields; a value that meets a field of the other
// kind is still written by its own kind in that field's width.
void place_value(OutputLine& line, const LayoutEntry& field,
                 const OutputValue& value) {
  const std::int32_t width = field.width;
  if (width <= 0) return;
  reserve_from_column(line, width);
  char* out = line.text + line.column;
  if (value.kind == OutputValue::Kind::kInteger) {
    const std::int32_t min_digits =
        field.kind == EntryKind::kInteger && field.digits > 1 ? field.digits
                                                              : 1;
    format_integer_field(value.integer, width, min_digits, out);
  } else {
    const std::int32_t decimals =
        field.kind == EntryKind::kReal ? field.digits : 0;
    format_real_field(value.real, width, decimals, out);
  }
  advance_past_field(line, width);
}

// Stores one ended line in the block buffer and writes what must go out. A
// pipe, terminal or device gets every line as it ends: the buffer is
// written after each one. A disk file gets blocks that end at a line end:
// the held lines are written before a line that would not fit, and once a
// line brings them to kOutputBlockSize bytes. A line longer than the whole
// buffer is the one thing split, in full buffers, each written when a
// further byte has to be stored.
void store_line(Connection* stream, const char* text, std::int32_t size) {
  const std::int32_t capacity = stream->block_capacity;
  if (size > capacity - stream->held_bytes && stream->held_bytes > 0 &&
      !stream->pass_through) {
    write_block_buffer(stream);
  }
  if (size <= capacity - stream->held_bytes) {
    std::memcpy(stream->block + stream->held_bytes, text,
                static_cast<std::size_t>(size));
    stream->held_bytes += size;
  } else {
    while (size > 0) {
      std::int32_t room = capacity - stream->held_bytes;
      if (room == 0) {
        write_block_buffer(stream);
        room = capacity;
      }
      const std::int32_t take = size < room ? size : room;
      std::memcpy(stream->block + stream->held_bytes, text,
                  static_cast<std::size_t>(take));
      stream->held_bytes += take;
      text += take;
      size -= take;
    }
  }
  if (stream->pass_through || stream->held_bytes >= kOutputBlockSize) {
    write_block_buffer(stream);
  }
}

}  // namespace

void begin_output_line(Connection* stream) {
  Run& run = *stream->run;
  begin_operation(run, Operation::kWrite, stream->number);
  if (!stream->writable) fatal_diagnostic(run, kFileNotOpenForWrite);
  OutputLine& line = run.output;
  if (line.text == nullptr) {
    line.text = static_cast<char*>(
        allocate_memory(static_cast<std::size_t>(kInitialLineCapacity)));
    if (line.text == nullptr) fatal_diagnostic(run, kBufferAllocationFailed);
    line.capacity = kInitialLineCapacity;
  }
  line.stream = stream;
  line.column = 0;
  line.length = 0;
}

void put_field_text(Connection* stream, const char* text, std::int32_t width) {
  if (width <= 0) return;
  OutputLine& line = stream->run->output;
  reserve_from_column(line, width);
  std::memcpy(line.text + line.column, text, static_cast<std::size_t>(width));
  advance_past_field(line, width);
}

char* place_field(Connection* stream, std::int32_t width) {
  OutputLine& line = stream->run->output;
  reserve_from_column(line, width);
  char* room = line.text + line.column;
  advance_past_field(line, width);
  return room;
}

void skip_columns(Connection* stream, std::int32_t columns) {
  OutputLine& line = stream->run->output;
  reserve_from_column(line, columns);
  line.column += columns;
  // The blanks are in place for a field that lands to their right; the line
  // length stays where the last field ended.
  if (line.column > line.length) {
    std::memset(line.text + line.length, ' ',
                static_cast<std::size_t>(line.column - line.length));
  }
}

void end_output_line(Connection* stream) {
  OutputLine& line = stream->run->output;
  line.column = line.length;
  reserve_from_column(line, kLineTerminatorBytes);
  line.text[line.length] = '\r';
  line.text[line.length + 1] = '\n';

  store_line(stream, line.text, line.length + kLineTerminatorBytes);

  line.column = 0;
  line.length = 0;
}

void write_through_layout(Connection* stream, const FieldList& layout,
                          const OutputValue* values, std::int32_t count) {
  begin_output_line(stream);
  OutputLine& line = stream->run->output;
  // Values that the fields before the end entry take are placed by the
  // field sequence: the same fields after the same skips as the walk gives,
  // and then the same skips after the last value.
  const FieldSequence* sequence = layout.sequence;
  if (sequence != nullptr && count >= 0 && count <= sequence->count) {
    // Room for every column the statement moves over, made at once; the
    // line then never outgrows its buffer while its fields are placed, and
    // its column and length are kept in local variables until it ends.
    const SequencedField* fields = sequence->fields;
    reserve_from_column(line, count > 0 ? fields[count - 1].end_column +
                                              fields[count].skip_before
                                        : fields[0].skip_before);
    char* const text = line.text;
    std::int32_t column = line.column;
    std::int32_t length = line.length;
    const OutputValue* value = values;
    for (const SequencedField *sequenced = fields, *last = fields + count;
         sequenced != last; ++sequenced, ++value) {
      if (sequenced->skip_before != 0) {
        // The skipped columns are blanks once a field lands after them.
        column += sequenced->skip_before;
        const std::int32_t blanks = column - length;
        if (blanks == 1) {
          text[length] = ' ';
        } else if (blanks > 0) {
          std::memset(text + length, ' ', static_cast<std::size_t>(blanks));
        }
      }
      const std::int32_t width = sequenced->width;
      if (width <= 0) continue;
      if (value->kind == OutputValue::Kind::kInteger) {
        const std::int32_t min_digits =
            sequenced->kind == EntryKind::kInteger && sequenced->digits > 1
                ? sequenced->digits
                : 1;
        format_integer_field(value->integer, width, min_digits, text + column);
      } else {
        const std::int32_t decimals =
            sequenced->kind == EntryKind::kReal ? sequenced->digits : 0;
        format_real_field(value->real, width, decimals, text + column);
      }
      column += width;
      if (length < column) length = column;
    }
    line.column = column;
    line.length = length;
    end_output_line(line.stream);
    return;
  }
  Walk walk;
  start_walk(&walk, &layout, *stream->run);
  OutputSide side{stream};
  for (std::int32_t i = 0; i < count; ++i) {
    const LayoutEntry* field = next_value_field(&walk, side);
    if (field == nullptr) break;  // only input meets the end of its data
    place_value(line, *field, values[i]);
  }
  finish_walk(&walk, side);
  end_output_line(stream);
}

}  // namespace msgdecode
