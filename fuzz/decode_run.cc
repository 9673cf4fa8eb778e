#include "decode_run.h"

#include <vector>

#include "decoder/driver.h"

namespace msgdecode::fuzzing {
namespace {

std::string old_table() {
  std::string table;
  for (int i = 0; i < 30; ++i) table += "old table\r\n";
  return table;
}

}  // namespace

const std::string kOldTable = old_table();

DecodeOutcome decode_listing(const char* listing, std::size_t size) {
  const std::vector<std::string> arguments = {temp_path("listing.txt"),
                                              temp_path("table.txt")};
  write_whole_file(arguments[0], listing, size);
  write_whole_file(arguments[1], kOldTable.data(), kOldTable.size());

  DecodeOutcome outcome;
  {
    CapturedRun captured;
    outcome.end.status = run_msgdecode(captured.run, arguments) & 0xFF;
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

}  // namespace msgdecode::fuzzing
