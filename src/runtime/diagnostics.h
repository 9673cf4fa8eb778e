// Failure reporting and the end of the run.
//
// A run ends in one of two ways: end_run (every connection closed, nothing
// printed, status 0) or fatal_diagnostic (every connection closed, then two
// or three lines on the standard error stream, status -1, seen as 255).
// No failure is ever handed back to the program's logic.
#ifndef MSGDECODE_RUNTIME_DIAGNOSTICS_H_
#define MSGDECODE_RUNTIME_DIAGNOSTICS_H_

#include <cstdint>

namespace msgdecode {

// Run-time failure codes, found by the program's own checks. Any other code
// is a system code (see platform.h).
inline constexpr std::int32_t kFirstRuntimeCode = 10000;
inline constexpr std::int32_t kLastRuntimeCode = 10076;
inline constexpr std::int32_t kFileNotOpenForWrite = 10001;
inline constexpr std::int32_t kBufferAllocationFailed = 10004;
inline constexpr std::int32_t kReadPastEndOfFile = 10013;
inline constexpr std::int32_t kBadFileSpecification = 10014;
inline constexpr std::int32_t kIllegalNumericCharacter = 10016;
inline constexpr std::int32_t kFormatMissingOpeningParen = 10040;
inline constexpr std::int32_t kFormatUnmatchedParens = 10041;
inline constexpr std::int32_t kFormatError = 10042;
inline constexpr std::int32_t kIllegalRepeatCount = 10043;
inline constexpr std::int32_t kFormatGroupOverflow = 10044;
inline constexpr std::int32_t kOutputIsInput = 10050;
inline constexpr std::int32_t kUnknownError = 10076;

// The operation under way, printed in the third line of a diagnostic.
enum class Operation { kNone, kOpen, kRead, kBackspace, kWrite };

// Records the operation that starts now and the connection it works on.
void begin_operation(Operation operation, std::int32_t connection_number);

// The message line text for a failure code: the run-time message table for
// 10000 to 10076, the system message table otherwise ("" when it has no
// text). failure_message(10014) -> "Bad file specification";
// failure_message(5) -> "Access Denied."
const char* failure_message(std::int32_t code);

// Closes every connection, writes the diagnostic for the failure code and
// ends the process with status -1. For a run-time failure:
//   "? msgdecode Runtime Error:\r\n" "? <message>\r\n"
// for a system failure:
//   "? System Error:\r\n" "? <message>\r\n"
// and, unless the failure was met while closing, "? READ(UNIT=1,...\n".
[[noreturn]] void fatal_diagnostic(std::int32_t code);

// Closes every connection and ends the process with status 0, printing
// nothing.
[[noreturn]] void end_run();

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_DIAGNOSTICS_H_
