// Fuzzes the free-form read of whole numbers, as the header line of a
// message block is read, over a listing file.
//
// Input: byte 0 gives the number of variables (1 to 6); the rest is the
// listing. Invariants:
// - the read either fills its variables and returns, or ends the run with
//   "Attempt to read past end of file" or "Illegal character in numeric
//   input" and the operation line "? READ(UNIT=1,...";
// - a listing of nothing but digits, blanks and line feeds gives its first
//   numbers, one per variable (32-bit wrap-around), or, when it holds fewer
//   numbers than variables, "Attempt to read past end of file".
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "runtime/connections.h"
#include "textio/read_statement.h"
#include "textio/text_stream.h"

namespace msgdecode::fuzzing {
namespace {

constexpr std::int32_t kUntouched = 0x5A5A5A5A;

struct FreeFormRun {
  std::string path;
  std::int32_t count = 0;
  std::int32_t values[6] = {};
};

void free_form_body(Run& run, void* argument) {
  auto* read = static_cast<FreeFormRun*>(argument);
  TextStream input(
      connect_stream(run, 1, read->path.c_str(),
                     static_cast<std::int32_t>(read->path.size())));
  std::int32_t* variables[6];
  for (std::int32_t i = 0; i < read->count; ++i) {
    read->values[i] = kUntouched;
    variables[i] = &read->values[i];
  }
  read_integers_free_form(&input, variables, read->count);
  close_all_streams(run);
}

// The numbers of a listing of digits, blanks and line feeds only; false for
// any other listing.
bool plain_numbers(const std::string& listing,
                   std::vector<std::int32_t>* numbers) {
  bool in_number = false;
  std::uint32_t value = 0;
  for (const char c : listing) {
    if (c >= '0' && c <= '9') {
      value =
          (in_number ? value * 10u : 0u) + static_cast<std::uint32_t>(c - '0');
      in_number = true;
    } else if (c == ' ' || c == '\n') {
      if (in_number) numbers->push_back(static_cast<std::int32_t>(value));
      in_number = false;
    } else {
      return false;
    }
  }
  if (in_number) numbers->push_back(static_cast<std::int32_t>(value));
  return true;
}

}  // namespace
}  // namespace msgdecode::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace msgdecode::fuzzing;
  if (size == 0) return 0;
  FreeFormRun run;
  run.path = temp_path("listing.txt");
  run.count = 1 + data[0] % 6;
  const std::string listing(reinterpret_cast<const char*>(data) + 1, size - 1);
  write_whole_file(run.path, listing.data(), listing.size());

  const RunEnd end = run_to_end(free_form_body, &run);
  std::vector<std::int32_t> numbers;
  const bool modelled = plain_numbers(listing, &numbers);
  if (!end.ended) {
    if (!end.err.empty()) fail("diagnostic without the end of the run");
    if (modelled) {
      if (numbers.size() < static_cast<std::size_t>(run.count)) {
        fail("free-form read past the numbers of the listing");
      }
      for (std::int32_t i = 0; i < run.count; ++i) {
        if (run.values[i] != numbers[static_cast<std::size_t>(i)]) {
          fail("free-form value",
               std::to_string(i) + ": " + std::to_string(run.values[i]));
        }
      }
    }
    return 0;
  }
  if (end.status != 255) fail("free-form read ended the run normally");
  const Diagnostic d = parse_diagnostic(end.err);
  const bool past_end = d.message == "Attempt to read past end of file";
  if (!d.runtime ||
      (!past_end && d.message != "Illegal character in numeric input") ||
      d.operation != "READ" || d.unit != 1) {
    fail("unexpected diagnostic of a free-form read", end.err);
  }
  if (modelled &&
      (!past_end || numbers.size() >= static_cast<std::size_t>(run.count))) {
    fail("free-form read of plain numbers failed", end.err);
  }
  return 0;
}
