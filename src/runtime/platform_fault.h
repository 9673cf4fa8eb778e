// What the two faces of the platform layer share: the fault hook (the test
// seam through which a call fails as if the system had refused it) and each
// face's calls, which platform.cc's public functions make once the hook has
// let them go ahead (both declared from platform_calls.inc). Only the faces
// and platform.cc include this.
#ifndef MSGDECODE_RUNTIME_PLATFORM_FAULT_H_
#define MSGDECODE_RUNTIME_PLATFORM_FAULT_H_

#include "runtime/platform.h"

namespace msgdecode {

// The code the fault hook makes this call fail with, or 0 when there is no
// hook or it lets the call go ahead.
SystemCode injected_fault(PlatformCall call);

// Records the system's error number of the call that is failing now
// (last_system_error).
void note_system_error(std::int32_t number);

// The system's error number that a face reports for `code` when the fault
// hook makes a call fail with it.
std::int32_t error_number_of_code(SystemCode code);

// A write the system reported done with no byte taken, with count left:
// repeating it could go on for ever, so it fails with 29 ("The device
// cannot be written to."), on either face.
inline constexpr SystemCode kNothingWritten = 29;

// Whether the current thread holds an interrupt check, and whether its
// waits ask it every kInterruptSlice milliseconds (interrupt_requested
// says what it answers).
bool interrupt_check_held();
bool interrupt_polled();

// How the fault hook's answer applies to a call of platform_calls.inc:
// kRefused, a code fails the call, which is not made (memory: nullptr);
// kSeen, the call cannot fail, the answer is ignored (the rule of a call that
// gives neither a SystemCode nor memory); kMadeAnyway, the call is made (a
// handle is released) and a code from the hook is its result.
enum class FaultRule { kRefused, kSeen, kMadeAnyway };

// The system's side of the calls of platform_calls.inc, of the same names
// as the public ones, made once the fault hook has let the call go ahead
// (platform.cc): each face defines them, except the memory calls, which
// platform.cc makes the same way for both.
namespace face {
#define MSGDECODE_PLATFORM_CALL(Result, name, parameters, arguments, kind, \
                                rule)                                      \
  Result name parameters;
#include "runtime/platform_calls.inc"

// Ends the process as the stop signal would have ended it.
[[noreturn]] void end_by_signal(std::int32_t signal);

// Memory mapped from the system itself, for the workers' blocks (see
// platform.cc): bytes of zeros, or nullptr; a mapping grown or shrunk,
// moved where it must be (nullptr leaves it as it was); a mapping given
// back. Only where kCanMapMemory.
#if defined(__linux__)
inline constexpr bool kCanMapMemory = true;
#else
inline constexpr bool kCanMapMemory = false;
#endif
void* map_memory(std::size_t bytes);
void* remap_memory(void* mapping, std::size_t bytes, std::size_t new_bytes);
void unmap_memory(void* mapping, std::size_t bytes);
}  // namespace face

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_PLATFORM_FAULT_H_
