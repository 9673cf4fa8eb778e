// The stop of a run on Windows: a thread's interrupt check asked when its
// blocked read of a pipe is cancelled (what the console's control handler
// does to the main thread on Ctrl-C), and asked every slice when it is
// polled; and the console's control handler cancelling the read of the
// thread that catches the stop signals. Built for Windows only.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "runtime/platform.h"
#include "runtime/platform_win32.h"
#include "support/run_program.h"

namespace msgdecode {
namespace {

using Clock = std::chrono::steady_clock;

bool flag_set(void* flag) {
  return static_cast<std::atomic<bool>*>(flag)->load();
}

struct PipeEnds {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  PipeEnds() { EXPECT_TRUE(::CreatePipe(&read, &write, nullptr, 0)); }
  ~PipeEnds() {
    ::CloseHandle(read);
    ::CloseHandle(write);
  }
};

// A read of an anonymous pipe on a thread of its own, with an interrupt
// check on the flag; the result once it comes back.
struct BlockedRead {
  std::atomic<bool> flag{false};
  std::atomic<bool> done{false};
  SystemCode code = kSuccess;
  std::int32_t got = -1;
  char bytes[64] = {};
  HANDLE thread = nullptr;
  std::thread reader;

  BlockedRead(HANDLE pipe, InterruptWake wake) {
    reader = std::thread([this, pipe, wake] {
      ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(),
                        ::GetCurrentProcess(), &thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
      const ScopedInterruptCheck check({flag_set, &flag, wake});
      code = read_arrived(reinterpret_cast<FileHandle>(pipe), bytes,
                          sizeof bytes, &got);
      done = true;
    });
  }
  ~BlockedRead() {
    if (reader.joinable()) reader.join();
    if (thread != nullptr) ::CloseHandle(thread);
  }
  // Cancels the thread's call as the console handler does, again and again
  // until it has come back or `limit` has gone by.
  void cancel_until_done(std::chrono::milliseconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    while (!done && Clock::now() < end) {
      if (thread != nullptr) ::CancelSynchronousIo(thread);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

TEST(WindowsStop, CancelledReadAsksTheCheck) {
  // The check says stop: the read fails with kInterrupted.
  {
    PipeEnds pipe;
    BlockedRead read(pipe.read, InterruptWake::kSignal);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    read.flag = true;
    read.cancel_until_done(std::chrono::seconds(5));
    ASSERT_TRUE(read.done.load());
    read.reader.join();
    EXPECT_EQ(read.code, kInterrupted);
  }
  // The check says go on: the read is made again and gives what arrives.
  {
    PipeEnds pipe;
    BlockedRead read(pipe.read, InterruptWake::kSignal);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    read.cancel_until_done(std::chrono::milliseconds(300));
    EXPECT_FALSE(read.done.load());
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(pipe.write, "line\n", 5, &written, nullptr));
    read.reader.join();
    EXPECT_EQ(read.code, kSuccess);
    EXPECT_EQ(std::string(read.bytes, static_cast<std::size_t>(read.got)),
              "line\n");
  }
}

TEST(WindowsStop, PolledCheckEndsAWaitWithinTheBound) {
  PipeEnds pipe;
  BlockedRead read(pipe.read, InterruptWake::kPolled);
  std::this_thread::sleep_for(std::chrono::milliseconds(230));
  const Clock::time_point set = Clock::now();
  read.flag = true;
  read.reader.join();
  const double milliseconds =
      std::chrono::duration<double, std::milli>(Clock::now() - set).count();
  EXPECT_EQ(read.code, kInterrupted);
  EXPECT_LT(milliseconds, 2000.0);
  std::printf("polled read of a pipe: stopped %.1f ms after the check\n",
              milliseconds);
}

// The console handler as the console calls it on Ctrl-C, on its own
// thread: the thread that catches the stop signals, blocked in a read of a
// pipe, comes back with kInterrupted, the stop noted. (Wine gives no
// console event to a process under test: GenerateConsoleCtrlEvent fails.)
TEST(WindowsStop, ConsoleHandlerCancelsTheBlockedRead) {
  PipeEnds pipe;
  std::atomic<bool> catching{false};
  SystemCode code = kSuccess;
  std::int32_t got = -1;
  std::thread main_side([&] {
    catch_stop_signals();
    catching = true;
    const ScopedInterruptCheck check(
        {[](void*) { return caught_stop_signal() != 0; }, nullptr,
         InterruptWake::kSignal});
    char bytes[64];
    code = read_arrived(reinterpret_cast<FileHandle>(pipe.read), bytes,
                        sizeof bytes, &got);
  });
  while (!catching) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Clock::time_point sent = Clock::now();
  EXPECT_TRUE(on_console_control(CTRL_C_EVENT));
  main_side.join();
  const double milliseconds =
      std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
  EXPECT_EQ(code, kInterrupted);
  EXPECT_EQ(caught_stop_signal(), 2);
  EXPECT_STREQ(stop_signal_name(caught_stop_signal()), "Ctrl-C");
  EXPECT_STREQ(stop_signal_name(21), "Ctrl-Break");
  // Other events are the next handler's.
  EXPECT_FALSE(on_console_control(CTRL_CLOSE_EVENT));
  EXPECT_LT(milliseconds, 2000.0);
  std::printf("Ctrl-C through the handler: read back %.1f ms after it\n",
              milliseconds);
}

}  // namespace
}  // namespace msgdecode
