// A run: everything one decoding owns, from the first connection to the end.
//
// The driver (or a test, or another program) makes a Run and passes it down;
// each connection points back at its run, so that routines given a
// Connection* reach it. Nothing of a run lives anywhere else, so runs share
// nothing and any number of them can be made one after another in one
// process.
//
// A run ends in one of two ways: end_run (every connection closed, nothing
// printed; the driver then returns 0) or fatal_diagnostic (every connection
// closed, then the diagnostic to the run's sink, then RunEnded{-1} thrown to
// the one place of the program that catches it).
#ifndef MSGDECODE_RUNTIME_RUN_H_
#define MSGDECODE_RUNTIME_RUN_H_

#include <cstddef>
#include <cstdint>

#include "runtime/diagnostics.h"
#include "runtime/platform.h"

namespace msgdecode {

struct Connection;  // runtime/stream.h
struct FieldList;   // textio/line_layout.h

// Thrown by fatal_diagnostic once the run is over: status -1 (the process
// exit status 255 on POSIX), with the failure code of the diagnostic and the
// operation and connection number its third line names (kNone and 0 when it
// has none), for a caller that reports the failure in its own way.
struct RunEnded {
  int status;
  std::int32_t code = 0;
  Operation operation = Operation::kNone;
  std::int32_t number = 0;
};

// The line an input statement gathers when it cannot read it in place in
// the block buffer (textio/line_input): one buffer for the whole run, grown
// in multiples of the block size.
struct GatheredLine {
  char* text = nullptr;
  std::size_t capacity = 0;
};

// The line of the write statement in progress (textio/line_output): one
// buffer for the whole run, kept from line to line and grown when a line
// needs more room.
struct OutputLine {
  Connection* stream = nullptr;
  char* text = nullptr;
  std::int32_t capacity = 0;
  std::int32_t column = 0;  // where the next field text goes
  std::int32_t length = 0;  // one past the rightmost written column
};

// Where a read statement met the failure that ends the run: the line (the
// input stream's line count) and the columns, counted from 1, of the field
// or free-form item that could not be converted; for the end of the listing
// met by a free-form read, the last line there is and no columns (0).
struct FailurePlace {
  std::int64_t line = 0;
  std::int32_t first_column = 0;
  std::int32_t last_column = 0;
};

// The layouts a run keeps translated from their first use on (textio's
// kept_layout): the program's four.
inline constexpr int kKeptLayouts = 4;

// The default diagnostic sink: the bytes go to the standard error stream.
void standard_error_sink(void* context, const char* bytes, std::size_t length);

struct Run {
  Run() = default;
  // Releases what the run still owns. A run ended by end_run or
  // fatal_diagnostic owns no connection any more; the files of one dropped
  // before its end are closed without writing their held bytes.
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The connection table, in connection order; the records are owned.
  Connection** connections = nullptr;
  std::int32_t connection_count = 0;
  std::int32_t connection_capacity = 0;

  // The operation under way and the connection number it works on.
  Operation operation = Operation::kNone;
  std::int32_t operation_number = 0;
  // Set while close_all_streams runs: a failure then names no operation.
  bool closing = false;

  GatheredLine gathered;
  OutputLine output;

  // A connection to a file that does not exist creates it empty. A program
  // that must create no file (msgdecode-explain) clears this: connecting
  // then fails with the system's code for the missing file.
  bool create_missing_files = true;

  // The tab width of input lines, read from TABSIZE at the first connection
  // (see tab_width_setting); -1 until then.
  std::int32_t tab_width = -1;

  // Where diagnostic bytes go.
  DiagnosticSink diagnostics = standard_error_sink;
  void* diagnostics_context = nullptr;

  // Set by the read statements just before a conversion failure, or the end
  // of the listing in a free-form read, ends the run. The diagnostic never
  // prints it; msgdecode-explain reports it.
  FailurePlace failure_place;

  // The kept layouts, translated by textio's kept_layout at their first
  // use: each one block of memory that starts with its field list, released
  // with the run.
  FieldList* layouts[kKeptLayouts] = {};
};

// Records the operation that starts now and the connection it works on.
inline void begin_operation(Run& run, Operation operation,
                            std::int32_t number) {
  run.operation = operation;
  run.operation_number = number;
}

// Closes every connection, gives the diagnostic for the failure code to the
// run's sink and throws RunEnded{-1}. The diagnostic names the operation
// under way unless the failure was met while closing; a failure while
// closing ends the run with its own diagnostic instead.
[[noreturn]] void fatal_diagnostic(Run& run, std::int32_t code);

// Ends the run with the system failure `code` of a call on `stream`.
[[noreturn]] void system_failure(Connection* stream, SystemCode code);

// Closes every connection and returns, printing nothing; the run is over.
void end_run(Run& run);

// Closes every connection in connection order, writing each output block
// buffer's held bytes first, empties the table and releases the shared line
// buffers. A failure ends the run with its diagnostic.
void close_all_streams(Run& run);

// The tab width of input lines: TABSIZE when it is a non-empty string of the
// digits 0 to 9, otherwise 8. Read once per run, at its first use.
std::int32_t tab_width_setting(Run& run);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_RUN_H_
