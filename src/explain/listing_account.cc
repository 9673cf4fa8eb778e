#include "explain/listing_account.h"

#include <cstring>

#include "decoder/layouts.h"
#include "textio/read_statement.h"

namespace msgdecode {
namespace {

// Columns 1 to 6 of the next line through layout 1001, as the reader's
// checks see them (tabs expanded, blanks past the end of the line). False
// at the end of the listing.
bool read_check_cells(Connection* input, char* cells) {
  const ReadTarget target = character_values(cells, 6);
  return read_through_layout(input, kCheckCellsLayout, &target, 1) ==
         ReadResult::kDone;
}

bool carries_header_tag(const char* cells) {
  return std::memcmp(cells, kHeaderTag, 6) == 0;
}

// The first of columns 1 to 6 that is not a blank, or 0.
std::int32_t first_non_blank(const char* cells) {
  for (std::int32_t column = 1; column <= 6; ++column) {
    if (cells[column - 1] != ' ') return column;
  }
  return 0;
}

// The first line of a block's range that the block may have consumed
// without a check. Its lines 2 to 4 are checked for six blanks before the
// free-form read of the header line starts, so every line up to the fourth
// after the header line is checked. The free-form read goes on into later
// lines only past lines of blanks and tabs (and one comma after an item
// that ended its line): any other character begins the item that ends the
// read, so of its lines only the last, the identifier line, can carry the
// header tag. The block's lines 2 and 3, after the identifier line, are
// checked again.
std::int64_t first_unchecked_line(std::int64_t first_line,
                                  std::int64_t identifier_line) {
  return identifier_line > first_line + 4 ? identifier_line : first_line + 4;
}

// The header line's free-form read, from the header line on; gives the
// number of its last line. It ends where it ended when the block was read,
// since it reads the same bytes.
std::int64_t free_form_read_again(Connection* input, std::int64_t first_line) {
  const std::int64_t before = input->line_count;
  std::int32_t numbers[2] = {};
  std::int32_t* const variables[2] = {&numbers[0], &numbers[1]};
  read_integers_free_form(input, variables, 2);
  return first_line + input->line_count - before - 1;
}

// Lines of one block's range that carry the header tag, in order: at most
// the five lines from the identifier line on, and the failed line.
struct TaggedLines {
  static constexpr int kMost = 6;
  std::int64_t line[kMost];
  int count = 0;
  void add(std::int64_t number) {
    if (count < kMost) line[count++] = number;
  }
};

// With the stream at the start of the header line: its free-form read, then
// the check cells of the lines after it up to last_line.
void read_from_header_line(Connection* input, std::int64_t first_line,
                           std::int64_t last_line,
                           std::int64_t* identifier_line, TaggedLines* tagged) {
  *identifier_line = free_form_read_again(input, first_line);
  const std::int64_t unchecked_first =
      first_unchecked_line(first_line, *identifier_line);
  std::int64_t line = *identifier_line + 1;
  if (unchecked_first == *identifier_line) {
    step_back(input);
    line = *identifier_line;
  }
  for (; line <= last_line; ++line) {
    char cells[6];
    if (!read_check_cells(input, cells)) return;
    if (line >= unchecked_first && carries_header_tag(cells)) {
      tagged->add(line);
    }
  }
}

// After the end of the listing the stream is read no further: it goes back
// to the header line, and its free-form read is repeated to learn where the
// block's later lines begin.
std::int64_t read_after_end(Connection* input, const BlockResult& result,
                            TaggedLines* tagged) {
  // The first step back after the end of the listing only clears it; the
  // others go back line by line.
  step_back(input);
  for (std::int64_t line = result.first_line; line <= result.last_line;
       ++line) {
    step_back(input);
  }
  std::int64_t identifier_line = 0;
  read_from_header_line(input, result.first_line, result.last_line,
                        &identifier_line, tagged);
  return identifier_line;
}

// The stream stands after the block's range: back over the unchecked lines
// and forward again to where the reader left it, their check cells read on
// the way. A rejection's failed line, the last of the range, is known from
// the result.
void read_unchecked_lines(Connection* input, const BlockResult& result,
                          std::int64_t identifier_line, TaggedLines* tagged) {
  const std::int64_t last = result.last_line;
  const std::int64_t unchecked_first =
      first_unchecked_line(result.first_line, identifier_line);
  const std::int64_t unchecked_last =
      result.outcome == BlockOutcome::kRejection ? last - 1 : last;
  if (unchecked_first > unchecked_last) return;
  for (std::int64_t line = unchecked_first; line <= last; ++line) {
    step_back(input);
  }
  for (std::int64_t line = unchecked_first; line <= last; ++line) {
    char cells[6];
    read_check_cells(input, cells);
    if (line <= unchecked_last && carries_header_tag(cells)) {
      tagged->add(line);
    }
  }
}

}  // namespace

void ListingAccount::read_to_end(Connection* input) {
  while (read_next(input)) {
  }
}

bool ListingAccount::read_next(Connection* input) {
  const BlockResult result = read_next_message(input, &record_);
  account_for(input, result);
  if (result.outcome == BlockOutcome::kEndOfInput || writer_->failed()) {
    return false;
  }
  search_line_ = result.last_line + 1;
  if (progress_ != nullptr) {
    progress_->advance(input->window_offset + input->read_position);
  }
  return true;
}

void ListingAccount::not_decoded(const NotDecoded& record) {
  ++summary_.not_decoded[static_cast<int>(record.reason)];
  writer_->not_decoded(record);
}

void ListingAccount::account_for(Connection* input, const BlockResult& result) {
  const std::int64_t first = result.first_line;
  const std::int64_t last = result.last_line;
  if (last > summary_.lines_read) summary_.lines_read = last;
  if (result.outcome == BlockOutcome::kRejection &&
      result.reason == RejectionReason::kNoHeaderTag) {
    return;  // no header line: nothing to say
  }
  if (result.outcome == BlockOutcome::kEndOfInput && last < first) return;

  NotDecoded record;
  record.line = first;
  record.at_line = last;
  // The last line of the header line's free-form read: the date line is the
  // line after it. Until that read has run, the header line itself.
  std::int64_t identifier_line = first;
  TaggedLines tagged;
  switch (result.outcome) {
    case BlockOutcome::kMessage:
      identifier_line = last - 4;
      read_unchecked_lines(input, result, identifier_line, &tagged);
      break;

    case BlockOutcome::kRejection: {
      const char* cells = result.cells;
      if (result.reason == RejectionReason::kNoYearPrefix) {
        identifier_line = last - 1;  // the failed line is the date line
      } else if (last > first + 3) {
        // Lines 2 to 4 are checked before the free-form read, the first
        // continuation line after it.
        identifier_line = last - 2;
      }
      const std::int32_t column = first_non_blank(cells);
      if (column != 0) {
        record.reason = NotDecodedReason::kLeadIn;
        record.first_column = record.last_column = column;
        record.found[0] = cells[column - 1];
      } else {
        record.reason = NotDecodedReason::kYear;
        record.first_column = 7;
        record.last_column = 8;
        record.found[0] = cells[6];
        record.found[1] = cells[7];
      }
      read_unchecked_lines(input, result, identifier_line, &tagged);
      if (last > first && carries_header_tag(cells)) {
        tagged.add(last);
      }
      break;
    }

    case BlockOutcome::kEndOfInput:
      // Ended while lines 2 to 4 were checked, or after the free-form read.
      if (last > first + 2) {
        identifier_line = read_after_end(input, result, &tagged);
      }
      record.reason = NotDecodedReason::kEndOfListing;
      record.block_lines =
          static_cast<std::int32_t>(last - identifier_line + 1);
      break;
  }

  if (result.outcome == BlockOutcome::kMessage) {
    ++summary_.messages_decoded;
    if (list_decoded_) {
      Decoded decoded;
      decoded.line = first;
      decoded.last_line = last;
      decoded.header_identifier = record_.header_identifier;
      std::memcpy(decoded.date, record_.date, sizeof decoded.date);
      writer_->decoded(decoded);
    }
  } else {
    not_decoded(record);
  }
  report_consumed(tagged.line, tagged.count, first, identifier_line);
}

void ListingAccount::report_consumed(const std::int64_t* lines, int count,
                                     std::int64_t first_line,
                                     std::int64_t identifier_line) {
  for (int i = 0; i < count; ++i) {
    NotDecoded record;
    record.line = lines[i];
    record.at_line = first_line;
    if (record.line == identifier_line) {
      record.reason = NotDecodedReason::kIdentifier;
    } else {
      record.reason = NotDecodedReason::kConsumed;
      record.block_lines =
          static_cast<std::int32_t>(record.line - identifier_line + 1);
    }
    not_decoded(record);
  }
}

void ListingAccount::read_stopping_block(Connection* again,
                                         std::int64_t stop_line) {
  const std::int64_t first = search_line_;
  // A stop comes after the block's lines 2 to 4 were read ahead.
  const std::int64_t reached = stop_line > first + 3 ? stop_line : first + 3;
  if (reached > summary_.lines_read) summary_.lines_read = reached;
  NotDecoded record;
  record.line = first;
  record.reason = NotDecodedReason::kStop;
  record.at_line = stop_line;
  not_decoded(record);
  if (again == nullptr || stop_line < first + 4) return;

  for (std::int64_t line = 1; line < first; ++line) {
    char cells[6];
    if (!read_check_cells(again, cells)) return;
  }
  std::int64_t identifier_line = 0;
  TaggedLines tagged;
  read_from_header_line(again, first, stop_line, &identifier_line, &tagged);
  report_consumed(tagged.line, tagged.count, first, identifier_line);
}

}  // namespace msgdecode
