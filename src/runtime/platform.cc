// The part of the platform layer that is the same on every system: the
// fault hook and the memory of the run, which both faces get from the C
// library.
#include "runtime/platform.h"

#include <cstdlib>

#include "runtime/platform_fault.h"

namespace msgdecode {
namespace {

// The test seam.
PlatformFaultHook g_fault_hook = nullptr;

// The error number of the last failed call of this thread.
thread_local std::int32_t t_last_system_error = 0;

}  // namespace

SystemCode injected_fault(PlatformCall call) {
  if (g_fault_hook == nullptr) return kSuccess;
  const SystemCode code = g_fault_hook(call);
  if (code != kSuccess) note_system_error(error_number_of_code(code));
  return code;
}

void note_system_error(std::int32_t number) { t_last_system_error = number; }

std::int32_t last_system_error() { return t_last_system_error; }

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
