#include "support/run_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "decoder/driver.h"
#include "runtime/platform.h"

namespace msgdecode::testing {

TempDir::TempDir() {
  char pattern[] = "/tmp/msgdecode-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
  ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  write_file_contents(file(name), bytes);
}

std::string TempDir::read(const std::string& name) const {
  return file_contents(file(name));
}

bool TempDir::exists(const std::string& name) const {
  struct stat info;
  return ::lstat(file(name).c_str(), &info) == 0;
}

std::string file_contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file_contents(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

std::string capture_path(const char* what) {
  char pattern[64];
  std::snprintf(pattern, sizeof pattern, "/tmp/msgdecode-%s-XXXXXX", what);
  int fd = ::mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("mkstemp");
  ::close(fd);
  return pattern;
}

int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Forks; the child redirects its output to the two capture files, changes to
// the directory and calls child(); the parent collects the result.
RunResult run_forked(const std::function<void()>& child,
                     const std::string& directory,
                     const std::string& stdin_file,
                     const std::string& stdout_file = "") {
  std::string out_path = capture_path("out");
  std::string err_path = capture_path("err");
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    int in =
        ::open(stdin_file.empty() ? "/dev/null" : stdin_file.c_str(), O_RDONLY);
    int out =
        ::open(stdout_file.empty() ? out_path.c_str() : stdout_file.c_str(),
               O_WRONLY | O_TRUNC);
    int err = ::open(err_path.c_str(), O_WRONLY | O_TRUNC);
    if (in < 0 || out < 0 || err < 0) ::_exit(121);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(in);
    ::close(out);
    ::close(err);
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(122);
    child();
    ::_exit(0);
  }
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
  }
  RunResult result;
  result.status = decode_status(raw);
  result.out = file_contents(out_path);
  result.err = file_contents(err_path);
  ::unlink(out_path.c_str());
  ::unlink(err_path.c_str());
  return result;
}

}  // namespace

RunResult run_msgdecode(const std::vector<std::string>& args,
                        const RunOptions& options) {
  return run_program(MSGDECODE_BINARY, args, options);
}

RunResult run_program(const std::string& program,
                      const std::vector<std::string>& args,
                      const RunOptions& options) {
  std::vector<std::string> command = options.prefix;
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return run_forked(
      [&] {
        for (const auto& [name, value] : options.env) {
          ::setenv(name.c_str(), value.c_str(), 1);
        }
        for (const auto& name : options.unset_env) ::unsetenv(name.c_str());
        std::vector<char*> argv;
        for (const std::string& word : command) {
          argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
      },
      options.directory, options.stdin_file, options.stdout_file);
}

namespace {

void capture_diagnostic(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
}

// Works in another folder until the end of its scope.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& directory) {
    if (directory.empty()) return;
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(directory);
  }
  ~WorkingFolder() {
    if (saved_.empty()) return;
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path saved_;
};

}  // namespace

RunResult run_to_end(Run& run, const std::function<void()>& body,
                     const std::string& directory) {
  start_process();
  RunResult result;
  run.diagnostics = capture_diagnostic;
  run.diagnostics_context = &result.err;
  WorkingFolder folder(directory);
  try {
    body();
    result.status = 0;
  } catch (const RunEnded& ended) {
    result.status = ended.status & 0xFF;
  }
  set_platform_fault_hook(nullptr);
  run.diagnostics = standard_error_sink;
  run.diagnostics_context = nullptr;
  return result;
}

RunResult run_in_process(const std::function<void(Run&)>& body,
                         const std::string& directory) {
  Run run;
  return run_to_end(
      run, [&] { body(run); }, directory);
}

RunResult run_driver(const std::vector<std::string>& arguments,
                     const std::string& directory) {
  int status = 0;
  Run run;
  RunResult result = run_to_end(
      run, [&] { status = run_msgdecode(run, arguments); }, directory);
  result.status = status & 0xFF;
  return result;
}

std::vector<std::string> as_unprivileged_user() {
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
}

namespace {

std::string diagnostic_text(const char* kind, const std::string& message,
                            const std::string& operation) {
  std::string text = std::string("? ") + kind + ":\r\n? " + message + "\r\n";
  if (!operation.empty()) text += "? " + operation + ",...\n";
  return text;
}

}  // namespace

std::string runtime_error_text(const std::string& message,
                               const std::string& operation) {
  return diagnostic_text("msgdecode Runtime Error", message, operation);
}

std::string system_error_text(const std::string& message,
                              const std::string& operation) {
  return diagnostic_text("System Error", message, operation);
}

}  // namespace msgdecode::testing
