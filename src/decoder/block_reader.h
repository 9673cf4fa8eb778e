// The message block reader: finds the next five-line message block of the
// input listing, checks its shape column by column and gathers its values.
//
// A block is a header line ("01463 " in columns 1 to 6, then the header
// identifier), a date line (six blanks, "20" in columns 7 and 8), and three
// continuation lines (the first two with six blanks in front). The reader
// looks ahead by reading lines and goes back by stepping back on the stream;
// it keeps no line in memory.
#ifndef MSGDECODE_DECODER_BLOCK_READER_H_
#define MSGDECODE_DECODER_BLOCK_READER_H_

#include <cstdint>

#include "decoder/message_record.h"
#include "runtime/connections.h"

namespace msgdecode {

// Columns 1 to 6 of a header line.
inline constexpr char kHeaderTag[] = "01463 ";

enum class BlockOutcome {
  kMessage,     // the record holds an accepted block; the stream stands
                // after its third continuation line
  kRejection,   // a check failed; the stream stands after the failed line
  kEndOfInput,  // nothing more to read
};

enum class RejectionReason : std::uint8_t {
  kNone,           // not a rejection
  kNoHeaderTag,    // the search line lacks "01463 " in columns 1-6
  kNoBlankLeadIn,  // a line of the block lacks six blanks in columns 1-6
  kNoYearPrefix,   // the date line lacks six blanks and "20" in columns 1-8
};

// What one call of read_next_message found. Lines are numbered from 1 as the
// input stream counts them (the lines fetched, less the steps back).
struct BlockResult {
  BlockOutcome outcome = BlockOutcome::kEndOfInput;
  RejectionReason reason = RejectionReason::kNone;
  // The search line: the header line of a message.
  std::int64_t first_line = 0;
  // The last line this call consumed: the failed line of a rejection (the
  // next search starts on the line after it), the third continuation line of
  // a message, the last line that exists at the end of input (first_line - 1
  // when the search line itself is missing).
  std::int64_t last_line = 0;
  // The line the header identifier was taken from (its free-form read ends
  // there), or 0 when this call took none: it stopped before the free-form
  // read, or the header lines gave no second whole number. Set also for a
  // block rejected after the free-form read.
  std::int64_t identifier_line = 0;
  // A rejection: columns 1-8 of the failed line as read, blanks past its end.
  char cells[8] = {};
};

// Reads from the search line on. The candidate block's line k (k = 2..5) is
// the line consumed as its line k: when the header line gives no header
// identifier, its free-form read goes on into later lines and the block's
// later lines move down with it. Text that a number field cannot hold ends
// the run with "Illegal character in numeric input"; the end of the listing
// inside a header line's numbers ends it with "Attempt to read past end of
// file". The header identifier of `record` is left unchanged when the header
// lines give none.
//   "01463 123456\n      2020 ...\n" + three continuation lines
//     -> kMessage, first_line 1, last_line 5
//   "remark\n" -> kRejection, kNoHeaderTag, first_line 1, last_line 1,
//     cells "remark  "
//
// A block that the one pass of decoder/block_scan can take is taken by it;
// every other one by the statements.
BlockResult read_next_message(Connection* input, MessageRecord* record);

// The same read by the statements alone: eleven reads through layouts 1001,
// 1002 and 1003, six steps back and one free-form read per block. The one
// pass gives what these give.
BlockResult read_block_by_statements(Connection* input, MessageRecord* record);

// Year rule: a sensor word 2 one less than the year is replaced by the
// year, compared in single precision.
inline void apply_year_rule(MessageRecord* record) {
  const float year = static_cast<float>(record->date[0]);
  if (year == 1.0f + record->sensor_words[1]) record->sensor_words[1] = year;
}

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_BLOCK_READER_H_
