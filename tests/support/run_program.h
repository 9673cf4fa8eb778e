// Helpers for tests that run the program: temporary folders, files, and the
// exact standard output, standard error and exit status of a run.
#ifndef MSGDECODE_TESTS_SUPPORT_RUN_PROGRAM_H_
#define MSGDECODE_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace msgdecode::testing {

// A folder under /tmp that is removed with everything in it at the end.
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

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

struct RunResult {
  int status = -1;  // exit status 0..255, or 128 + signal number
  std::string out;  // standard output bytes
  std::string err;  // standard error bytes
};

struct RunOptions {
  std::string directory;                                 // "" = current
  std::vector<std::pair<std::string, std::string>> env;  // set in child
  std::vector<std::string> unset_env;                    // unset in child
  std::vector<std::string> prefix;  // e.g. {"setpriv", "--reuid=65534", ...}
  std::string stdin_file;           // "" = /dev/null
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

// Runs body in a forked child with standard output and standard error
// captured; body is expected to end the process (end_run or a fatal
// diagnostic). Returning from body counts as status 0.
RunResult run_in_child(const std::function<void()>& body,
                       const std::string& directory = "");

// The prefix that runs a command as the unprivileged user nobody.
std::vector<std::string> as_unprivileged_user();

}  // namespace msgdecode::testing

#endif  // MSGDECODE_TESTS_SUPPORT_RUN_PROGRAM_H_
