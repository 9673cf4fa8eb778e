// The part of the platform layer that is the same on every system: the
// fault hook and the memory of the run, which both faces get from the C
// library.
#include "runtime/platform.h"

#include <cstdlib>
#include <cstring>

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
