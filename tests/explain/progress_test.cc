#include "explain/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace msgdecode {
namespace {

// The terminal and the clock the meter sees.
std::string g_terminal;
std::int64_t g_now = 0;
int g_clock_reads = 0;

void to_terminal(const char* bytes, std::size_t length) {
  g_terminal.append(bytes, length);
}
std::int64_t clock_now() {
  ++g_clock_reads;
  return g_now;
}

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_terminal.clear();
    g_now = 0;
    g_clock_reads = 0;
  }
};

constexpr std::int64_t kMiB = Progress::kCheckBytes;

TEST_F(ProgressTest, ShowsBytesOfTheTotalAtMostFourTimesASecond) {
  Progress progress(45600000, to_terminal, clock_now);
  // Too early: nothing shown in the first half second.
  g_now = 499;
  progress.advance(kMiB);
  EXPECT_EQ(g_terminal, "");
  g_now = 500;
  progress.advance(12345678);
  EXPECT_EQ(g_terminal, "\rmsgdecode-explain: 12.3 MB of 45.6 MB read (27%)");
  // Within a quarter of a second of the last line: nothing new.
  g_terminal.clear();
  g_now = 749;
  progress.advance(12345678 + kMiB);
  EXPECT_EQ(g_terminal, "");
  g_now = 750;
  progress.advance(12345678 + 2 * kMiB);
  EXPECT_EQ(g_terminal, "\rmsgdecode-explain: 14.4 MB of 45.6 MB read (31%)");
  // Other output to the terminal: cleared before, shown again after.
  g_terminal.clear();
  EXPECT_TRUE(progress.hide());
  EXPECT_EQ(g_terminal, "\r" + std::string(48, ' ') + "\r");
  g_terminal.clear();
  progress.show_again();
  EXPECT_EQ(g_terminal, "\rmsgdecode-explain: 14.4 MB of 45.6 MB read (31%)");
  // The end clears the line it wrote.
  g_terminal.clear();
  progress.finish();
  EXPECT_EQ(g_terminal, "\r" + std::string(48, ' ') + "\r");
  g_terminal.clear();
  EXPECT_FALSE(progress.hide());
  EXPECT_EQ(g_terminal, "");
}

TEST_F(ProgressTest, LooksAtTheClockOnlyAfterAnotherMebibyte) {
  Progress progress(-1, to_terminal, clock_now);
  const int at_start = g_clock_reads;
  for (std::int64_t bytes = 0; bytes < kMiB; bytes += 8192) {
    progress.advance(bytes);
  }
  EXPECT_EQ(g_clock_reads, at_start);
  g_now = 1000;
  progress.advance(kMiB + 8192);
  EXPECT_EQ(g_clock_reads, at_start + 1);
  // No size known (a pipe): the bytes alone.
  EXPECT_EQ(g_terminal, "\rmsgdecode-explain: 1.0 MB read");
}

TEST_F(ProgressTest, CoversALongerLineAndLeavesNothingWhenNothingWasShown) {
  Progress progress(2000000000, to_terminal, clock_now);
  g_now = 1000;
  progress.advance(1999999999);
  g_terminal.clear();
  g_now = 2000;
  progress.advance(1999999999 + kMiB);  // past the size: 100%
  EXPECT_EQ(g_terminal,
            "\rmsgdecode-explain: 2001.0 MB of 2000.0 MB read (100%)");

  Progress quiet(100, to_terminal, clock_now);
  g_terminal.clear();
  quiet.finish();
  EXPECT_EQ(g_terminal, "");
}

}  // namespace
}  // namespace msgdecode
