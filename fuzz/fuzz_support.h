// What the fuzz targets share: running a piece of the program's logic
// in-process in a run of its own up to its end (end_run, or a fatal
// diagnostic, which throws RunEnded), capturing the diagnostic the run
// writes, and checking that diagnostic's form.
#ifndef MSGDECODE_FUZZ_FUZZ_SUPPORT_H_
#define MSGDECODE_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/run.h"

namespace msgdecode::fuzzing {

// A finding: prints what went wrong and aborts, so that the fuzzer keeps the
// input that caused it.
[[noreturn]] void fail(const char* what, const std::string& detail = "");

// Sets up a private temporary folder; called once, from the
// LLVMFuzzerInitialize that fuzz_support.cc defines for every target.
void initialize();

// The path of `name` in the private temporary folder.
std::string temp_path(const char* name);

// Writes bytes to a file, replacing what it held.
void write_whole_file(const std::string& path, const void* bytes,
                      std::size_t size);
std::string read_whole_file(const std::string& path);

// How a run ended.
struct RunEnd {
  bool ended = false;  // false: the body returned without a fatal diagnostic
  int status = 0;      // 255 after a fatal diagnostic, as the program's exit
  std::string err;     // every diagnostic byte the run wrote
};

// Runs body(run, argument) in a fresh run whose diagnostics are captured. A
// fatal diagnostic inside it comes back here: the RunEnded it throws is
// caught, and everything the run owned is released with it.
RunEnd run_to_end(void (*body)(Run& run, void* argument), void* argument);

// A run whose diagnostics are captured for diagnostic_written, for a body
// that catches RunEnded itself (the driver's entry): use it as the run and
// read its bytes from `err`.
struct CapturedRun {
  CapturedRun();
  ~CapturedRun();
  CapturedRun(const CapturedRun&) = delete;
  CapturedRun& operator=(const CapturedRun&) = delete;

  Run run;
  std::string err;
};

// True while bytes have been written as a diagnostic during the current run.
bool diagnostic_written();

// The parts of a diagnostic; checks the form of all of it and fails unless
// it is two or three lines of the right shape:
//   "? msgdecode Runtime Error:\r\n" or "? System Error:\r\n",
//   "? <message>\r\n",
//   optionally "? <OPEN|READ|BACKSPACE|WRITE>(UNIT=<1|2>,...\n".
struct Diagnostic {
  bool runtime = false;   // run-time header, otherwise system failure
  std::string message;    // line 2 without "? " and CR LF
  std::string operation;  // "" when there is no line 3
  int unit = 0;
};
Diagnostic parse_diagnostic(const std::string& err);

// Checks the decoded table: whole lines of 186 characters and CR LF, made
// only of the characters the fields of the decoded line can hold. With
// `allow_torn_tail` the last line may be cut short (a failed block write).
void check_decoded_table(const std::string& table, bool allow_torn_tail);

}  // namespace msgdecode::fuzzing

#endif  // MSGDECODE_FUZZ_FUZZ_SUPPORT_H_
