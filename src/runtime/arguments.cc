#include "runtime/arguments.h"

#include <cstring>

namespace msgdecode {
namespace {

bool is_separator(char c) { return c == ' ' || c == '\t'; }

// Extracts one token from *scan into the blank-filled buffer; false when the
// command line holds no further token.
bool extract_token(const char** scan, char* buffer, std::int32_t length) {
  std::memset(buffer, ' ', static_cast<std::size_t>(length));
  const char* p = *scan;
  while (is_separator(*p)) ++p;
  if (*p == '\0') {
    *scan = p;
    return false;
  }
  std::int32_t used = 0;
  auto keep = [&](char c) {
    if (used < length) buffer[used++] = c;
  };
  if (*p == '"' || *p == '\'') {
    const char quote = *p++;
    while (*p != '\0' && *p != quote) keep(*p++);
    if (*p == quote) ++p;  // the next token may start right after it
  } else {
    while (*p != '\0' && !is_separator(*p)) keep(*p++);
  }
  *scan = p;
  return true;
}

}  // namespace

void take_argument(const char* command_line, std::int32_t n, char* buffer,
                   std::int32_t length) {
  const char* scan = command_line;
  for (std::int32_t token = 0; token <= n; ++token) {
    if (!extract_token(&scan, buffer, length)) {
      std::memset(buffer, ' ', static_cast<std::size_t>(length));
      return;
    }
  }
}

}  // namespace msgdecode
