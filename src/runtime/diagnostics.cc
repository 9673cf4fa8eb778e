/*
 * Turns a failure code into its message text and lays out a diagnostic as bytes for a caller's
 * sink. The two steps do not call each other: the message and the flag that picks the heading are
 * both passed in, and nothing here checks that they agree. The pieces reach the sink in printing
 * order, and no state is kept between calls.
 */
#include "runtime/diagnostics.h"

#include <cstring>

#include "runtime/system_messages.h"

namespace msgdecode {
namespace {

struct RuntimeMessage {
  std::int32_t code;
  const char* text;
};

// The run-time failures this program raises. Codes of the table that no
// operation of the program raises read as "Unknown Error".
constexpr RuntimeMessage kRuntimeMessages[] = {
    {kFileNotOpenForWrite, "File not open for write"},
    {kBufferAllocationFailed, "Buffer allocation failed"},
    {kReadPastEndOfFile, "Attempt to read past end of file"},
    {kBadFileSpecification, "Bad file specification"},
    {kIllegalNumericCharacter, "Illegal character in numeric input"},
    {kFormatMissingOpeningParen, "Format string missing opening ("},
    {kFormatUnmatchedParens, "Format string has unmatched parens"},
    {kFormatError, "Error in format string"},
    {kIllegalRepeatCount, "Illegal repeat count"},
    {kFormatGroupOverflow, "Format group table overflow"},
    {kOutputIsInput, "Output file is the input file"},
    {kUnknownError, "Unknown Error"},
    {kDamagedCompressedData, "Damaged compressed data"},
};

// The nullptr for kNone is what makes write_diagnostic leave out the third line.
const char* operation_name(Operation operation) {
  switch (operation) {
    case Operation::kOpen:
      return "OPEN";
    case Operation::kRead:
      return "READ";
    case Operation::kBackspace:
      return "BACKSPACE";
    case Operation::kWrite:
      return "WRITE";
    case Operation::kNone:
      break;
  }
  return nullptr;
}

}  // namespace

const char* failure_message(std::int32_t code) {
  // The range is tested before the rows, so 10002, in range but without a row, never reaches the
  // system table.
  if (is_runtime_code(code)) {
    for (const RuntimeMessage& entry : kRuntimeMessages) {
      if (entry.code == code) return entry.text;
    }
    return "Unknown Error";
  }
  return system_message(code);
}

void write_diagnostic(DiagnosticSink sink, void* context, bool system_failure,
                      const char* message, Operation operation,
                      std::int32_t number) {
  auto write_text = [&](const char* text) {
    sink(context, text, std::strlen(text));
  };
  write_text(system_failure ? "? System Error:\r\n"
                            : "? msgdecode Runtime Error:\r\n");
  write_text("? ");
  write_text(message);
  write_text("\r\n");

  const char* name = operation_name(operation);
  if (name == nullptr) return;
  // "? WRITE(UNIT=2,..." ends with a line feed alone.
  char line[64];
  // Digits come out lowest first and are copied back in reverse: -12 is stored as '2', '1' and
  // printed as "-12".
  char digits[16];
  int length = 0;
  // Negating as unsigned keeps the lowest value, -2147483648, from overflowing.
  std::uint32_t magnitude = number < 0 ? 0u - static_cast<std::uint32_t>(number)
                                       : static_cast<std::uint32_t>(number);
  // The body runs once even for 0, which prints as "0".
  do {
    digits[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int used = 0;
  // Copies no closing NUL: `used` alone marks the end of the line. The longest, BACKSPACE with an
  // 11-character number, takes 33 of the 64 bytes.
  auto append = [&](const char* text) {
    std::size_t n = std::strlen(text);
    std::memcpy(line + used, text, n);
    used += static_cast<int>(n);
  };
  append("? ");
  append(name);
  append("(UNIT=");
  if (number < 0) line[used++] = '-';
  while (length > 0) line[used++] = digits[--length];
  append(",...\n");
  sink(context, line, static_cast<std::size_t>(used));
}

}  // namespace msgdecode
