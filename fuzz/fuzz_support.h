// What the fuzz targets share: running a piece of the program's logic
// in-process up to its end (end_run or a fatal diagnostic, both of which end
// the process through exit_process), capturing the diagnostic it writes to
// the standard error stream, and checking that diagnostic's form.
#ifndef MSGDECODE_FUZZ_FUZZ_SUPPORT_H_
#define MSGDECODE_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace msgdecode::fuzzing {

// A finding: prints what went wrong and aborts, so that the fuzzer keeps the
// input that caused it.
[[noreturn]] void fail(const char* what, const std::string& detail = "");

// Sets up the capture of the standard error stream and a private temporary
// folder; called once, from LLVMFuzzerInitialize.
void initialize();

// The path of `name` in the private temporary folder.
std::string temp_path(const char* name);

// Writes bytes to a file, replacing what it held.
void write_whole_file(const std::string& path, const void* bytes,
                      std::size_t size);
std::string read_whole_file(const std::string& path);

// How a run ended.
struct RunEnd {
  bool ended = false;  // false: the body returned instead of ending the run
  int status = 0;      // the exit status given to exit_process
  std::string err;     // every byte written to the standard error stream
};

// Runs body(argument) with the standard error stream captured. A call of
// exit_process inside it comes back here (the exit hook leaves by longjmp).
// With release_leftovers, every heap block the body allocated and did not
// release by the time the run ended is released afterwards, as the end of
// the process would: a field list half-built when a malformed layout ended
// the run is no leak of the program. (A body that returns keeps what it
// allocated.) Only a body that keeps nothing for later runs may ask for it:
// the program's own layouts, translated at first use, live for the whole
// process.
RunEnd run_to_end(void (*body)(void*), void* argument,
                  bool release_leftovers = false);

// True while bytes have been written to the standard error stream during
// the current run.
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
