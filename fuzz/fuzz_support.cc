/*
 * Gives the fuzz targets their scratch files, their captured runs and their checks of what a run
 * wrote. libFuzzer's one call at start creates the folder that file paths are built on, so no path
 * may be asked for before it. A run's diagnostic bytes flow through a callback into a string,
 * which is copied out when the run is over and then split into its parts. Every broken expectation
 * ends in one abort, so the checks return only when the form is right.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "runtime/platform.h"

namespace msgdecode::fuzzing {
namespace {

// Set once at start and read for every path; while it is empty, a path would land in the root
// folder.
std::string g_folder;

// The diagnostic bytes of the run under way, or nullptr between runs.
std::string* g_capture = nullptr;

void capture(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
}

// Runs at normal exit. The error code overload keeps a failed removal from throwing there. An
// abort skips exit handlers, so the folder stays behind after a finding.
void remove_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}

}  // namespace

void fail(const char* what, const std::string& detail) {
  std::string text = "msgdecode fuzz finding: ";
  text += what;
  if (!detail.empty()) text += "\n" + detail;
  text += "\n";
  ssize_t ignored = ::write(2, text.data(), text.size());
  static_cast<void>(ignored);
  std::abort();
}

void initialize() {
  char pattern[] = "/tmp/msgdecode-fuzz-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) fail("mkdtemp");
  g_folder = pattern;
  std::atexit(remove_folder);
  start_process();
}

}  // namespace msgdecode::fuzzing

// Every target starts the same way: libFuzzer calls this once before the
// first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  msgdecode::fuzzing::initialize();
  return 0;
}

namespace msgdecode::fuzzing {

std::string temp_path(const char* name) { return g_folder + "/" + name; }

void write_whole_file(const std::string& path, const void* bytes,
                      std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("open for writing", path);
  const char* next = static_cast<const char*>(bytes);
  // A write may take fewer bytes than asked, so the loop goes on from where it stopped. It never
  // asks for zero bytes, so a result of 0 counts as a failure too.
  while (size > 0) {
    ssize_t n = ::write(fd, next, size);
    if (n <= 0) fail("write", path);
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string read_whole_file(const std::string& path) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open for reading", path);
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) fail("read", path);
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// The run and g_capture both point at this object's own err, so it must stay in place while the
// run lives. Use one at a time: a second would take over g_capture, and its destructor sets
// nullptr, not the earlier pointer.
CapturedRun::CapturedRun() {
  run.diagnostics = capture;
  run.diagnostics_context = &err;
  g_capture = &err;
}

CapturedRun::~CapturedRun() { g_capture = nullptr; }

bool diagnostic_written() {
  return g_capture != nullptr && !g_capture->empty();
}

RunEnd run_to_end(void (*body)(Run& run, void* argument), void* argument) {
  RunEnd end;
  {
    CapturedRun captured;
    try {
      body(captured.run, argument);
    } catch (const RunEnded& ended) {
      end.ended = true;
      // Keeps the low eight bits, as a process exit does: a status of -1 becomes 255.
      end.status = ended.status & 0xFF;
    }
    end.err = captured.err;
  }
  return end;
}

Diagnostic parse_diagnostic(const std::string& err) {
  Diagnostic d;
  std::size_t next = 0;
  // Takes the text up to the next end mark and moves past the mark; without one, next and the line
  // stay as they were.
  auto take_line = [&](const char* end_mark, std::string* line) {
    const std::size_t end = err.find(end_mark, next);
    if (end == std::string::npos) return false;
    *line = err.substr(next, end - next);
    next = end + std::strlen(end_mark);
    return true;
  };
  std::string line1;
  std::string line2;
  if (!take_line("\r\n", &line1)) fail("diagnostic without line 1", err);
  if (line1 == "? msgdecode Runtime Error:") {
    d.runtime = true;
  } else if (line1 != "? System Error:") {
    fail("diagnostic with a wrong header", err);
  }
  // The line was cut at the first CR LF pair, so a lone CR or LF can still be inside it and is
  // refused here.
  if (!take_line("\r\n", &line2) || line2.compare(0, 2, "? ") != 0 ||
      line2.find_first_of("\r\n") != std::string::npos) {
    fail("diagnostic without a message line", err);
  }
  d.message = line2.substr(2);
  if (next == err.size()) return d;

  std::string line3;
  // This line ends in a bare LF, unlike the two before it, and must use up the text exactly.
  if (!take_line("\n", &line3) || next != err.size()) {
    fail("diagnostic with bytes after its lines", err);
  }
  static const char* const kOperations[] = {"OPEN", "READ", "BACKSPACE",
                                            "WRITE"};
  for (const char* operation : kOperations) {
    for (int unit = 1; unit <= 2; ++unit) {
      const std::string expected = std::string("? ") + operation +
                                   "(UNIT=" + std::to_string(unit) + ",...";
      if (line3 == expected) {
        d.operation = operation;
        d.unit = unit;
        return d;
      }
    }
  }
  fail("diagnostic with a malformed operation line", err);
}

void check_decoded_table(const std::string& table, bool allow_torn_tail) {
  constexpr std::size_t kLine = 186;
  static bool allowed[256] = {};
  static const bool set_up = [] {
    for (const char c : std::string(" 0123456789-.*")) {
      allowed[static_cast<unsigned char>(c)] = true;
    }
    return true;
  }();
  static_cast<void>(set_up);
  // Each line takes 188 bytes with its CR LF. A table of 400 bytes has lines at 0 and 188 and a
  // torn tail of 24 bytes at 376, whose characters are still checked. An empty table passes.
  for (std::size_t start = 0; start < table.size(); start += kLine + 2) {
    const std::size_t left = table.size() - start;
    const std::size_t size = left < kLine + 2 ? left : kLine + 2;
    if (size < kLine + 2 && !allow_torn_tail) {
      fail("decoded table ends in a torn line",
           std::to_string(table.size()) + " bytes");
    }
    for (std::size_t i = 0; i < size; ++i) {
      const unsigned char c = static_cast<unsigned char>(table[start + i]);
      const bool ok = i < kLine ? allowed[c] : c == (i == kLine ? '\r' : '\n');
      if (!ok) {
        fail("decoded line of the wrong form", table.substr(start, size));
      }
    }
  }
}

}  // namespace msgdecode::fuzzing
