// The message block reader: finds the next five-line message block of the
// listing, checks its shape column by column and gathers its values: a
// header line ("01463 " and the identifier), a date line ("20" in columns
// 7-8 after six blanks), three continuation lines (the first two after six
// blanks). Check cells are read through layout 1001, "(20a)".
#ifndef MSGDECODE_DECODER_BLOCK_READER_H_
#define MSGDECODE_DECODER_BLOCK_READER_H_

#include <cstdint>

#include "decoder/layouts.h"
#include "decoder/message_record.h"
#include "runtime/run.h"
#include "textio/line_input.h"
#include "textio/text_stream.h"

namespace msgdecode {

// Columns 1 to 6 of a header line.
inline constexpr char kHeaderTag[] = "01463 ";

enum class BlockOutcome {
  kMessage,     // the record holds an accepted block; the stream stands
                // after its third continuation line
  kRejection,   // a check failed; the stream stands after the failed line
  kEndOfInput,  // nothing more to read
  kStop,        // the run ended inside the block (MessageReader::stopped)
};

enum class RejectionReason : std::uint8_t {
  kNone,           // not a rejection
  kNoHeaderTag,    // the search line lacks "01463 " in columns 1-6
  kNoBlankLeadIn,  // a line of the block lacks six blanks in columns 1-6
  kNoYearPrefix,   // the date line lacks six blanks and "20" in columns 1-8
};

// What one call of the reader found: every fact a consumer needs, so that
// none has to know the order of the reader's checks. Lines are numbered
// from 1 as the input stream counts them (the lines fetched, less the steps
// back).
struct BlockResult {
  BlockOutcome outcome = BlockOutcome::kEndOfInput;
  RejectionReason reason = RejectionReason::kNone;
  // The tags of the unchecked lines were looked for (see MessageReader).
  bool tags_found = false;
  // Bit k: line unchecked_first + k carries the header tag in columns 1-6;
  // only when tags_found.
  std::uint8_t unchecked_tags = 0;
  // A rejection (set for no other outcome): the columns of the failed line
  // that decided it, from 1: the
  // first of columns 1-6 that is not a blank; 7 and 8 for a date line whose
  // year does not begin with "20"; 1 to 6 for a missing header tag.
  std::int32_t first_column = 0;
  std::int32_t last_column = 0;
  // The search line: the header line of a message.
  std::int64_t first_line = 0;
  // The last line of the header line's free-form read, where the header
  // identifier came from; the block's date line is the line after it. The
  // header line itself until that read has run.
  std::int64_t identifier_line = 0;
  // The last line this call consumed: the failed line of a rejection (the
  // next search starts on the line after it), the third continuation line of
  // a message, the last line that exists at the end of input (first_line - 1
  // when the search line itself is missing).
  std::int64_t last_line = 0;
  // The lines of the range that no check looked at before the header line's
  // free-form read: from the block's fifth line or the identifier line,
  // whichever is later, to the last line consumed (a rejection's failed
  // line excepted). Only these can carry the header tag unseen. None when
  // unchecked_first > unchecked_last.
  std::int64_t unchecked_first = 0;
  std::int64_t unchecked_last = -1;
  // Bytes of the listing consumed so far, up to the stream's position.
  std::int64_t bytes_consumed = 0;
  // The header lines gave the header identifier: the free-form read stored
  // a second whole number (also for a block rejected after that read). A
  // threaded decoding tells by it whether a block's identifier was carried
  // from an earlier header line.
  bool identifier_given = false;
  // A rejection (set for no other outcome): columns 1-8 of the failed line
  // as read, blanks past its end.
  char cells[8] = {};

  // Which of the block's five lines `line` of the range was taken as: 1 up
  // to the identifier line (the header line and its free-form read), then 2
  // for the date line up to 5. A header line at 10 whose identifier came
  // from line 12: line 14 was taken as line 3.
  std::int32_t block_line(std::int64_t line) const {
    return line <= identifier_line
               ? 1
               : static_cast<std::int32_t>(line - identifier_line + 1);
  }

  // `line`, one of the unchecked lines, carries the header tag (when
  // tags_found).
  bool unchecked_tagged(std::int64_t line) const {
    return line >= unchecked_first && line <= unchecked_last &&
           ((unchecked_tags >> (line - unchecked_first)) & 1u) != 0;
  }
};

// Reads the block from the search line on, by the block kernel where it
// takes it, otherwise by the statements. The header identifier of `record`
// stays when the header lines give none; a field that cannot be converted
// ends the run ("Illegal character in numeric input").
//   "01463 123456\n      2020 ...\n" + three continuation lines -> kMessage,
//     lines 1 to 5;  "remark\n" -> kRejection, kNoHeaderTag, cells "remark  "
BlockResult read_next_message(TextStream* input, ListingLayouts& layouts,
                              MessageRecord* record);

// The same read by the statements alone, which define what a block gives:
// eleven reads through layouts 1001 to 1003, six steps back, one free-form
// read. A header line without its identifier reads on into the next lines
// (the block's lines move down with it); the end of the listing there ends
// the run ("Attempt to read past end of file"). *result is filled as the
// read goes on, so that a stop unwinding out of it shows how far it got
// (identifier_line 0 until the header line's numbers are read).
void read_block_by_statements(TextStream* input, ListingLayouts& layouts,
                              MessageRecord* record, BlockResult* result);
BlockResult read_block_by_statements(TextStream* input, ListingLayouts& layouts,
                                     MessageRecord* record);

// The reader as its consumers use it: msgdecode's table writer and
// msgdecode-explain take the same stream of results from it, one block a
// call. It reads the listing through `input`, which its caller owns (the
// run closes its file), with layouts of its own or a set shared with other
// readers.
//   MessageReader reader(input);
//   for (;;) {
//     const BlockResult& result = reader.next(&record);
//     if (result.outcome == BlockOutcome::kEndOfInput) break;
//     ...
//   }
class MessageReader {
 public:
  explicit MessageReader(TextStream* input)
      : input_(input), layouts_(&own_layouts_) {}
  MessageReader(TextStream* input, ListingLayouts& shared)
      : input_(input), layouts_(&shared) {}
  MessageReader(const MessageReader&) = delete;
  MessageReader& operator=(const MessageReader&) = delete;

  // Also look for the header tag in the unchecked lines of every block
  // (BlockResult::unchecked_tags): they are stepped back over and read again
  // through the check cells after the block, which costs the reads the one
  // pass saves.
  void find_tags(bool on) { find_tags_ = on; }

  // The next block; the result stays valid until the next call. Inline:
  // the table writer's loop calls it once a block.
  const BlockResult& next(MessageRecord* record);
  // As next, its first look through `kKernel`: scan_block, or the same
  // kernel inline (scan_block_in_place); the look again after an early
  // read stays a call, the loop kept small.
  template <bool (*kKernel)(TextStream*, const ListingLayouts&, MessageRecord*,
                            BlockResult*)>
  const BlockResult& next_with(MessageRecord* record);

  // After `stop` unwound out of next(): the block under way, as far as it
  // got, with outcome kStop. A stop at a line comes after the block's lines
  // 2 to 4 were read ahead, so last_line is at least first_line + 3; the
  // unchecked lines run up to the stop's line, and are known only when the
  // header line's numbers had been read (none when the stop came in that
  // read, or before it).
  BlockResult stopped(const RunEnded& stop) const;

  // Reads `again`, a fresh stream of the listing of the block that `block`
  // describes, from its first line to block->unchecked_last, and sets the
  // tags of the unchecked lines (what find_tags gives, for a block whose
  // run has ended). A system failure ends the run of `again`.
  void find_tags_from_start(TextStream* again, BlockResult* block);

 private:
  // Looks for the tags of the unchecked lines of result_.
  void find_tags_of_result();

  TextStream* input_;
  ListingLayouts own_layouts_;
  ListingLayouts* layouts_;
  bool find_tags_ = false;
  BlockResult result_;
};

bool scan_block(TextStream* input, const ListingLayouts& layouts,
                MessageRecord* record, BlockResult* result);

template <bool (*kKernel)(TextStream*, const ListingLayouts&, MessageRecord*,
                          BlockResult*)>
inline const BlockResult& MessageReader::next_with(MessageRecord* record) {
  // Each path sets the facts of its outcome; the others start cleared.
  result_.reason = RejectionReason::kNone;
  result_.identifier_given = false;
  result_.tags_found = false;
  result_.unchecked_tags = 0;
  // A block across the window's end is read after the window's next read.
  if (!kKernel(input_, *layouts_, record, &result_) &&
      !(read_on_early(input_) &&
        scan_block(input_, *layouts_, record, &result_))) {
    read_block_by_statements(input_, *layouts_, record, &result_);
  }
  if (find_tags_) [[unlikely]]
    find_tags_of_result();
  return result_;
}

inline const BlockResult& MessageReader::next(MessageRecord* record) {
  return next_with<scan_block>(record);
}

// Sets a rejection's first_column and last_column from its reason and
// cells (see BlockResult).
void set_failed_columns(BlockResult* result);

// Year rule: a sensor word 2 one less than the year is replaced by the
// year, compared in single precision (2020 and 2019 -> 2020, 2019.5 stays).
inline void apply_year_rule(std::int32_t year, float* sensor_words) {
  const float value = static_cast<float>(year);
  if (value == 1.0f + sensor_words[1]) sensor_words[1] = value;
}
inline void apply_year_rule(MessageRecord* record) {
  apply_year_rule(record->date[0], record->sensor_words);
}

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_BLOCK_READER_H_
