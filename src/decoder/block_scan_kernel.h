// The block kernel itself, defined where it is used so that the program's
// loop takes it inline: scan_block (block_scan.h) is this kernel out of
// line. Each translation unit that includes it has its own copy, internal
// to it (block_scan.cc, the message step's loops).
#ifndef MSGDECODE_DECODER_BLOCK_SCAN_KERNEL_H_
#define MSGDECODE_DECODER_BLOCK_SCAN_KERNEL_H_

#include <cstddef>
#include <cstring>
#include <new>

#include "decoder/block_reader.h"
#include "decoder/layouts.h"
#include "decoder/listing_columns.h"
#include "textio/byte_scan.h"
#include "textio/free_form_scanner.h"
#include "textio/line_input.h"
#include "textio/read_statement.h"

namespace msgdecode {
namespace {

// Line input's view of the line at `start`, when the columns the one pass
// reads from it (1 to `columns`) are those a fetch gives: the line lies
// whole in the window, and a character that the fetch would drop or expand
// stands after those columns, if anywhere.
bool covers(const LineInPlace& line, std::int32_t columns) {
  return line.whole || line.length >= columns;
}
inline bool line_at(const TextStream* input, std::int32_t start,
                    std::int32_t columns, LineInPlace* line) {
  return line_in_place(*input, start, line) && covers(*line, columns);
}

// The bytes a line must still have in the window, from its start, to be
// looked at in its common form: the 78 columns read and the 16 bytes after
// them in which its line feed is looked for.
constexpr std::int32_t kCommonLineRoom = kLastFieldColumn + 16;

// The window's bytes as the one pass sees them: they stay in place until
// the block is consumed, so they are read from the stream once, not again
// after each line stored (a store through a LineInPlace may alias them for
// the compiler).
struct Window {
  const unsigned char* block;
  std::int32_t end;
};

// line_at for a block's lines after the header line, the common line taken
// by fixed-column looks: no byte 0 to 13 in columns 1 to 78 and its line
// feed among the 16 bytes after them; it then has length 78, whatever
// follows (a tab, a note, CR LF). Any other line goes to line_at.
//   "      2020 ..." (78 columns) "\tnote\n" -> length 78, next after "\n".
// Inlined: 1.2 instructions per message fewer (callgrind, make_listing
// 20000), the kernel itself inline in the program's loop.
[[gnu::always_inline]] inline bool block_line_at(const TextStream* input,
                                                 const Window& window,
                                                 std::int32_t start,
                                                 std::int32_t columns,
                                                 LineInPlace* line) {
  const unsigned char* p = window.block + start;
  if (window.end - start >= kCommonLineRoom && no_low_control_in_78(p)) {
    // Most lines end right after column 78.
    const int feed = p[kLastFieldColumn] == '\n'
                         ? 0
                         : kernels::first_line_feed_in_16(p + kLastFieldColumn);
    if (feed < 16) {
      line->text = reinterpret_cast<const char*>(p);
      line->length = kLastFieldColumn;
      line->next = start + kLastFieldColumn + feed + 1;
      line->whole = false;
      return true;
    }
  }
  return line_at(input, start, columns, line);
}

// Columns 1 to 8 of a line as check cells hold them: blanks past its end.
void first_cells(const LineInPlace& line, char cells[8]) {
  if (line.length >= 8) {
    std::memcpy(cells, line.text, 8);
    return;
  }
  const auto length =
      static_cast<std::size_t>(line.length < 8 ? line.length : 8);
  std::memcpy(cells, line.text, length);
  std::memset(cells + length, ' ', 8 - length);
}

// Columns 1 to 6 are blanks (a column past the end of the line reads as one).
bool blank_lead_in(const LineInPlace& line) {
  if (line.length >= 6) return std::memcmp(line.text, "      ", 6) == 0;
  for (std::int32_t i = 0; i < line.length; ++i) {
    if (line.text[i] != ' ') return false;
  }
  return true;
}

// The header identifier, when the free-form read of the header line takes
// it from that line alone. The read's first number is the tag's 01463,
// ended by the blank in column 6: the identifier is the read's one number
// from column 7 on.
bool header_identifier(const LineInPlace& line, std::int32_t* identifier) {
  const int after =
      line.whole ? -1 : static_cast<unsigned char>(line.text[line.length]);
  return take_plain_integer(line.text + 6, line.length - 6, after, identifier);
}

// The bytes common_header_line looks at: the eight from the first digit
// are among them.
constexpr std::int32_t kHeaderRoom = 24;

// The header line at `start` (kHeaderRoom bytes in the window) in its
// common form: the tag, an optional sign, one to eight digits, the line end
// among its first 16 bytes; the identifier is what the free-form read gives.
// False for any other line, which the tag's check and header_identifier take.
//   "01463 4845771\n" -> 4845771; "01463 +12\r\n" -> 12; "01463 -7\n" -> -7.
inline bool common_header_line(const unsigned char* block, std::int32_t start,
                               LineInPlace* line, std::int32_t* identifier) {
  const unsigned char* p = block + start;
  const char* text = reinterpret_cast<const char*>(p);
  constexpr std::uint64_t kTag = 0x203336343130u;  // "01463 ", first lowest
  if ((scalar::load_word(text) & 0xFFFFFFFFFFFFu) != kTag) return false;
  const int feed = kernels::first_line_feed_in_16(p);
  if (feed == 16) return false;
  const int end = p[feed - 1] == '\r' ? feed - 1 : feed;
  const bool negative = p[6] == '-';
  const int first = negative || p[6] == '+' ? 7 : 6;
  const int digits = end - first;
  if (digits < 1 || digits > 8) return false;
  const std::uint32_t all = (1u << digits) - 1;
  if ((kernels::digit_lanes(p) >> first & all) != all) return false;
  // The digits moved to the top of a word, zeros below them.
  constexpr std::uint64_t kZeros = 0x30 * scalar::kEachByte;
  const std::uint64_t word =
      ((scalar::load_word(text + first) - kZeros) << (64 - 8 * digits)) +
      kZeros;
  const auto value =
      static_cast<std::uint32_t>(scalar::eight_digits_value(word));
  *identifier = static_cast<std::int32_t>(negative ? 0u - value : value);
  line->text = text;
  line->length = end;
  line->next = start + feed + 1;
  line->whole = true;
  return true;
}

// The four sensor words from column `column` (from 0) of a line, when the
// line holds all four and each has the form four_word_fields takes.
inline bool take_four_words_at(const LineInPlace& from, std::int32_t column,
                               float* words) {
  constexpr std::int32_t kSpan = 4 * 11 + 3 * 2;
  return from.length - column >= kSpan &&
         four_word_fields(from.text + column, words);
}

// The seven date fields of a date line in their common form, read where
// they stand: "20" and two digits in columns 7-10, each two-column field a
// digit after a digit or a blank (" 4" reads 4). False, storing nothing,
// for any other form ("  ", "4 ", "-4", "2x").
//   "      2012-05-23 17:07:55  2" -> 2012, 5, 23, 17, 7, 55, 2.
bool take_common_date_fields(const unsigned char* p, std::int32_t* date) {
  // Bit n for column n + 1: the units of the year, the units of each
  // two-column field, and the tens of each.
  constexpr std::uint32_t kUnits = 1u << 8 | 1u << 9 | 1u << 12 | 1u << 15 |
                                   1u << 18 | 1u << 21 | 1u << 24 | 1u << 27;
  constexpr std::uint32_t kTens =
      1u << 11 | 1u << 14 | 1u << 17 | 1u << 20 | 1u << 23 | 1u << 26;
  // The tens' lanes as lanes of the bytes from p and from p + 12.
  constexpr std::uint32_t kFirstTens = kTens & 0xFFFF;
  constexpr std::uint32_t kSecondTens = kTens >> 12;
  const std::uint32_t fields =
      date_lanes(p, kFirstTens) | date_lanes(p + 12, kSecondTens) << 12;
  if ((fields & (kUnits | kTens)) != (kUnits | kTens)) return false;
  // A digit's low four bits are its value, a blank's are 0. Byte i of
  // `pairs` is ten times the value in byte i plus the one after it (at most
  // 165: no carry between bytes), so a field starting at byte i of the word
  // is its byte i.
  auto pairs = [p](int at) {
    const std::uint64_t values =
        scalar::load_word(reinterpret_cast<const char*>(p + at)) &
        0x0F * scalar::kEachByte;
    return values * 10 + (values >> 8);
  };
  const std::uint64_t first = pairs(8);    // year's units, fields 2 and 3
  const std::uint64_t second = pairs(17);  // fields 4 to 6
  auto field = [](std::uint64_t word, int byte) {
    return static_cast<std::int32_t>(word >> (8 * byte) & 0xFF);
  };
  date[0] = 2000 + field(first, 0);
  date[1] = field(first, 3);
  date[2] = field(first, 6);
  date[3] = field(second, 0);
  date[4] = field(second, 3);
  date[5] = field(second, 6);
  date[6] = (p[26] & 15) * 10 + (p[27] & 15);
  return true;
}

// The date line through layout "1002(6x,i4,6(1x,i2),4(f11.0,2x))", whose
// columns 7 and 8 hold "20": its seven date fields and its four words.
bool take_date_line(const LineInPlace& from, std::int32_t* date, float* words) {
  return from.length >= kLastFieldColumn &&
         take_common_date_fields(
             reinterpret_cast<const unsigned char*>(from.text), date) &&
         take_four_words_at(from, 28, words);
}

// A continuation line through layout "1003(28x,4(f11.0,2x))", when the
// columns it reads are those a fetch gives.
inline bool take_continuation_line(const LineInPlace& from, float* words) {
  return take_four_words_at(from, 28, words);
}

// The stream stands after line `consumed` of the block (from 1), as the
// statements leave it, their last one a read. The result then holds the
// bytes consumed and the last line.
void consume(TextStream* input, std::int32_t next, std::int32_t consumed,
             BlockResult* result) {
  read_lines_in_place(input, next, consumed);
  result->last_line = input->lines_read();
  result->bytes_consumed = input->offset_of(next);
}

// The block is a message, its fifth line ending before byte `next`.
bool accept(TextStream* input, std::int32_t next, BlockResult* result) {
  consume(input, next, 5, result);
  result->outcome = BlockOutcome::kMessage;
  // The identifier came from the header line: only the fifth line went
  // unchecked.
  result->unchecked_first = result->last_line;
  result->unchecked_last = result->last_line;
  return true;
}

// No line of a rejection by the one pass goes unchecked: it fails within
// the block's first four lines.
bool reject(TextStream* input, const LineInPlace& line, std::int32_t consumed,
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

// Lines 2 to 5 of a block whose header line gave `identifier`.
bool scan_block_lines(TextStream* input, const Window& window,
                      const LineInPlace* lines, std::int32_t identifier,
                      MessageRecord* record, BlockResult* result) {
  // Columns 7 and 8 as check cells hold them (blanks past the line's end).
  const bool year_prefix = lines[1].length >= 8 && lines[1].text[6] == '2' &&
                           lines[1].text[7] == '0';
  if (!year_prefix) {
    record->header_identifier = identifier;
    return reject(input, lines[1], 2, RejectionReason::kNoYearPrefix, result);
  }
  // The record is written only once the whole block has been read.
  std::int32_t date[kDateFields];
  float words[kSensorWords];
  if (!take_date_line(lines[1], date, words)) {
    return false;
  }
  apply_year_rule(date[0], words);
  LineInPlace fifth;
  if (!block_line_at(input, window, lines[3].next, kLastFieldColumn, &fifth)) {
    return false;
  }
  if (!take_continuation_line(lines[2], words + 4) ||
      !take_continuation_line(lines[3], words + 8) ||
      !take_continuation_line(fifth, words + 12)) {
    return false;
  }
  std::memcpy(record->date, date, sizeof date);
  record->header_identifier = identifier;
  std::memcpy(record->sensor_words, words, sizeof words / 2);
  std::memcpy(record->sensor_words + 8, words + 8, sizeof words / 2);
  return accept(input, fifth.next, result);
}

// As scan_block. Taken inline by the message step's loop, its call and six
// saved registers go: 15 instructions per message fewer.
inline bool scan_block_in_place(TextStream* input,
                                const ListingLayouts& layouts,
                                MessageRecord* record, BlockResult* result) {
  // The layouts of the listing are translated once the statements have been
  // used.
  if (input->at_end_of_input() || !layouts.translated()) return false;
  result->first_line = input->lines_read() + 1;
  result->identifier_line = result->first_line;

  // Lines 1 to 4: the header tag and the blank lead-in of the three after
  // it, checked as they are reached.
  const Window window = {input->block, input->window_end()};
  // Left unset: each line is written whole before it is read, and their
  // default values cost 7 instructions per message.
  alignas(LineInPlace) unsigned char storage[4 * sizeof(LineInPlace)];
  LineInPlace* const lines =
      std::launder(reinterpret_cast<LineInPlace*>(storage));
  std::int32_t identifier = 0;
  const bool common_header =
      window.end - input->window_next() >= kHeaderRoom &&
      common_header_line(window.block, input->window_next(), &lines[0],
                         &identifier);
  if (!common_header) {
    if (!line_at(input, input->window_next(), 8, &lines[0])) return false;
    char cells[8];
    first_cells(lines[0], cells);
    if (std::memcmp(cells, kHeaderTag, 6) != 0) {
      return reject(input, lines[0], 1, RejectionReason::kNoHeaderTag, result);
    }
  }
  // Unrolled: 6 instructions per message fewer (GCC 12 keeps the loop).
#pragma GCC unroll 3
  for (int k = 1; k <= 3; ++k) {
    if (!block_line_at(input, window, lines[k - 1].next, 8, &lines[k])) {
      return false;
    }
    if (!blank_lead_in(lines[k])) {
      return reject(input, lines[k], k + 1, RejectionReason::kNoBlankLeadIn,
                    result);
    }
  }
  // The free-form read of the header line; the identifier it gives is
  // stored before the date line's check, as the statements store it. The
  // first continuation line's blank lead-in, checked again by the
  // statements, was checked above.
  if (!common_header && !header_identifier(lines[0], &identifier)) {
    return false;
  }
  result->identifier_given = true;
  return scan_block_lines(input, window, lines, identifier, record, result);
}

}  // namespace

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_BLOCK_SCAN_KERNEL_H_
