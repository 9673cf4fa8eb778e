// Fuzzes the whole program with one failing call of the platform layer.
//
// Input: byte 0 picks the kind of call (open, create, size, read, write,
// seek, cut, close, allocation, ...), byte 1 which call of that kind fails
// (0 for the first), byte 2 the error it fails with; the rest is the
// listing. Invariants:
// - the run ends with status 0 only if the failing call was never made or
//   was one the program gets over (a probe, a refused open for writing
//   retried for reading only, a doubled line buffer retried at the exact
//   size); otherwise it ends with a well-formed diagnostic of status 255;
// - a system failure names the text of the injected error; the run-time
//   diagnostics are those of the listing, "Buffer allocation failed" for a
//   failed allocation and "File not open for write" for a refused open;
// - no byte reaches the decoded table once the diagnostic has begun, and
//   the decoded table holds whole decoded lines, or, after a failed write,
//   whole lines and the head of a torn one;
// - the same run with worker threads (a chunk edge every 7 bytes) and the
//   same failing call of the main thread gives the same status, diagnostic
//   and table, also when every worker call of that kind fails from the
//   same count on: a worker's failure costs only speed.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "decode_run.h"
#include "decoder/parallel_decode.h"
#include "runtime/diagnostics.h"
#include "runtime/platform.h"
#include "runtime/platform_posix.h"

namespace msgdecode::fuzzing {
namespace {

constexpr int kErrors[] = {EACCES, ENOSPC, EIO,    ENOENT,       EROFS,  EMFILE,
                           EPIPE,  ESPIPE, EISDIR, ENAMETOOLONG, EDQUOT, EFBIG,
                           EINVAL, EBADF,  ENOMEM, EPERM};
constexpr int kCallKinds = static_cast<int>(PlatformCall::kThread) + 1;

PlatformCall g_failing_call = PlatformCall::kOpen;
int g_calls_left = 0;    // calls of that kind still to pass before the failure
SystemCode g_error = 0;  // the system code of an errno value of kErrors
bool g_fired = false;

SystemCode fail_one_call(PlatformCall call) {
  if ((call == PlatformCall::kWrite || call == PlatformCall::kSetEnd) &&
      diagnostic_written()) {
    fail("the decoded table was written after the diagnostic");
  }
  if (call != g_failing_call || g_fired) return 0;
  if (g_calls_left-- > 0) return 0;
  g_fired = true;
  return g_error;
}

// The workers' calls of the failing kind fail from this count on; they may
// come from several threads at once.
std::atomic<int> g_worker_calls{0};
int g_worker_first_failure = 0;

SystemCode fail_worker_calls(PlatformCall call) {
  if (call != g_failing_call) return 0;
  return g_worker_calls++ >= g_worker_first_failure ? g_error : 0;
}

// A failure of these calls may be got over without a diagnostic.
bool may_be_got_over(PlatformCall call) {
  return call == PlatformCall::kProbe || call == PlatformCall::kOpen ||
         call == PlatformCall::kKind || call == PlatformCall::kAllocate;
}

}  // namespace
}  // namespace msgdecode::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace msgdecode;
  using namespace msgdecode::fuzzing;
  if (size < 3) return 0;
  g_failing_call = static_cast<PlatformCall>(data[0] % kCallKinds);
  g_calls_left = data[1];
  g_error = system_code_for_errno(
      kErrors[data[2] % (sizeof kErrors / sizeof kErrors[0])]);
  g_fired = false;
  set_platform_fault_hook(fail_one_call);
  const DecodeOutcome outcome =
      decode_listing(reinterpret_cast<const char*>(data) + 3, size - 3);
  set_platform_fault_hook(nullptr);
  const bool fired_once = g_fired;

  g_calls_left = data[1];
  g_fired = false;
  g_worker_calls = 0;
  g_worker_first_failure = data[1];
  set_platform_fault_hook(fail_one_call);
  set_worker_fault_hook(fail_worker_calls);
  const DecodeOutcome threaded = decode_listing_threaded(
      reinterpret_cast<const char*>(data) + 3, size - 3, 7);
  set_platform_fault_hook(nullptr);
  set_worker_fault_hook(nullptr);
  if (threaded.end.status != outcome.end.status ||
      threaded.end.err != outcome.end.err || threaded.table != outcome.table ||
      g_fired != fired_once) {
    fail("the threaded run ends otherwise",
         outcome.end.err + " / " + threaded.end.err);
  }
  g_fired = fired_once;

  const bool fired = g_fired && g_failing_call != PlatformCall::kKind;
  if (outcome.end.status == 0) {
    if (fired && !may_be_got_over(g_failing_call)) {
      fail("a failed call was passed over", outcome.end.err);
    }
  } else {
    const Diagnostic d = parse_diagnostic(outcome.end.err);
    bool expected;
    if (d.runtime) {
      expected = d.message == "Illegal character in numeric input" ||
                 d.message == "Attempt to read past end of file" ||
                 (fired && g_failing_call == PlatformCall::kAllocate &&
                  d.message == "Buffer allocation failed") ||
                 (fired && g_failing_call == PlatformCall::kOpen &&
                  d.message == "File not open for write");
    } else {
      expected = fired && g_failing_call != PlatformCall::kAllocate &&
                 d.message == failure_message(g_error);
    }
    if (!expected) fail("unexpected diagnostic", outcome.end.err);
  }
  // A failed cut (or a failed size query before it) leaves the old table's
  // tail behind the new lines.
  const bool cut_failed = fired && (g_failing_call == PlatformCall::kSetEnd ||
                                    g_failing_call == PlatformCall::kSize);
  if (outcome.table != kOldTable && !cut_failed) {
    check_decoded_table(outcome.table,
                        fired && g_failing_call == PlatformCall::kWrite);
  }
  return 0;
}
