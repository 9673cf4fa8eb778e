// What the two faces of the platform layer share: the fault hook, the test
// seam through which a call is made to fail as if the system had refused it.
// Only platform_posix.cc, platform_win32.cc and platform.cc include this.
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

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_PLATFORM_FAULT_H_
