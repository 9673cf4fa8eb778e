#include "decoder/block_reader.h"

#include <cstring>

#include "decoder/block_scan.h"
#include "decoder/layouts.h"
#include "runtime/exact_float.h"
#include "runtime/run.h"
#include "textio/read_statement.h"

namespace msgdecode {
namespace {

constexpr int kCheckCells = 20;

bool blank_lead_in(const char* cells) {
  return std::memcmp(cells, "      ", 6) == 0;
}

// Reads the next line through layout 1001 into the first `count` check
// cells, one column each.
ReadResult read_check_cells(TextStream* input, ListingLayouts& layouts,
                            char* cells, int count) {
  const ReadTarget target = character_values(cells, count);
  return read_through_layout(input, layouts[ListingLayout::kCheckCells],
                             &target, 1);
}

// Reads a continuation line's four sensor words through layout 1003.
ReadResult read_continuation_line(TextStream* input, ListingLayouts& layouts,
                                  float* words) {
  const ReadTarget target = real_values(words, 4);
  return read_through_layout(input, layouts[ListingLayout::kContinuation],
                             &target, 1);
}

// The listing ended: the last line that exists is the one before the line
// the failed fetch counted.
void end_of_input(const TextStream* input, BlockResult* result) {
  result->outcome = BlockOutcome::kEndOfInput;
  result->last_line = input->lines_read() - 1;
}

// The line just read failed its check.
void reject(const TextStream* input, RejectionReason reason, const char* cells,
            BlockResult* result) {
  result->outcome = BlockOutcome::kRejection;
  result->reason = reason;
  result->last_line = input->lines_read();
  std::memcpy(result->cells, cells, sizeof result->cells);
  set_failed_columns(result);
}

// Reads the check cells of the lines from the stream's position on, `count`
// of them, the first being line `first`, and notes the tags of those in
// block's unchecked range.
void read_tags(TextStream* input, ListingLayouts& layouts, std::int64_t first,
               std::int64_t count, BlockResult* block) {
  for (std::int64_t k = 0; k < count; ++k) {
    const std::int64_t line = first + k;
    char cells[6];
    if (read_check_cells(input, layouts, cells, 6) != ReadResult::kDone) {
      return;
    }
    if (line >= block->unchecked_first && line <= block->unchecked_last &&
        std::memcmp(cells, kHeaderTag, 6) == 0) {
      block->unchecked_tags = static_cast<std::uint8_t>(
          block->unchecked_tags | 1u << (line - block->unchecked_first));
    }
  }
}

// The block's unchecked lines are stepped back over and read again through
// the check cells, up to where the reader left the stream. After the end of
// the listing the first step back only clears it.
void find_unchecked_tags(TextStream* input, ListingLayouts& layouts,
                         BlockResult* result) {
  result->tags_found = true;
  if (result->unchecked_first > result->unchecked_last) return;
  const std::int64_t lines = result->last_line - result->unchecked_first + 1;
  if (result->outcome == BlockOutcome::kEndOfInput) step_back(input);
  for (std::int64_t k = 0; k < lines; ++k) step_back(input);
  read_tags(input, layouts, result->unchecked_first, lines, result);
}

// The statements' read of one block, filling *result as it goes.
void read_block(TextStream* input, ListingLayouts& layouts,
                MessageRecord* record, BlockResult* result);

// The facts that every result of the statements carries beside the ones
// its path set (the one pass sets them itself).
void finish(const TextStream* input, BlockResult* result) {
  if (result->identifier_line == 0) {
    result->identifier_line = result->first_line;
  }
  result->unchecked_first = result->identifier_line > result->first_line + 4
                                ? result->identifier_line
                                : result->first_line + 4;
  result->unchecked_last = result->outcome == BlockOutcome::kRejection
                               ? result->last_line - 1
                               : result->last_line;
  result->bytes_consumed = input->position();
}

}  // namespace

void set_failed_columns(BlockResult* result) {
  const char* cells = result->cells;
  if (result->reason == RejectionReason::kNoHeaderTag) {
    result->first_column = 1;
    result->last_column = 6;
    return;
  }
  for (std::int32_t column = 1; column <= 6; ++column) {
    if (cells[column - 1] != ' ') {
      result->first_column = result->last_column = column;
      return;
    }
  }
  result->first_column = 7;
  result->last_column = 8;
}

BlockResult read_next_message(TextStream* input, ListingLayouts& layouts,
                              MessageRecord* record) {
  BlockResult result;
  if (!scan_block(input, layouts, record, &result)) {
    read_block_by_statements(input, layouts, record, &result);
  }
  return result;
}

void MessageReader::find_tags_of_result() {
  find_unchecked_tags(input_, *layouts_, &result_);
}

BlockResult MessageReader::stopped(const RunEnded& stop) const {
  BlockResult block = result_;
  block.outcome = BlockOutcome::kStop;
  const bool header_read = block.identifier_line != 0;
  if (!header_read) block.identifier_line = block.first_line;
  const std::int64_t line = stop.place.line;
  const std::int64_t read_ahead = block.first_line + 3;
  block.last_line = line > read_ahead ? line : read_ahead;
  block.unchecked_first = block.identifier_line > block.first_line + 4
                              ? block.identifier_line
                              : block.first_line + 4;
  block.unchecked_last = header_read && line > 0 ? line : -1;
  block.tags_found = false;
  return block;
}

void MessageReader::find_tags_from_start(TextStream* again,
                                         BlockResult* block) {
  block->tags_found = true;
  if (block->unchecked_first > block->unchecked_last) return;
  read_tags(again, *layouts_, 1, block->unchecked_last, block);
}

BlockResult read_block_by_statements(TextStream* input, ListingLayouts& layouts,
                                     MessageRecord* record) {
  BlockResult result;
  read_block_by_statements(input, layouts, record, &result);
  return result;
}

void read_block_by_statements(TextStream* input, ListingLayouts& layouts,
                              MessageRecord* record, BlockResult* result) {
  read_block(input, layouts, record, result);
  finish(input, result);
}

namespace {

// The search line must carry the header tag, and the three lines after it
// the blank lead-in; a line that fails is consumed by the rejection. True
// when all four pass, the stream then stepped back to the search line.
bool check_lead_in(TextStream* input, ListingLayouts& layouts,
                   BlockResult* result) {
  char cells[kCheckCells];
  if (read_check_cells(input, layouts, cells, kCheckCells) ==
      ReadResult::kEndOfInput) {
    end_of_input(input, result);
    return false;
  }
  if (std::memcmp(cells, kHeaderTag, 6) != 0) {
    reject(input, RejectionReason::kNoHeaderTag, cells, result);
    return false;
  }
  for (int line = 1; line <= 3; ++line) {
    if (read_check_cells(input, layouts, cells, kCheckCells) ==
        ReadResult::kEndOfInput) {
      end_of_input(input, result);
      return false;
    }
    if (!blank_lead_in(cells)) {
      reject(input, RejectionReason::kNoBlankLeadIn, cells, result);
      return false;
    }
  }
  for (int line = 1; line <= 4; ++line) step_back(input);
  return true;
}

// The date line, after the header line's numbers: six blanks and a year
// beginning with "20", then its values and the year rule. True when it
// was read.
bool read_date_line(TextStream* input, ListingLayouts& layouts,
                    MessageRecord* record, BlockResult* result) {
  char cells[8];
  if (read_check_cells(input, layouts, cells, 8) == ReadResult::kEndOfInput) {
    end_of_input(input, result);
    return false;
  }
  if (!blank_lead_in(cells) || cells[6] != '2' || cells[7] != '0') {
    reject(input, RejectionReason::kNoYearPrefix, cells, result);
    return false;
  }
  step_back(input);
  const ReadTarget date_targets[2] = {integer_values(record->date, kDateFields),
                                      real_values(record->sensor_words, 4)};
  if (read_through_layout(input, layouts[ListingLayout::kDateLine],
                          date_targets, 2) == ReadResult::kEndOfInput) {
    end_of_input(input, result);
    return false;
  }
  apply_year_rule(record);
  return true;
}

// The three continuation lines, the first checked for its blank lead-in
// (its columns 7 and 8 are read only for the rejection record).
void read_continuation_lines(TextStream* input, ListingLayouts& layouts,
                             MessageRecord* record, BlockResult* result) {
  char cells[8];
  if (read_check_cells(input, layouts, cells, 8) == ReadResult::kEndOfInput) {
    end_of_input(input, result);
    return;
  }
  if (!blank_lead_in(cells)) {
    reject(input, RejectionReason::kNoBlankLeadIn, cells, result);
    return;
  }
  step_back(input);
  for (int line = 0; line < 3; ++line) {
    if (read_continuation_line(input, layouts,
                               record->sensor_words + 4 + 4 * line) ==
        ReadResult::kEndOfInput) {
      end_of_input(input, result);
      return;
    }
  }
  result->outcome = BlockOutcome::kMessage;
  result->last_line = input->lines_read();
}

void read_block(TextStream* input, ListingLayouts& layouts,
                MessageRecord* record, BlockResult* result) {
  result->first_line = input->lines_read() + 1;
  result->identifier_line = 0;
  result->identifier_given = false;
  if (!check_lead_in(input, layouts, result)) return;
  // The header line's first whole number is the tag's 1463; the second is
  // the header identifier, left as it was when the line gives none.
  std::int32_t tag_number = 0;
  std::int32_t* const numbers[2] = {&tag_number, &record->header_identifier};
  result->identifier_given =
      (read_integers_free_form(input, numbers, 2) & 2u) != 0;
  result->identifier_line = input->lines_read();
  if (!read_date_line(input, layouts, record, result)) return;
  read_continuation_lines(input, layouts, record, result);
}

}  // namespace

}  // namespace msgdecode
