// TableFile and TableFileReader: a table written by name is the program's
// table byte for byte, its two rules for an old file's content, failures as
// the table's Error (each write failed in turn through the fault hook),
// and a cancel that stops a write waiting for a FIFO's reader mid-block.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "msgdecode/msgdecode.h"
#include "runtime/platform.h"
#include "support/run_program.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using msgdecode::testing::TempDir;

const std::string kExampleTable =
    std::string(MSGDECODE_SOURCE_DIR) + "/examples/decoded.txt";
// At 188 bytes a line, 349 lines make a block of 65,612 bytes.
constexpr std::size_t kBlockLines = 349;

// The rows of the example table, `times` over.
std::vector<msgdecode::TableRow> example_rows(int times) {
  // The rows come from reading the example file back, so the tests need no second copy of its
  // values; `times` of 0 gives an empty vector.
  msgdecode::TableFileReader reader(kExampleTable);
  std::vector<msgdecode::TableRow> once;
  msgdecode::TableRow row;
  while (reader.next(&row)) once.push_back(row);
  std::vector<msgdecode::TableRow> rows;
  for (int i = 0; i < times; ++i)
    rows.insert(rows.end(), once.begin(), once.end());
  return rows;
}

void write_rows(const std::string& path, msgdecode::TableFile::Start start,
                const std::vector<msgdecode::TableRow>& rows,
                const msgdecode::Options& options = {}) {
  msgdecode::TableFile table(path, start, options);
  for (const msgdecode::TableRow& row : rows) table.add(row);
  // Rows short of a full block are still to be written here, so a failure of that last write
  // reaches the caller as an exception from this call.
  table.close();
}

TEST(TableFileTest, WritesTheExampleTableItReads) {
  const TempDir dir;
  const std::vector<msgdecode::TableRow> rows = example_rows(1);
  ASSERT_EQ(rows.size(), 12u);
  write_rows(dir.file("t.txt"), msgdecode::TableFile::Start::kReplace, rows);
  EXPECT_EQ(dir.read("t.txt"),
            msgdecode::testing::file_contents(kExampleTable));
}

TEST(TableFileTest, ReplaceCutsAtTheOpenKeepCutsAfterTheFirstBlock) {
  const TempDir dir;
  // Longer than one copy of the table (12 * 188 = 2,256 bytes) and shorter than a hundred
  // (225,600), so both a cut and a growth past the old end show in the size.
  const std::string old(100000, 'x');
  struct Case {
    msgdecode::TableFile::Start start;
    int rows;
    std::size_t expected_size;
  };
  // With no rows the two rules differ: kReplace leaves 0 bytes, kKeepUntilWritten all 100,000. The
  // last case spans four blocks (349 * 3 + 153 rows), so its full size also shows that later
  // blocks do not cut away earlier ones.
  const Case cases[] = {
      {msgdecode::TableFile::Start::kReplace, 0, 0},
      {msgdecode::TableFile::Start::kKeepUntilWritten, 0, old.size()},
      {msgdecode::TableFile::Start::kReplace, 1, 12 * 188},
      {msgdecode::TableFile::Start::kKeepUntilWritten, 1, 12 * 188},
      {msgdecode::TableFile::Start::kKeepUntilWritten, 100, 1200 * 188},
  };
  for (const Case& c : cases) {
    // Each case needs the old content again, since the one before may have replaced it.
    dir.write("t.txt", old);
    write_rows(dir.file("t.txt"), c.start, example_rows(c.rows));
    EXPECT_EQ(dir.read("t.txt").size(), c.expected_size) << c.rows;
  }
}

TEST(TableFileTest, FailuresAreTheTablesErrors) {
  const TempDir dir;
  try {
    // The missing directory gives the path message; is_not_found() holds for this as well as for a
    // missing file.
    msgdecode::TableFile table(dir.file("no/such/t.txt"),
                               msgdecode::TableFile::Start::kReplace);
    FAIL() << "opened";
  } catch (const msgdecode::Error& error) {
    EXPECT_TRUE(error.is_not_found());
    EXPECT_EQ(error.operation(), msgdecode::ErrorOperation::kOpen);
    EXPECT_EQ(error.unit(), 2);
    EXPECT_EQ(error.diagnostic(),
              "? System Error:\r\n"
              "? The system cannot find the path specified.\r\n"
              "? OPEN(UNIT=2,...\n");
  }
  try {
    msgdecode::TableFileReader reader(dir.file("missing.txt"));
    FAIL() << "opened";
  } catch (const msgdecode::Error& error) {
    EXPECT_TRUE(error.is_not_found());
    EXPECT_EQ(error.unit(), 2);
  }
}

// Fails the n-th write of the committer's calls with a full disk.
std::atomic<int> g_writes{0};
// Counted from 1. Since the count is raised before it is compared, 0 fails no write of a run.
std::atomic<int> g_failing_write{0};
msgdecode::SystemCode fail_nth_write(msgdecode::PlatformCall call) {
  // Other calls succeed and are not counted, so opening or closing the file does not shift n.
  if (call != msgdecode::PlatformCall::kWrite) return msgdecode::kSuccess;
  return ++g_writes == g_failing_write.load() ? 112 : msgdecode::kSuccess;
}

TEST(TableFileTest, EachWriteFailedInTurnLeavesTheBlocksBefore) {
  const TempDir dir;
  // 960 rows are blocks of 349, 349 and 262, hence the three writes failed below.
  const std::vector<msgdecode::TableRow> rows = example_rows(80);  // 960
  const std::string path = dir.file("t.txt");
  write_rows(path, msgdecode::TableFile::Start::kReplace, rows);
  const std::string good = dir.read("t.txt");
  for (int failing = 1; failing <= 3; ++failing) {
    g_writes = 0;
    g_failing_write = failing;
    msgdecode::set_platform_fault_hook(fail_nth_write);
    // Stays empty if nothing is thrown, which fails the comparison after the hook is removed.
    std::string diagnostic;
    try {
      write_rows(path, msgdecode::TableFile::Start::kReplace, rows);
    } catch (const msgdecode::Error& error) {
      diagnostic = error.diagnostic();
      EXPECT_EQ(error.code(), 112);
      EXPECT_EQ(error.operation(), msgdecode::ErrorOperation::kWrite);
    }
    msgdecode::set_platform_fault_hook(nullptr);
    EXPECT_EQ(diagnostic,
              "? System Error:\r\n? There is not enough space on the disk.\r\n"
              "? WRITE(UNIT=2,...\n");
    // Only whole blocks before the failed write remain: 0 bytes for the first, 65,612 for the
    // second, 131,224 for the third.
    EXPECT_EQ(dir.read("t.txt"),
              good.substr(0, static_cast<std::size_t>(failing - 1) *
                                 kBlockLines * 188));
  }
}

#if !defined(_WIN32)
// A FIFO whose reader takes nothing: the first block (65,612 bytes) is
// more than the pipe holds, so the write waits with part of it taken.
TEST(TableFileTest, CancelStopsAWriteWaitingMidBlockOnAFifo) {
  const TempDir dir;
  const std::string path = dir.file("t.fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // A non-blocking open for reading returns without waiting for a writer. It comes first so that
  // the writer's open finds a reader.
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::atomic<bool> stop{false};
  msgdecode::Options options;
  options.cancel = [&stop] { return stop.load(); };
  const std::vector<msgdecode::TableRow> rows = example_rows(100);
  std::atomic<bool> cancelled{false};
  // Cancelled is caught inside the thread, because an exception leaving a thread's function ends
  // the program.
  std::thread writer([&] {
    try {
      write_rows(path, msgdecode::TableFile::Start::kReplace, rows, options);
    } catch (const msgdecode::Cancelled&) {
      cancelled = true;
    }
  });
  // Gives the writer time to fill the pipe before the cancel is asked for.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto asked = std::chrono::steady_clock::now();
  stop = true;
  // Joined while the reader is still open: closing it earlier would break the pipe and end the
  // write for another reason.
  writer.join();
  const auto waited = std::chrono::steady_clock::now() - asked;
  ::close(reader);
  EXPECT_TRUE(cancelled);
  // Measured from the request, so the 200 ms sleep does not count.
  EXPECT_LT(waited, std::chrono::seconds(2));
}
#endif

}  // namespace
