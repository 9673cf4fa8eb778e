// What the POSIX face of the platform layer adds to platform.h: the one
// table that turns errno values into system codes, open to the tests of the
// POSIX build.
#ifndef MSGDECODE_RUNTIME_PLATFORM_POSIX_H_
#define MSGDECODE_RUNTIME_PLATFORM_POSIX_H_

#include "runtime/platform.h"

namespace msgdecode {

// The system code of an errno value: its entry in the table, or
// kUnmappedErrnoBase + errno for one with no entry.
//   system_code_for_errno(ENOSPC) -> 112, system_code_for_errno(EACCES) -> 5,
//   system_code_for_errno(EIO) -> 20005 ("Input/output error")
SystemCode system_code_for_errno(int error_number);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_PLATFORM_POSIX_H_
