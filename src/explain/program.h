// msgdecode-explain: why a header line of a listing gives no decoded
// message. The program's entry: its command line, the listing connected as
// msgdecode connects it, and the account of the listing written as the
// report.
#ifndef MSGDECODE_EXPLAIN_PROGRAM_H_
#define MSGDECODE_EXPLAIN_PROGRAM_H_

#include <cstddef>
#include <string>
#include <vector>

#include "explain/report_output.h"

namespace msgdecode {

// Where the program's output goes: the standard output and standard error
// streams in the program, strings in a test.
struct ExplainStreams {
  ReportSink out = nullptr;  // the report, --help and --version
  void* out_context = nullptr;
  void (*err)(const char* bytes, std::size_t length) = nullptr;
  bool err_is_terminal = false;  // show progress there
  // What may stop the reading from outside (the program's stop signals);
  // nullptr for nothing.
  std::int32_t (*stop)(void* context) = nullptr;
  void* stop_context = nullptr;
};

// The streams of the process.
ExplainStreams standard_streams();

// Runs the program on its arguments (argv 1 on); gives the exit status:
// 0 when the report is complete, whatever it says; 1 when the listing
// cannot be read, with the system's text for the reason on `err`; 2 for a
// usage error, with the usage line; 3 when the report (or the help text)
// cannot be written: nothing more is read, and the system's text for the
// reason goes to `err` unless the reader of a pipe has gone (| head);
// 4 when memory runs out; 128 + the cause when `stop` stopped the reading
// (every whole line of the report up to there written, nothing on `err`:
// the program's entry then says so and ends by the signal).
//   {"examples/listing.txt"} -> 0, the report on `out`
//   {"missing.txt"}          -> 1, "msgdecode-explain: missing.txt: The
//                               system cannot find the path specified.",
//                               and no file is created
//
// No memory left, from the platform or the C++ library, gives status 4 with
// "msgdecode-explain: Buffer allocation failed" (what was reported up to
// there stays reported); a line too long for msgdecode to gather is
// msgdecode's stop, reported as such, with status 0.
int run_msgdecode_explain(const std::vector<std::string>& arguments,
                          const ExplainStreams& streams);

// The program's entry: the same with the process's arguments, taken into
// memory of the platform first.
int run_msgdecode_explain(int argc, char** argv, const ExplainStreams& streams);

}  // namespace msgdecode

#endif  // MSGDECODE_EXPLAIN_PROGRAM_H_
