// Options::cancel: every call that reads a listing stops with Cancelled
// when it asks to, however rare the messages and however long a read
// waits, with its threads stopped and its files closed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "msgdecode/msgdecode.h"
#include "support/run_program.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using msgdecode::testing::TempDir;
using Clock = std::chrono::steady_clock;

const std::string kExamples = std::string(MSGDECODE_SOURCE_DIR) + "/examples";

// The calls that read a listing, each run to its end on `listing` with
// `options` (the table of decode_file goes to `table`).
struct Call {
  const char* name;
  std::function<void(const std::string& listing, const std::string& table,
                     const msgdecode::Options& options)>
      run;
};

std::vector<Call> calls() {
  return {
      {"Reader::next(Message*)",
       [](const std::string& listing, const std::string&,
          const msgdecode::Options& options) {
         msgdecode::Reader reader(listing, options);
         msgdecode::Message message;
         while (reader.next(&message)) {
         }
       }},
      {"Reader::next(Result*) with not_decoded",
       [](const std::string& listing, const std::string&,
          msgdecode::Options options) {
         options.not_decoded = true;
         msgdecode::Reader reader(listing, options);
         msgdecode::Result result;
         while (reader.next(&result)) {
         }
       }},
      {"read_listing",
       [](const std::string& listing, const std::string&,
          const msgdecode::Options& options) {
         msgdecode::read_listing(listing, options,
                                 [](const msgdecode::Result&) {});
       }},
      {"decode_file",
       [](const std::string& listing, const std::string& table,
          const msgdecode::Options& options) {
         msgdecode::decode_file(listing, table, options);
       }},
      {"explain_json",
       [](const std::string& listing, const std::string&,
          const msgdecode::Options& options) {
         msgdecode::explain_json(listing, true, options);
       }},
  };
}

// A listing of remark lines only: no message, nothing for a check counted
// in messages to see. Some 12 MB, read in some fifty windows.
std::string remark_listing() {
  std::string listing;
  for (int i = 0; i < 400000; ++i) listing += "a remark, no message here\n";
  return listing;
}

// A cancel that asks to stop at its `after`th question, counting them.
struct CountingCancel {
  std::atomic<int> asked{0};
  int after = 3;
  std::function<bool()> hook() {
    return [this] { return ++asked >= after; };
  }
};

TEST(LibraryCancel, EveryCallStopsOnARemarkListing) {
  TempDir dir;
  dir.write("remarks.txt", remark_listing());
  for (const Call& call : calls()) {
    for (const int threads : {1, 8}) {
      CountingCancel cancel;
      msgdecode::Options options;
      options.threads = threads;
      options.cancel = cancel.hook();
      bool cancelled = false;
      try {
        call.run(dir.file("remarks.txt"), dir.file("table.txt"), options);
      } catch (const msgdecode::Cancelled& stop) {
        cancelled = true;
        EXPECT_STREQ(stop.what(), "msgdecode: cancelled");
      }
      EXPECT_TRUE(cancelled) << call.name << ", threads " << threads;
      // Asked by bytes, not by messages: it stopped at its third question,
      // long before the end of the listing.
      EXPECT_EQ(cancel.asked.load(), 3) << call.name;
    }
  }
}

TEST(LibraryCancel, NoCancelReadsToTheEnd) {
  TempDir dir;
  for (const Call& call : calls()) {
    msgdecode::Options options;
    options.cancel = [] { return false; };
    EXPECT_NO_THROW(
        call.run(kExamples + "/listing.txt", dir.file("table.txt"), options))
        << call.name;
  }
  EXPECT_EQ(dir.read("table.txt"),
            msgdecode::testing::file_contents(kExamples + "/decoded.txt"));
}

// large.txt in `dir`: the example listing 20,000 times (6.6 MB, decoded
// with threads).
void write_large_listing(const TempDir& dir) {
  const std::string example =
      msgdecode::testing::file_contents(kExamples + "/listing.txt");
  std::string listing;
  for (int i = 0; i < 20000; ++i) listing += example;
  dir.write("large.txt", listing);
}

// A cancelled decode_file leaves the whole lines decoded before the stop.
TEST(LibraryCancel, DecodeFileKeepsWholeLines) {
  TempDir dir;
  write_large_listing(dir);
  msgdecode::decode_file(dir.file("large.txt"), dir.file("whole.txt"));
  const std::string whole = dir.read("whole.txt");
  for (const int threads : {1, 8}) {
    CountingCancel cancel;
    cancel.after = 20;
    msgdecode::Options options;
    options.threads = threads;
    options.cancel = cancel.hook();
    EXPECT_THROW(msgdecode::decode_file(dir.file("large.txt"),
                                        dir.file("part.txt"), options),
                 msgdecode::Cancelled);
    const std::string part = dir.read("part.txt");
    EXPECT_LT(part.size(), whole.size());
    EXPECT_EQ(part.size() % 188, 0u);
    EXPECT_EQ(whole.compare(0, part.size(), part), 0);
  }
}

#if !defined(_WIN32)

// The entries of a folder of /proc: the process's open descriptors or its
// threads.
int entries(const char* folder) {
  DIR* listing = ::opendir(folder);
  int count = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(listing);
  return count;
}

// The threads of the process now, once a thread has been started and
// joined: a run-time that keeps a thread of its own (the thread
// sanitizer's) has it started then, so that the count is what the calls
// leave behind. A thread just joined stays listed for a moment, longer on a
// loaded machine: the count is taken once it has stopped falling.
int threads_now() {
  std::thread([] {}).join();
  int count = entries("/proc/self/task");
  const Clock::time_point end = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int now = entries("/proc/self/task");
    if (now == count) break;
    count = now;
  }
  return count;
}

// Whether the entries of the folder come back to `count` or fewer (no
// thread or descriptor left behind): a thread just joined may stay listed
// for a moment, longer on a loaded machine.
bool settles_at(const char* folder, int count) {
  const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
  while (entries(folder) > count && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return entries(folder) <= count;
}

// Cancels from another thread `delay` after the call starts, and measures
// how long the call takes to end after that.
struct TimedCancel {
  std::atomic<bool> stop{false};
  Clock::time_point set_at;
  std::thread setter;

  explicit TimedCancel(std::chrono::milliseconds delay)
      : setter([this, delay] {
          std::this_thread::sleep_for(delay);
          set_at = Clock::now();
          stop = true;
        }) {}
  ~TimedCancel() {
    if (setter.joinable()) setter.join();
  }
  std::function<bool()> hook() {
    return [this] { return stop.load(); };
  }
  double milliseconds_since_set() {
    setter.join();
    return std::chrono::duration<double, std::milli>(Clock::now() - set_at)
        .count();
  }
};

// A listing whose read never ends by itself: an idle named pipe (a writer
// that sent some blocks and stays), a named pipe no writer opens, and
// /dev/urandom (bytes without end, in lines without end).
struct Endless {
  const char* name;
  std::string listing;
  int writer = -1;  // the idle writer's end, closed after the call
};

TEST(LibraryCancel, BlockedReadsStopWithinTheBound) {
  const std::string example =
      msgdecode::testing::file_contents(kExamples + "/listing.txt");
  for (const Call& call : calls()) {
    for (const char* kind :
         {"idle named pipe", "named pipe with no writer", "/dev/urandom"}) {
      TempDir dir;
      Endless input{kind, "/dev/urandom"};
      if (kind[0] != '/') {
        input.listing = dir.file("fifo");
        ASSERT_EQ(::mkfifo(input.listing.c_str(), 0644), 0);
      }
      const std::string what = std::string(call.name) + ", " + kind;
      const int descriptors = entries("/proc/self/fd");
      const int threads = threads_now();
      std::thread opener;
      if (std::string(kind) == "idle named pipe") {
        // Opens the writing end once the call opens the reading end, and
        // sends the example listing.
        opener = std::thread([&] {
          input.writer = ::open(input.listing.c_str(), O_WRONLY);
          if (input.writer >= 0) {
            EXPECT_GT(::write(input.writer, example.data(), example.size()), 0);
          }
        });
      }
      TimedCancel cancel(std::chrono::milliseconds(230));
      msgdecode::Options options;
      options.cancel = cancel.hook();
      EXPECT_THROW(call.run(input.listing, dir.file("table.txt"), options),
                   msgdecode::Cancelled)
          << what;
      const double latency = cancel.milliseconds_since_set();
      if (opener.joinable()) opener.join();
      EXPECT_LT(latency, 2000.0) << what;
      std::printf("%s: cancelled in %.1f ms\n", what.c_str(), latency);
      if (input.writer >= 0) ::close(input.writer);
      EXPECT_EQ(entries("/proc/self/fd"), descriptors) << what;
      EXPECT_TRUE(settles_at("/proc/self/task", threads)) << what;
    }
  }
}

// decode_file waiting for its table: a named pipe that no reader opens, or
// whose reader takes nothing.
TEST(LibraryCancel, BlockedTableStopsWithinTheBound) {
  const std::string example =
      msgdecode::testing::file_contents(kExamples + "/listing.txt");
  std::string listing;
  for (int i = 0; i < 2000; ++i) listing += example;
  for (const bool reader : {false, true}) {
    TempDir dir;
    dir.write("listing.txt", listing);
    const std::string table = dir.file("table");
    ASSERT_EQ(::mkfifo(table.c_str(), 0644), 0);
    const int idle = reader ? ::open(table.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const int descriptors = entries("/proc/self/fd");
    TimedCancel cancel(std::chrono::milliseconds(230));
    msgdecode::Options options;
    options.cancel = cancel.hook();
    EXPECT_THROW(
        msgdecode::decode_file(dir.file("listing.txt"), table, options),
        msgdecode::Cancelled);
    const double latency = cancel.milliseconds_since_set();
    EXPECT_LT(latency, 2000.0);
    std::printf("decode_file, table %s: cancelled in %.1f ms\n",
                reader ? "read by nobody" : "with no reader", latency);
    EXPECT_EQ(entries("/proc/self/fd"), descriptors);
    if (idle >= 0) ::close(idle);
  }
}

// A Reader cancelled on many threads has them stopped and its files closed
// at once, while it still exists; every later next() throws again.
TEST(LibraryCancel, CancelledReaderHoldsNothing) {
  TempDir dir;
  write_large_listing(dir);
  const int descriptors = entries("/proc/self/fd");
  const int threads = threads_now();
  std::atomic<bool> stop{false};
  msgdecode::Options options;
  options.threads = 8;
  options.cancel = [&stop] { return stop.load(); };
  msgdecode::Reader reader(dir.file("large.txt"), options);
  msgdecode::Message message;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(reader.next(&message));
  EXPECT_GT(entries("/proc/self/task"), threads);
  stop = true;
  EXPECT_THROW(
      {
        while (reader.next(&message)) {
        }
      },
      msgdecode::Cancelled);
  EXPECT_EQ(entries("/proc/self/fd"), descriptors);
  EXPECT_TRUE(settles_at("/proc/self/task", threads));
  EXPECT_THROW(reader.next(&message), msgdecode::Cancelled);
}

#endif

}  // namespace
