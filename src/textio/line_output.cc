#include "textio/line_output.h"

#include <cstddef>
#include <cstring>

#include "runtime/connections.h"
#include "runtime/run.h"
#include "textio/field_output.h"

namespace msgdecode {
namespace {

constexpr std::int32_t kInitialLineCapacity = 1024;
constexpr std::int32_t kLineTerminatorBytes = 2;  // CR LF

// Grows the line buffer to hold at least `needed` bytes, doubling so that a
// long line costs few reallocations. The old buffer stays valid (and is
// released at the close) when growing fails.
void grow_line_buffer(Run& run, OutputLine& line, std::int64_t needed) {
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
inline void reserve_from_column(TextStream* stream, std::int32_t bytes) {
  OutputLine& line = stream->output;
  const std::int64_t needed = std::int64_t{line.column} + bytes;
  if (needed > line.capacity) grow_line_buffer(*stream->run, line, needed);
}

// The current column has moved past `width` written characters.
inline void advance_past_field(OutputLine& line, std::int32_t width) {
  line.column += width;
  if (line.length < line.column) line.length = line.column;
}

// Places the first `count` uses of `pass` on the line, with room made at
// once for every column the statement moves over on it: the line then never
// outgrows its buffer while its fields are placed, and its column and
// length are kept in local variables until it ends. The skipped columns
// become blanks once a field lands after them.
void place_pass(TextStream* stream, const FlatPass& pass,
                const OutputValue* values, std::int32_t count) {
  OutputLine& line = stream->output;
  const FlatField* fields = pass.fields;
  const std::int64_t needed =
      count > 0 ? fields[count - 1].end_column + fields[count].skip_before
                : fields[0].skip_before;
  if (needed > line.capacity) grow_line_buffer(*stream->run, line, needed);
  char* const text = line.text;
  std::int32_t column = line.column;
  std::int32_t length = line.length;
  const OutputValue* value = values;
  for (const FlatField *field = fields, *last = fields + count; field != last;
       ++field, ++value) {
    if (field->skip_before != 0) {
      column += field->skip_before;
      const std::int32_t blanks = column - length;
      if (blanks == 1) {
        text[length] = ' ';
      } else if (blanks > 0) {
        std::memset(text + length, ' ', static_cast<std::size_t>(blanks));
      }
    }
    const std::int32_t width = field->width;
    if (width <= 0) continue;
    place_value(*value, width, field->min_digits, field->decimals,
                text + column);
    column += width;
    if (length < column) length = column;
  }
  line.column = column;
  line.length = length;
}

// end_output_line's storing of an ended line. A line longer than the whole
// buffer is the one thing split, in full buffers, each written when a
// further byte has to be stored.
void store_line(TextStream* stream, const char* text, std::int32_t size) {
  Connection* const out = stream->connection;
  const std::int32_t capacity = stream->block_capacity;
  if (size > capacity - out->held_bytes && out->held_bytes > 0 &&
      !out->pass_through) {
    write_block_buffer(out);
  }
  if (size <= capacity - out->held_bytes) {
    std::memcpy(stream->block + out->held_bytes, text,
                static_cast<std::size_t>(size));
    out->held_bytes += size;
  } else {
    while (size > 0) {
      std::int32_t room = capacity - out->held_bytes;
      if (room == 0) {
        write_block_buffer(out);
        room = capacity;
      }
      const std::int32_t take = size < room ? size : room;
      std::memcpy(stream->block + out->held_bytes, text,
                  static_cast<std::size_t>(take));
      out->held_bytes += take;
      text += take;
      size -= take;
    }
  }
  if (out->pass_through || out->held_bytes >= kOutputBlockSize) {
    write_block_buffer(out);
  }
}

}  // namespace

void begin_output_line(TextStream* stream) {
  Run& run = *stream->run;
  begin_operation(run, Operation::kWrite, stream->number);
  if (!stream->connection->writable) {
    fatal_diagnostic(run, kFileNotOpenForWrite);
  }
  OutputLine& line = stream->output;
  if (line.text == nullptr) {
    line.text = static_cast<char*>(
        allocate_memory(static_cast<std::size_t>(kInitialLineCapacity)));
    if (line.text == nullptr) fatal_diagnostic(run, kBufferAllocationFailed);
    line.capacity = kInitialLineCapacity;
  }
  line.column = 0;
  line.length = 0;
}

void put_ended_lines(TextStream* stream, const char* lines, std::int32_t count,
                     std::int32_t size) {
  if (count <= 0) return;
  // The checks and the line buffer of the first statement stand for those
  // of the others: they give the same each time.
  begin_output_line(stream);
  for (std::int32_t i = 0; i < count; ++i) {
    store_line(stream, lines, size);
    lines += size;
  }
}

void put_field_text(TextStream* stream, const char* text, std::int32_t width) {
  if (width <= 0) return;
  reserve_from_column(stream, width);
  OutputLine& line = stream->output;
  std::memcpy(line.text + line.column, text, static_cast<std::size_t>(width));
  advance_past_field(line, width);
}

char* place_field(TextStream* stream, std::int32_t width) {
  reserve_from_column(stream, width);
  OutputLine& line = stream->output;
  char* room = line.text + line.column;
  advance_past_field(line, width);
  return room;
}

char* place_line_in_block_by_steps(TextStream* stream, std::int32_t length) {
  begin_output_line(stream);
  Connection* const out = stream->connection;
  const std::int32_t size = length + kLineTerminatorBytes;
  const std::int32_t capacity = stream->block_capacity;
  // store_line's first step, before the line's bytes are there.
  if (size > capacity - out->held_bytes && out->held_bytes > 0 &&
      !out->pass_through) {
    write_block_buffer(out);
  }
  if (size > capacity - out->held_bytes) return place_field(stream, length);
  return reinterpret_cast<char*>(stream->block) + out->held_bytes;
}

// end_line_in_block once the line is stored in the block buffer and has to
// go out, or for a line in the line buffer.
void finish_line_in_block(TextStream* stream, char* text) {
  if (text == stream->output.text) {
    end_output_line(stream);
    return;
  }
  // store_line's last step.
  write_block_buffer(stream->connection);
}

void skip_columns(TextStream* stream, std::int32_t columns) {
  reserve_from_column(stream, columns);
  OutputLine& line = stream->output;
  line.column += columns;
  // The blanks are in place for a field that lands to their right; the line
  // length stays where the last field ended.
  if (line.column > line.length) {
    std::memset(line.text + line.length, ' ',
                static_cast<std::size_t>(line.column - line.length));
  }
}

void end_output_line(TextStream* stream) {
  OutputLine& line = stream->output;
  line.column = line.length;
  reserve_from_column(stream, kLineTerminatorBytes);
  line.text[line.length] = '\r';
  line.text[line.length + 1] = '\n';

  store_line(stream, line.text, line.length + kLineTerminatorBytes);

  line.column = 0;
  line.length = 0;
}

namespace {

// write_through_layout once the line has begun.
inline void write_line_through(TextStream* stream, const FieldList& layout,
                               const OutputValue* values, std::int32_t count) {
  const FlatPass* pass = &layout.first;
  std::int32_t left = count > 0 ? count : 0;
  for (;;) {
    const std::int32_t taken = left < pass->count ? left : pass->count;
    place_pass(stream, *pass, values, taken);
    values += taken;
    left -= taken;
    if (left == 0) break;
    // The end entry with values left: the line ends and the next one takes
    // the fields from the reversion point.
    if (!layout.reverts) fatal_diagnostic(*stream->run, kFormatError);
    end_output_line(stream);
    pass = &layout.again;
  }
  end_output_line(stream);
}

}  // namespace

void write_through_layout(TextStream* stream, const FieldList& layout,
                          const OutputValue* values, std::int32_t count) {
  begin_output_line(stream);
  write_line_through(stream, layout, values, count);
}

void write_through_layout(TextStream* stream, KeptLayout& layout,
                          const OutputValue* values, std::int32_t count) {
  // The first use translates the layout, a part of this statement.
  Run& run = *stream->run;
  begin_operation(run, Operation::kWrite, stream->number);
  const FieldList& list = layout.list(run);
  begin_output_line(stream);
  write_line_through(stream, list, values, count);
}

}  // namespace msgdecode
