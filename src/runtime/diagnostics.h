// Failure codes and the bytes of a diagnostic, two or three lines:
//   "? msgdecode Runtime Error:\r\n" or "? System Error:\r\n", then
//   "? <message>\r\n", then, when an operation is named, "? READ(UNIT=1,...\n".
// Ending the run with one is the run's (fatal_diagnostic, run.h).
#ifndef MSGDECODE_RUNTIME_DIAGNOSTICS_H_
#define MSGDECODE_RUNTIME_DIAGNOSTICS_H_

#include <cstddef>
#include <cstdint>

namespace msgdecode {

// Run-time failure codes, found by the program's own checks. Any other code
// is a system code (see platform.h).
inline constexpr std::int32_t kFirstRuntimeCode = 10000;
inline constexpr std::int32_t kLastRuntimeCode = 10077;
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
// A compressed listing the library reads whose data is damaged or cut short.
inline constexpr std::int32_t kDamagedCompressedData = 10077;

// A run-time failure code (10000 to 10077), found by the program's own
// checks; any other code is the system's. is_runtime_code(10016) -> true,
// is_runtime_code(112) -> false.
constexpr bool is_runtime_code(std::int32_t code) {
  return code >= kFirstRuntimeCode && code <= kLastRuntimeCode;
}

// The operation under way, printed in the third line of a diagnostic.
enum class Operation { kNone, kOpen, kRead, kBackspace, kWrite };

// The message line text for a failure code: the run-time message table for
// 10000 to 10077, the system message table otherwise ("" when it has no
// text; for an errno with no row, the operating system's own text).
// failure_message(10014) -> "Bad file specification"; failure_message(5) ->
// "Access Denied."
const char* failure_message(std::int32_t code);

// Room for a diagnostic's message line where a stop keeps it (RunEnded),
// its closing NUL included: the longest sentence of the tables has 79
// characters, the operating system's own texts fewer.
inline constexpr std::size_t kFailureMessageSize = 128;

// Where diagnostic bytes go: called once for each piece of a diagnostic.
using DiagnosticSink = void (*)(void* context, const char* bytes,
                                std::size_t length);

// Gives a diagnostic to the sink: its kind's line, `message`, and the line
// of `operation` on connection `number` unless that is kNone.
//   (false, "Illegal character in numeric input", kRead, 1) ->
//   "? msgdecode Runtime Error:\r\n? Illegal character in numeric input\r\n"
//   "? READ(UNIT=1,...\n"; (true, "Access Denied.", kNone, 0) ->
//   "? System Error:\r\n? Access Denied.\r\n"
void write_diagnostic(DiagnosticSink sink, void* context, bool system_failure,
                      const char* message, Operation operation,
                      std::int32_t number);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_DIAGNOSTICS_H_
