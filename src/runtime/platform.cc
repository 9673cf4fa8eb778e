// The part of the platform layer that is the same on every system: the
// fault hook and the memory of the run, which both faces get from the C
// library.
#include "runtime/platform.h"

#include <atomic>
#include <cstdlib>

#include "runtime/platform_fault.h"

namespace msgdecode {
namespace {

// The test seam: the only state of the platform layer, with the mark of
// whose calls the current thread makes.
std::atomic<PlatformFaultHook> g_fault_hook{nullptr};
std::atomic<PlatformFaultHook> g_worker_fault_hook{nullptr};
thread_local PlatformCaller t_caller = PlatformCaller::kCommitter;

}  // namespace

SystemCode injected_fault(PlatformCall call) {
  const PlatformFaultHook hook = t_caller == PlatformCaller::kWorker
                                     ? g_worker_fault_hook.load()
                                     : g_fault_hook.load();
  return hook != nullptr ? hook(call) : kSuccess;
}

void set_platform_fault_hook(PlatformFaultHook hook) { g_fault_hook = hook; }

void set_worker_fault_hook(PlatformFaultHook hook) {
  g_worker_fault_hook = hook;
}

void set_platform_caller(PlatformCaller caller) { t_caller = caller; }

PlatformCaller platform_caller() { return t_caller; }

void* allocate_memory(std::size_t size) {
  if (injected_fault(PlatformCall::kAllocate) != kSuccess) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* reallocate_memory(void* block, std::size_t size) {
  if (injected_fault(PlatformCall::kAllocate) != kSuccess) return nullptr;
  return std::realloc(block, size == 0 ? 1 : size);
}

void release_memory(void* block) { std::free(block); }

}  // namespace msgdecode
