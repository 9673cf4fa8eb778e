// Fuzzes the whole program: a listing of any bytes, decoded end to end.
//
// Input: the listing. Invariants:
// - the run ends through end_run (status 0, no diagnostic) or through a
//   fatal diagnostic (status 255), and the only
//   diagnostics a listing can cause are "Illegal character in numeric
//   input" and "Attempt to read past end of file", both for
//   "? READ(UNIT=1,...";
// - the decoded table is the old table, untouched, or whole lines of 186
//   characters and CR LF, made of the characters of the decoded line only,
//   also after a diagnostic: every line completed before it is whole;
// - no byte reaches the decoded table once the diagnostic has begun;
// - the same run with the plain statements alone (no one-pass block, no
//   one-pass decoded line) gives the same status, diagnostic and table;
// - so does the run with worker threads and a chunk edge at every byte, and
//   with one every 7 bytes.
#include <cstddef>
#include <cstdint>

#include "decode_run.h"
#include "runtime/platform.h"

namespace msgdecode::fuzzing {
namespace {

SystemCode watch_writes(PlatformCall call) {
  if ((call == PlatformCall::kWrite || call == PlatformCall::kSetEnd) &&
      diagnostic_written()) {
    fail("the decoded table was written after the diagnostic");
  }
  return 0;
}

}  // namespace
}  // namespace msgdecode::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace msgdecode::fuzzing;
  msgdecode::set_platform_fault_hook(watch_writes);
  const DecodeOutcome outcome =
      decode_listing(reinterpret_cast<const char*>(data), size);
  if (outcome.end.status == 255) {
    const Diagnostic d = parse_diagnostic(outcome.end.err);
    if (!d.runtime ||
        (d.message != "Illegal character in numeric input" &&
         d.message != "Attempt to read past end of file") ||
        d.operation != "READ" || d.unit != 1) {
      fail("unexpected diagnostic for a listing", outcome.end.err);
    }
  }
  if (outcome.table != kOldTable) check_decoded_table(outcome.table, false);
  const DecodeOutcome plain =
      decode_listing_by_statements(reinterpret_cast<const char*>(data), size);
  if (plain.end.status != outcome.end.status ||
      plain.end.err != outcome.end.err) {
    fail("the plain statements end the run otherwise",
         outcome.end.err + " / " + plain.end.err);
  }
  if (plain.table != outcome.table) {
    fail("the plain statements give another table");
  }
  for (const std::int64_t chunk_bytes : {1, 7}) {
    const DecodeOutcome threaded = decode_listing_threaded(
        reinterpret_cast<const char*>(data), size, chunk_bytes);
    if (threaded.end.status != outcome.end.status ||
        threaded.end.err != outcome.end.err) {
      fail("the threaded run ends otherwise",
           outcome.end.err + " / " + threaded.end.err);
    }
    if (threaded.table != outcome.table) {
      fail("the threaded run gives another table");
    }
  }
  return 0;
}
