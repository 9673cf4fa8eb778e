// The built msgdecode-explain as a user runs it: the report on the example
// listing, the exit statuses, and the files it leaves alone.
#include "explain/program.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <new>
#include <string>
#include <thread>

#include "explain/command_line.h"
#include "runtime/platform.h"
#include "support/run_program.h"

namespace msgdecode {
namespace {

using testing::in_directory;
using testing::RunResult;
using testing::TempDir;

const std::string kExamples = std::string(MSGDECODE_SOURCE_DIR) + "/examples";
const std::string kUsage = kExplainUsage;

RunResult explain(const std::vector<std::string>& arguments,
                  const testing::RunOptions& options = {}) {
  return testing::run_program(MSGDECODE_EXPLAIN_BINARY, arguments, options);
}

// The whole report on the example listing, as the README and the manual
// page show it: blocks 7777 (year 1999) and 4001 (followed at once by the
// header line of 4002) are the three header lines not decoded.
const char kExampleReport[] =
    "line 20: not decoded: the year in line 21 does not begin with 20 "
    "(columns 7-8 hold \"19\")\n"
    "line 30: not decoded: line 31 does not begin with six blanks (column 1 "
    "holds \"0\")\n"
    "line 31: not decoded: consumed as line 2 of the block at line 30\n"
    "summary: 77 lines read, 12 messages decoded, 3 header lines not "
    "decoded\n"
    "summary: 1 not decoded: a line of the block does not begin with six "
    "blanks\n"
    "summary: 1 not decoded: the year does not begin with 20\n"
    "summary: 1 not decoded: taken as a line of an earlier block\n"
    "summary: msgdecode would exit with status 0\n";

TEST(Program, ReportsOnTheExampleListingAndWritesNothingElse) {
  TempDir dir;
  const std::string listing =
      testing::file_contents(kExamples + "/listing.txt");
  dir.write("listing.txt", listing);
  ::chmod(dir.file("listing.txt").c_str(), 0444);
  const RunResult run = explain({"listing.txt"}, in_directory(dir.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, kExampleReport);
  EXPECT_EQ(dir.read("listing.txt"), listing);

  // --all lists the twelve messages of examples/decoded.txt among them.
  const RunResult all = explain({"--all", kExamples + "/listing.txt"});
  EXPECT_EQ(all.status, 0);
  std::size_t decoded = 0;
  for (std::size_t at = all.out.find(": decoded: "); at != std::string::npos;
       at = all.out.find(": decoded: ", at + 1)) {
    ++decoded;
  }
  EXPECT_EQ(decoded, 12u);
  EXPECT_NE(all.out.find("line 4: decoded: header identifier 123456, "
                         "2020-04-30 12:34:56\n"
                         "line 9: decoded: header identifier 200417, "
                         "2020-04-30 13:00:05\n"),
            std::string::npos);

  // Nothing but the listing in the folder afterwards.
  EXPECT_FALSE(dir.exists("decoded.txt"));
}

// A FIFO is a POSIX means.
#if !defined(_WIN32)
TEST(Program, ReadsANamedPipeAsAFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  std::thread writer([&] {
    testing::write_file_contents(
        dir.file("pipe"), testing::file_contents(kExamples + "/listing.txt"));
  });
  const RunResult run = explain({dir.file("pipe")});
  writer.join();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, kExampleReport);
}
#endif

struct FailureCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string err;
};

TEST(Program, EndsWithItsExitStatusAndOneLineOfReason) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder")));
  const FailureCase cases[] = {
      // The system's code for a missing file: ENOENT is 3, Windows
      // reports 2.
      {"a missing listing",
       {"missing.txt"},
       1,
#if defined(_WIN32)
       "msgdecode-explain: missing.txt: "
       "The system cannot find the file specified.\n"},
#else
       "msgdecode-explain: missing.txt: "
       "The system cannot find the path specified.\n"},
#endif
      {"a folder",
       {"folder"},
       1,
       "msgdecode-explain: folder: Access Denied.\n"},
      {"no listing", {}, 2, "msgdecode-explain: missing operand\n" + kUsage},
      {"two listings",
       {"a", "b"},
       2,
       "msgdecode-explain: extra operand 'b'\n" + kUsage},
      {"an unknown option",
       {"--table", "a"},
       2,
       "msgdecode-explain: unrecognized option '--table'\n" + kUsage},
      {"a short option",
       {"-j", "a"},
       2,
       "msgdecode-explain: invalid option -- 'j'\n" + kUsage},
      // A name or an argument is shown on the error's one line (Windows
      // refuses such names as invalid before looking for them).
#if !defined(_WIN32)
      {"a missing listing whose name has a line feed",
       {"two\nlines.txt"},
       1,
       "msgdecode-explain: two\\nlines.txt: "
       "The system cannot find the path specified.\n"},
      {"a missing listing whose name is not UTF-8",
       {"caf\xE9.txt"},
       1,
       "msgdecode-explain: caf\\xE9.txt: "
       "The system cannot find the path specified.\n"},
#endif
      {"an unknown option with a line feed",
       {"--x\ny", "a"},
       2,
       "msgdecode-explain: unrecognized option '--x\\ny'\n" + kUsage},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = explain(c.arguments, in_directory(dir.path()));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  // The missing listing was not created.
  EXPECT_FALSE(dir.exists("missing.txt"));
}

// Another user (setpriv) is a POSIX means.
#if !defined(_WIN32)
TEST(Program, AListingItMayNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  TempDir dir;
  dir.write("listing.txt", "01463 1\n");
  ::chmod(dir.file("listing.txt").c_str(), 0000);
  testing::RunOptions options = in_directory(dir.path());
  options.prefix = testing::as_unprivileged_user();
  const RunResult run = explain({"listing.txt"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "msgdecode-explain: listing.txt: Access Denied.\n");
}
#endif

TEST(Program, HelpVersionAndAReportThatCannotBeWritten) {
  const RunResult help = explain({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kExplainHelp);
  EXPECT_EQ(help.err, "");

  const RunResult version = explain({"--version", "x"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "msgdecode-explain (msgdecode) 1.0.0\n");

#if !defined(_WIN32)  // /dev/full
  // A full disk behind the standard output stream: status 3 and the
  // reason, for the report as for the help text and the version.
  testing::RunOptions to_full_disk;
  to_full_disk.stdout_file = "/dev/full";
  const std::pair<std::vector<std::string>, std::string> unwritten[] = {
      {{kExamples + "/listing.txt"}, "the report"},
      {{"--help"}, "the help text"},
      {{"--version"}, "the version"},
  };
  for (const auto& [arguments, what] : unwritten) {
    SCOPED_TRACE(what);
    const RunResult full = explain(arguments, to_full_disk);
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err, "msgdecode-explain: cannot write " + what +
                            ": There is not enough space on the disk.\n");
  }
#endif
}

#if !defined(_WIN32)  // sh, head and a pipe's reader going away
TEST(Program, AReaderThatGoesAwayEndsTheReportQuietly) {
  // A report far larger than the pipe holds, read by "head -c 1": the
  // writes after head has gone fail, nothing more is read, and the status
  // is 3 with nothing on the standard error stream.
  TempDir dir;
  const std::string listing =
      testing::file_contents(kExamples + "/listing.txt");
  std::string big;
  for (int i = 0; i < 2000; ++i) big += listing;
  dir.write("big.lst", big);
  testing::RunOptions options = in_directory(dir.path());
  options.prefix = {"timeout", "60", "sh", "-c",
                    "{ \"$0\" --all big.lst; echo $? > status; }"
                    " | head -c 1 > /dev/null; exit $(cat status)"};
  const RunResult run = explain({}, options);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "");
}
#endif

}  // namespace
}  // namespace msgdecode

namespace msgdecode {
namespace {

int g_allocations = 0;
int g_failing_allocation = 0;
bool g_throw = false;

// Refuses allocation number g_failing_allocation, or throws what operator
// new throws when the C++ library has no memory left.
SystemCode fail_one_allocation(PlatformCall call) {
  if (call != PlatformCall::kAllocate) return kSuccess;
  if (g_allocations++ != g_failing_allocation) return kSuccess;
  if (g_throw) throw std::bad_alloc();
  return 8;
}

std::string g_err;

// No memory while the arguments are taken (by the program's entry, from
// those of its process: on Windows its own command line), or thrown while
// the listing is connected: status 1 and the one line of reason, whatever
// refused it.
TEST(Program, NoMemoryLeft) {
  char program[] = "msgdecode-explain";
  char listing[] = "listing.txt";
  char* argv[] = {program, listing, nullptr};
  ExplainStreams streams;
  streams.out = [](void*, const char*, std::size_t) -> std::int32_t {
    return 0;
  };
  streams.err = [](const char* bytes, std::size_t length) {
    g_err.append(bytes, length);
  };
  struct Case {
    bool from_entry;
    int allocation;
    bool thrown;
  };
  for (const Case c :
       {Case{true, 0, false}, Case{true, 0, true}, Case{false, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.allocation) + (c.thrown ? " thrown" : ""));
    TempDir dir;
    dir.write("listing.txt", "remark\n");
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    g_err.clear();
    g_allocations = 0;
    g_failing_allocation = c.allocation;
    g_throw = c.thrown;
    set_platform_fault_hook(fail_one_allocation);
    const int status = c.from_entry
                           ? run_msgdecode_explain(2, argv, streams)
                           : run_msgdecode_explain({"listing.txt"}, streams);
    set_platform_fault_hook(nullptr);
    std::filesystem::current_path(saved);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(g_err, "msgdecode-explain: Buffer allocation failed\n");
  }
}

// Each allocation of the explaining refused in turn, while the listing is
// connected and read: explain's own failure, status 4 and its one line,
// never a stop of msgdecode in the report.
TEST(Program, MemoryRefusedWhileExplainingIsItsOwnFailure) {
  TempDir dir;
  dir.write("listing.txt", testing::file_contents(kExamples + "/listing.txt"));
  static std::string report;
  ExplainStreams streams;
  streams.out = [](void*, const char* bytes, std::size_t length) {
    report.append(bytes, length);
    return std::int32_t{0};
  };
  streams.err = [](const char* bytes, std::size_t length) {
    g_err.append(bytes, length);
  };
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  int refused = 0;
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    report.clear();
    g_err.clear();
    g_allocations = 0;
    g_failing_allocation = n;
    g_throw = false;
    set_platform_fault_hook(fail_one_allocation);
    const int status = run_msgdecode_explain({"--all", "listing.txt"}, streams);
    set_platform_fault_hook(nullptr);
    if (g_allocations <= n) {  // every allocation made: the whole report
      EXPECT_EQ(status, 0);
      EXPECT_EQ(g_err, "");
      break;
    }
    ++refused;
    EXPECT_EQ(status, 4);
    EXPECT_EQ(g_err, "msgdecode-explain: Buffer allocation failed\n");
    EXPECT_EQ(report.find("msgdecode stops"), std::string::npos);
  }
  std::filesystem::current_path(saved);
  EXPECT_GT(refused, 2);
}

}  // namespace
}  // namespace msgdecode
