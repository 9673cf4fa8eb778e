// The part of the platform layer that is the same on every system: the
// fault hook and the memory of the run, which both faces get from the C
// library.
#include <cstdlib>

#include "runtime/platform.h"
#include "runtime/platform_fault.h"

namespace msgdecode {
namespace {

// The test seam: the only state of the platform layer shared by threads.
PlatformFaultHook g_fault_hook = nullptr;

// The last failure of a platform call on this thread.
thread_local SystemCode t_failed_code = kSuccess;
thread_local int t_failed_number = 0;

}  // namespace

SystemCode injected_fault(PlatformCall call) {
  if (g_fault_hook == nullptr) return kSuccess;
  const SystemCode code = g_fault_hook(call);
  return code != kSuccess ? keep_failure(code, 0) : kSuccess;
}

SystemCode keep_failure(SystemCode code, int number) {
  t_failed_code = code;
  t_failed_number = number;
  return code;
}

int system_error_number(SystemCode code) {
  return code != kSuccess && code == t_failed_code ? t_failed_number : 0;
}

void set_platform_fault_hook(PlatformFaultHook hook) { g_fault_hook = hook; }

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
