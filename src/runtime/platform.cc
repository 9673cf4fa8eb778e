// The part of the platform layer that is the same on every system: the
// fault hook and the memory of the run, which both faces get from the C
// library.
#include <cstdlib>

#include "runtime/platform.h"
#include "runtime/platform_fault.h"

namespace msgdecode {
namespace {

// The test seam: the only state of the platform layer.
PlatformFaultHook g_fault_hook = nullptr;

}  // namespace

SystemCode injected_fault(PlatformCall call) {
  return g_fault_hook != nullptr ? g_fault_hook(call) : kSuccess;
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
