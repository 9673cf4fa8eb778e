#include "fuzz_support.h"

#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "runtime/platform.h"

namespace msgdecode::fuzzing {
namespace {

std::string g_folder;
int g_saved_stderr = -1;
int g_capture = -1;  // the file that receives fd 2 during a run

std::jmp_buf g_jump;
int g_status = 0;

void leave_run(int status) {
  g_status = status;
  std::longjmp(g_jump, 1);
}

// Heap blocks allocated during a run and not yet released.
constexpr int kTrackedBlocks = 256;
const volatile void* g_blocks[kTrackedBlocks];
int g_block_count = 0;
bool g_tracking = false;
bool g_overflow = false;

void on_malloc(const volatile void* block, std::size_t) {
  if (!g_tracking || block == nullptr) return;
  if (g_block_count == kTrackedBlocks) {
    g_overflow = true;
    return;
  }
  g_blocks[g_block_count++] = block;
}

void on_free(const volatile void* block) {
  if (!g_tracking || block == nullptr) return;
  for (int i = 0; i < g_block_count; ++i) {
    if (g_blocks[i] == block) {
      g_blocks[i] = g_blocks[--g_block_count];
      return;
    }
  }
}

void remove_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}

}  // namespace

void fail(const char* what, const std::string& detail) {
  // The standard error stream may be the capture file right now.
  const int fd = g_saved_stderr >= 0 ? g_saved_stderr : 2;
  std::string text = "msgdecode fuzz finding: ";
  text += what;
  if (!detail.empty()) text += "\n" + detail;
  text += "\n";
  ssize_t ignored = ::write(fd, text.data(), text.size());
  static_cast<void>(ignored);
  std::abort();
}

void initialize() {
  char pattern[] = "/tmp/msgdecode-fuzz-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) fail("mkdtemp");
  g_folder = pattern;
  std::atexit(remove_folder);
  g_saved_stderr = ::dup(2);
  if (g_saved_stderr < 0) fail("dup");
  // Sanitizer reports keep going to the real standard error stream while a
  // run's stream is captured.
  __sanitizer_set_report_fd(
      reinterpret_cast<void*>(static_cast<std::intptr_t>(g_saved_stderr)));
  g_capture = ::open(temp_path("stderr").c_str(),
                     O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (g_capture < 0) fail("open capture");
  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}

std::string temp_path(const char* name) { return g_folder + "/" + name; }

void write_whole_file(const std::string& path, const void* bytes,
                      std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("open for writing", path);
  const char* next = static_cast<const char*>(bytes);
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

bool diagnostic_written() {
  struct stat info;
  return ::fstat(g_capture, &info) == 0 && info.st_size > 0;
}

RunEnd run_to_end(void (*body)(void*), void* argument, bool release_leftovers) {
  if (::ftruncate(g_capture, 0) != 0 || ::lseek(g_capture, 0, SEEK_SET) != 0) {
    fail("reset capture");
  }
  RunEnd end;
  ::dup2(g_capture, 2);
  set_exit_hook(leave_run);
  g_block_count = 0;
  g_overflow = false;
  g_tracking = release_leftovers;
  if (setjmp(g_jump) == 0) {
    body(argument);
  } else {
    end.ended = true;
    end.status = g_status;
  }
  g_tracking = false;
  set_exit_hook(nullptr);
  ::dup2(g_saved_stderr, 2);
  if (release_leftovers) {
    if (g_overflow) fail("more heap blocks left than tracked");
    // Releasing changes the table; take the blocks out first.
    const int count = g_block_count;
    const volatile void* blocks[kTrackedBlocks];
    for (int i = 0; i < count; ++i) blocks[i] = g_blocks[i];
    g_block_count = 0;
    for (int i = 0; end.ended && i < count; ++i) {
      release_memory(const_cast<void*>(blocks[i]));
    }
  }

  char buffer[4096];
  ::lseek(g_capture, 0, SEEK_SET);
  for (;;) {
    ssize_t n = ::read(g_capture, buffer, sizeof buffer);
    if (n <= 0) break;
    end.err.append(buffer, static_cast<std::size_t>(n));
  }
  return end;
}

Diagnostic parse_diagnostic(const std::string& err) {
  Diagnostic d;
  std::size_t next = 0;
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
  if (!take_line("\r\n", &line2) || line2.compare(0, 2, "? ") != 0 ||
      line2.find_first_of("\r\n") != std::string::npos) {
    fail("diagnostic without a message line", err);
  }
  d.message = line2.substr(2);
  if (next == err.size()) return d;

  std::string line3;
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
