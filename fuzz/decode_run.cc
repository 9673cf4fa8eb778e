#include "decode_run.h"

#include <cstdint>

#include "decoder/driver.h"
#include "textio/line_layout.h"

namespace msgdecode::fuzzing {
namespace {

void decode_body(void* argument) {
  char** argv = static_cast<char**>(argument);
  run_msgdecode(3, argv);
}

std::string old_table() {
  std::string table;
  for (int i = 0; i < 30; ++i) table += "old table\r\n";
  return table;
}

}  // namespace

const std::string kOldTable = old_table();

void translate_standard_layouts() {
  for (const std::int32_t label : {1001, 1002, 1003, 2001}) {
    standard_layout(label);
  }
}

DecodeOutcome decode_listing(const char* listing, std::size_t size) {
  static std::string input = temp_path("listing.txt");
  static std::string output = temp_path("table.txt");
  write_whole_file(input, listing, size);
  write_whole_file(output, kOldTable.data(), kOldTable.size());
  char program[] = "msgdecode";
  char* argv[] = {program, input.data(), output.data(), nullptr};

  DecodeOutcome outcome;
  outcome.end = run_to_end(decode_body, argv);
  if (!outcome.end.ended) fail("the program's run came back");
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
  outcome.table = read_whole_file(output);
  return outcome;
}

}  // namespace msgdecode::fuzzing
