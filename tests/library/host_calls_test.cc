// The calls for a host of the library: a disk file's size and nothing for
// the rest, Ctrl-C noted and handed on to the host's own handler, and
// column memory that keeps its bytes as it grows and reads as zeros where
// it was given back.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "msgdecode/msgdecode.h"
#include "support/run_program.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using msgdecode::testing::TempDir;

TEST(HostCallsTest, DiskFileSizeOfADiskFileOnly) {
  const TempDir dir;
  dir.write("listing.txt", std::string(12345, 'x'));
  dir.write("empty.txt", "");
  EXPECT_EQ(msgdecode::disk_file_size(dir.file("listing.txt")), 12345);
  EXPECT_EQ(msgdecode::disk_file_size(dir.file("empty.txt")), 0);
  EXPECT_EQ(msgdecode::disk_file_size(dir.file("missing.txt")), std::nullopt);
  EXPECT_EQ(msgdecode::disk_file_size(dir.path()), std::nullopt);
#if !defined(_WIN32)
  // A FIFO with no writer: found by its name, never opened.
  ASSERT_EQ(::mkfifo(dir.file("feed").c_str(), 0600), 0);
  EXPECT_EQ(msgdecode::disk_file_size(dir.file("feed")), std::nullopt);
#endif
}

TEST(HostCallsTest, ColumnMemoryKeepsItsBytesAndGivesPagesBack) {
  constexpr std::size_t kBytes = std::size_t{4} << 20;
  msgdecode::ColumnMemory memory(kBytes);
  ASSERT_EQ(memory.size(), kBytes);
  for (std::size_t i = 0; i < kBytes; ++i) {
    memory.data()[i] = static_cast<char>(i % 251 + 1);
  }
  memory.resize(2 * kBytes);
  ASSERT_EQ(memory.size(), 2 * kBytes);
  for (std::size_t i = 0; i < kBytes; i += 4093) {
    ASSERT_EQ(memory.data()[i], static_cast<char>(i % 251 + 1)) << i;
  }
  // Whole pages in the range go back; the bytes around them stay.
  const std::size_t from = 100000;
  const std::size_t length = 1 << 20;
  memory.discard(from, length);
  EXPECT_EQ(memory.data()[from - 1], static_cast<char>((from - 1) % 251 + 1));
  EXPECT_EQ(memory.data()[from + length],
            static_cast<char>((from + length) % 251 + 1));
#if defined(__linux__)
  const std::size_t page_inside = (from + 65536) / 65536 * 65536;
  for (std::size_t i = page_inside; i < page_inside + 65536; ++i) {
    ASSERT_EQ(memory.data()[i], 0) << i;
  }
#endif
}

#if !defined(_WIN32)
volatile std::sig_atomic_t g_host_calls = 0;
extern "C" void host_handler(int) { g_host_calls = g_host_calls + 1; }

TEST(HostCallsTest, InterruptWatchNotesCtrlCAndHandsItOn) {
  struct sigaction host {};
  host.sa_handler = host_handler;
  sigemptyset(&host.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGINT, &host, &before), 0);
  g_host_calls = 0;
  {
    msgdecode::InterruptWatch watch;
    ASSERT_TRUE(watch.watching());
    EXPECT_FALSE(watch.interrupted());
    std::raise(SIGINT);
    EXPECT_TRUE(watch.interrupted());
    EXPECT_EQ(g_host_calls, 1);
  }
  // The host's handler is back.
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, host_handler);
  // With SIGINT ignored, nothing is watched and nothing changes.
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  ASSERT_EQ(::sigaction(SIGINT, &ignored, nullptr), 0);
  {
    msgdecode::InterruptWatch watch;
    EXPECT_FALSE(watch.watching());
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
  }
  ::sigaction(SIGINT, &before, nullptr);
}
#endif

}  // namespace
