// Threaded decoding against one thread: the same listing decoded by the
// driver with one thread and with worker threads and forced tiny chunks (a
// chunk edge at every byte, and so at every line, or every few bytes) gives
// the same decoded table, diagnostic and status, whatever crosses the chunk
// edges; and the workers' own failures change nothing.
#include "decoder/parallel_decode.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "decoder/boundary_listings.h"
#include "decoder/driver.h"
#include "e2e/regression_listings.h"
#include "runtime/listing_ring.h"
#include "runtime/platform.h"
#include "support/long_block_listings.h"
#include "support/run_program.h"

namespace msgdecode {
namespace {

using testing::run_driver;
using testing::RunResult;
using testing::TempDir;
using testing::boundary::block;

// One run of the driver on `listing` over `old_table` ("" for none) with
// the setting; gives its result and its table.
struct Decoded {
  RunResult result;
  std::string table;
};

Decoded decode(const std::string& listing, const std::string& old_table,
               const ParallelTestSetting& setting) {
  TempDir dir;
  dir.write("in.txt", listing);
  if (!old_table.empty()) dir.write("out.txt", old_table);
  Decoded decoded;
  decoded.result = run_driver({"in.txt", "out.txt"}, dir.path(), setting);
  decoded.table = dir.exists("out.txt") ? dir.read("out.txt") : "<none>";
  return decoded;
}

constexpr ParallelTestSetting kOneThread{0, 1};

#if !defined(_WIN32)
// How a thread of the test feeds a listing to a run: through a named pipe
// the run opens by its name, or an anonymous pipe it opens as /dev/fd/N.
enum class Pipe { kNamed, kAnonymous };
constexpr Pipe kPipes[] = {Pipe::kNamed, Pipe::kAnonymous};

const char* pipe_name(Pipe pipe) {
  return pipe == Pipe::kNamed ? "named pipe" : "anonymous pipe";
}

// The same run with the listing written into a pipe by a thread of the
// test, in writes of `piece` bytes: one thread reads it as a pipe, and so
// does the committer of a threaded run, whose workers decode what the ring
// took from it.
Decoded decode_piped(const std::string& listing, const std::string& old_table,
                     const ParallelTestSetting& setting,
                     Pipe pipe = Pipe::kNamed, std::size_t piece = 65536) {
  TempDir dir;
  const std::string path = dir.file("in.txt");
  int ends[2] = {-1, -1};
  std::string name = "in.txt";
  if (pipe == Pipe::kNamed) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  } else {
    EXPECT_EQ(::pipe(ends), 0);
    name = "/dev/fd/" + std::to_string(ends[0]);
  }
  if (!old_table.empty()) dir.write("out.txt", old_table);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    const int fd =
        pipe == Pipe::kNamed ? ::open(path.c_str(), O_WRONLY) : ends[1];
    for (std::size_t at = 0; fd >= 0 && at < listing.size();) {
      std::size_t size = listing.size() - at;
      if (size > piece) size = piece;
      const ssize_t n = ::write(fd, listing.data() + at, size);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    written = true;
  });
  Decoded decoded;
  decoded.result = run_driver({name, "out.txt"}, dir.path(), setting);
  // A run that stopped before the end, or never opened the pipe, leaves the
  // writer waiting: on a reader, or on room in the pipe. What it still has
  // to give is taken here until it is done.
  const int drain = pipe == Pipe::kNamed
                        ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK)
                        : ends[0];
  if (pipe == Pipe::kAnonymous) ::fcntl(drain, F_SETFL, O_NONBLOCK);
  while (drain >= 0 && !written) {
    char sink[65536];
    if (::read(drain, sink, sizeof sink) <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  writer.join();
  if (drain >= 0) ::close(drain);
  decoded.table = dir.exists("out.txt") ? dir.read("out.txt") : "<none>";
  return decoded;
}
#endif

// The threaded runs with chunk edges every `chunk_bytes` give what one
// thread gives, from a disk file and (on POSIX) through a named pipe and
// an anonymous one.
void expect_same_as_one_thread(const std::string& listing,
                               const std::string& old_table,
                               const std::vector<std::int64_t>& chunk_bytes) {
  const Decoded one = decode(listing, old_table, kOneThread);
  for (const std::int64_t bytes : chunk_bytes) {
    for (const std::int32_t threads : {2, 5}) {
      SCOPED_TRACE("chunk edge every " + std::to_string(bytes) +
                   " bytes, threads " + std::to_string(threads));
      const Decoded threaded = decode(listing, old_table, {bytes, threads});
      EXPECT_EQ(threaded.result.status, one.result.status);
      EXPECT_EQ(threaded.result.err, one.result.err);
      EXPECT_EQ(threaded.table.size(), one.table.size());
      EXPECT_TRUE(threaded.table == one.table);
    }
  }
#if !defined(_WIN32)
  for (const Pipe pipe : kPipes) {
    const Decoded piped_one =
        decode_piped(listing, old_table, kOneThread, pipe);
    for (const std::int64_t bytes : chunk_bytes) {
      SCOPED_TRACE(std::string(pipe_name(pipe)) + ", chunk edge every " +
                   std::to_string(bytes));
      const Decoded piped = decode_piped(listing, old_table, {bytes, 4}, pipe);
      EXPECT_EQ(piped.result.status, piped_one.result.status);
      EXPECT_EQ(piped.result.err, piped_one.result.err);
      EXPECT_TRUE(piped.table == piped_one.table);
    }
  }
#endif
}

TEST(ParallelDecode, BoundaryCasesGiveTheTableOfOneThread) {
  for (const testing::boundary::Case& c : testing::boundary::boundary_cases()) {
    SCOPED_TRACE(c.name);
    expect_same_as_one_thread(c.listing, c.old_table, {1, 3, 17, 200});
  }
}

// Listings made of every kind of line a block can meet, in random order.
std::string random_listing(testing::ListingRandom& random) {
  static const char* const kLines[] = {
      "01463 123\n",
      "01463\n",
      "01463 ,,\n",
      "01463 /\n",
      "01463 2*7\n",
      "01463 1 2 3\n",
      "01463\t9\n",
      "      2020-01-02 03:04:05 06       1234           40        45131\n",
      "      2020 01 02 03 04 05 06 2019.5 2019\n",
      "      1999-01-02\n",
      "                            1  2  3  4\n",
      "                                     7      8      9     10\n",
      "\n",
      "      \n",
      "remark\n",
      "\tremark with a tab\r\n",
      " 55\n",
      "      2020-01-02 03:04:05 06      1,2     3\n",
      "      2020 AB\n",
  };
  std::string listing;
  const std::uint32_t lines = 1 + random.below(40);
  for (std::uint32_t i = 0; i < lines; ++i) {
    listing += kLines[random.below(sizeof kLines / sizeof kLines[0])];
  }
  if (random.below(4) == 0) listing.pop_back();
  return listing;
}

TEST(ParallelDecode, RandomListingsGiveTheTableOfOneThread) {
  testing::ListingRandom random(25);
  for (int i = 0; i < 150; ++i) {
    const std::string listing = random_listing(random);
    SCOPED_TRACE(listing);
    expect_same_as_one_thread(listing, "old\r\n", {1, 5});
    if (HasFailure()) break;
  }
}

// Over several windows of the committer's stream: lines across the ends of
// its window, a header line longer than the window keeps, and tabs.
TEST(ParallelDecode, ListingsOfManyWindowsGiveTheTableOfOneThread) {
  std::string listing = testing::varied_listing(2500, 7);
  listing.insert(listing.size() / 3,
                 block("01463 5" + std::string(90000, ' ')));
  expect_same_as_one_thread(listing, "", {4099, 65536, 1 << 20});
}

// Lines longer than a chunk, and than a worker gathers: a remark line of
// 3 MiB, inside which every chunk starts no line, and a block whose header
// line holds 2.5 MiB of blanks after its identifier, which the committer
// decodes itself.
TEST(ParallelDecode, LinesLongerThanChunksGiveTheTableOfOneThread) {
  std::string listing = testing::varied_listing(1500, 3);
  listing.insert(listing.size() / 4,
                 "remark " + std::string(std::size_t{3} << 20, 'x') + "\n");
  listing.insert(listing.size() / 2,
                 block("01463 5" + std::string(std::size_t{5} << 19, ' ')));
  expect_same_as_one_thread(listing, "", {65536, 1 << 20});
}

// A line of 64 MiB, four times the ring, with chunk edges every 4099 and
// 65536 bytes: workers whose chunks lie beyond what the ring can take before
// the main thread moves on are not kept waiting (their records end, and the
// main thread decodes there itself), and the blocks after the line are the
// workers' again.
TEST(ParallelDecode, ALineLongerThanTheRingGivesTheTableOfOneThread) {
  std::string listing = testing::varied_listing(600, 5);
  listing.insert(listing.size() / 3,
                 "remark " + std::string(std::size_t{64} << 20, 'x') + "\n");
  ASSERT_GT(listing.size(), std::size_t{4} * kRingBuffers * kRingBuffer);
  expect_same_as_one_thread(listing, "", {4099, 65536});
}

// The workers' own calls failing, at every count of them: the run is that
// of one thread.
std::atomic<int> g_worker_calls{0};
std::atomic<int> g_fail_every{0};
PlatformCall g_worker_call = PlatformCall::kAllocate;

SystemCode fail_worker_calls(PlatformCall call) {
  if (call != g_worker_call) return kSuccess;
  return g_worker_calls++ % g_fail_every == 0 ? SystemCode{31} : kSuccess;
}

TEST(ParallelDecode, FailedWorkerCallsCostOnlySpeed) {
  const std::string listing = testing::varied_listing(1500, 3);
  const Decoded one = decode(listing, "", kOneThread);
  ASSERT_EQ(one.result.status, 0);
  struct Case {
    PlatformCall call;
    int every;
  };
  const Case cases[] = {
      {PlatformCall::kAllocate, 1}, {PlatformCall::kAllocate, 2},
      {PlatformCall::kAllocate, 7}, {PlatformCall::kAllocate, 40},
      {PlatformCall::kSize, 1},     {PlatformCall::kThread, 1},
      {PlatformCall::kThread, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.call)) + " every " +
                 std::to_string(c.every));
    g_worker_call = c.call;
    g_fail_every = c.every;
    g_worker_calls = 0;
    set_worker_fault_hook(fail_worker_calls);
    const Decoded threaded = decode(listing, "", {8192, 4});
    set_worker_fault_hook(nullptr);
    EXPECT_EQ(threaded.result.status, 0);
    EXPECT_EQ(threaded.result.err, "");
    EXPECT_TRUE(threaded.table == one.table);
  }
}

// The threaded runs above are threaded indeed: the listing, from a disk
// file or a named pipe, is read into the workers' ring on a thread of its
// own (a worker's calls); with one thread, or a listing below the
// threshold, nothing is read so.
std::atomic<int> g_ring_reads{0};

SystemCode count_ring_reads(PlatformCall call) {
  if (call == PlatformCall::kRead) ++g_ring_reads;
  return kSuccess;
}

TEST(ParallelDecode, TheRingReadsTheListingOnlyWhenThreaded) {
  const std::string listing = block("01463 1") + block("01463 2");
  struct Case {
    ParallelTestSetting setting;
    bool threaded;
  };
  const Case cases[] = {{{1, 4}, true}, {{0, 4}, false}, {{1, 1}, false}};
  for (const Case& c : cases) {
    g_ring_reads = 0;
    set_worker_fault_hook(count_ring_reads);
    const Decoded decoded = decode(listing, "", c.setting);
    set_worker_fault_hook(nullptr);
    EXPECT_EQ(decoded.result.status, 0);
    EXPECT_EQ(g_ring_reads > 0, c.threaded);
  }
#if !defined(_WIN32)
  // A pipe is read into the ring as well, short or long (its size is not
  // known when it is connected: its workers start once the threshold's
  // bytes have come), unless the run has one thread.
  for (const Pipe pipe : kPipes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(pipe_name(pipe));
      g_ring_reads = 0;
      set_worker_fault_hook(count_ring_reads);
      const Decoded decoded = decode_piped(listing, "", c.setting, pipe);
      set_worker_fault_hook(nullptr);
      EXPECT_EQ(decoded.result.status, 0);
      EXPECT_EQ(g_ring_reads > 0, c.setting.threads > 1);
    }
  }
#endif
}

// The listing changed while it is read, through a test hook rather than
// timing: before the third read of the listing (the first looks at its
// last byte when it is connected, the second loads the first bytes), the
// bytes of g_change are written at g_change_at, or appended when it is -1.
// One thread reads what is there at each of its reads; a threaded run reads
// the listing once into its ring, kRingBuffer bytes at a time, and its
// table is that of the bytes those reads gave, whatever its workers do.
std::string* g_listing_path = nullptr;
const std::string* g_change = nullptr;
long g_change_at = -1;
std::atomic<int> g_reads{0};

SystemCode change_at_third_read(PlatformCall call) {
  if (call == PlatformCall::kRead && ++g_reads == 3) {
    std::FILE* file =
        std::fopen(g_listing_path->c_str(), g_change_at < 0 ? "ab" : "r+b");
    if (g_change_at >= 0) std::fseek(file, g_change_at, SEEK_SET);
    std::fwrite(g_change->data(), 1, g_change->size(), file);
    std::fclose(file);
  }
  return kSuccess;
}

// The listing in.txt run as `setting` says, changed as above on the way.
Decoded decode_changed(const std::string& listing, const std::string& change,
                       long at, const ParallelTestSetting& setting) {
  TempDir dir;
  dir.write("in.txt", listing);
  std::string path = dir.file("in.txt");
  g_listing_path = &path;
  g_change = &change;
  g_change_at = at;
  g_reads = 0;
  set_platform_fault_hook(change_at_third_read);
  set_worker_fault_hook(change_at_third_read);
  Decoded decoded;
  decoded.result = run_driver({"in.txt", "out.txt"}, dir.path(), setting);
  set_platform_fault_hook(nullptr);
  set_worker_fault_hook(nullptr);
  decoded.table = dir.read("out.txt");
  return decoded;
}

std::string numbered_listing(int first, int count) {
  std::string listing;
  for (int i = first; i < first + count; ++i) {
    listing += block("01463 " + std::to_string(i), "2020", i % 8000);
  }
  return listing;
}

// Blocks appended after the first bytes were read: one thread decodes them
// as it reads on, and so does the threaded run.
TEST(ParallelDecode, ListingAppendedWhileReadIsDecodedToItsEnd) {
  const std::string listing = numbered_listing(10000, 6000);
  ASSERT_GT(listing.size(), std::size_t{kRingBuffer} + 65536);
  const std::string more = block("01463 999") + block("01463 ,,");
  const Decoded one = decode_changed(listing, more, -1, kOneThread);
  const Decoded threaded = decode_changed(listing, more, -1, {4096, 4});
  EXPECT_EQ(one.result.status, 0) << one.result.err;
  EXPECT_EQ(threaded.result.status, 0) << threaded.result.err;
  // The last two lines are those of the appended blocks, the second with
  // the identifier carried from the first.
  ASSERT_EQ(one.table.size(), 6002u * 188u);
  EXPECT_EQ(one.table.substr(one.table.size() - 2 * 188 + 23, 7), "    999");
  EXPECT_EQ(one.table.substr(one.table.size() - 188 + 23, 7), "    999");
  EXPECT_TRUE(threaded.table == one.table);
}

// A listing rewritten in place after its first kRingBuffer bytes were read
// into the ring: the threaded table is one thread's of those bytes followed
// by the new ones, neither the old listing's nor the new one's, with no
// line of the old listing after the first new one.
TEST(ParallelDecode, ListingRewrittenWhileReadGivesOneReadOfItsBytes) {
  const std::string old_listing = numbered_listing(10000, 12000);
  const std::string new_listing = numbered_listing(30000, 12000);
  ASSERT_EQ(old_listing.size(), new_listing.size());
  ASSERT_GT(old_listing.size(), std::size_t{2 * kRingBuffer});
  const std::string read_once =
      old_listing.substr(0, kRingBuffer) + new_listing.substr(kRingBuffer);
  const Decoded expected = decode(read_once, "", kOneThread);
  ASSERT_EQ(expected.result.status, 0);
  ASSERT_TRUE(expected.table != decode(old_listing, "", kOneThread).table);
  ASSERT_TRUE(expected.table != decode(new_listing, "", kOneThread).table);
  const ParallelTestSetting settings[] = {{4096, 4}, {65536, 8}, {0, 8}};
  for (const ParallelTestSetting& setting : settings) {
    SCOPED_TRACE(setting.chunk_bytes);
    const Decoded threaded =
        decode_changed(old_listing, new_listing, 0, setting);
    EXPECT_EQ(threaded.result.status, 0) << threaded.result.err;
    EXPECT_TRUE(threaded.table == expected.table);
  }
}

#if !defined(_WIN32)
// The long blocks around a pipe's reads and the bytes it keeps, through
// both pipes on worker threads: each run is one thread's from the disk
// file, or, where a step back goes beyond what a pipe keeps, the stop with
// one thread's Illegal seek after the same lines.
TEST(ParallelDecode, LongBlocksThroughAPipeStopAsOneThreadDoes) {
  for (const testing::LongBlockListing& row : testing::long_block_listings()) {
    SCOPED_TRACE(row.what);
    const Decoded disk = decode(row.listing, "", kOneThread);
    for (const Pipe pipe : kPipes) {
      for (const std::int64_t bytes :
           {std::int64_t{4099}, std::int64_t{65536}}) {
        const Decoded piped =
            decode_piped(row.listing, "", {bytes, 4}, pipe, 8193);
        testing::expect_piped_run(row, disk.result, disk.table, piped.result,
                                  piped.table, "Illegal seek",
                                  std::string(pipe_name(pipe)) +
                                      ", chunk edge every " +
                                      std::to_string(bytes));
      }
    }
  }
}

// Thread starts for the run refused from the n-th on (the workers' and the
// ring's reader's), through both pipes: whichever start, the run is one
// thread's. Once a thread has started, a refusal waits until the ring has
// read from the pipe, if it reads: a reader that took bytes from the pipe
// hands them on to the main thread however few workers there are.
std::atomic<int> g_thread_starts{0};
std::atomic<int> g_refused_from{0};
std::atomic<int> g_pipe_reads{0};

SystemCode refuse_thread_starts(PlatformCall call) {
  if (call == PlatformCall::kRead) ++g_pipe_reads;
  if (call != PlatformCall::kThread) return kSuccess;
  if (g_thread_starts++ < g_refused_from) return kSuccess;
  for (int wait = 0; g_refused_from > 0 && g_pipe_reads < 2 && wait < 200;
       ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return SystemCode{8};
}

TEST(ParallelDecode, APipeWithThreadsRefusedIsReadAsByOneThread) {
  const std::string listing = testing::varied_listing(4000, 9);
  const Decoded whole = decode(listing, "", kOneThread);
  for (const Pipe pipe : kPipes) {
    for (const int from : {0, 1, 2}) {
      SCOPED_TRACE(std::string(pipe_name(pipe)) +
                   ", thread starts refused from " + std::to_string(from));
      g_thread_starts = 0;
      g_refused_from = from;
      g_pipe_reads = 0;
      set_worker_fault_hook(refuse_thread_starts);
      const Decoded piped = decode_piped(listing, "", {4099, 4}, pipe);
      set_worker_fault_hook(nullptr);
      EXPECT_EQ(piped.result.status, 0);
      EXPECT_EQ(piped.result.err, "");
      EXPECT_TRUE(piped.table == whole.table);
    }
  }
}

// Whether `table` is `whole` or a prefix of it that ends with a whole line.
bool whole_line_prefix(const std::string& table, const std::string& whole) {
  return table.size() % 188 == 0 && table.size() <= whole.size() &&
         whole.compare(0, table.size(), table) == 0;
}

// The read of the listing to fail, counted from 0 over the main thread's
// reads and the ring's (a worker's) together, or -1.
std::atomic<int> g_failing_read{-1};
std::atomic<int> g_listing_reads{0};

SystemCode fail_one_listing_read(PlatformCall call) {
  if (call != PlatformCall::kRead) return kSuccess;
  return g_listing_reads++ == g_failing_read ? SystemCode{31} : kSuccess;
}

// A read of a pipe failing, threaded, through both pipes. At a byte
// (set_read_fault_at): the diagnostic is one thread's, and the table one
// thread's or a prefix of it ending with a whole line (how far one
// thread's reads of a pipe go depends on what has arrived). The n-th read,
// whoever makes it (the listing comes in writes of 64 KiB, so some 20 reads
// or more): the system's failure at a READ, after a prefix of one thread's
// whole table, or, where the ring made that read, the whole table (the
// ring tries a failed read again over fewer bytes, to find the byte that
// fails, and a failure of one call alone is not met again).
TEST(ParallelDecode, APipeFailingAReadStopsAsOneThreadDoes) {
  const std::string listing = testing::varied_listing(4000, 9);
  const Decoded whole = decode(listing, "", kOneThread);
  const std::string failure = testing::system_error_text(
      "A device of the system is not working.", "READ(UNIT=1");
  for (const Pipe pipe : kPipes) {
    for (const std::int64_t offset :
         {std::int64_t{0}, std::int64_t{100000},
          static_cast<std::int64_t>(listing.size()) - 1}) {
      SCOPED_TRACE(std::string(pipe_name(pipe)) + ", failing at byte " +
                   std::to_string(offset));
      set_read_fault_at(offset, SystemCode{31});
      const Decoded one = decode_piped(listing, "", kOneThread, pipe);
      const Decoded threaded = decode_piped(listing, "", {4099, 4}, pipe);
      set_read_fault_at(0, kSuccess);
      EXPECT_EQ(one.result.status, 255);
      EXPECT_EQ(threaded.result.status, 255);
      EXPECT_EQ(threaded.result.err, one.result.err);
      EXPECT_EQ(one.result.err, failure);
      if (offset > 0) {
        EXPECT_GT(one.table.size(), 0u);
      }
      EXPECT_TRUE(whole_line_prefix(threaded.table, one.table));
    }
    for (const int failing : {0, 1, 3, 10}) {
      SCOPED_TRACE(std::string(pipe_name(pipe)) + ", failing read " +
                   std::to_string(failing));
      g_failing_read = failing;
      g_listing_reads = 0;
      set_worker_fault_hook(fail_one_listing_read);
      set_platform_fault_hook(fail_one_listing_read);
      const Decoded threaded = decode_piped(listing, "", {4099, 4}, pipe);
      set_worker_fault_hook(nullptr);
      if (threaded.result.status == 0) {
        EXPECT_EQ(threaded.result.err, "");
        EXPECT_TRUE(threaded.table == whole.table);
        continue;
      }
      EXPECT_EQ(threaded.result.status, 255);
      EXPECT_EQ(threaded.result.err, failure);
      EXPECT_TRUE(whole_line_prefix(threaded.table, whole.table));
    }
  }
}

// The built program on in.txt of `dir` under `ulimit -v kib`, with
// `threads` threads, the listing piped to it through `pipe`.
Decoded decode_piped_under_limit(const TempDir& dir, Pipe pipe, long kib,
                                 int threads) {
  const std::string run = "MSGDECODE_THREADS=" + std::to_string(threads) +
                          " \"$0\" " +
                          (pipe == Pipe::kNamed ? "feed" : "/dev/stdin") +
                          " out.txt 2> err.txt; echo $? > status.txt";
  // A run that stops leaves the named pipe's writer waiting: it goes.
  const std::string script =
      "ulimit -v " + std::to_string(kib) + "; rm -f out.txt; " +
      (pipe == Pipe::kNamed ? "rm -f feed; mkfifo feed; cat in.txt > feed & " +
                                  run + "; kill $! 2> /dev/null; wait"
                            : "cat in.txt | " + run);
  testing::RunOptions options = testing::in_directory(dir.path());
  options.prefix = {"timeout", "120", "sh", "-c", script};
  EXPECT_EQ(testing::run_msgdecode({}, options).status, 0) << script;
  Decoded decoded;
  decoded.result.status = std::stoi(dir.read("status.txt"));
  decoded.result.err = dir.read("err.txt");
  decoded.table = dir.exists("out.txt") ? dir.read("out.txt") : "<none>";
  return decoded;
}

// Through both pipes, under address-space limits from the least at which
// one thread decodes the whole listing to 48 MiB above it, in steps of
// 1 MiB: the main thread of a threaded run meets the limit at its
// allocations (a line of 3 MB gathered as it grows) while the ring holds up
// to 16 MiB the pipe cannot give again, and takes the workers' and the
// ring's memory back. Each run is one thread's, or the stop for memory
// after a prefix of one thread's table of whole lines: never a step back
// the pipe cannot make.
TEST(ParallelDecode, APipeUnderAMemoryLimitEndsAsOneThreadDoes) {
  if (!testing::address_space_limit_meaningful()) {
    GTEST_SKIP() << "the sanitizers and valgrind change the address space";
  }
  TempDir dir;
  dir.write("in.txt", testing::standard_listing(5000) +
                          std::string(3000000, 'x') + "\n" +
                          testing::standard_listing(5000));
  const Decoded whole = decode(dir.read("in.txt"), "", kOneThread);
  ASSERT_EQ(whole.result.status, 0);
  const std::string stop =
      testing::runtime_error_text("Buffer allocation failed", "");
  for (const Pipe pipe : kPipes) {
    ASSERT_EQ(decode_piped_under_limit(dir, pipe, 400000, 1).result.status, 0);
    const long high = testing::least_limit(1000, 400000, [&](long kib) {
      return decode_piped_under_limit(dir, pipe, kib, 1).result.status == 0;
    });
    int stops = 0;
    for (long kib = high; kib <= high + 49152; kib += 1024) {
      SCOPED_TRACE(std::string(pipe_name(pipe)) + ", ulimit -v " +
                   std::to_string(kib));
      const Decoded threaded = decode_piped_under_limit(dir, pipe, kib, 8);
      if (threaded.result.status == 0) {
        EXPECT_EQ(threaded.result.err, "");
        EXPECT_TRUE(threaded.table == whole.table);
        continue;
      }
      ++stops;
      EXPECT_EQ(threaded.result.err.rfind(stop, 0), 0u) << threaded.result.err;
      EXPECT_TRUE(whole_line_prefix(threaded.table, whole.table));
    }
    std::printf("%s: one thread's least limit %ld KiB, %d threaded stops\n",
                pipe_name(pipe), high, stops);
  }
}
#endif

#if !defined(_WIN32)
// The workers' peak stack use, measured on their own stacks (the thread
// library's view of a stack is POSIX's): at a worker's first call of the
// platform layer its stack below the call is painted, and when the thread
// ends the deepest byte written over the paint is found.
constexpr unsigned char kPaint = 0xA5;
std::atomic<std::size_t> g_deepest_stack{0};

class PaintedStack {
 public:
  PaintedStack() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    void* low = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    low_ = static_cast<unsigned char*>(low);
    top_ = low_ + size;
    // Up to 2 KiB below this frame, which the painting itself may use.
    const auto here =
        reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    paint(low_, reinterpret_cast<unsigned char*>(here - 2048));
  }
  ~PaintedStack() {
    if (low_ == nullptr) return;
    const unsigned char* p = low_;
    while (p < top_ && *p == kPaint) ++p;
    const auto used = static_cast<std::size_t>(top_ - p);
    std::size_t deepest = g_deepest_stack.load();
    while (used > deepest &&
           !g_deepest_stack.compare_exchange_weak(deepest, used)) {
    }
  }
  PaintedStack(const PaintedStack&) = delete;
  PaintedStack& operator=(const PaintedStack&) = delete;

 private:
  // Not watched by the sanitizers: the bytes lie below the stack pointer.
  __attribute__((no_sanitize("address", "thread"))) static void paint(
      unsigned char* from, unsigned char* to) {
    for (volatile unsigned char* p = from; p < to; ++p) *p = kPaint;
  }

  unsigned char* low_ = nullptr;
  const unsigned char* top_ = nullptr;
};

SystemCode paint_worker_stack(PlatformCall) {
  thread_local PaintedStack painted;
  return kSuccess;
}

TEST(ParallelDecode, WorkersUseAQuarterOfTheirStackAtMost) {
  // Every kind of line, tabs, a header line longer than a window, lines
  // across chunk edges, and a stop in a worker's chunk (which unwinds).
  std::string listing = testing::varied_listing(2500, 7);
  listing.insert(listing.size() / 3,
                 block("01463 5" + std::string(90000, '\t')));
  listing += block("01463 7") + "      2020-01-02 03:04:05 06     1,2\n";
  set_worker_fault_hook(paint_worker_stack);
  for (const ParallelTestSetting setting :
       {ParallelTestSetting{4099, 4}, ParallelTestSetting{65536, 8}}) {
    g_deepest_stack = 0;
    decode(listing, "", setting);
    std::printf("workers' deepest stack use: %zu bytes of %zu\n",
                g_deepest_stack.load(), kWorkerStackBytes);
    EXPECT_GT(g_deepest_stack.load(), 0u);
    EXPECT_LE(g_deepest_stack.load(), kWorkerStackBytes / 4);
  }
  set_worker_fault_hook(nullptr);
}
#endif

TEST(ParallelDecode, ThreadsFromTheEnvironment) {
  const std::int32_t usable = usable_processors();
  const std::int32_t fallback = usable < 8 ? usable : 8;
  struct Case {
    const char* value;  // nullptr: not set
    std::int32_t threads;
  };
  const Case cases[] = {
      {"1", 1},         {"3", 3},         {"0008", 8},
      {"64", 64},       {"65", 64},       {"99999999999", 64},
      {"0", fallback},  {"", fallback},   {"two", fallback},
      {"-4", fallback}, {" 4", fallback}, {nullptr, fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    testing::set_environment("MSGDECODE_THREADS", c.value);
    EXPECT_EQ(decode_threads(), c.threads);
  }
  testing::set_environment("MSGDECODE_THREADS", nullptr);
  EXPECT_GE(usable, 1);
}

}  // namespace
}  // namespace msgdecode
