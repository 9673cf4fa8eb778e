// The helpers of run_program.h that are the same on every system: files,
// the parts of a temporary folder that need no system call, and runs made
// in this process. run_program_posix.cc and run_program_win32.cc make the
// folders and start the built program.
#include "support/run_program.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "decoder/driver.h"
#include "runtime/platform.h"

namespace msgdecode::testing {

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing a filesystem error out of the
  // destructor; a folder that cannot be removed stays behind and the test goes on.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  write_file_contents(file(name), bytes);
}

std::string TempDir::read(const std::string& name) const {
  return file_contents(file(name));
}

std::string file_contents(const std::string& path) {
  // Binary mode keeps "\r\n" as two bytes on Windows too, which comparisons of exact output depend
  // on.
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

// The context is the address of a RunResult's err; appending joins a diagnostic that arrives in
// several pieces.
void capture_diagnostic(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
}

// Works in another folder until the end of its scope.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& directory) {
    // An empty saved_ tells the destructor that there is no folder to go back to.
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
    // Keeps the low eight bits, as a process's exit status does: -1 and 255 both give 255.
    result.status = ended.status & 0xFF;
    result.stop = ended;
  }
  set_platform_fault_hook(nullptr);
  run.diagnostics = standard_error_sink;
  // The context points into the local result, while the caller's run lives on, so the address must
  // not stay in it.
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
                     const std::string& directory,
                     const ParallelTestSetting& parallel) {
  int status = 0;
  Run run;
  run.parallel_test = parallel;
  RunEnded stop;
  // run_to_end gives status 0 to any body that returns, so the driver's own status and stop are
  // carried out through the captured variables and replace its values below.
  RunResult result = run_to_end(
      run, [&] { status = run_msgdecode(run, arguments, &stop); }, directory);
  result.stop = stop;
  result.status = status & 0xFF;
  return result;
}

namespace {

std::string diagnostic_text(const char* kind, const std::string& message,
                            const std::string& operation) {
  // The first two lines end in "\r\n", the operation line in a bare "\n"; tests compare these
  // bytes exactly.
  std::string text = std::string("? ") + kind + ":\r\n? " + message + "\r\n";
  if (!operation.empty()) text += "? " + operation + ",...\n";
  return text;
}

}  // namespace

RunResult run_msgdecode(const std::vector<std::string>& args,
                        const RunOptions& options) {
  return run_program(MSGDECODE_BINARY, args, options);
}

std::string runtime_error_text(const std::string& message,
                               const std::string& operation) {
  return diagnostic_text("msgdecode Runtime Error", message, operation);
}

std::string system_error_text(const std::string& message,
                              const std::string& operation) {
  return diagnostic_text("System Error", message, operation);
}

bool address_space_limit_meaningful() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return false;
#endif
#endif
  // Valgrind preloads its vgpreload libraries into the program it runs through this variable. The
  // null test comes first because a std::string cannot be built from a null pointer.
  const char* preload = std::getenv("LD_PRELOAD");
  return preload == nullptr ||
         std::string(preload).find("vgpreload") == std::string::npos;
}

// Halves the range, keeping `whole` false at low and true at high, so it must not turn false again
// as the limit grows. Neither starting bound is tried here, and a range of 64 or less returns high
// at once. From 1000 and 1200, true at 1100 and false at 1050 leave 1050 to 1100, and 1100 is
// returned.
long least_limit(long low, long high, const std::function<bool(long)>& whole) {
  while (high - low > 64) {
    const long middle = (low + high) / 2;
    (whole(middle) ? high : low) = middle;
  }
  return high;
}

}  // namespace msgdecode::testing
