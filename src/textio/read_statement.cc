#include "textio/read_statement.h"

#include <cstring>

#include "runtime/run.h"
#include "textio/field_input.h"
#include "textio/free_form_scanner.h"
#include "textio/line_input.h"

namespace msgdecode {
namespace {

// Ends the run for a numeric field of `width` columns whose `size`
// characters at `text` cannot be converted, recording where it stands: its
// columns as the layout places it, or up to the comma that ended it early.
[[noreturn]] void field_failure(const InputLine& line, const char* text,
                                std::int32_t size, std::int32_t width) {
  const auto first = static_cast<std::int32_t>(text - line.text) + 1;
  const bool cut = size < width && text + size < line.text + line.length &&
                   text[size] == ',';
  fatal_diagnostic(
      *line.stream->run, kIllegalNumericCharacter,
      {line.stream->line_count, first, first + (cut ? size : width) - 1});
}

// The uses of a layout's fields for one read statement, one after another,
// across the end entry's new lines.
class FieldCursor {
 public:
  FieldCursor(const FieldList& layout, InputLine& line)
      : layout_(layout), line_(line), next_(layout.first.fields) {}

  // The use for the next variable, of `kind`, with the skips before it
  // performed. At the end entry the next line is fetched first: nullptr when
  // that met end of input. A field of another kind ends the run with "Error
  // in format string", as does a list that does not revert.
  const FlatField* next(EntryKind kind) {
    const FlatField* field = next_++;
    if (field->kind != kind) [[unlikely]] {
      // The entry after a pass's last use is of kind kEnd.
      if (field->kind != EntryKind::kEnd || !layout_.reverts) {
        fatal_diagnostic(*line_.stream->run, kFormatError);
      }
      if (!fetch_line(&line_)) return nullptr;
      field = layout_.again.fields;
      next_ = field + 1;
      if (field->kind != kind)
        fatal_diagnostic(*line_.stream->run, kFormatError);
    }
    line_.skip(field->skip_before);
    return field;
  }

  // Passes over `count` further uses of the field just given, which has at
  // least that many uses left in its run.
  void pass_over(std::int32_t count) { next_ += count; }

 private:
  const FieldList& layout_;
  InputLine& line_;
  const FlatField* next_;
};

// Reads `count` one-column character cells of `length` 1 through a field of
// width 1 used `count` times in a row: the characters the line still has,
// then blanks.
inline void read_cell_run(InputLine& line, char* cells, std::int32_t count) {
  const std::int32_t room = line.length - line.column;
  const std::int32_t taken = count < room ? count : room;
  std::memcpy(cells, line.text + line.column, static_cast<std::size_t>(taken));
  std::memset(cells + taken, ' ', static_cast<std::size_t>(count - taken));
  line.column += taken;
}

// Reads one real variable through `field` at the current column.
inline void read_real_value(InputLine& line, const FlatField& field,
                            float* value) {
  const std::int32_t width = field.width;
  const std::int32_t decimals = field.decimals;
  const char* text = nullptr;
  const std::int32_t size = take_field(&line, width, true, &text);
  if (!parse_real_field(text, size, decimals, value)) {
    field_failure(line, text, size, width);
  }
}

// Reads one integer variable through `field` at the current column.
inline void read_integer_value(InputLine& line, const FlatField& field,
                               std::int32_t* value) {
  const char* text = nullptr;
  const std::int32_t size = take_field(&line, field.width, true, &text);
  if (!parse_integer_field(text, size, value)) {
    field_failure(line, text, size, field.width);
  }
}

// Each of these reads the variables of one target through the next uses
// of the cursor; false when a new line met end of input.
inline bool read_characters(FieldCursor& cursor, InputLine& line,
                            const ReadTarget& target) {
  char* cell = static_cast<char*>(target.address);
  std::int32_t left = target.count;
  while (left > 0) {
    const FlatField* field = cursor.next(EntryKind::kCharacter);
    if (field == nullptr) return false;
    const std::int32_t width = field->width != 0 ? field->width : target.length;
    if (width == 1 && target.length == 1) {
      // A run of one-column cells takes one column each.
      const std::int32_t cells = left < field->run ? left : field->run;
      read_cell_run(line, cell, cells);
      cursor.pass_over(cells - 1);
      cell += cells;
      left -= cells;
      continue;
    }
    const char* text = nullptr;
    const std::int32_t size = take_field(&line, width, false, &text);
    convert_character_field(text, size, width, cell, target.length);
    cell += target.length;
    --left;
  }
  return true;
}

inline bool read_integers(FieldCursor& cursor, InputLine& line,
                          const ReadTarget& target) {
  std::int32_t* value = static_cast<std::int32_t*>(target.address);
  for (std::int32_t left = target.count; left > 0; --left) {
    const FlatField* field = cursor.next(EntryKind::kInteger);
    if (field == nullptr) return false;
    read_integer_value(line, *field, value++);
  }
  return true;
}

inline bool read_reals(FieldCursor& cursor, InputLine& line,
                       const ReadTarget& target) {
  float* value = static_cast<float*>(target.address);
  for (std::int32_t left = target.count; left > 0; --left) {
    const FlatField* field = cursor.next(EntryKind::kReal);
    if (field == nullptr) return false;
    read_real_value(line, *field, value++);
  }
  return true;
}

// Reads the variables of the targets, in order, through the layout's
// fields from the start of the line. The skips after the last variable only
// move the column of a line that is discarded: the next statement fetches a
// new one.
ReadResult read_fields(const FieldList& layout, InputLine& line,
                       const ReadTarget* targets, std::int32_t target_count) {
  FieldCursor cursor(layout, line);
  for (std::int32_t t = 0; t < target_count; ++t) {
    const ReadTarget& target = targets[t];
    bool read = false;
    switch (target.kind) {
      case ValueKind::kCharacter:
        read = read_characters(cursor, line, target);
        break;
      case ValueKind::kInteger:
        read = read_integers(cursor, line, target);
        break;
      case ValueKind::kReal:
        read = read_reals(cursor, line, target);
        break;
    }
    if (!read) return ReadResult::kEndOfInput;
  }
  return ReadResult::kDone;
}

// read_through_layout once the operation has begun.
inline ReadResult read_line_through(TextStream* stream, const FieldList& layout,
                                    const ReadTarget* targets,
                                    std::int32_t target_count) {
  InputLine line;
  line.stream = stream;
  if (!fetch_line(&line)) return ReadResult::kEndOfInput;
  return read_fields(layout, line, targets, target_count);
}

}  // namespace

ReadResult read_through_layout(TextStream* stream, const FieldList& layout,
                               const ReadTarget* targets,
                               std::int32_t target_count) {
  begin_operation(*stream->run, Operation::kRead, stream->number);
  return read_line_through(stream, layout, targets, target_count);
}

ReadResult read_through_layout(TextStream* stream, KeptLayout& layout,
                               const ReadTarget* targets,
                               std::int32_t target_count) {
  // The first use translates the layout, a part of this statement.
  Run& run = *stream->run;
  begin_operation(run, Operation::kRead, stream->number);
  return read_line_through(stream, layout.list(run), targets, target_count);
}

std::uint32_t read_integers_free_form(TextStream* stream,
                                      std::int32_t* const* variables,
                                      std::int32_t count) {
  begin_operation(*stream->run, Operation::kRead, stream->number);
  return FreeFormScanner(stream).read(variables, count);
}

void step_back(TextStream* stream) {
  begin_operation(*stream->run, Operation::kBackspace, stream->number);
  move_back_one_line(stream);
}

}  // namespace msgdecode
