/*
 * Turns each result of the block reader into report records and summary counts. A block's line
 * range raises the line count, its search line is written as decoded or given a reason, and the
 * tagged lines it consumed follow, so the records of one block start with its search line. A stop
 * of the run leaves the loop as an exception, and the block it interrupted is accounted for by a
 * separate call made afterwards.
 */
#include "explain/listing_account.h"

#include <cstring>

namespace msgdecode {
namespace {

bool carries_header_tag(const char* cells) {
  // Compares exactly six bytes and looks for no terminator, so `cells` must hold at least columns
  // 1 to 6.
  return std::memcmp(cells, kHeaderTag, 6) == 0;
}

}  // namespace

// Inlined into both callers: read_to_end's loop would cost a call per
// block otherwise.
[[gnu::always_inline]] inline bool ListingAccount::account_for_next(
    MessageReader& reader) {
  const BlockResult& result = reader.next(&record_);
  bytes_consumed_ = result.bytes_consumed;
  // Comes before the test for the end, because the last result can still hold a block that the end
  // of the listing cut off.
  account_for(result);
  if (result.outcome == BlockOutcome::kEndOfInput || writer_->failed()) {
    return false;
  }
  if (progress_ != nullptr) progress_->advance(result.bytes_consumed);
  return true;
}

void ListingAccount::read_to_end(MessageReader& reader) {
  while (account_for_next(reader)) {
  }
}

bool ListingAccount::read_next(MessageReader& reader) {
  return account_for_next(reader);
}

void ListingAccount::not_decoded(const NotDecoded& record) {
  ++summary_.not_decoded[static_cast<int>(record.reason)];
  writer_->not_decoded(record);
}

void ListingAccount::account_for(const BlockResult& result) {
  const std::int64_t first = result.first_line;
  const std::int64_t last = result.last_line;
  if (last > summary_.lines_read) summary_.lines_read = last;
  if (result.outcome == BlockOutcome::kRejection &&
      result.reason == RejectionReason::kNoHeaderTag) {
    return;  // no header line: nothing to say
  }
  // An empty range, such as first 41 and last 40, means that the input ended with no block begun.
  if (result.outcome == BlockOutcome::kEndOfInput && last < first) return;
  std::int64_t failed_line = 0;
  if (result.outcome == BlockOutcome::kMessage) {
    ++summary_.messages_decoded;
    if (list_decoded_) writer_->decoded(first, last, record_);
  } else {
    failed_line = report_search_line(result);
  }
  report_consumed(result, failed_line);
}

std::int64_t ListingAccount::report_search_line(const BlockResult& result) {
  NotDecoded record;
  record.line = result.first_line;
  record.at_line = result.last_line;
  std::int64_t failed_line = 0;
  switch (result.outcome) {
    case BlockOutcome::kMessage:
    case BlockOutcome::kStop:
      break;

    case BlockOutcome::kRejection: {
      const std::int32_t column = result.first_column;
      // Columns count from 1 and both ends are included: columns 8 to 11 give kYear and copy 4
      // bytes from cells + 7.
      record.reason = column <= 6 ? Reason::kLeadIn : Reason::kYear;
      record.first_column = column;
      record.last_column = result.last_column;
      record.found.assign(
          result.cells + column - 1,
          static_cast<std::size_t>(result.last_column - column + 1));
      // A failed line that has the header tag itself is handed back, so that it gets a record of
      // its own after this one.
      if (carries_header_tag(result.cells)) failed_line = result.last_line;
      break;
    }

    case BlockOutcome::kEndOfInput:
      record.reason = Reason::kEndOfListing;
      record.block_lines = result.block_line(result.last_line);
      break;
  }
  not_decoded(record);
  return failed_line;
}

void ListingAccount::report_consumed(const BlockResult& block,
                                     std::int64_t failed_line) {
  auto report = [&](std::int64_t line) {
    NotDecoded record;
    record.line = line;
    record.at_line = block.first_line;
    if (line == block.identifier_line) {
      record.reason = Reason::kIdentifier;
    } else {
      record.reason = Reason::kConsumed;
      record.block_lines = block.block_line(line);
    }
    not_decoded(record);
  };
  if (block.tags_found) {
    for (std::int64_t line = block.unchecked_first;
         line <= block.unchecked_last; ++line) {
      if (block.unchecked_tagged(line)) report(line);
    }
  }
  if (failed_line != 0) report(failed_line);
}

void ListingAccount::read_stopping_block(MessageReader& reader,
                                         BlockResult block,
                                         std::int64_t stop_line,
                                         TextStream* again) {
  // The stop unwound before account_for could see this block, so the line count is raised here.
  if (block.last_line > summary_.lines_read) {
    summary_.lines_read = block.last_line;
  }
  NotDecoded record;
  record.line = block.first_line;
  record.reason = Reason::kStop;
  record.at_line = stop_line;
  not_decoded(record);
  // A block that took no line unchecked needs no second reading.
  if (again == nullptr || block.unchecked_first > block.unchecked_last) return;
  reader.find_tags_from_start(again, &block);
  report_consumed(block, 0);
}

}  // namespace msgdecode
