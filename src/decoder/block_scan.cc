#include "decoder/block_scan.h"

#include <cstddef>
#include <cstring>

#include "decoder/layouts.h"
#include "runtime/run.h"
#include "textio/byte_scan.h"
#include "textio/field_input.h"
#include "textio/line_input.h"

namespace msgdecode {
namespace {

// A line of the block buffer that a fetch would read in place, with where
// the line after it starts.
struct BufferLine {
  const char* text = nullptr;
  std::int32_t length = 0;
  std::int32_t next = 0;
};

// The line that starts at `start` of the block buffer, as a fetch would give
// it; false when its line feed is not in the buffer, or when the fetch would
// gather it (a carriage return other than the one before the line feed, a
// tab to expand).
bool buffer_line(const TextStream* input, std::int32_t start,
                 BufferLine* line) {
  const unsigned char* p = input->block + start;
  const unsigned char* feed = nullptr;
  if (scan_line(p, input->block + input->block_bytes, input->tab_width,
                &feed) != LineScan::kClean) {
    return false;
  }
  auto size = static_cast<std::int32_t>(feed - p);
  line->next = start + size + 1;
  if (size > 0 && feed[-1] == '\r') --size;
  line->text = reinterpret_cast<const char*>(p);
  line->length = size;
  return true;
}

// Columns 1 to 8 of a line as check cells hold them: blanks past its end.
void first_cells(const BufferLine& line, char cells[8]) {
  if (line.length >= 8) {
    std::memcpy(cells, line.text, 8);
    return;
  }
  const auto length = static_cast<std::size_t>(line.length);
  std::memcpy(cells, line.text, length);
  std::memset(cells + length, ' ', 8 - length);
}

// Columns 1 to 6 are blanks (a column past the end of the line reads as one).
bool blank_lead_in(const BufferLine& line) {
  if (line.length >= 6) return std::memcmp(line.text, "      ", 6) == 0;
  for (std::int32_t i = 0; i < line.length; ++i) {
    if (line.text[i] != ' ') return false;
  }
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The header line's second whole number as the free-form read takes it in
// one pass: the tag's 01463 ended by the blank in column 6, then blanks or
// tabs and a whole number of digits, ended by the end of the line, a blank,
// a tab, a comma or a slash; the number wraps like the 32-bit integer it
// fills. False for any other line: the free-form read then reads it item by
// item, possibly into the lines after it.
bool plain_header_identifier(const BufferLine& line, std::int32_t* identifier) {
  // Shorter, the tag's number ends the line and the read goes on into the
  // next line.
  if (line.length < 6) return false;
  const char* const text = line.text;
  const std::int32_t length = line.length;
  std::int32_t at = 6;
  while (at < length && is_blank(text[at])) ++at;
  const std::int32_t first = at;
  std::uint32_t number = 0;
  for (; at < length; ++at) {
    const auto digit = static_cast<std::uint32_t>(text[at] - '0');
    if (digit > 9) break;
    number = number * 10u + digit;
  }
  if (at == first) return false;
  if (at < length && !is_blank(text[at]) && text[at] != ',' &&
      text[at] != '/') {
    return false;
  }
  *identifier = static_cast<std::int32_t>(number);
  return true;
}

// An integer field of `width` columns at the line's column, as the read
// statement takes it: the columns the line still has. False, with the
// column unchanged, for a field the statement would end at a comma and for
// one that does not convert.
bool take_integer(InputLine& line, std::int32_t width, std::int32_t* value) {
  const char* text = line.text + line.column;
  const std::int32_t room = line.length - line.column;
  const std::int32_t size = width < room ? width : room;
  // A field of digits only, like "2020" and "04", is its number.
  std::uint32_t number = 0;
  std::int32_t digits = 0;
  for (; digits < size; ++digits) {
    const auto digit = static_cast<std::uint32_t>(text[digits] - '0');
    if (digit > 9) break;
    number = number * 10 + digit;
  }
  if (digits == size && size > 0) {
    *value = static_cast<std::int32_t>(number);
    line.column += size;
    return true;
  }
  if (std::memchr(text, ',', static_cast<std::size_t>(size)) != nullptr) {
    return false;
  }
  if (!parse_integer_field(text, size, value)) return false;
  line.column += size;
  return true;
}

// A sensor word field, F11.0, at the line's column, as the read statement
// takes it; false as for take_integer.
bool take_word(InputLine& line, float* value) {
  constexpr std::int32_t kWidth = 11;
  const char* text = line.text + line.column;
  const std::int32_t room = line.length - line.column;
  if (room >= kWidth && parse_right_aligned_digits11(text, value)) {
    line.column += kWidth;
    return true;
  }
  const std::int32_t size = kWidth < room ? kWidth : room;
  if (std::memchr(text, ',', static_cast<std::size_t>(size)) != nullptr) {
    return false;
  }
  if (!parse_real_field(text, size, 0, value)) return false;
  line.column += size;
  return true;
}

// Four sensor words through the F11.0 fields of layouts 1002 and 1003: the
// first at the line's column, the others two columns after the one before.
// When the line holds all four whole and each is blanks and digits (the
// common line), they are converted where they stand.
bool take_four_words(InputLine& line, float* words) {
  constexpr std::int32_t kSpan = 4 * 11 + 3 * 2;
  if (line.length - line.column >= kSpan) {
    const char* text = line.text + line.column;
    if (parse_right_aligned_digits11(text, words) &&
        parse_right_aligned_digits11(text + 13, words + 1) &&
        parse_right_aligned_digits11(text + 26, words + 2) &&
        parse_right_aligned_digits11(text + 39, words + 3)) {
      line.column += kSpan;
      return true;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (i > 0) line.skip(2);
    if (!take_word(line, words + i)) return false;
  }
  return true;
}

InputLine line_to_read(const BufferLine& line) {
  InputLine input;
  input.text = line.text;
  input.length = line.length;
  return input;
}

// The date line through layout "1002(6x,i4,6(1x,i2),4(f11.0,2x))".
bool take_date_line(const BufferLine& from, MessageRecord* record) {
  InputLine line = line_to_read(from);
  line.skip(6);
  if (!take_integer(line, 4, &record->date[0])) return false;
  for (int i = 1; i < kDateFields; ++i) {
    line.skip(1);
    if (!take_integer(line, 2, &record->date[i])) return false;
  }
  return take_four_words(line, record->sensor_words);
}

// A continuation line through layout "1003(28x,4(f11.0,2x))".
bool take_continuation_line(const BufferLine& from, float* words) {
  InputLine line = line_to_read(from);
  line.skip(28);
  return take_four_words(line, words);
}

// The stream stands after line `consumed` of the block (from 1), as the
// statements leave it, their last one a read.
// The result then holds the bytes consumed and the last line.
void consume(TextStream* input, std::int32_t next, std::int32_t consumed,
             BlockResult* result) {
  input->read_position = next;
  input->line_count += consumed;
  begin_operation(*input->run, Operation::kRead, input->number);
  result->last_line = input->line_count;
  result->bytes_consumed = input->window_offset + next;
}

// No line of a rejection by the one pass goes unchecked: it fails within
// the block's first four lines.
bool reject(TextStream* input, const BufferLine& line, std::int32_t consumed,
            RejectionReason reason, BlockResult* result) {
  consume(input, line.next, consumed, result);
  result->outcome = BlockOutcome::kRejection;
  result->reason = reason;
  result->unchecked_first = result->first_line + 4;
  result->unchecked_last = result->last_line - 1;
  first_cells(line, result->cells);
  set_failed_columns(result);
  return true;
}

}  // namespace

bool scan_block(TextStream* input, const ListingLayouts& layouts,
                MessageRecord* record, BlockResult* result) {
  // The layouts of the listing are translated once the statements have been
  // used.
  if (input->end_of_input || !layouts.translated()) return false;
  result->first_line = input->line_count + 1;
  result->identifier_line = result->first_line;

  // Lines 1 to 4: the header tag and the blank lead-in of the three after
  // it, checked as they are reached.
  BufferLine lines[5];
  if (!buffer_line(input, input->read_position, &lines[0])) return false;
  char cells[8];
  first_cells(lines[0], cells);
  if (std::memcmp(cells, kHeaderTag, 6) != 0) {
    return reject(input, lines[0], 1, RejectionReason::kNoHeaderTag, result);
  }
  for (int k = 1; k <= 3; ++k) {
    if (!buffer_line(input, lines[k - 1].next, &lines[k])) return false;
    if (!blank_lead_in(lines[k])) {
      return reject(input, lines[k], k + 1, RejectionReason::kNoBlankLeadIn,
                    result);
    }
  }

  // The free-form read of the header line; the identifier it gives is
  // stored before the date line's check, as the statements store it.
  std::int32_t identifier = 0;
  if (!plain_header_identifier(lines[0], &identifier)) return false;
  first_cells(lines[1], cells);
  if (cells[6] != '2' || cells[7] != '0') {
    record->header_identifier = identifier;
    return reject(input, lines[1], 2, RejectionReason::kNoYearPrefix, result);
  }

  // The date line and the three continuation lines. The first continuation
  // line's blank lead-in, checked again by the statements, was checked
  // above.
  MessageRecord taken;
  taken.header_identifier = identifier;
  if (!take_date_line(lines[1], &taken)) return false;
  apply_year_rule(&taken);
  if (!buffer_line(input, lines[3].next, &lines[4])) return false;
  for (int k = 2; k <= 4; ++k) {
    if (!take_continuation_line(lines[k], taken.sensor_words + 4 * (k - 1))) {
      return false;
    }
  }
  *record = taken;
  consume(input, lines[4].next, 5, result);
  result->outcome = BlockOutcome::kMessage;
  // The identifier came from the header line: only the fifth line went
  // unchecked.
  result->unchecked_first = result->last_line;
  result->unchecked_last = result->last_line;
  return true;
}

}  // namespace msgdecode
