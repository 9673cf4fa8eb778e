#include "explain/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

constexpr std::int64_t kMiB = 1 << 20;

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

TEST_F(ProgressTest, DrivenByTimeWhateverTheBytesBetweenBlocks) {
  // A slow feed: a few hundred bytes a block, one block a tenth of a second.
  // The clock is looked at for every block, and a line shown once the first
  // half second has gone by, then every quarter of a second.
  Progress progress(-1, to_terminal, clock_now);
  const int at_start = g_clock_reads;
  std::vector<std::string> shown;
  for (int block = 1; block <= 11; ++block) {
    g_now = block * 100;
    g_terminal.clear();
    progress.advance(block * 300000);
    if (!g_terminal.empty()) shown.push_back(g_terminal);
  }
  EXPECT_EQ(g_clock_reads, at_start + 11);
  // No size known (a pipe): the bytes alone, padded over a longer line.
  EXPECT_EQ(shown,
            (std::vector<std::string>{"\rmsgdecode-explain: 1.5 MB read",
                                      "\rmsgdecode-explain: 2.4 MB read",
                                      "\rmsgdecode-explain: 3.3 MB read"}));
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
