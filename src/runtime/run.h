// A run: everything one decoding owns, made by the driver and passed down
// (each connection points back at it; nothing of it is global). It ends by
// end_run (files closed, status 0), fatal_diagnostic (files closed, the
// diagnostic to the sink, RunEnded thrown to the one catch) or stop_run (a
// signal or a caller's cancel: the same path without a diagnostic).
#ifndef MSGDECODE_RUNTIME_RUN_H_
#define MSGDECODE_RUNTIME_RUN_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/connection_table.h"
#include "runtime/diagnostics.h"
#include "runtime/platform.h"

namespace msgdecode {

// Where in the listing a stop was met: the line (the input stream's line
// count) and the columns, counted from 1, of the field or item that could
// not be converted; for the end of the listing met inside a header line's
// numbers, the last line there is and no columns (0). All 0 for a stop that
// no line of the listing decided (a system failure, no memory).
struct StopPlace {
  std::int64_t line = 0;
  std::int32_t first_column = 0;
  std::int32_t last_column = 0;
};

// Thrown by fatal_diagnostic once the run is over, every connection closed
// and the diagnostic given to the sink; it carries what the diagnostic
// says, so that a caller needs none of its bytes (a sink may keep none). A
// conversion failure in line 12, columns 29-39, of the listing:
//   {status -1, code 10016, system_failure false,
//    message "Illegal character in numeric input", operation kRead,
//    unit 1, place {12, 29, 39}, system_error 0}
// A table on a full disk: {-1, 112, true,
//   "There is not enough space on the disk.", kWrite, 2, {}, ENOSPC (28 on
//   Linux)}.
struct RunEnded {
  int status = -1;        // the exit status: -1, seen as 255 on POSIX
  std::int32_t code = 0;  // the failure code (diagnostics.h, platform.h)
  // The diagnostic is a system failure's ("? System Error:"): the code is
  // the system's; false for a run-time failure and for a stop from
  // outside, which is no failure.
  bool system_failure = false;
  // The diagnostic's message line as it was written, without "? " and its
  // line end: "Access Denied.", "Bad file specification", the operating
  // system's own text for an errno with no row ("Input/output error"); ""
  // for a code whose row is empty and for a stop from outside. Held in the
  // object itself, so that throwing it asks for no memory.
  char message[kFailureMessageSize] = {};
  // The operation line of the diagnostic: kNone when it has none (a
  // failure while the connections were closed).
  Operation operation = Operation::kNone;
  // The connection the operation worked on; 0 with no operation.
  std::int32_t unit = 0;
  StopPlace place;
  // The operating system's own error number when a system call failed
  // (last_system_error); 0 for a run-time failure.
  std::int32_t system_error = 0;

  // Set when the run was stopped from outside (stop_run): the cause its stop
  // check gave (for the programs, the number of the signal caught); 0 for
  // every other end, whose diagnostic was given to the sink.
  std::int32_t stopped_by = 0;
};

// Asks whether a run is to stop from outside: 0 to go on, otherwise the
// cause of the stop (a signal's number, say). Consulted before each read of
// the listing, at each message step and when a wait of the platform layer
// is interrupted; it must be cheap and safe to call from the run's thread.
using StopCheck = std::int32_t (*)(void* context);

// The default diagnostic sink: the bytes go to the standard error stream.
void standard_error_sink(void* context, const char* bytes, std::size_t length);

// A test setting of the threaded decoding (decoder/parallel_decode):
// chunk_bytes > 0 puts a nominal chunk edge every chunk_bytes bytes and
// decodes every non-empty disk listing with threads (1 gives a chunk edge at
// every line start and every byte); threads > 0 stands for the program's
// rule when the run asks for none. Zeros give the program's own settings.
//   {1, 4}: four threads, an edge at every byte of a 10-byte listing
struct ParallelTestSetting {
  std::int64_t chunk_bytes = 0;
  std::int32_t threads = 0;
};

struct Run {
  Run() = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The connection table, in connection order. A run ended by end_run or
  // fatal_diagnostic holds no connection any more; the files of one dropped
  // before its end are closed with it, without writing their held bytes.
  ConnectionTable connections;

  // The operation under way and the connection number it works on.
  Operation operation = Operation::kNone;
  std::int32_t operation_number = 0;
  // Set while close_all_streams runs: a failure then names no operation.
  bool closing = false;

  // A connection to a file that does not exist creates it empty. A program
  // that must create no file (msgdecode-explain) clears this: connecting
  // then fails with the system's code for the missing file.
  bool create_missing_files = true;

  // A program's file names come from its command line, whose rule drops
  // their leading and trailing blanks. A caller that names its files itself
  // (the library) sets this: a name is then opened exactly as given, and
  // only an empty one is a bad file specification.
  bool names_as_given = false;

  // Called with the listing's connection (connection 1) as soon as
  // decode_listing has connected it, before any byte is read through it,
  // with listing_connected_context: the library turns a compressed listing
  // into a supplied source of its text there. The programs set none.
  void (*listing_connected)(Connection* listing, void* context) = nullptr;
  void* listing_connected_context = nullptr;
  // Called first when the run closes its connections (close_all_streams),
  // with before_closing_context: a threaded decoding's reader of the listing
  // stops there, before the handle it reads through is closed.
  void (*before_closing)(void* context) = nullptr;
  void* before_closing_context = nullptr;

  // The tab width of input lines, read from TABSIZE at the first connection
  // (see tab_width_setting); -1 until then.
  std::int32_t tab_width = -1;

  // The threads that decode a large disk listing: 0 for the program's rule
  // (MSGDECODE_THREADS, otherwise the usable processors), n >= 1 that many
  // (1 is the single-threaded run).
  std::int32_t threads = 0;
  // What a test asks of the threaded decoding; the programs leave it at
  // zeros.
  ParallelTestSetting parallel_test;

  // Where diagnostic bytes go.
  DiagnosticSink diagnostics = standard_error_sink;
  void* diagnostics_context = nullptr;

  // What may stop the run from outside (nullptr: nothing), and how the
  // waits of the platform layer learn of it while the run works: by the
  // signal alone, or also by asking the check every slice (a caller's
  // cancel, on any thread). The first cause given is kept in stopped_by.
  StopCheck stop_check = nullptr;
  void* stop_context = nullptr;
  // With a check, a flag that is 0 until there is a stop to ask it about
  // (the programs' caught stop signal): the check is then called only once
  // the flag is set. nullptr: the check is asked every time.
  const std::atomic<int>* stop_flag = nullptr;
  InterruptWake stop_wake = InterruptWake::kSignal;
  std::int32_t stopped_by = 0;
};

// Records the operation that starts now and the connection it works on.
inline void begin_operation(Run& run, Operation operation,
                            std::int32_t number) {
  run.operation = operation;
  run.operation_number = number;
}

// Closes every connection, gives the diagnostic for the failure code to the
// run's sink and throws RunEnded with the code, its kind and message line
// (the diagnostic is written from them), the operation under way,
// `place` (which the diagnostic never prints) and, for a system code, the
// system's error number. The diagnostic names the operation under way
// unless the failure was met while closing; a failure while closing ends
// the run with its own diagnostic and RunEnded instead (no place).
[[noreturn]] void fatal_diagnostic(Run& run, std::int32_t code,
                                   const StopPlace& place = {});

// The run's stop check's answer, kept once it is not 0; always 0 while the
// connections are closed (close_all_streams), so that held lines are
// written whole. Asked before every message: inline while the flag is 0.
std::int32_t ask_stop_check(Run& run);
inline std::int32_t stop_asked(Run& run) {
  if (run.stop_flag != nullptr) {
    if (run.stop_flag->load(std::memory_order_acquire) == 0) return 0;
  } else if (run.stop_check == nullptr) {
    return 0;
  }
  return ask_stop_check(run);
}

// Closes every connection as fatal_diagnostic does, writing no diagnostic,
// and throws RunEnded with stopped_by set (the run's cause, 1 when it has
// none) and the operation under way.
[[noreturn]] void stop_run(Run& run);

// Ends the run by stop_run when its stop check asks it to stop.
inline void check_stop(Run& run) {
  if (stop_asked(run) != 0) stop_run(run);
}

// Holds the run's stop check as the current thread's interrupt check for
// its lifetime (nothing when the run has none): a wait of the platform layer
// interrupted while the run asks to stop fails with kInterrupted, which
// ends the run by stop_run. Made where a run's work starts on a thread.
class RunInterruptCheck {
 public:
  explicit RunInterruptCheck(Run& run);
  ~RunInterruptCheck();
  RunInterruptCheck(const RunInterruptCheck&) = delete;
  RunInterruptCheck& operator=(const RunInterruptCheck&) = delete;

 private:
  bool held_ = false;
  InterruptSetting before_;
};

// Ends the run with the system failure `code` of a call on `stream`.
[[noreturn]] void system_failure(Connection* stream, SystemCode code);

// Closes every connection and returns, printing nothing; the run is over.
void end_run(Run& run);

// Closes every connection in connection order, writing each output block
// buffer's held bytes first, and empties the table. A failure ends the run
// with its diagnostic.
void close_all_streams(Run& run);

// The tab width of input lines: TABSIZE when it is a non-empty string of the
// digits 0 to 9, otherwise 8. Read once per run, at its first use.
std::int32_t tab_width_setting(Run& run);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_RUN_H_
