// The account of a listing: msgdecode's own block reader run over the
// listing call by call, exactly as msgdecode's main loop runs it, and what
// became of every line with the header tag in columns 1 to 6.
//
// Each call of read_next_message consumes the lines first_line..last_line.
// Its search line is decoded, rejected for the reason the reader gives, or
// cut off by the end of the listing; every other line of the range that
// carries the header tag was consumed by that block, as one of its lines 2
// to 5 or by the free-form read of a header line with no identifier. The
// reader's results name the failed line and its columns 1 to 8; the lines a
// block read without a check (its fourth and fifth lines, and the lines its
// header's free-form read went on into) are read again through the same
// check-cell read, after stepping back over them.
#ifndef MSGDECODE_EXPLAIN_LISTING_ACCOUNT_H_
#define MSGDECODE_EXPLAIN_LISTING_ACCOUNT_H_

#include <cstdint>

#include "decoder/block_reader.h"
#include "explain/progress.h"
#include "explain/report.h"
#include "runtime/run.h"

namespace msgdecode {

class ListingAccount {
 public:
  // Records go to `writer`; decoded messages only when list_decoded is set.
  // `progress` may be nullptr.
  ListingAccount(ReportWriter* writer, bool list_decoded, Progress* progress)
      : writer_(writer), list_decoded_(list_decoded), progress_(progress) {}

  // Reads the listing connected as `input` to its end. A stop of the run
  // unwinds through here (RunEnded), leaving search_line() at the first
  // line of the block in which it happened.
  void read_to_end(Connection* input);
  // One call of the block reader and its records: false once the listing
  // has ended (or the report cannot be written). read_to_end repeats it.
  bool read_next(Connection* input);

  // After a stop at `stop_line` (a line of the block at search_line()):
  // reports the block's header line, then the lines with the header tag
  // that the block consumed before the stop. Those can only be lines the
  // block read without a check, which the stopped run can no longer read
  // again: `again` is a new connection of the same listing, at its start,
  // in a run of its own, or nullptr when the listing cannot be read a
  // second time (a pipe); they go unreported then. A stop inside the
  // header line's free-form read unwinds through here once more (RunEnded
  // of the run of `again`); the block consumed no such line then.
  void read_stopping_block(Connection* again, std::int64_t stop_line);

  // The first line of the block read last or being read.
  std::int64_t search_line() const { return search_line_; }
  // Lines, messages and reasons counted so far.
  Summary& summary() { return summary_; }
  // The record of the message decoded last: its sensor words.
  const MessageRecord& record() const { return record_; }

 private:
  void account_for(Connection* input, const BlockResult& result);
  // Reports the lines with the header tag that the block at first_line
  // consumed, `count` of them at `lines`.
  void report_consumed(const std::int64_t* lines, int count,
                       std::int64_t first_line, std::int64_t identifier_line);
  void not_decoded(const NotDecoded& record);

  ReportWriter* writer_;
  bool list_decoded_;
  Progress* progress_;
  std::int64_t search_line_ = 1;
  Summary summary_;
  MessageRecord record_;
};

}  // namespace msgdecode

#endif  // MSGDECODE_EXPLAIN_LISTING_ACCOUNT_H_
