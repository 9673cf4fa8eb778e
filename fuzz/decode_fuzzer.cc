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
// - the same run with the listing read from a pipe (its writer delivering
//   it whole or in writes of 1, 4095 or 8193 bytes) gives the same status,
//   diagnostic and table, or, only when four consecutive lines of the
//   listing hold more than 57,344 bytes, stops stepping back beyond the
//   bytes the pipe keeps: "? System Error:" / "? Illegal seek" /
//   "? BACKSPACE(UNIT=1,...", with the old table or whole lines that begin
//   the disk run's table.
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

  // Writes of one byte only for small listings, which keeps runs fast.
  static constexpr std::size_t kChunks[4] = {0, 4095, 8193, 1};
  const std::size_t chunk = size < 4096 ? kChunks[size % 4] : kChunks[size % 3];
  const DecodeOutcome piped =
      decode_piped_listing(reinterpret_cast<const char*>(data), size, chunk);
  if (piped.end.status == outcome.end.status &&
      piped.end.err == outcome.end.err && piped.table == outcome.table) {
    return 0;
  }
  const std::size_t reach =
      longest_four_lines(reinterpret_cast<const char*>(data), size);
  if (piped.end.status != 255 || reach <= 57344) {
    fail("the piped listing decodes otherwise than the file",
         outcome.end.err + " / " + piped.end.err);
  }
  const Diagnostic d = parse_diagnostic(piped.end.err);
  if (d.runtime || d.message != "Illegal seek" || d.operation != "BACKSPACE" ||
      d.unit != 1) {
    fail("unexpected diagnostic for a piped listing", piped.end.err);
  }
  if (piped.table != kOldTable) {
    check_decoded_table(piped.table, false);
    if (outcome.table.compare(0, piped.table.size(), piped.table) != 0) {
      fail("the piped listing's table does not begin the file's");
    }
  }
  return 0;
}
