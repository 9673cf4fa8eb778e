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
ReadResult read_check_cells(Connection* input, char* cells, int count) {
  const ReadTarget target = character_values(cells, count);
  return read_through_layout(input, kCheckCellsLayout, &target, 1);
}

// Reads a continuation line's four sensor words through layout 1003.
ReadResult read_continuation_line(Connection* input, float* words) {
  const ReadTarget target = real_values(words, 4);
  return read_through_layout(input, kContinuationLayout, &target, 1);
}

// The listing ended: the last line that exists is the one before the line
// the failed fetch counted.
void end_of_input(const Connection* input, BlockResult* result) {
  result->outcome = BlockOutcome::kEndOfInput;
  result->last_line = input->line_count - 1;
}

// The line just read failed its check.
void reject(const Connection* input, RejectionReason reason, const char* cells,
            BlockResult* result) {
  result->outcome = BlockOutcome::kRejection;
  result->reason = reason;
  result->last_line = input->line_count;
  std::memcpy(result->cells, cells, sizeof result->cells);
}

}  // namespace

BlockResult read_next_message(Connection* input, MessageRecord* record) {
  BlockResult result;
  if (scan_block(input, record, &result)) return result;
  return read_block_by_statements(input, record);
}

BlockResult read_block_by_statements(Connection* input, MessageRecord* record) {
  BlockResult result;
  result.first_line = input->line_count + 1;
  char cells[kCheckCells];

  // The search line must carry the header tag, and the three lines after it
  // the blank lead-in; a line that fails is consumed by the rejection.
  if (read_check_cells(input, cells, kCheckCells) == ReadResult::kEndOfInput) {
    end_of_input(input, &result);
    return result;
  }
  if (std::memcmp(cells, kHeaderTag, 6) != 0) {
    reject(input, RejectionReason::kNoHeaderTag, cells, &result);
    return result;
  }
  for (int line = 1; line <= 3; ++line) {
    if (read_check_cells(input, cells, kCheckCells) ==
        ReadResult::kEndOfInput) {
      end_of_input(input, &result);
      return result;
    }
    if (!blank_lead_in(cells)) {
      reject(input, RejectionReason::kNoBlankLeadIn, cells, &result);
      return result;
    }
  }
  for (int line = 1; line <= 4; ++line) step_back(input);

  // The header line's first whole number is the tag's 1463; the second is
  // the header identifier, left as it was when the line gives none.
  std::int32_t tag_number = 0;
  std::int32_t* const numbers[2] = {&tag_number, &record->header_identifier};
  if (read_integers_free_form(input, numbers, 2) & 2u) {
    result.identifier_line = input->line_count;
  }

  // The date line: six blanks and a year beginning with "20".
  if (read_check_cells(input, cells, 8) == ReadResult::kEndOfInput) {
    end_of_input(input, &result);
    return result;
  }
  if (!blank_lead_in(cells) || cells[6] != '2' || cells[7] != '0') {
    reject(input, RejectionReason::kNoYearPrefix, cells, &result);
    return result;
  }
  step_back(input);
  const ReadTarget date_targets[2] = {integer_values(record->date, kDateFields),
                                      real_values(record->sensor_words, 4)};
  if (read_through_layout(input, kDateLineLayout, date_targets, 2) ==
      ReadResult::kEndOfInput) {
    end_of_input(input, &result);
    return result;
  }

  apply_year_rule(record);

  // Columns 7 and 8 are read only for the rejection record.
  if (read_check_cells(input, cells, 8) == ReadResult::kEndOfInput) {
    end_of_input(input, &result);
    return result;
  }
  if (!blank_lead_in(cells)) {
    reject(input, RejectionReason::kNoBlankLeadIn, cells, &result);
    return result;
  }
  step_back(input);

  for (int line = 0; line < 3; ++line) {
    if (read_continuation_line(input, record->sensor_words + 4 + 4 * line) ==
        ReadResult::kEndOfInput) {
      end_of_input(input, &result);
      return result;
    }
  }
  result.outcome = BlockOutcome::kMessage;
  result.last_line = input->line_count;
  return result;
}

}  // namespace msgdecode
