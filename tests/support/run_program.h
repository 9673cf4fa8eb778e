// Helpers for tests that run the program or its logic: temporary folders,
// files, and the exact standard output, standard error and exit status of a
// run of the built program or of a run made in-process.
#ifndef MSGDECODE_TESTS_SUPPORT_RUN_PROGRAM_H_
#define MSGDECODE_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/platform.h"
#include "runtime/run.h"

namespace msgdecode::testing {

// A fresh folder (under /tmp, or the user's temporary folder on Windows)
// that is removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

// The whole file at `path` as bytes (empty when it cannot be read), and a
// file made to hold exactly `bytes`; unlike the platform layer's read_file
// and write_file they take a path and work on the whole file.
std::string file_contents(const std::string& path);
void write_file_contents(const std::string& path, const std::string& bytes);

struct RunResult {
  int status = -1;  // exit status 0..255, or 128 + signal number
  std::string out;  // standard output bytes
  std::string err;  // standard error bytes
  // An in-process run that ended with a diagnostic: the stop it threw.
  RunEnded stop;
};

struct RunOptions {
  std::string directory;                                 // "" = current
  std::vector<std::pair<std::string, std::string>> env;  // set in child
  std::vector<std::string> unset_env;                    // unset in child
  std::vector<std::string> prefix;  // e.g. {"setpriv", "--reuid=65534", ...}
  std::string stdin_file;           // "" = /dev/null
  std::string stdout_file;          // "" = captured in `out`
};

// Options that only set the working folder of the run.
inline RunOptions in_directory(const std::string& directory) {
  RunOptions options;
  options.directory = directory;
  return options;
}

// Runs the built msgdecode with the given arguments (argv 1 on).
RunResult run_msgdecode(const std::vector<std::string>& args,
                        const RunOptions& options = {});

// Runs another built program the same way (MSGDECODE_EXPLAIN_BINARY).
RunResult run_program(const std::string& program,
                      const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Runs body in `run` in this process, up to the end of the run: the run's
// diagnostics are captured in `err`, and the RunEnded that a fatal
// diagnostic throws is caught here, giving status 255 as the exit status of
// the program would be. A body that returns (after end_run, or leaving the
// run open) gives status 0. With a directory, the body runs with it as the
// working folder. `out` stays empty: nothing of a run goes to the standard
// output stream. A fault hook the body set is taken away at the end.
RunResult run_to_end(Run& run, const std::function<void()>& body,
                     const std::string& directory = "");

// The same in a fresh run, handed to the body.
RunResult run_in_process(const std::function<void(Run&)>& body,
                         const std::string& directory = "");

// Runs the program's driver (run_msgdecode) in this process on the
// arguments (argv 1 on), in a fresh run whose diagnostics are captured: the
// status is the exit status the program would end with, 0 or 255. A fault
// hook set before the call is taken away at its end. The run's threaded
// decoding follows `parallel` (Run::parallel_test).
RunResult run_driver(const std::vector<std::string>& arguments,
                     const std::string& directory = "",
                     const ParallelTestSetting& parallel = {});

// The position and the size of an open file, asked of the system itself
// (for tests that watch what the program does to a file it has open).
void position_and_size(FileHandle handle, std::int64_t* position,
                       std::int64_t* size);

// Sets an environment variable of this process as the platform layer reads
// it, or unsets it when value is nullptr.
void set_environment(const char* name, const char* value);

// The bytes of a diagnostic as a run writes them: the line naming its kind,
// the message, then the operation under way with its connection number, or
// no third line when `operation` is empty.
//   runtime_error_text("Buffer allocation failed", "WRITE(UNIT=2") ->
//   "? msgdecode Runtime Error:\r\n? Buffer allocation failed\r\n"
//   "? WRITE(UNIT=2,...\n"
std::string runtime_error_text(const std::string& message,
                               const std::string& operation = "");
// The same for a failure of the operating system:
//   system_error_text("Access Denied.", "OPEN(UNIT=1") ->
//   "? System Error:\r\n? Access Denied.\r\n? OPEN(UNIT=1,...\n"
std::string system_error_text(const std::string& message,
                              const std::string& operation = "");

// The prefix that runs a command as the unprivileged user nobody (POSIX).
std::vector<std::string> as_unprivileged_user();

// Whether a limit of the address space (ulimit -v) measures the built
// programs' own memory: not in the sanitizers' builds, which map large
// shadows, nor under valgrind, which runs them on its own memory.
bool address_space_limit_meaningful();

// The least limit in KiB, to 64 KiB, between `low` (at which `whole` is
// false) and `high` (at which it is true) at which `whole` holds: a run
// under that limit completes.
//   least_limit(1000, 400000, [&](long kib) { return run(kib) == 0; })
long least_limit(long low, long high, const std::function<bool(long)>& whole);

#if !defined(_WIN32)
// The named pipe `name`, made anew, fed `bytes` by a thread of its own: the
// thread waits for a reader, writes the bytes whole and closes its end. A
// reader that stops early makes the rest of the writes fail (SIGPIPE is
// ignored), never the test program. The destructor waits for the thread,
// so a reader must open the pipe first; `bytes` must outlive it.
//   const NamedPipeFeed feed(dir.file("feed.fifo"), listing);
//   ... read dir.file("feed.fifo") to its end or to a stop
class NamedPipeFeed {
 public:
  NamedPipeFeed(const std::string& name, const std::string& bytes);
  ~NamedPipeFeed();
  NamedPipeFeed(const NamedPipeFeed&) = delete;
  NamedPipeFeed& operator=(const NamedPipeFeed&) = delete;

 private:
  std::thread writer_;
};
#endif

}  // namespace msgdecode::testing

#endif  // MSGDECODE_TESTS_SUPPORT_RUN_PROGRAM_H_
