// The part of the platform layer that is the same on every system: the
// fault hook, consulted here once for each call of platform_calls.inc
// before the face makes it, and the memory of the run, which both faces get
// from the C library, with the thread's reclaim hook asked for more when
// the system refuses.
#include "runtime/platform.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <type_traits>

#include "runtime/platform_fault.h"

// The per-thread state of this layer lies in each thread's static block
// of thread-local data, made with the thread: loaded as a shared library
// (the Python module), a thread's data would otherwise be asked of the C
// library at the thread's first use of it, and a refusal there ends the
// process.
#if defined(__ELF__)
#define MSGDECODE_THREAD_STATE \
  thread_local __attribute__((tls_model("initial-exec")))
#else
#define MSGDECODE_THREAD_STATE thread_local
#endif

namespace msgdecode {
namespace {

// The test seam, with the mark of whose calls the current thread makes.
std::atomic<PlatformFaultHook> g_fault_hook{nullptr};
std::atomic<PlatformFaultHook> g_worker_fault_hook{nullptr};
MSGDECODE_THREAD_STATE PlatformCaller t_caller = PlatformCaller::kCommitter;

// The error number of the last failed call of this thread.
MSGDECODE_THREAD_STATE std::int32_t t_last_system_error = 0;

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

void restore_system_error(std::int32_t number) { note_system_error(number); }

SystemCode note_failure_code(SystemCode code) {
  note_system_error(error_number_of_code(code));
  return code;
}

void set_platform_fault_hook(PlatformFaultHook hook) { g_fault_hook = hook; }

void set_worker_fault_hook(PlatformFaultHook hook) {
  g_worker_fault_hook = hook;
}

namespace {
// The read failure by offset: the failing byte and its code (0: none).
std::atomic<std::int64_t> g_read_fault_offset{0};
std::atomic<SystemCode> g_read_fault_code{kSuccess};
}  // namespace

void set_read_fault_at(std::int64_t offset, SystemCode code) {
  g_read_fault_offset = offset;
  g_read_fault_code = code;
}

SystemCode injected_read_fault(std::int64_t offset, std::int32_t count) {
  const SystemCode code = g_read_fault_code.load(std::memory_order_relaxed);
  if (code == kSuccess || count <= 0) return kSuccess;
  const std::int64_t failing =
      g_read_fault_offset.load(std::memory_order_relaxed);
  if (failing < offset || failing - offset >= count) return kSuccess;
  note_system_error(error_number_of_code(code));
  return code;
}

void set_platform_caller(PlatformCaller caller) { t_caller = caller; }

PlatformCaller platform_caller() { return t_caller; }

namespace {
MSGDECODE_THREAD_STATE InterruptSetting t_interrupt;
}  // namespace

void end_by_stop_signal(const char* program, std::int32_t signal) {
  const char* pieces[] = {program, ": stopped by ", stop_signal_name(signal),
                          "\n"};
  for (const char* piece : pieces) {
    write_standard_error(piece, std::strlen(piece));
  }
  face::end_by_signal(signal);
}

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

namespace {
MSGDECODE_THREAD_STATE std::uint64_t t_refused_memory_requests = 0;
MSGDECODE_THREAD_STATE MemoryReclaim t_reclaim = nullptr;
MSGDECODE_THREAD_STATE void* t_reclaim_context = nullptr;

void* counted(void* memory) {
  if (memory == nullptr) ++t_refused_memory_requests;
  return memory;
}

// The thread's reclaim hook, when it has one and gave memory back. The hook
// is taken away while it runs: what it frees asks for nothing.
bool reclaimed() {
  const MemoryReclaim reclaim = t_reclaim;
  if (reclaim == nullptr) return false;
  t_reclaim = nullptr;
  const bool freed = reclaim(t_reclaim_context);
  t_reclaim = reclaim;
  return freed;
}
}  // namespace

ScopedMemoryReclaim::ScopedMemoryReclaim(MemoryReclaim reclaim, void* context)
    : reclaim_before_(t_reclaim), context_before_(t_reclaim_context) {
  t_reclaim = reclaim;
  t_reclaim_context = context;
}

ScopedMemoryReclaim::~ScopedMemoryReclaim() {
  t_reclaim = reclaim_before_;
  t_reclaim_context = context_before_;
}

namespace {

// Every block of the run's memory begins with this header, so that a block
// is released the way it was made, by whichever caller releases it.
// Two words keep the block at the alignment the C library gives: 16 bytes
// on 64-bit systems, 8 on 32-bit ones.
struct BlockHeader {
  std::size_t bytes;   // of the whole block, header included
  std::size_t mapped;  // 1: mapped for a worker; 0: from the C library
};
constexpr std::size_t kHeaderBytes = sizeof(BlockHeader);

// A worker's memory is mapped from the system itself on Linux, not taken
// from the C library, whose allocator gives each thread's first call an
// arena of 64 MiB of address space that it never gives back and adapts its
// thresholds to what the threads free: memory a worker held is then
// entirely the system's again once the worker has ended, and the main
// thread's allocations go as they would on one thread. The sanitizers'
// builds keep the C library's, which they watch.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMapWorkerMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMapWorkerMemory = false;
#else
constexpr bool kMapWorkerMemory = face::kCanMapMemory;
#endif
#else
constexpr bool kMapWorkerMemory = face::kCanMapMemory;
#endif

void* block_of(BlockHeader* header) {
  return reinterpret_cast<char*>(header) + kHeaderBytes;
}
BlockHeader* header_of(void* block) {
  return reinterpret_cast<BlockHeader*>(static_cast<char*>(block) -
                                        kHeaderBytes);
}

// A new block of `size` bytes for the caller, or nullptr.
void* new_block(std::size_t size) {
  if (size > SIZE_MAX - kHeaderBytes) return nullptr;
  const std::size_t bytes = size + kHeaderBytes;
  const bool mapped = kMapWorkerMemory && t_caller == PlatformCaller::kWorker;
  void* memory = mapped ? face::map_memory(bytes) : std::malloc(bytes);
  if (memory == nullptr) return nullptr;
  auto* header = static_cast<BlockHeader*>(memory);
  header->bytes = bytes;
  header->mapped = mapped ? 1 : 0;
  return block_of(header);
}

// `block` grown or shrunk to `size` bytes, or nullptr with block intact.
void* resized_block(void* block, std::size_t size) {
  if (size > SIZE_MAX - kHeaderBytes) return nullptr;
  const std::size_t bytes = size + kHeaderBytes;
  BlockHeader* header = header_of(block);
  void* memory = header->mapped != 0
                     ? face::remap_memory(header, header->bytes, bytes)
                     : std::realloc(header, bytes);
  if (memory == nullptr) return nullptr;
  header = static_cast<BlockHeader*>(memory);
  header->bytes = bytes;
  return block_of(header);
}

}  // namespace

void* face::allocate_memory(std::size_t size) {
  void* memory = new_block(size);
  if (memory == nullptr && reclaimed()) memory = new_block(size);
  return counted(memory);
}

void* face::reallocate_memory(void* block, std::size_t size) {
  if (block == nullptr) return face::allocate_memory(size);
  void* memory = resized_block(block, size);
  if (memory == nullptr && reclaimed()) memory = resized_block(block, size);
  return counted(memory);
}

std::uint64_t refused_memory_requests() { return t_refused_memory_requests; }

void* face::reserve_memory(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  return counted(face::kCanMapMemory ? face::map_memory(bytes)
                                     : std::malloc(bytes));
}

void* face::resize_reserved_memory(void* block, std::size_t bytes,
                                   std::size_t new_bytes) {
  if (bytes == 0) bytes = 1;
  if (new_bytes == 0) new_bytes = 1;
  return counted(face::kCanMapMemory
                     ? face::remap_memory(block, bytes, new_bytes)
                     : std::realloc(block, new_bytes));
}

void release_reserved_memory(void* block, std::size_t bytes) {
  if (block == nullptr) return;
  if (bytes == 0) bytes = 1;
  if (face::kCanMapMemory) {
    face::unmap_memory(block, bytes);
  } else {
    std::free(block);
  }
}

namespace {

// The call `make` (the face's) under the fault hook: the hook is asked once,
// before the call, and its answer applies by `rule`.
template <FaultRule rule, typename Make>
inline auto consult(PlatformCall call, Make make) -> decltype(make()) {
  using Result = decltype(make());
  if constexpr (rule == FaultRule::kSeen) {
    static_cast<void>(injected_fault(call));
    return make();
  } else if constexpr (rule == FaultRule::kMadeAnyway) {
    static_assert(std::is_same_v<Result, SystemCode>);
    const SystemCode fault = injected_fault(call);
    const SystemCode made = make();
    if (fault == kSuccess) return made;
    // The hook's failure keeps its own error number.
    note_system_error(error_number_of_code(fault));
    return fault;
  } else {
    static_assert(std::is_same_v<Result, SystemCode> ||
                  std::is_same_v<Result, void*>);
    if (const SystemCode fault = injected_fault(call)) {
      // A refused request for memory gives none, and is counted.
      if constexpr (std::is_same_v<Result, void*>) {
        return counted(nullptr);
      } else {
        return fault;
      }
    }
    return make();
  }
}

}  // namespace

// The public calls of platform_calls.inc.
#define MSGDECODE_PLATFORM_CALL(Result, name, parameters, arguments, kind, \
                                rule)                                      \
  Result name parameters {                                                 \
    return consult<FaultRule::rule>(PlatformCall::kind,                    \
                                    [&] { return face::name arguments; }); \
  }
#include "runtime/platform_calls.inc"

bool prepare_thread_for_exceptions() {
  // The state is a few dozen bytes from the C library's allocator; when that
  // allocator gives this thread much more a moment before, it gives the
  // state too (the engine starts its workers one at a time, so no other
  // thread of the run asks for memory in between).
  constexpr std::size_t kProbeBytes = 65536;
  void* probe = std::malloc(kProbeBytes);
  if (probe == nullptr) return false;
  std::free(probe);
  // Kept, not left to the compiler: the call is declared without effects.
  volatile int uncaught = std::uncaught_exceptions();
  static_cast<void>(uncaught);
  return true;
}

void release_memory(void* block) {
  if (block == nullptr) return;
  BlockHeader* header = header_of(block);
  if (header->mapped != 0) {
    face::unmap_memory(header, header->bytes);
  } else {
    std::free(header);
  }
}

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
