// The built programs stopped by SIGTERM, SIGINT and SIGHUP while they read a
// large disk listing, a slow pipe and an idle named pipe: the table (or the
// report) holds only whole lines, a prefix of what a whole run gives,
// stderr is the one line naming the signal, and the process dies by that
// signal. POSIX only: the Windows build tests its console handler in
// windows_stop_test.cc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"

namespace msgdecode {
namespace {

using testing::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int kLineBytes = 188;

// The example listing repeated: some 190 MB, a run of a fraction of a
// second on eight threads.
std::string large_listing() {
  const std::string example =
      testing::file_contents(MSGDECODE_SOURCE_DIR "/examples/listing.txt");
  std::string listing;
  listing.reserve(example.size() * 40000);
  for (int i = 0; i < 40000; ++i) listing += example;
  return listing;
}

// Everything the tests compare against, made once: the listing on disk, the
// table of a one-thread run and the reports of whole runs.
struct Reference {
  TempDir dir;
  std::string listing;
  std::string table;
  std::string report;       // msgdecode-explain --all
  std::string json_report;  // msgdecode-explain --all --json
};

// Made at the first use and removed, listing and all, when the test program
// ends (each test runs in a program of its own, which would otherwise leave
// its 280 MB behind in the temporary folder).
const Reference& reference() {
  static const std::unique_ptr<Reference> made = [] {
    auto ref = std::make_unique<Reference>();
    ref->listing = large_listing();
    ref->dir.write("large.txt", ref->listing);
    testing::RunOptions one_thread = testing::in_directory(ref->dir.path());
    one_thread.env = {{"MSGDECODE_THREADS", "1"}};
    EXPECT_EQ(
        testing::run_msgdecode({"large.txt", "one.txt"}, one_thread).status, 0);
    ref->table = ref->dir.read("one.txt");
    const testing::RunResult text =
        testing::run_program(MSGDECODE_EXPLAIN_BINARY, {"--all", "large.txt"},
                             testing::in_directory(ref->dir.path()));
    EXPECT_EQ(text.status, 0);
    ref->report = text.out;
    const testing::RunResult json = testing::run_program(
        MSGDECODE_EXPLAIN_BINARY, {"--all", "--json", "large.txt"},
        testing::in_directory(ref->dir.path()));
    EXPECT_EQ(json.status, 0);
    ref->json_report = json.out;
    return ref;
  }();
  return *made;
}

// A program started in `dir` with its standard streams on files there:
// stdin from `stdin_path` (or /dev/null), stdout to out.txt (or
// `stdout_path`), stderr to err.txt; the three stop signals at their
// default action, or `ignored` ignored, as a shell would leave them.
pid_t start(const std::string& dir, const std::vector<std::string>& command,
            const std::string& stdin_path = "/dev/null",
            const std::string& stdout_path = "out.txt", int ignored = 0,
            const char* threads = nullptr) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(dir.c_str()) != 0) ::_exit(120);
  const int in = ::open(stdin_path.c_str(), O_RDONLY);
  const int out =
      ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0) ::_exit(121);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    std::signal(number, number == ignored ? SIG_IGN : SIG_DFL);
  }
  if (threads != nullptr) ::setenv("MSGDECODE_THREADS", threads, 1);
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// Waits for the process to end, at most `limit`: its wait status, or -1
// (the process then killed).
int wait_for(pid_t pid, std::chrono::milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  int status = 0;
  while (Clock::now() < end) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// Waits until the file at `path` holds at least `bytes` bytes, or the time
// runs out.
void wait_for_size(const std::string& path, off_t bytes,
                   std::chrono::milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  struct stat info;
  while (Clock::now() < end) {
    if (::stat(path.c_str(), &info) == 0 && info.st_size >= bytes) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

const char* name_of(int number) {
  switch (number) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    default:
      return "SIGHUP";
  }
}

// Signals the process and checks that it dies by that signal soon, with
// `program: stopped by NAME` as its whole stderr; gives the time from the
// signal to its end.
double stop_and_check(pid_t pid, int number, const TempDir& dir,
                      const std::string& program, const std::string& what) {
  const Clock::time_point sent = Clock::now();
  ::kill(pid, number);
  const int status = wait_for(pid, std::chrono::seconds(20));
  const double milliseconds =
      std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
  EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == number)
      << what << ": wait status " << status;
  EXPECT_LT(milliseconds, 2000.0) << what;
  EXPECT_EQ(dir.read("err.txt"),
            program + ": stopped by " + name_of(number) + "\n")
      << what;
  std::printf("%s: stopped %.1f ms after the signal\n", what.c_str(),
              milliseconds);
  return milliseconds;
}

void expect_whole_lines_of(const std::string& got, const std::string& whole,
                           std::size_t line_bytes, const std::string& what) {
  EXPECT_LT(got.size(), whole.size()) << what << ": the run was not stopped";
  EXPECT_EQ(whole.compare(0, got.size(), got), 0)
      << what << ": not a prefix of the whole run's output";
  if (line_bytes != 0) {
    EXPECT_EQ(got.size() % line_bytes, 0u) << what << ": a cut line";
  } else if (!got.empty()) {
    EXPECT_EQ(got.back(), '\n') << what << ": a cut line";
  }
}

// A child that writes `bytes` to the pipe end `fd` in pieces of `piece`
// bytes, `pause` apart, then holds the pipe open until it is killed.
pid_t feed(int fd, const std::string& bytes, std::size_t piece,
           std::chrono::milliseconds pause) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  std::signal(SIGPIPE, SIG_IGN);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t n = std::min(piece, bytes.size() - at);
    if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) {
      ::_exit(0);
    }
    std::this_thread::sleep_for(pause);
  }
  ::pause();
  ::_exit(0);
}

void end_feeder(pid_t feeder) {
  ::kill(feeder, SIGKILL);
  ::waitpid(feeder, nullptr, 0);
}

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

TEST(StopSignal, LargeDiskListing) {
  const Reference& ref = reference();
  struct Case {
    const char* threads;
    const char* label;
  };
  for (const Case& c : {Case{nullptr, "default threads"}, Case{"1", "1"}}) {
    for (const int number : kSignals) {
      TempDir dir;
      const std::string what = std::string("msgdecode, large file, ") +
                               c.label + ", " + name_of(number);
      const pid_t pid =
          start(dir.path(), {MSGDECODE_BINARY, ref.dir.file("large.txt"), "t"},
                "/dev/null", "out.txt", 0, c.threads);
      wait_for_size(dir.file("t"), 1, std::chrono::seconds(10));
      stop_and_check(pid, number, dir, "msgdecode", what);
      expect_whole_lines_of(dir.read("t"), ref.table, kLineBytes, what);
    }
  }
  for (const int number : kSignals) {
    TempDir dir;
    const std::string what =
        std::string("msgdecode-explain, large file, ") + name_of(number);
    const pid_t pid = start(dir.path(), {MSGDECODE_EXPLAIN_BINARY, "--all",
                                         ref.dir.file("large.txt")});
    wait_for_size(dir.file("out.txt"), 100000, std::chrono::seconds(10));
    stop_and_check(pid, number, dir, "msgdecode-explain", what);
    expect_whole_lines_of(dir.read("out.txt"), ref.report, 0, what);
  }
}

TEST(StopSignal, SlowPipe) {
  const Reference& ref = reference();
  const std::string part = ref.listing.substr(0, 4 << 20);
  for (const bool explain : {false, true}) {
    for (const int number : kSignals) {
      TempDir dir;
      int ends[2];
      ASSERT_EQ(::pipe(ends), 0);
      const pid_t feeder =
          feed(ends[1], part, 4096, std::chrono::milliseconds(2));
      ::close(ends[1]);
      const std::string input = "/dev/fd/" + std::to_string(ends[0]);
      const std::string what =
          std::string(explain ? "msgdecode-explain" : "msgdecode") +
          ", slow pipe, " + name_of(number);
      const pid_t pid =
          explain
              ? start(
                    dir.path(),
                    {MSGDECODE_EXPLAIN_BINARY, "--all", "--json", "/dev/stdin"},
                    input)
              : start(dir.path(), {MSGDECODE_BINARY, "/dev/stdin", "t"}, input);
      ::close(ends[0]);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stop_and_check(pid, number, dir,
                     explain ? "msgdecode-explain" : "msgdecode", what);
      end_feeder(feeder);
      if (explain) {
        expect_whole_lines_of(dir.read("out.txt"), ref.json_report, 0, what);
      } else {
        const std::string table = dir.read("t");
        EXPECT_FALSE(table.empty()) << what;
        expect_whole_lines_of(table, ref.table, kLineBytes, what);
      }
    }
  }
}

// A named pipe whose writer sent part of the listing and then nothing, and
// one that no writer ever opened.
TEST(StopSignal, IdleNamedPipe) {
  const Reference& ref = reference();
  const std::string part = ref.listing.substr(0, 100000);
  for (const bool writer : {true, false}) {
    for (const bool explain : {false, true}) {
      for (const int number : kSignals) {
        TempDir dir;
        const std::string fifo = dir.file("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        const std::string what =
            std::string(explain ? "msgdecode-explain" : "msgdecode") +
            (writer ? ", idle named pipe, " : ", named pipe with no writer, ") +
            name_of(number);
        const pid_t pid =
            explain
                ? start(dir.path(), {MSGDECODE_EXPLAIN_BINARY, "--all", "fifo"})
                : start(dir.path(), {MSGDECODE_BINARY, "fifo", "t"});
        pid_t feeder = -1;
        if (writer) {
          const int fd = ::open(fifo.c_str(), O_WRONLY);
          ASSERT_GE(fd, 0);
          feeder = feed(fd, part, part.size(), std::chrono::milliseconds(0));
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop_and_check(pid, number, dir,
                       explain ? "msgdecode-explain" : "msgdecode", what);
        if (feeder != -1) end_feeder(feeder);
        const std::string output = explain ? "out.txt" : "t";
        const std::string got = dir.exists(output) ? dir.read(output) : "";
        // The whole lines of what arrived are written; no table is made
        // before the listing opens.
        if (writer) {
          EXPECT_FALSE(got.empty()) << what;
        } else if (!explain) {
          EXPECT_FALSE(dir.exists("t")) << what;
        }
        expect_whole_lines_of(got, explain ? ref.report : ref.table,
                              explain ? 0 : kLineBytes, what);
      }
    }
  }
}

// A second signal ends the run at once: msgdecode-explain's report goes to
// a pipe that nobody reads, so that the first signal's stop waits to write
// its whole lines.
TEST(StopSignal, SecondSignalEndsAtOnce) {
  const Reference& ref = reference();
  TempDir dir;
  const std::string fifo = dir.file("report");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const pid_t pid =
      start(dir.path(),
            {MSGDECODE_EXPLAIN_BINARY, "--all", ref.dir.file("large.txt")},
            "/dev/null", fifo);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "ended by the first";
  const Clock::time_point sent = Clock::now();
  ::kill(pid, SIGINT);
  const int status = wait_for(pid, std::chrono::seconds(20));
  const double milliseconds =
      std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
  EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
      << "wait status " << status;
  EXPECT_LT(milliseconds, 2000.0);
  ::close(reader);
}

// A signal ignored at start stays ignored (a run under nohup): the run goes
// to its end. The listing is a named pipe, so that the signal comes while
// the program reads.
TEST(StopSignal, IgnoredAtStartStaysIgnored) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  const pid_t pid = start(dir.path(), {MSGDECODE_BINARY, "fifo", "t"},
                          "/dev/null", "out.txt", SIGHUP);
  const int fd = ::open(dir.file("fifo").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ::kill(pid, SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string example =
      testing::file_contents(MSGDECODE_SOURCE_DIR "/examples/listing.txt");
  EXPECT_EQ(::write(fd, example.data(), example.size()),
            static_cast<ssize_t>(example.size()));
  ::close(fd);
  const int status = wait_for(pid, std::chrono::seconds(20));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "wait status " << status;
  EXPECT_EQ(dir.read("t"), testing::file_contents(MSGDECODE_SOURCE_DIR
                                                  "/examples/decoded.txt"));
  EXPECT_EQ(dir.read("err.txt"), "");
}

}  // namespace
}  // namespace msgdecode
