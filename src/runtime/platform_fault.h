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

// Keeps `code` as this thread's last failure, with the system's own number
// for it (errno, or GetLastError's value), for system_error_number; gives
// `code` back. An injected fault is kept with the number 0.
SystemCode keep_failure(SystemCode code, int number);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_PLATFORM_FAULT_H_
