// The account of a listing: msgdecode's own block reader run over the
// listing call by call, exactly as msgdecode's main loop runs it, and what
// became of every line with the header tag in columns 1 to 6.
//
// Each result of the reader covers the lines first_line..last_line. Its
// search line is decoded, rejected for the reason the reader gives, or cut
// off by the end of the listing; every other line of the range that carries
// the header tag was consumed by that block, as one of its lines 2 to 5 or
// by the free-form read of a header line with no identifier: the failed line
// of a rejection, or one of the lines the reader took without a check, whose
// tags it finds when asked to (MessageReader::find_tags).
#ifndef MSGDECODE_EXPLAIN_LISTING_ACCOUNT_H_
#define MSGDECODE_EXPLAIN_LISTING_ACCOUNT_H_

#include <cstdint>

#include "decoder/block_reader.h"
#include "explain/progress.h"
#include "explain/report.h"
#include "runtime/run.h"
#include "textio/text_stream.h"

namespace msgdecode {

class ListingAccount {
 public:
  // Records go to `writer`; decoded messages only when list_decoded is set.
  // `progress` may be nullptr.
  ListingAccount(ReportWriter* writer, bool list_decoded, Progress* progress)
      : writer_(writer), list_decoded_(list_decoded), progress_(progress) {}

  // Reads the listing through `reader` (asked to find the tags of unchecked
  // lines) to its end. A stop of the run unwinds through here (RunEnded).
  void read_to_end(MessageReader& reader);
  // One block of the listing and its records: false once the listing has
  // ended (or the report cannot be written). read_to_end repeats it.
  bool read_next(MessageReader& reader);

  // After a stop at `stop_line`: reports the stopping block's header line,
  // then the lines with the header tag that it consumed before the stop
  // (`block`, from reader.stopped). Those can only be lines the
  // block read without a check, which the stopped run can no longer read
  // again: `again` is a new stream of the same listing, at its start, in a
  // run of its own, or nullptr when the listing cannot be read a second
  // time (a pipe); they go unreported then. A system failure of that read
  // unwinds through here (RunEnded of the run of `again`).
  void read_stopping_block(MessageReader& reader, BlockResult block,
                           std::int64_t stop_line, TextStream* again);

  // Lines, messages and reasons counted so far.
  Summary& summary() { return summary_; }
  // The reader's count of the listing bytes consumed by the blocks read so
  // far (BlockResult::bytes_consumed of the last).
  std::int64_t bytes_consumed() const { return bytes_consumed_; }

 private:
  bool account_for_next(MessageReader& reader);
  void account_for(const BlockResult& result);
  // Reports the search line of a block that gave no message; gives its
  // failed line when that carries the header tag (the block consumed it),
  // otherwise 0.
  std::int64_t report_search_line(const BlockResult& result);
  // Reports the lines with the header tag that the block consumed: its
  // tagged unchecked lines, then `failed_line` when it is not 0.
  void report_consumed(const BlockResult& block, std::int64_t failed_line);
  void not_decoded(const NotDecoded& record);

  ReportWriter* writer_;
  bool list_decoded_;
  Progress* progress_;
  Summary summary_;
  std::int64_t bytes_consumed_ = 0;
  MessageRecord record_;
};

}  // namespace msgdecode

#endif  // MSGDECODE_EXPLAIN_LISTING_ACCOUNT_H_
