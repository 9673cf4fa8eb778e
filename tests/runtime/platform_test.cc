// The fault hook against every call of the platform layer's call list: each
// call asks the hook once, with its own kind, and the hook's answer applies
// by the call's rule (refused, seen only, made anyway), on either face.
#include "runtime/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace msgdecode {
namespace {

using testing::TempDir;

constexpr SystemCode kDiskFull = 112;

std::vector<PlatformCall> g_seen;

SystemCode refuse_with_disk_full(PlatformCall call) {
  g_seen.push_back(call);
  return kDiskFull;
}

SystemCode let_through(PlatformCall call) {
  g_seen.push_back(call);
  return kSuccess;
}

void do_nothing(void*) {}

// Each call the hook may refuse, made on harmless arguments: the hook's
// code is its result, and the hook is asked once, with the call's kind.
TEST(PlatformFaultHook, EachRefusableCallAsksOnceWithItsKind) {
  TempDir dir;
  const std::string missing = dir.file("never-made.txt");
  const char* name = missing.c_str();
  FileHandle handle = kNoFile;
  Access access = Access::kRead;
  FileKind kind = FileKind::kOther;
  std::int64_t number = 0;
  FileIdentity identity;
  char buffer[16] = {};
  std::int32_t got = 0;
  Thread thread;
  thread.body = do_nothing;
  struct Case {
    const char* call;
    PlatformCall kind;
    std::function<SystemCode()> make;
  };
  const Case cases[] = {
      {"probe_file", PlatformCall::kProbe,
       [&] { return probe_file(name, &kind); }},
      {"open_existing_file", PlatformCall::kOpen,
       [&] { return open_existing_file(name, Access::kRead, &handle); }},
      {"open_pipe", PlatformCall::kOpen,
       [&] { return open_pipe(name, Access::kRead, &handle); }},
      {"create_file", PlatformCall::kCreate,
       [&] { return create_file(name, Access::kWrite, &handle); }},
      {"open_own_descriptor", PlatformCall::kDuplicate,
       [&] { return open_own_descriptor(name, &handle, &access); }},
      {"file_size", PlatformCall::kSize,
       [&] { return file_size(kNoFile, &number); }},
      {"file_identity", PlatformCall::kIdentity,
       [&] { return file_identity(kNoFile, &identity); }},
      {"read_file", PlatformCall::kRead,
       [&] { return read_file(kNoFile, buffer, 16, &got); }},
      {"read_arrived", PlatformCall::kRead,
       [&] { return read_arrived(kNoFile, buffer, 16, &got); }},
      {"write_file", PlatformCall::kWrite,
       [&] { return write_file(kNoFile, buffer, 16); }},
      {"write_file_interruptibly", PlatformCall::kWrite,
       [&] { return write_file_interruptibly(kNoFile, buffer, 16, &got); }},
      {"seek_file", PlatformCall::kSeek, [&] { return seek_file(kNoFile, 0); }},
      {"set_end_of_file", PlatformCall::kSetEnd,
       [&] { return set_end_of_file(kNoFile, 0); }},
      {"start_thread", PlatformCall::kThread,
       [&] { return start_thread(&thread, std::size_t{1} << 16); }},
      {"create_new_file", PlatformCall::kCreate,
       [&] { return create_new_file(name, &handle); }},
      {"replace_file", PlatformCall::kRename,
       [&] { return replace_file(name, name); }},
      {"remove_file", PlatformCall::kRemove,
       [&] { return remove_file(name); }},
      {"make_folder", PlatformCall::kFolder,
       [&] { return make_folder(name); }},
      {"identity_of_name", PlatformCall::kIdentity,
       [&] { return identity_of_name(name, &identity); }},
  };
  set_platform_fault_hook(refuse_with_disk_full);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    g_seen.clear();
    const SystemCode code = c.make();
    const std::int32_t error = last_system_error();
    EXPECT_EQ(code, kDiskFull);
    EXPECT_EQ(g_seen, std::vector<PlatformCall>{c.kind});
    // The error number is the system's own for the hook's code.
    EXPECT_EQ(system_code_of(error), kDiskFull);
    // Not made: nothing was created, no thread started.
    EXPECT_FALSE(dir.exists("never-made.txt"));
    EXPECT_EQ(handle, kNoFile);
  }
  set_platform_fault_hook(nullptr);
}

// Memory refused by the hook (the run's and a reserved block): nullptr, a
// refused request counted, the hook asked once with kAllocate; let through,
// the block is the system's.
TEST(PlatformFaultHook, MemoryCallsAskOnceAndCountTheirRefusals) {
  set_platform_fault_hook(refuse_with_disk_full);
  g_seen.clear();
  const std::uint64_t before = refused_memory_requests();
  EXPECT_EQ(allocate_memory(64), nullptr);
  EXPECT_EQ(reallocate_memory(nullptr, 64), nullptr);
  EXPECT_EQ(reserve_memory(64), nullptr);
  EXPECT_EQ(resize_reserved_memory(nullptr, 0, 64), nullptr);
  EXPECT_EQ(refused_memory_requests(), before + 4);
  EXPECT_EQ(g_seen, std::vector<PlatformCall>(4, PlatformCall::kAllocate));

  set_platform_fault_hook(let_through);
  g_seen.clear();
  void* block = allocate_memory(64);
  ASSERT_NE(block, nullptr);
  block = reallocate_memory(block, 1 << 20);
  ASSERT_NE(block, nullptr);
  void* reserved = reserve_memory(64);
  ASSERT_NE(reserved, nullptr);
  reserved = resize_reserved_memory(reserved, 64, 1 << 20);
  ASSERT_NE(reserved, nullptr);
  EXPECT_EQ(refused_memory_requests(), before + 4);
  EXPECT_EQ(g_seen, std::vector<PlatformCall>(4, PlatformCall::kAllocate));
  set_platform_fault_hook(nullptr);
  release_memory(block);
  release_reserved_memory(reserved, 1 << 20);
}

// file_kind_of cannot fail: the hook sees it and is not obeyed. close_file
// releases the handle whatever the hook says and gives the hook's code.
TEST(PlatformFaultHook, SeenAndMadeAnywayCallsAreMade) {
  TempDir dir;
  dir.write("listing.txt", "12345\n");
  const std::string name = dir.file("listing.txt");
  FileHandle handle = kNoFile;
  ASSERT_EQ(open_existing_file(name.c_str(), Access::kRead, &handle), kSuccess);

  set_platform_fault_hook(refuse_with_disk_full);
  g_seen.clear();
  EXPECT_EQ(file_kind_of(handle), FileKind::kDisk);
  EXPECT_EQ(g_seen, std::vector<PlatformCall>{PlatformCall::kKind});

  g_seen.clear();
  EXPECT_EQ(close_file(handle), kDiskFull);
  EXPECT_EQ(system_code_of(last_system_error()), kDiskFull);
  EXPECT_EQ(g_seen, std::vector<PlatformCall>{PlatformCall::kClose});
  set_platform_fault_hook(nullptr);
  // The handle is gone: closing it again fails.
  EXPECT_NE(close_file(handle), kSuccess);
}

}  // namespace
}  // namespace msgdecode
