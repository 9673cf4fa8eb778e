/*
 * Reads and writes formatted records by stepping through a field layout one value at a time. Both
 * directions share one pattern: start_walk once, next_value_field for each value, then finish_walk
 * for what is left of the layout. The walk is handed the side it works on, an InputLine for
 * reading or an OutputSide for writing. Reading converts each field straight into the caller's
 * variables; writing builds each field's text and puts it on the stream. End of input comes back
 * as a result, while a wrong field kind or a bad number ends the run through fatal_diagnostic.
 */
#include "support/walk_reference.h"

#include <string>

#include "runtime/run.h"
#include "textio/field_input.h"
#include "textio/line_input.h"

namespace msgdecode::testing {
namespace {

// A numeric field that cannot be converted ends the run (the place of the
// failure is left to the program's own reader and its tests).
[[noreturn]] void field_failure(const InputLine& line) {
  fatal_diagnostic(*line.stream->run, kIllegalNumericCharacter);
}

// The value field for the next variable, of `kind`; nullptr when the end
// entry's new line met end of input.
const LayoutEntry* next_field(Walk* walk, InputLine& line, EntryKind kind) {
  const LayoutEntry* field = next_value_field(walk, line);
  // The kinds must match exactly: an integer variable that meets a real field ends the run and is
  // not converted.
  if (field != nullptr && field->kind != kind) {
    fatal_diagnostic(*walk->run, kFormatError);
  }
  return field;
}

// The output side of a walk.
struct OutputSide {
  TextStream* stream;
  void skip(std::int32_t columns) { skip_columns(stream, columns); }
  // Reports success each time, since output can go on to a new line where input may have run out.
  bool advance_line() {
    end_output_line(stream);
    return true;
  }
};

}  // namespace

ReadResult read_by_walk(TextStream* stream, const FieldList& layout,
                        const ReadTarget* targets, std::int32_t target_count) {
  begin_operation(*stream->run, Operation::kRead, stream->number);
  InputLine line;
  line.stream = stream;
  // Nothing has been stored yet at this point, so the targets keep their old values. One line is
  // fetched even when there are no targets.
  if (!fetch_line(&line)) return ReadResult::kEndOfInput;
  Walk walk;
  start_walk(&walk, &layout, *stream->run);
  const char* text = nullptr;
  for (std::int32_t t = 0; t < target_count; ++t) {
    const ReadTarget& target = targets[t];
    for (std::int32_t i = 0; i < target.count; ++i) {
      switch (target.kind) {
        case ValueKind::kCharacter: {
          const LayoutEntry* field =
              next_field(&walk, line, EntryKind::kCharacter);
          // Variables filled before the end of input keep their new values.
          if (field == nullptr) return ReadResult::kEndOfInput;
          // A width of 0 means the variable's own length: a field without a width read into 8
          // characters takes 8 columns.
          const std::int32_t width =
              field->width != 0 ? field->width : target.length;
          const std::int32_t size = take_field(&line, width, false, &text);
          // Elements lie end to end, `length` bytes each: with length 8, element 2 starts at byte
          // 16.
          convert_character_field(
              text, size, width,
              static_cast<char*>(target.address) + i * target.length,
              target.length);
          break;
        }
        case ValueKind::kInteger: {
          const LayoutEntry* field =
              next_field(&walk, line, EntryKind::kInteger);
          if (field == nullptr) return ReadResult::kEndOfInput;
          const std::int32_t size =
              take_field(&line, field->width, true, &text);
          // The address must be that of an array of 32-bit integers; adding `i` steps by whole
          // elements.
          if (!parse_integer_field(
                  text, size, static_cast<std::int32_t*>(target.address) + i)) {
            field_failure(line);
          }
          break;
        }
        case ValueKind::kReal: {
          const LayoutEntry* field = next_field(&walk, line, EntryKind::kReal);
          if (field == nullptr) return ReadResult::kEndOfInput;
          const std::int32_t size =
              take_field(&line, field->width, true, &text);
          if (!parse_real_field(text, size, field->digits,
                                static_cast<float*>(target.address) + i)) {
            field_failure(line);
          }
          break;
        }
      }
    }
  }
  finish_walk(&walk, line);
  return ReadResult::kDone;
}

void write_by_walk(TextStream* stream, const FieldList& layout,
                   const OutputValue* values, std::int32_t count) {
  begin_output_line(stream);
  Walk walk;
  start_walk(&walk, &layout, *stream->run);
  OutputSide side{stream};
  for (std::int32_t i = 0; i < count; ++i) {
    const LayoutEntry* field = next_value_field(&walk, side);
    if (field == nullptr) break;  // only input meets the end of its data
    // The value and its field are both used up, but nothing is written.
    if (field->width <= 0) continue;
    // The field's text, placed like any other field text.
    char text[64];
    // Declared outside the branch below, because `out` may point into it until the text is put on
    // the stream. A width of 64 still fits in `text`; 65 goes here.
    std::string long_text;
    char* out = text;
    if (field->width > static_cast<std::int32_t>(sizeof text)) {
      long_text.assign(static_cast<std::size_t>(field->width), ' ');
      out = long_text.data();
    }
    const ValueDigits digits = value_digits(field->kind, field->digits);
    place_value(values[i], field->width, digits.min_digits, digits.decimals,
                out);
    // The length is passed along, so the text needs no NUL at its end.
    put_field_text(stream, out, field->width);
  }
  // Must come before the line is ended, so that what remains of the layout still acts on this
  // line.
  finish_walk(&walk, side);
  end_output_line(stream);
}

}  // namespace msgdecode::testing
