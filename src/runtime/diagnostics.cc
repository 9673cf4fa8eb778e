#include "runtime/diagnostics.h"

#include <cstring>

#include "runtime/connections.h"
#include "runtime/platform.h"
#include "runtime/system_messages.h"

namespace msgdecode {
namespace {

// The operation under way and the connection it works on.
Operation g_operation = Operation::kNone;
std::int32_t g_connection_number = 0;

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
};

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

void write_text(const char* text) {
  write_standard_error(text, std::strlen(text));
}

bool is_runtime_code(std::int32_t code) {
  return code >= kFirstRuntimeCode && code <= kLastRuntimeCode;
}

}  // namespace

void begin_operation(Operation operation, std::int32_t connection_number) {
  g_operation = operation;
  g_connection_number = connection_number;
}

const char* failure_message(std::int32_t code) {
  if (is_runtime_code(code)) {
    for (const RuntimeMessage& entry : kRuntimeMessages) {
      if (entry.code == code) return entry.text;
    }
    return "Unknown Error";
  }
  return system_message(code);
}

void fatal_diagnostic(std::int32_t code) {
  const bool was_closing = closing_streams();
  // Lines completed before the failure reach the output file before the
  // diagnostic is written. A failure while closing replaces this diagnostic.
  close_all_streams();

  write_text(is_runtime_code(code) ? "? msgdecode Runtime Error:\r\n"
                                   : "? System Error:\r\n");
  write_text("? ");
  write_text(failure_message(code));
  write_text("\r\n");

  const char* name = operation_name(g_operation);
  if (!was_closing && name != nullptr) {
    // "? WRITE(UNIT=2,..." ends with a line feed alone.
    char line[64];
    char digits[16];
    int length = 0;
    std::uint32_t magnitude =
        g_connection_number < 0
            ? 0u - static_cast<std::uint32_t>(g_connection_number)
            : static_cast<std::uint32_t>(g_connection_number);
    do {
      digits[length++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    int used = 0;
    auto append = [&](const char* text) {
      std::size_t n = std::strlen(text);
      std::memcpy(line + used, text, n);
      used += static_cast<int>(n);
    };
    append("? ");
    append(name);
    append("(UNIT=");
    if (g_connection_number < 0) line[used++] = '-';
    while (length > 0) line[used++] = digits[--length];
    append(",...\n");
    write_standard_error(line, static_cast<std::size_t>(used));
  }
  exit_process(-1 & 0xFF);
}

void end_run() {
  close_all_streams();
  exit_process(0);
}

}  // namespace msgdecode
