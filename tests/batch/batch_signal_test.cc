// msgdecode-batch killed or stopped mid-table, and its progress line, on
// POSIX: a table is the old one or the whole new one, never torn; the
// progress line shows on a terminal and never in a pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/regression_listings.h"
#include "support/run_program.h"

namespace msgdecode::testing {
namespace {

const std::string kBatch = MSGDECODE_BATCH_BINARY;

// Starts the program in `folder` with stdin and stderr on the descriptors
// given (stdout to /dev/null); gives its process id.
pid_t start(const std::vector<std::string>& args, const std::string& folder,
            int in, int err, bool own_session = false, int out = -1) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (own_session) ::setsid();
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(err, 2);
    ::dup2(out >= 0 ? out : ::open("/dev/null", O_WRONLY), 1);
    std::vector<char*> argv = {const_cast<char*>(kBatch.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(kBatch.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

int wait_status(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// A run killed by SIGKILL at any moment leaves the old table or the whole
// new one.
TEST(BatchSignal, KilledMidTableLeavesTheOldTableOrTheWholeNewOne) {
  TempDir dir;
  const std::string listing = standard_listing(60000, 3);
  dir.write("big.txt", listing);
  run_msgdecode({"big.txt", "expected.table"}, in_directory(dir.path()));
  const std::string expected = dir.read("expected.table");
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int delay_ms : {5, 20, 60, 150}) {
    SCOPED_TRACE(delay_ms);
    dir.write("t.table", "old table\r\n");
    const pid_t pid = start({"-o", "t.table", "big.txt"}, dir.path(), null, null);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(pid, SIGKILL);
    wait_status(pid);
    const std::string table = dir.read("t.table");
    EXPECT_TRUE(table == "old table\r\n" || table == expected)
        << "a torn table of " << table.size() << " bytes";
  }
  ::close(null);
}

// SIGTERM cancels a listing that waits for more of its bytes: the
// temporary table goes, the old one stays, and the process dies by the
// signal.
TEST(BatchSignal, StopSignalRemovesTheTemporaryTableAndDiesByIt) {
  TempDir dir;
  dir.write("t.table", "old table\r\n");
  int in[2];
  int err[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  const pid_t pid = start({"-o", "t.table", "-"}, dir.path(), in[0], err[1]);
  ::close(in[0]);
  ::close(err[1]);
  const std::string listing = standard_listing(2000, 5);
  ASSERT_EQ(::write(in[1], listing.data(), listing.size()),
            static_cast<ssize_t>(listing.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(dir.exists("t.table.partial-0"));
  ::kill(pid, SIGTERM);
  std::string said;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(err[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(n));
  ::close(err[0]);
  EXPECT_EQ(wait_status(pid), 128 + SIGTERM);
  ::close(in[1]);
  EXPECT_EQ(said, "msgdecode-batch: stopped by SIGTERM\n");
  EXPECT_EQ(dir.read("t.table"), "old table\r\n");
  EXPECT_FALSE(dir.exists("t.table.partial-0"));
}

// A table on the standard output whose reader has gone ends the listing
// with status 1 and no word: nobody is left to read one.
TEST(BatchSignal, AReaderGoneFromTheStandardOutputEndsQuietly) {
  TempDir dir;
  dir.write("l.txt", standard_listing(20000, 2));
  int out[2];
  int err[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  ::close(out[0]);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = start({"l.txt"}, dir.path(), null, err[1], false, out[1]);
  ::close(out[1]);
  ::close(err[1]);
  std::string said;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(err[0], buffer, sizeof buffer)) > 0) {
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(err[0]);
  ::close(null);
  EXPECT_EQ(wait_status(pid), 1);
  EXPECT_EQ(said, "");
}

// What the program writes to stderr (`err_write`, read back through
// `err_read`) while its listing comes through a pipe held open for a
// second: long enough for the progress line's first showing.
std::string slow_run_err(const std::vector<std::string>& args, int err_write,
                         int err_read, bool own_session) {
  TempDir dir;
  int in[2];
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  const pid_t pid = start(args, dir.path(), in[0], err_write, own_session);
  ::close(in[0]);
  ::close(err_write);
  const std::string listing = standard_listing(200, 1);
  EXPECT_EQ(::write(in[1], listing.data(), listing.size()),
            static_cast<ssize_t>(listing.size()));
  std::string said;
  char buffer[4096];
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
  while (std::chrono::steady_clock::now() < end) {
    pollfd ready{err_read, POLLIN, 0};
    if (::poll(&ready, 1, 50) > 0 && (ready.revents & POLLIN) != 0) {
      const ssize_t n = ::read(err_read, buffer, sizeof buffer);
      if (n > 0) said.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(in[1]);
  EXPECT_EQ(wait_status(pid), 0);
  for (;;) {
    pollfd ready{err_read, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0 || (ready.revents & POLLIN) == 0) break;
    const ssize_t n = ::read(err_read, buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(err_read);
  return said;
}

TEST(BatchProgressLine, ShowsOnATerminalAndNeverInAPipe) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  const std::string on_terminal =
      slow_run_err({"-o", "t.table", "-"}, slave, master, true);
  EXPECT_NE(on_terminal.find("\rmsgdecode-batch: 0 of 1 listings, "),
            std::string::npos)
      << on_terminal;

  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  EXPECT_EQ(slow_run_err({"-o", "t.table", "-"}, err[1], err[0], false), "");
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  EXPECT_NE(slow_run_err({"--progress", "-o", "t.table", "-"}, err[1], err[0],
                         false)
                .find("msgdecode-batch: 0 of 1 listings, "),
            std::string::npos);
}

}  // namespace
}  // namespace msgdecode::testing
