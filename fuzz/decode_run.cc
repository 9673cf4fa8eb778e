#include "decode_run.h"

#include <vector>

#include "decoder/block_reader.h"
#include "decoder/decoded_line.h"
#include "decoder/driver.h"
#include "decoder/parallel_decode.h"
#include "decoder/sensor_word.h"
#include "runtime/connections.h"

namespace msgdecode::fuzzing {
namespace {

std::string old_table() {
  std::string table;
  for (int i = 0; i < 30; ++i) table += "old table\r\n";
  return table;
}

// The driver's loop (run_msgdecode) with the plain statements.
int run_by_statements(Run& run, const std::vector<std::string>& arguments) {
  try {
    Connection* input =
        connect_stream(run, 1, arguments[0].data(),
                       static_cast<std::int32_t>(arguments[0].size()));
    Connection* output =
        connect_stream(run, 2, arguments[1].data(),
                       static_cast<std::int32_t>(arguments[1].size()));
    MessageRecord record;
    float decoded[kSensorWords];
    for (;;) {
      const BlockOutcome outcome =
          read_block_by_statements(input, &record).outcome;
      if (outcome == BlockOutcome::kEndOfInput) break;
      if (outcome != BlockOutcome::kMessage) continue;
      for (int i = 0; i < kSensorWords; ++i) {
        decoded[i] = decode_sensor_word(record.sensor_words[i]);
      }
      write_decoded_line_by_statement(output, record, decoded);
    }
    end_run(run);
  } catch (const RunEnded& ended) {
    return ended.status;
  }
  return 0;
}

DecodeOutcome decode(const char* listing, std::size_t size,
                     int (*program)(Run&, const std::vector<std::string>&)) {
  const std::vector<std::string> arguments = {temp_path("listing.txt"),
                                              temp_path("table.txt")};
  write_whole_file(arguments[0], listing, size);
  write_whole_file(arguments[1], kOldTable.data(), kOldTable.size());

  DecodeOutcome outcome;
  {
    CapturedRun captured;
    outcome.end.status = program(captured.run, arguments) & 0xFF;
    outcome.end.ended = true;
    outcome.end.err = captured.err;
  }
  if (outcome.end.status == 0) {
    if (!outcome.end.err.empty()) {
      fail("diagnostic with status 0", outcome.end.err);
    }
  } else if (outcome.end.status == 255) {
    parse_diagnostic(outcome.end.err);
  } else {
    fail("exit status other than 0 and 255",
         std::to_string(outcome.end.status));
  }
  outcome.table = read_whole_file(arguments[1]);
  return outcome;
}

}  // namespace

const std::string kOldTable = old_table();

DecodeOutcome decode_listing(const char* listing, std::size_t size) {
  set_parallel_test_setting({0, 1});
  DecodeOutcome outcome = decode(listing, size, run_msgdecode);
  set_parallel_test_setting({});
  return outcome;
}

DecodeOutcome decode_listing_threaded(const char* listing, std::size_t size,
                                      std::int64_t chunk_bytes) {
  set_parallel_test_setting({chunk_bytes, 4});
  DecodeOutcome outcome = decode(listing, size, run_msgdecode);
  set_parallel_test_setting({});
  return outcome;
}

DecodeOutcome decode_listing_by_statements(const char* listing,
                                           std::size_t size) {
  return decode(listing, size, run_by_statements);
}

}  // namespace msgdecode::fuzzing
