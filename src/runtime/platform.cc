// The part of the platform layer that is the same on every system: the
// fault hook, consulted here once for each call before the face makes it,
// and the memory of the run, which both faces get from the C library.
#include "runtime/platform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "runtime/platform_fault.h"

namespace msgdecode {
namespace {

// The test seam, with the mark of whose calls the current thread makes.
std::atomic<PlatformFaultHook> g_fault_hook{nullptr};
std::atomic<PlatformFaultHook> g_worker_fault_hook{nullptr};
thread_local PlatformCaller t_caller = PlatformCaller::kCommitter;

// The error number of the last failed call of this thread.
thread_local std::int32_t t_last_system_error = 0;

}  // namespace

SystemCode injected_fault(PlatformCall call) {
  const PlatformFaultHook hook = t_caller == PlatformCaller::kWorker
                                     ? g_worker_fault_hook.load()
                                     : g_fault_hook.load();
  if (hook == nullptr) return kSuccess;
  const SystemCode code = hook(call);
  if (code != kSuccess) note_system_error(error_number_of_code(code));
  return code;
}

void note_system_error(std::int32_t number) { t_last_system_error = number; }

std::int32_t last_system_error() { return t_last_system_error; }

void set_platform_fault_hook(PlatformFaultHook hook) { g_fault_hook = hook; }

void set_worker_fault_hook(PlatformFaultHook hook) {
  g_worker_fault_hook = hook;
}

void set_platform_caller(PlatformCaller caller) { t_caller = caller; }

PlatformCaller platform_caller() { return t_caller; }

namespace {
thread_local InterruptSetting t_interrupt;
}  // namespace

InterruptSetting set_interrupt_check(const InterruptSetting& setting) {
  const InterruptSetting before = t_interrupt;
  t_interrupt = setting;
  return before;
}

bool interrupt_requested() {
  return t_interrupt.check != nullptr && t_interrupt.check(t_interrupt.context);
}

bool interrupt_check_held() { return t_interrupt.check != nullptr; }

bool interrupt_polled() {
  return t_interrupt.check != nullptr &&
         t_interrupt.wake == InterruptWake::kPolled;
}

SystemCode probe_file(const char* name, FileKind* kind) {
  if (SystemCode code = injected_fault(PlatformCall::kProbe)) return code;
  return face::probe_file(name, kind);
}

SystemCode open_existing_file(const char* name, Access access,
                              FileHandle* out) {
  if (SystemCode code = injected_fault(PlatformCall::kOpen)) return code;
  return face::open_existing_file(name, access, out);
}

SystemCode open_pipe(const char* name, Access access, FileHandle* out) {
  if (SystemCode code = injected_fault(PlatformCall::kOpen)) return code;
  return face::open_pipe(name, access, out);
}

SystemCode create_file(const char* name, Access access, FileHandle* out) {
  if (SystemCode code = injected_fault(PlatformCall::kCreate)) return code;
  return face::create_file(name, access, out);
}

SystemCode open_own_descriptor(const char* name, FileHandle* out,
                               Access* access) {
  if (SystemCode code = injected_fault(PlatformCall::kDuplicate)) return code;
  return face::open_own_descriptor(name, out, access);
}

FileKind file_kind_of(FileHandle handle) {
  // The call cannot fail; the hook still sees it.
  static_cast<void>(injected_fault(PlatformCall::kKind));
  return face::file_kind_of(handle);
}

SystemCode file_size(FileHandle handle, std::int64_t* size) {
  if (SystemCode code = injected_fault(PlatformCall::kSize)) return code;
  return face::file_size(handle, size);
}

SystemCode file_identity(FileHandle handle, FileIdentity* identity) {
  if (SystemCode code = injected_fault(PlatformCall::kIdentity)) return code;
  return face::file_identity(handle, identity);
}

SystemCode read_file(FileHandle handle, void* buffer, std::int32_t count,
                     std::int32_t* got) {
  if (SystemCode code = injected_fault(PlatformCall::kRead)) return code;
  return face::read_file(handle, buffer, count, got);
}

SystemCode read_arrived(FileHandle handle, void* buffer, std::int32_t count,
                        std::int32_t* got) {
  if (SystemCode code = injected_fault(PlatformCall::kRead)) return code;
  return face::read_arrived(handle, buffer, count, got);
}

SystemCode read_file_at(FileHandle handle, std::int64_t offset, void* buffer,
                        std::int32_t count, std::int32_t* got) {
  if (SystemCode code = injected_fault(PlatformCall::kReadAt)) return code;
  return face::read_file_at(handle, offset, buffer, count, got);
}

SystemCode reopen_for_reading(FileHandle handle, FileHandle* out) {
  if (SystemCode code = injected_fault(PlatformCall::kReopen)) return code;
  return face::reopen_for_reading(handle, out);
}

SystemCode write_file(FileHandle handle, const void* buffer,
                      std::int32_t count) {
  if (SystemCode code = injected_fault(PlatformCall::kWrite)) return code;
  return face::write_file(handle, buffer, count);
}

SystemCode seek_file(FileHandle handle, std::int64_t offset) {
  if (SystemCode code = injected_fault(PlatformCall::kSeek)) return code;
  return face::seek_file(handle, offset);
}

SystemCode set_end_of_file(FileHandle handle, std::int64_t length) {
  if (SystemCode code = injected_fault(PlatformCall::kSetEnd)) return code;
  return face::set_end_of_file(handle, length);
}

SystemCode close_file(FileHandle handle) {
  const SystemCode fault = injected_fault(PlatformCall::kClose);
  // The handle is released whatever the hook said; a failure the hook made
  // keeps its own error number.
  const SystemCode closed = face::close_file(handle);
  if (fault == kSuccess) return closed;
  note_system_error(error_number_of_code(fault));
  return fault;
}

namespace {
thread_local std::uint64_t t_refused_memory_requests = 0;

void* counted(void* memory) {
  if (memory == nullptr) ++t_refused_memory_requests;
  return memory;
}
}  // namespace

void* allocate_memory(std::size_t size) {
  if (injected_fault(PlatformCall::kAllocate) != kSuccess) {
    return counted(nullptr);
  }
  return counted(std::malloc(size == 0 ? 1 : size));
}

void* reallocate_memory(void* block, std::size_t size) {
  if (injected_fault(PlatformCall::kAllocate) != kSuccess) {
    return counted(nullptr);
  }
  return counted(std::realloc(block, size == 0 ? 1 : size));
}

std::uint64_t refused_memory_requests() { return t_refused_memory_requests; }

void release_memory(void* block) { std::free(block); }

ProgramArguments::~ProgramArguments() { release_memory(block_); }

bool ProgramArguments::take(int argc, char** argv) {
  release_memory(block_);
  block_ = nullptr;
  count_ = 0;
  // The system's split (on Windows a split of the command line, whose own
  // memory comes from the C++ library and whose failure is caught where the
  // run ends), copied into one block: the pointers, the lengths, the bytes.
  const std::vector<std::string> given = program_arguments(argc, argv);
  const std::size_t count = given.size();
  std::size_t bytes = 0;
  for (const std::string& argument : given) bytes += argument.size() + 1;
  const std::size_t texts = count * sizeof(const char*);
  const std::size_t lengths = count * sizeof(std::int32_t);
  void* block = allocate_memory(texts + lengths + bytes);
  if (block == nullptr) return false;
  block_ = block;
  texts_ = static_cast<const char**>(block);
  lengths_ = reinterpret_cast<std::int32_t*>(static_cast<char*>(block) + texts);
  char* text = static_cast<char*>(block) + texts + lengths;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& argument = given[i];
    std::memcpy(text, argument.c_str(), argument.size() + 1);
    texts_[i] = text;
    lengths_[i] = static_cast<std::int32_t>(argument.size());
    text += argument.size() + 1;
  }
  count_ = static_cast<std::int32_t>(count);
  return true;
}

}  // namespace msgdecode
